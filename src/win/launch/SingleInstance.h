#pragma once

#include <QObject>
#include <chrono>
#include <string>

#include "win/launch/InstancePlace.h"
#include "win/launch/OwnedFd.h"
#include "win/launch/StartRequest.h"

class QLocalServer;
class QLocalSocket;

// One window per user and display. The first start takes a lock in the
// user's private folder (InstancePlace) and listens on a local socket
// beside it; a later start finds the lock taken, hands its request over the
// socket and ends. Only the same user can reach the socket: the folder is
// the user's alone (0700), and both ends check the other's user id
// (SO_PEERCRED) before a byte of the request is read.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    explicit SingleInstance(InstancePlace place, QObject* parent = nullptr);
    // Stops listening and gives the lock up.
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Outcome {
        Primary,     // this start holds the lock and listens: it opens the window
        HandedOver,  // the running window took request: this start ends
        Alone,       // neither worked (why says what failed): a window of its own
    };
    // Waits at most patience for a window that holds the lock but does not
    // listen yet (it is starting), or does not answer.
    Outcome Claim(const StartRequest& request, std::chrono::milliseconds patience,
                  std::string& why);
    // The window is closing: later starts wait for the lock, and a request
    // not yet answered is refused (its start opens a window of its own).
    void StopListening();

  signals:
    // A later start's request, on the primary.
    void Requested(const StartRequest& request);

  private:
    enum class Lock { Taken, HeldElsewhere, Unusable };
    enum class Delivery { Taken, NobodyListens, Refused };

    Lock TryLock(std::string& why);
    bool Listen(std::string& why);
    Delivery Deliver(const StartRequest& request, std::chrono::steady_clock::time_point deadline,
                     std::string& why);
    void Accept();
    // Answers and forwards the request once buffer holds all of it.
    void Take(QLocalSocket* socket, const QByteArray& buffer);

    InstancePlace m_place;
    OwnedFd m_lock;
    QLocalServer* m_server = nullptr;  // a child, while primary
};

// The user id of the process at the other end of a connected local socket;
// -1 when the system cannot tell.
long long PeerUserId(int socketDescriptor);

/*
 * Keeps one window per user and display through a lock file and a socket. Claim alternates between
 * trying the lock and connecting to the socket: the holder of the lock listens as primary, and a
 * later start sends its encoded request and waits for a one-byte kTaken answer. On the primary,
 * each connection gets a buffer, a timeout and a size cap, and Take emits Requested once Decode
 * finds a complete message.
 */
#include "win/launch/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "win/launch/HandOver.h"

namespace {

using Clock = std::chrono::steady_clock;

// A connection that has not sent a whole request by then is dropped, and so
// is one that sends more than any request needs.
constexpr int kRequestMilliseconds = 10000;
constexpr qsizetype kMaxRequestBytes = 16 * 1024 * 1024;
// How often a start looks again for a window that is still starting.
constexpr std::chrono::milliseconds kRetry{50};

int RemainingMilliseconds(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative timeout would mean no timeout to Qt's waitFor calls; a passed deadline gives 0,
    // so they return at once.
    return left > 0 ? static_cast<int>(left) : 0;
}

bool SameUser(const QLocalSocket& socket) {
    // The -1 of an unknown peer never equals the non-negative id from getuid, so such a peer
    // counts as another user.
    return PeerUserId(static_cast<int>(socket.socketDescriptor())) ==
           static_cast<long long>(getuid());
}

}  // namespace

long long PeerUserId(int socketDescriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // SO_PEERCRED reports the credentials the peer had when the connection was made; a failed or
    // short read gives -1.
    if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return -1;
    }
    return static_cast<long long>(credentials.uid);
}

SingleInstance::SingleInstance(InstancePlace place, QObject* parent)
    : QObject(parent), m_place(std::move(place)) {}

SingleInstance::~SingleInstance() {
    StopListening();  // before the lock goes: nobody may find a socket without its lock
}

void SingleInstance::StopListening() {
    // The server's connections go with it; it removes its socket's file.
    delete m_server;
    m_server = nullptr;
}

SingleInstance::Outcome SingleInstance::Claim(const StartRequest& request,
                                              std::chrono::milliseconds patience,
                                              std::string& why) {
    const Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        // Each round retries the lock first: if the primary has exited, the lock is free and this
        // start becomes primary itself.
        switch (TryLock(why)) {
            case Lock::Taken:
                return Listen(why) ? Outcome::Primary : Outcome::Alone;
            case Lock::Unusable:
                return Outcome::Alone;
            case Lock::HeldElsewhere:
                break;
        }
        switch (Deliver(request, deadline, why)) {
            case Delivery::Taken:
                return Outcome::HandedOver;
            case Delivery::Refused:
                return Outcome::Alone;
            case Delivery::NobodyListens:
                // Nobody listens while the lock holder is still starting or after it stopped
                // listening on closing; both are waited out until the deadline.
                break;
        }
        if (Clock::now() >= deadline) {
            why = "the running window does not answer on " + m_place.socketPath;
            return Outcome::Alone;
        }
        // The pause keeps a start that waits for a starting window from spinning.
        std::this_thread::sleep_for(kRetry);
    }
}

SingleInstance::Lock SingleInstance::TryLock(std::string& why) {
    if (!m_lock.IsOpen()) {
        // Opened once and kept: later rounds retry flock on the same descriptor, and keeping it
        // open keeps the lock once taken.
        m_lock = OwnedFd(
            open(m_place.lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!m_lock.IsOpen()) {
            why = "cannot open " + m_place.lockPath + ": " + std::strerror(errno);
            return Lock::Unusable;
        }
    }
    // Held for the window's life; the system gives it up when the process ends.
    if (flock(m_lock.Get(), LOCK_EX | LOCK_NB) == 0) {
        return Lock::Taken;
    }
    if (errno != EWOULDBLOCK) {
        why = "cannot lock " + m_place.lockPath + ": " + std::strerror(errno);
        return Lock::Unusable;
    }
    return Lock::HeldElsewhere;
}

bool SingleInstance::Listen(std::string& why) {
    // The lock is ours: a socket file left there is a dead window's.
    QLocalServer::removeServer(QFile::decodeName(m_place.socketPath.c_str()));
    m_server = new QLocalServer(this);
    // Limits the socket file to the user, on top of the private folder and the peer checks.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(QFile::decodeName(m_place.socketPath.c_str()))) {
        why =
            "cannot listen on " + m_place.socketPath + ": " + m_server->errorString().toStdString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    return true;
}

SingleInstance::Delivery SingleInstance::Deliver(const StartRequest& request,
                                                 Clock::time_point deadline, std::string& why) {
    QLocalSocket socket;
    socket.connectToServer(QFile::decodeName(m_place.socketPath.c_str()));
    if (!socket.waitForConnected(RemainingMilliseconds(deadline))) {
        return Delivery::NobodyListens;
    }
    // Nobody else can create the socket in our folder; the check costs nothing.
    if (!SameUser(socket)) {
        why = m_place.socketPath + " belongs to another user";
        return Delivery::Refused;
    }
    socket.write(handover::Encode(request));
    // write only buffers; this loop pushes every byte out before the answer is awaited, and each
    // wait is bounded by what is left of the deadline.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(RemainingMilliseconds(deadline))) {
            why = "the running window did not take the request: " +
                  socket.errorString().toStdString();
            return Delivery::Refused;
        }
    }
    // Anything but the byte kTaken, including a connection closed by a primary that stops
    // listening, counts as refused, and this start runs alone.
    if (!socket.waitForReadyRead(RemainingMilliseconds(deadline)) ||
        socket.read(1) != QByteArray(1, handover::kTaken)) {
        why = "the running window did not take the request";
        return Delivery::Refused;
    }
    return Delivery::Taken;
}

void SingleInstance::Accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The socket deletes itself when the peer disconnects, which also follows Take's answer.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const auto drop = [socket] {
            socket->abort();
            socket->deleteLater();
        };
        // The socket is the timer's context, so a socket deleted earlier cancels the drop; a
        // client that stays silent is cut after 10 s.
        QTimer::singleShot(kRequestMilliseconds, socket, drop);
        // Shared with the lambda, so the bytes gathered so far live as long as the connection's
        // readyRead slot.
        auto buffer = std::make_shared<QByteArray>();
        const auto read = [this, socket, buffer, drop] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxRequestBytes) {
                drop();
                return;
            }
            Take(socket, *buffer);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // Reads bytes that arrived before readyRead was connected.
        read();
    }
}

void SingleInstance::Take(QLocalSocket* socket, const QByteArray& buffer) {
    StartRequest request;
    switch (handover::Decode(buffer, request)) {
        case handover::Parse::Incomplete:
            return;
        case handover::Parse::Invalid:
            socket->abort();
            socket->deleteLater();
            return;
        case handover::Parse::Complete:
            break;
    }
    // The answer goes out before Requested is emitted, so the sending start can end while the
    // window handles the request.
    socket->write(QByteArray(1, handover::kTaken));
    socket->flush();
    socket->disconnectFromServer();
    emit Requested(request);
}

#pragma once

#include <Poco/Runnable.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "win/about/CheckMailbox.h"

// Where the update check asks, how long it waits at most for the connection
// and for the answer, and at which priority it runs.
struct UpdateCheckOptions {
    std::string host;
    int port = 80;
    std::chrono::milliseconds connectLimit{5000};
    std::chrono::milliseconds receiveLimit{5000};
    // The lowest priority a thread can have: on a busy machine the check then
    // waits for every other program, for seconds maybe. Tests of what it
    // shows turn this off so that they do not wait for the machine.
    bool lowestPriority = true;
};

// Whether host names an update server at all: not empty, and not in the
// reserved ".invalid" domain (RFC 6761), which never resolves; the default
// settings name a host there until the user sets one.
bool UpdateServerIsSet(const std::string& host);

// One update check, run once on its own thread: one HTTP request to the
// update server, one receive of at most 2000 bytes, the answer judged against
// our version, the result posted to the dialog. It holds everything it uses,
// so it may outlive the dialog; the dialog sees the result only through the
// mailbox. Every network failure (name, connection, sending, receiving, a
// time limit) gives the Failed outcome.
class CheckLatestVersion : public Poco::Runnable {
  public:
    CheckLatestVersion(UpdateCheckOptions options, std::string ownVersion,
                       std::shared_ptr<CheckMailbox> dialog);
    ~CheckLatestVersion() override;
    CheckLatestVersion(const CheckLatestVersion&) = delete;
    CheckLatestVersion& operator=(const CheckLatestVersion&) = delete;

    void run() override;

    // How many checks exist right now (those still running and those held).
    static int Existing();

  private:
    // Sends the request and returns the bytes of the one receive.
    // Raises Poco::Exception on every failure.
    std::string Ask() const;

    const UpdateCheckOptions m_options;
    const std::string m_ownVersion;
    const std::shared_ptr<CheckMailbox> m_dialog;

    static std::atomic<int> s_existing;
};

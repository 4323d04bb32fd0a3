/*
 * Runs one update check on a worker thread. Ask connects within the configured time limits, sends
 * a fixed GET request in full and reads one buffer of the reply. run turns that reply, or any POCO
 * exception, into a result posted to the mailbox. A static counter tracks how many check objects
 * are alive: it rises in the constructor and falls in the destructor. UpdateServerIsSet lowercases
 * and trims the host name before testing it.
 */
#include "win/about/CheckLatestVersion.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace {

Poco::Timespan Limit(std::chrono::milliseconds limit) {
    // Poco::Timespan counts microseconds, so a limit of 5000 ms becomes 5,000,000.
    return Poco::Timespan(std::chrono::duration_cast<std::chrono::microseconds>(limit).count());
}

}  // namespace

// Atomic because checks are created on the dialog's thread but may be destroyed after their own
// thread ends.
std::atomic<int> CheckLatestVersion::s_existing{0};

bool UpdateServerIsSet(const std::string& host) {
    std::string name = host;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // For example, "Updates.Invalid." is lowercased and trimmed to "updates.invalid", so it counts
    // as not set.
    while (name.ends_with('.')) {
        name.pop_back();  // a fully qualified name
    }
    return !name.empty() && name != "invalid" && !name.ends_with(".invalid");
}

CheckLatestVersion::CheckLatestVersion(UpdateCheckOptions options, std::string ownVersion,
                                       std::shared_ptr<CheckMailbox> dialog)
    : m_options(std::move(options)),
      m_ownVersion(std::move(ownVersion)),
      m_dialog(std::move(dialog)) {
    ++s_existing;
}

CheckLatestVersion::~CheckLatestVersion() {
    --s_existing;
}

int CheckLatestVersion::Existing() {
    return s_existing.load();
}

void CheckLatestVersion::run() {
    std::optional<std::string> answer;
    try {
        answer = Ask();
    } catch (const Poco::Exception&) {
        // Every network failure is told the same way: the check failed.
    }
    // With no answer (an exception was caught), the default-constructed result is posted, which
    // stands for the Failed outcome.
    m_dialog->Post(answer ? JudgeAnswer(m_ownVersion, *answer) : UpdateCheckResult{});
}

std::string CheckLatestVersion::Ask() const {
    // Ports outside 1..65535 would wrap in the UInt16 cast below, so they are refused here and end
    // as a failed check.
    if (m_options.port < 1 || m_options.port > 65535) {
        throw Poco::InvalidArgumentException("update server port", std::to_string(m_options.port));
    }
    const Poco::Net::SocketAddress address(m_options.host,
                                           static_cast<Poco::UInt16>(m_options.port));
    Poco::Net::StreamSocket socket;
    socket.connect(address, Limit(m_options.connectLimit));
    socket.setSendTimeout(Limit(m_options.receiveLimit));
    socket.setReceiveTimeout(Limit(m_options.receiveLimit));

    // The request line keeps its doubled slash: the server's files are found so.
    const std::string request =
        "GET //bin/free_latest.txt HTTP/1.1\r\nHost: " + m_options.host + "\r\n\r\n";
    // sendBytes may send fewer bytes than asked. The loop resumes after the last byte sent and
    // treats a count of 0 or less as a failure.
    for (size_t sent = 0; sent < request.size();) {
        const int count =
            socket.sendBytes(request.data() + sent, static_cast<int>(request.size() - sent));
        if (count <= 0) {
            throw Poco::IOException("update request not sent");
        }
        sent += static_cast<size_t>(count);
    }
    // One receive: whatever part of the answer has arrived by then.
    std::array<char, 2000> buffer{};
    const int received = socket.receiveBytes(buffer.data(), static_cast<int>(buffer.size()));
    socket.close();
    // A negative count is clamped to 0, so JudgeAnswer then gets an empty answer instead of an
    // invalid length.
    return std::string(buffer.data(), static_cast<size_t>(std::max(received, 0)));
}

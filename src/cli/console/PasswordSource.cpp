#include "cli/console/PasswordSource.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string_view>

#include "engine/base/SecureBytes.h"

namespace {

// Signals that end the program while it waits for the password.
constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

termios g_savedTerminal{};
volatile sig_atomic_t g_echoIsOff = 0;

// A terminal left without echo would hide everything the user types next.
void RestoreEchoAndEnd(int signalNumber) {
    if (g_echoIsOff != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Turns the terminal's echo off for its lifetime; the line feed is still
// echoed, and line editing stays on. Inactive on a terminal that cannot be set.
class EchoOff {
  public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
            return;
        }
        struct sigaction action {};
        action.sa_handler = RestoreEchoAndEnd;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kEndingSignals.size(); ++i) {
            sigaction(kEndingSignals[i], &action, &m_previous[i]);
        }
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        g_echoIsOff = 1;
        // Flushing drops anything typed before the prompt, while it still echoed.
        m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!m_active) {
            Release();
        }
    }
    ~EchoOff() {
        if (m_active) {
            tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
            Release();
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool IsActive() const { return m_active; }

  private:
    void Release() {
        g_echoIsOff = 0;
        for (size_t i = 0; i < kEndingSignals.size(); ++i) {
            sigaction(kEndingSignals[i], &m_previous[i], nullptr);
        }
    }

    std::array<struct sigaction, kEndingSignals.size()> m_previous{};
    bool m_active = false;
};

}  // namespace

bool SystemPasswordSource::FromEnvironment(SecretString& password) {
    char* value = std::getenv(kPasswordVariable);
    if (value == nullptr) {
        return false;
    }
    const size_t length = std::strlen(value);
    password.Assign(std::string_view(value, length));
    platform::WipeMemory(value, length);
    return true;
}

bool SystemPasswordSource::CanAsk() {
    return isatty(STDIN_FILENO) == 1;
}

void SystemPasswordSource::Ask(const char* prompt, std::ostream& err, SecretString& password) {
    const EchoOff echoOff;
    if (!echoOff.IsActive()) {
        // Never read a password that the terminal would show.
        password.Wipe();
        return;
    }
    err << prompt << std::flush;
    // Longer lines are cut here; they are refused as too long all the same.
    std::array<char, 256> line{};
    size_t length = 0;
    char c = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || c == '\n') {
            break;
        }
        if (length < line.size()) {
            line[length++] = c;
        }
    }
    password.Assign(std::string_view(line.data(), length));
    platform::WipeMemory(line.data(), line.size());
    platform::WipeMemory(&c, sizeof c);
}

// The update check as the program starts it: at the lowest priority the
// system gives a thread, and still waiting for its server when the dialog
// closes and the program ends. The program ends cleanly, and the check,
// ending after it, touches nothing that is gone (the sanitizer build checks).
// Exits with 0 when all of that held.
#include <poll.h>
#include <sched.h>

#include <QApplication>
#include <QDir>
#include <chrono>
#include <cstdio>

#include "update_test_server.h"
#include "win/about/AboutDlg.h"

namespace {

// How many threads of this process the system runs at its idle policy.
int IdleThreads() {
    int count = 0;
    const QDir tasks("/proc/self/task");
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        count += sched_getscheduler(tid.toInt()) == SCHED_IDLE ? 1 : 0;
    }
    return count;
}

int Fail(const char* what) {
    std::fprintf(stderr, "about_pending_check_test: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    // The server's queue takes the connection and the request; nobody answers.
    int port = 0;
    const wintest::Socket listener = wintest::Listen(1, port);
    {
        QApplication app(argc, argv);
        if (IdleThreads() != 0) {
            return Fail("an idle thread before the check");
        }
        CAboutDlg dialog(UpdateCheckOptions{"127.0.0.1", port, 5s, 5s});
        if (IdleThreads() != 1) {
            return Fail("the check's thread does not run at the idle policy");
        }
        dialog.show();
        // On a busy machine the check may not even have connected yet: it is
        // pending either way.
        pollfd connection{listener.Fd(), POLLIN, 0};
        ::poll(&connection, 1, 5000);
        dialog.accept();
    }
    if (CheckLatestVersion::Existing() != 1) {
        return Fail("the check was not pending as the program ended");
    }
    return 0;  // the listener closes now, and the check ends during the exit
}

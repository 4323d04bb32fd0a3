#include "cli/console/BreakSignal.h"

#include <signal.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t g_breakSignal = 0;

void NoteBreak(int signalNumber) {
    if (g_breakSignal == 0) {
        g_breakSignal = signalNumber;
    }
}

}  // namespace

void InstallBreakHandlers() {
    struct sigaction action {};
    action.sa_handler = NoteBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signalNumber, &action, nullptr);
    }
    // A closed pipe shows as EPIPE on the write, which the console stream
    // turns into a break; the default action would end the run mid-file.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void NoteConsoleFailure() {
    // Signals that arrive meanwhile are blocked, so the first break stands.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    NoteBreak(SIGPIPE);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int BreakSignalNumber() {
    return g_breakSignal;
}

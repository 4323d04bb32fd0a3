/*
 * SIGINT and SIGTERM only store their number for BreakSignalNumber to read; the handler then
 * restores the default action, so a second signal ends the program.
 */
#include "BreakSignal.h"

#include <signal.h>

namespace {

volatile sig_atomic_t g_breakSignal = 0;

void NoteBreak(int signalNumber) {
    g_breakSignal = signalNumber;
    signal(signalNumber, SIG_DFL);
}

}  // namespace

void InstallBreakHandlers() {
    struct sigaction action {};
    action.sa_handler = NoteBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int BreakSignalNumber() {
    return g_breakSignal;
}

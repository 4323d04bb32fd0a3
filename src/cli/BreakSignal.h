#pragma once

// Ctrl-C (SIGINT) and SIGTERM are a user break: the first one is only noted,
// so that the engine can roll the current file back at its next Idle call; a
// second one ends the program at once (nothing is lost either way).
void InstallBreakHandlers();

// The number of the signal that asked for a break, or 0.
int BreakSignalNumber();

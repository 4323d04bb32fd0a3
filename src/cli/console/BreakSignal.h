#pragma once

// SIGINT (Ctrl-C), SIGTERM, SIGHUP (the terminal went away) and SIGQUIT are a
// user break: the signal is only noted, so that the engine rolls the current
// file back at its next Idle call and the run ends cleanly. Later signals are
// noted no more: nothing cuts a rollback short. SIGPIPE is ignored; a failed
// write to the console is reported through NoteConsoleFailure instead.
void InstallBreakHandlers();

// Notes a break for a console that can no longer be written to (a closed
// pipe, a vanished terminal), as if SIGPIPE had arrived. The first break noted
// is the one that counts.
void NoteConsoleFailure();

// The number of the signal that asked for a break, or 0.
int BreakSignalNumber();

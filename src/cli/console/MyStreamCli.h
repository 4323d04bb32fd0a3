#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "engine/base/MyStream.h"

class MyFile;

// The console's message stream: messages up to m_screenLevel go to standard
// output (CR LF shown as LF), messages up to m_logLevel to the log file
// (CR LF kept), both with the names in them shown as ShownText shows them. A
// failed log write is reported once on standard error and turns logging off
// for the rest of the run.
class MyStreamCli : public MyStream {
  public:
    MyStreamCli();  // standard output and standard error
    MyStreamCli(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    void Message(const std::string& text, int level, bool append) override;
    bool IsBreak() override { return false; }
    // Shows the percentage of finished files ("000%".."100%") followed by as
    // many backspaces, so that the next output overwrites it.
    void Progress(uint32_t delta, int32_t errorCount, int level) override;
    // Raises -28 "Break by user." once a break was noted (a signal, or a
    // console that can no longer be written to).
    void Idle(int hint, int flag) override;

    // Writes text of the program's own (nothing is escaped) to standard
    // output as the console shows it. A failed write notes a break
    // (NoteConsoleFailure).
    void WriteScreen(const std::string& text);
    // Writes text to standard error as ShownText shows it (its line breaks
    // only at its start and end), flushed; a failed write notes a break.
    void WriteError(const std::string& text);
    // Writes text to the log file whatever the levels say (the log's own
    // frame lines, nothing escaped). A failure is handled as in Message.
    void WriteLog(const std::string& text);

    MyFile* m_logFile = nullptr;  // not owned
    uint32_t m_progressDone = 0;
    uint32_t m_progressTotal = 0;
    int m_screenLevel = 3;
    int m_logLevel = 2;
    bool m_logEnabled = false;
    bool m_screenEnabled = true;

  private:
    static void CheckConsole(std::ostream& console);

    std::ostream& m_out;
    std::ostream& m_err;
};

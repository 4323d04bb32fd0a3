#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/MyStream.h"

class ErrorHandler;
class MyFile;

// The message stream of a drop. It runs on the thread that runs the batch
// and hands everything it shows to the progress dialog through queued
// signals, at most 25 times a second; it never touches a widget. Messages up to the screen level
// (3) are shown, messages up to m_logLevel are written to the log, both with the names in them
// shown as ShownText shows them. Idle raises the user's break (-28) once the break flag is set.
class MyStreamWin : public QObject, public MyStream {
    Q_OBJECT

  public:
    // breakFlag: set by the progress dialog's Cancel; outlives the stream.
    MyStreamWin(const std::atomic<bool>& breakFlag, int logLevel);

    void Message(const std::string& text, int level, bool append) override;
    bool IsBreak() override { return m_break.load(); }
    // Announces the progress step (Stepped) when files were finished or the
    // error count changed, and on the first call.
    void Progress(uint32_t delta, int32_t errorCount, int level) override;
    // Raises ErrorHandler(-28, "Break by user.") once the break flag is set.
    // A step of a file that has run for m_stepShownAfter without telling how
    // far it is (the checksum before a cipher) is announced as busy.
    void Idle(int hint, int flag) override;
    // Once the step under way has run for m_stepShownAfter since its message,
    // announces how far it is (StepMoved), at most ten times a second.
    void StepProgress(uint64_t done, uint64_t total) override;
    // Adds the file's bytes to those done (BytesDone).
    void FileDone(uint64_t bytes) override;

    // Hands the window what it has not been told yet. Until then, what
    // changes goes out at most 25 times a second, with the next call of the
    // batch after the interval; the run's end calls this.
    void Flush() { Deliver(true); }

    // Writes text to the log whatever the levels say (the log's own lines,
    // nothing escaped). A failure clears
    // m_logFile and calls m_onLogFailure; it never propagates.
    void WriteLog(const std::string& text);

    // The message field's copy of text: a space after every '/', so that long
    // paths wrap; "\r\n" shown as a line break; at most kDisplayBytes bytes,
    // cut in the middle (a path's end names the file).
    static QString DisplayCopy(const std::string& text);
    static constexpr size_t kDisplayBytes = 2048;
    // The error lines shown so far (each names the file it concerns), as the
    // summary lists them: at most kListedErrors, the rest only counted.
    const std::vector<std::string>& ErrorLines() const { return m_errorLines; }
    // Adds line (one line, as shown) to those the summary lists: a warning
    // about the run that no file's failure tells.
    void ListLine(std::string_view line);
    size_t UnlistedErrors() const { return m_unlistedErrors; }
    static constexpr size_t kListedErrors = 500;

    static constexpr int kStepOver = -1;
    static constexpr int kStepBusy = -2;

    MyFile* m_logFile = nullptr;  // not owned
    std::string m_displayText;
    const int m_screenLevel = 3;
    int m_logLevel;
    // How a failed log write is shown (a box); called on the batch's thread.
    std::function<void(const ErrorHandler&)> m_onLogFailure;
    // How long a step must run before its own progress is shown.
    std::chrono::milliseconds m_stepShownAfter{2000};

  signals:
    // The message field's new text.
    void DisplayChanged(const QString& text);
    // Files finished since the last Stepped, and the failed files so far.
    void Stepped(quint32 delta, qint32 errorCount);
    // How far the step under way is, in thousandths; kStepOver when it is
    // over or not worth showing, kStepBusy while it cannot tell.
    void StepMoved(int permille);
    // The bytes of the files done so far, and of the file under way as far
    // as its first step (the one that reads it) has gone.
    void BytesDone(quint64 bytes);

  private:
    using Clock = std::chrono::steady_clock;

    // A new step (a message, a progress step) begins: any shown step ends.
    void EndStep();
    // Whether the step under way has run long enough to be shown, and is
    // due to be shown again.
    bool StepDue(Clock::time_point now) const;
    void MoveStep(int permille);
    // Emits what is pending when now, or when the interval has passed.
    void Deliver(bool now);
    // Keeps the error lines of a shown message for the summary.
    void NoteErrors(const std::string& shown);

    // What the window has not been told yet.
    struct Pending {
        bool display = false;
        bool stepped = false;
        quint32 delta = 0;
        bool stepMoved = false;
        int step = kStepOver;
        bool bytes = false;
    };

    const std::atomic<bool>& m_break;
    bool m_stepped = false;  // Progress was called before
    int32_t m_lastErrorCount = 0;
    Clock::time_point m_stepStart;  // when the step under way was announced
    Clock::time_point m_lastStepShown;
    bool m_stepShown = false;
    Pending m_pending;
    Clock::time_point m_lastDelivery{};
    uint64_t m_doneBytes = 0;  // of the files done
    uint64_t m_fileTotal = 0;  // the total of the first step of the file under way
    uint64_t m_fileBytes = 0;  // how far that step went
    std::vector<std::string> m_errorLines;
    size_t m_unlistedErrors = 0;
};

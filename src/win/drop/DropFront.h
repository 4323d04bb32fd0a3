#pragma once

#include <QMessageBox>
#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/base/SecretString.h"
#include "engine/run/BatchRun.h"
#include "win/drop/DropItems.h"
#include "win/drop/MyStreamWin.h"
#include "win/settings/MySettingsWin.h"

// What the run of a drop asks of the windows. Called on the thread that runs
// the batch; the calls that show a box return once it is closed.
class DropDisplay {
  public:
    virtual ~DropDisplay() = default;

    enum class Owner { Window, Progress };
    // Shows a message box owned by the main window or the progress dialog.
    virtual void ShowBoxAndWait(Owner owner, QMessageBox::Icon icon, const QString& caption,
                                const QString& text) = 0;
    // The counting pass found files of bytes; heading is the dialog's new heading.
    virtual void Counted(const QString& heading, uint32_t files, uint64_t bytes) = 0;
    // An error ended the processing early: the progress dialog goes away and
    // a box shows text.
    virtual void StoppedAndWait(const QString& text) = 0;
};

// The desktop program's side of one batch (RunBatch): the dropped items are
// searched one by one (an item that cannot be is reported with -45 and
// counted as failed), messages and progress go to the progress dialog
// through the stream, failures to boxes, and the summary to the log. Lives
// on the window's thread, runs (Run) on the batch's thread.
class DropFront : public BatchFront {
  public:
    // settings and password are copied: later changes apply to the next run.
    DropFront(std::vector<DropItem> items, const MySettingsWin& settings,
              const SecretString& password, const std::atomic<bool>& breakFlag,
              DropDisplay& display);

    // Runs the batch. Keeps an error that ended it before its summary.
    void Run();

    MyStreamWin& Stream() override { return m_stream; }
    void LogOpening(const std::string& path) override { m_logPath = path; }
    std::string LogHeader(std::time_t now) const override;
    void LogOpened() override { m_logOpened = true; }
    void LogFailed(const ErrorHandler& error) override;
    void LogMoved(const ErrorHandler& error, const std::string& to) override;
    void AttachLog(MyFile& log) override;
    void WriteLog(const std::string& text) override { m_stream.WriteLog(text); }
    void Search(MyFinder& finder) override;
    void SearchStopped(const ErrorHandler& error) override;
    void NothingFound(const UnmatchedPattern& unmatched) override;
    void Counted(uint32_t files, uint64_t bytes, float seconds) override;
    void Configure(MyObjectAes& engine) override;
    void Stopped(const ErrorHandler& error) override;
    void Finished(const BatchResult& result) override;

    // After Run: the summary's numbers, or the error that left no summary.
    const std::optional<BatchResult>& Result() const { return m_result; }
    const std::optional<ErrorHandler>& Fatal() const { return m_fatal; }
    // Whether this run created its log, and where: editLogFilename, or the
    // user's own folder when the default name could not be used.
    bool LogOpened() const { return m_logOpened; }
    const std::string& LogPath() const { return m_logPath; }
    const MySettingsWin& Settings() const { return m_settings; }

    // A message of the engine as a window shows it: line breaks as "\n",
    // without a last one.
    static QString BoxText(const std::string& text);
    // An error's line followed by ending, as a box shows it: the names in it
    // as ShownText shows them.
    static QString ErrorBoxText(const ErrorHandler& error, const std::string& ending);

  private:
    const std::vector<DropItem> m_items;
    const MySettingsWin m_settings;
    SecretString m_password;  // wiped once the engine has it
    DropDisplay& m_display;
    MyStreamWin m_stream;
    MyFile* m_log = nullptr;  // the run's log, open or not; not owned
    bool m_logOpened = false;
    std::string m_logPath;
    std::optional<BatchResult> m_result;
    std::optional<ErrorHandler> m_fatal;
};

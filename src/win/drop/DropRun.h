#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/drop/DropFront.h"

class MyProgressBar;
class QWidget;
struct MySettingsWin;
class SecretString;

// One run of a drop at a time, for the main window: the password check, the
// progress dialog, the batch on a worker thread, and the boxes, the summary
// and the log viewer at its end. The window stays responsive throughout;
// Cancel takes effect within one block of the engine's work.
class DropRun : public QObject, private DropDisplay {
    Q_OBJECT

  public:
    // owner: the main window; it owns the boxes and the progress dialog.
    explicit DropRun(QWidget* owner);
    // A run still in progress is stopped and waited for (its boxes unshown).
    ~DropRun() override;
    DropRun(const DropRun&) = delete;
    DropRun& operator=(const DropRun&) = delete;

    // Runs the dropped items with copies of settings and the password. With
    // an empty password, or (but for Decryption) differing ones, only the
    // "ERROR MESSAGE" box shows. While
    // a run is in progress nothing at all happens. Returns whether a run began.
    bool Start(const std::vector<DropItem>& items, const MySettingsWin& settings,
               const SecretString& password, const SecretString& retyped);
    bool IsRunning() const { return m_running; }
    // Stops the run in progress as Cancel does, shows no more boxes and
    // starts no viewer; Finished(true) follows once the current file is
    // rolled back. REQUIRES: IsRunning().
    void StopForExit();

    // How long one step must run before the dialog shows its own progress.
    std::chrono::milliseconds m_stepShownAfter{2000};

  signals:
    // The run and its boxes are over; exitRequested after StopForExit.
    void Finished(bool exitRequested);

  private:
    // DropDisplay, called on the batch's thread.
    void ShowBoxAndWait(Owner owner, QMessageBox::Icon icon, const QString& caption,
                        const QString& text) override;
    void Counted(const QString& heading, uint32_t files, uint64_t bytes) override;
    void StoppedAndWait(const QString& text) override;

    // Runs call on the window's thread and returns once it has (batch's thread).
    void WaitForGui(std::function<void()> call);
    // On the window's thread: a box, unless the program is on its way out.
    void ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                 const QString& text);
    void OpenProgress();
    void CloseProgress();
    void OnBatchEnded();
    // The summary box, and the log when the user or the settings ask for it.
    void ShowSummary(const DropFront& front, const BatchResult& result);

    QWidget* m_owner;
    QPointer<MyProgressBar> m_progress;
    std::unique_ptr<DropFront> m_front;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_break{false};
    bool m_running = false;  // from Start until Finished
    bool m_busyCursor = false;
    bool m_exitRequested = false;

    // A call of the batch's thread waiting for the window's thread.
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_abandoned = false;  // guarded by m_mutex
};

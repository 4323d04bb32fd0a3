/*
 * Runs one drop at a time on the main window's thread. Start checks the passwords, sets the busy
 * cursor, builds a DropFront, opens the progress dialog and runs the front on a QThread. During
 * the run the batch's thread reaches the windows through the DropDisplay calls: Counted posts to
 * the window's thread and returns, while ShowBoxAndWait and StoppedAndWait block on m_answered
 * until their queued call has run or the destructor abandons the wait. When the thread finishes,
 * OnBatchEnded removes the dialog and the cursor, shows the fatal error or the summary, releases
 * the front and emits Finished. Cancel, StopForExit and the destructor each stop the batch by
 * setting m_break.
 */
#include "win/drop/DropRun.h"

#include <QApplication>
#include <iostream>

#include "engine/base/Enumerations.h"
#include "engine/base/SecretString.h"
#include "win/common/Desktop.h"
#include "win/drop/DropReport.h"
#include "win/drop/MyProgressBar.h"
#include "win/settings/MySettingsWin.h"

namespace {

// Gives the mouse its own pointer back while a box waits for an answer.
class CursorPause {
  public:
    // Restoring pops the busy cursor that Start pushed, and the destructor pushes it back once the
    // box is closed.
    explicit CursorPause(bool busy) : m_busy(busy) {
        if (m_busy) {
            QApplication::restoreOverrideCursor();
        }
    }
    ~CursorPause() {
        if (m_busy) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
        }
    }
    CursorPause(const CursorPause&) = delete;
    CursorPause& operator=(const CursorPause&) = delete;

  private:
    bool m_busy;
};

}  // namespace

DropRun::DropRun(QWidget* owner) : m_owner(owner) {}

DropRun::~DropRun() {
    // No thread means no run is in progress, so there is nothing to stop or wait for.
    if (m_thread == nullptr) {
        return;
    }
    m_break = true;
    {
        const std::lock_guard lock(m_mutex);
        // The window's thread is about to block in wait and cannot run a queued call, so a
        // WaitForGui on the batch's thread must be released this way, or each thread would wait
        // for the other.
        m_abandoned = true;
    }
    m_answered.notify_all();
    m_thread->wait();
    if (m_busyCursor) {
        QApplication::restoreOverrideCursor();
    }
}

bool DropRun::Start(const std::vector<DropItem>& items, const MySettingsWin& settings,
                    const SecretString& password, const SecretString& retyped) {
    // A second Start during a run returns false and shows no box.
    if (m_running) {
        return false;
    }
    // Decryption takes the first field alone: a typo there changes nothing.
    const bool retypeNeeded = settings.encrypt != Decryption;
    // For Encryption and Automatic the two fields must be equal, so "abc" and "abd" are refused;
    // Decryption ignores retyped.
    if (password.empty() || (retypeNeeded && password.View() != retyped.View())) {
        Desktop::Current().ShowMessage(
            m_owner, QMessageBox::Critical, QStringLiteral("ERROR MESSAGE"),
            QStringLiteral(
                "Passwords are empty or don't match each other.\nPlease re-type them..."));
        return false;
    }
    // All flags are reset before the thread exists, because a previous Cancel or exit may have
    // left them set.
    m_running = true;
    m_exitRequested = false;
    m_break = false;
    m_abandoned = false;
    // Busy, not waiting: the windows answer during the run.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_busyCursor = true;

    // DropDisplay is a private base, so this conversion is possible only inside the class; the
    // front calls back through it.
    DropDisplay& display = *this;
    m_front = std::make_unique<DropFront>(items, settings, password, m_break, display);
    m_front->Stream().m_stepShownAfter = m_stepShownAfter;
    // The dialog follows the stream before Run can emit anything, so no early message is lost.
    OpenProgress();
    // The raw pointer is enough because OnBatchEnded waits for the thread before it resets
    // m_front.
    m_thread.reset(QThread::create([front = m_front.get()] { front->Run(); }));
    m_thread->setObjectName(QStringLiteral("dropRun"));
    // The connection's receiver is this object, so OnBatchEnded runs on the window's thread.
    connect(m_thread.get(), &QThread::finished, this, &DropRun::OnBatchEnded);
    m_thread->start();
    return true;
}

void DropRun::OpenProgress() {
    // Shown from the start, so that a long search can be watched and cancelled.
    m_progress = new MyProgressBar(m_owner);
    m_progress->setObjectName(QStringLiteral("progressDialog"));
    if (m_owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        m_progress->setWindowFlag(Qt::WindowStaysOnTopHint);  // not under the main window
    }
    // Cancel only raises the flag; the batch reads it through the reference that DropFront holds.
    connect(m_progress, &MyProgressBar::Cancelled, this, [this] { m_break = true; });
    m_progress->Follow(m_front->Stream());
    m_progress->show();
    m_progress->activateWindow();
}

void DropRun::CloseProgress() {
    if (m_progress != nullptr) {
        m_progress->Refresh();  // it ends showing the last it was handed
        m_progress->hide();
        m_progress->deleteLater();
        // m_progress is a QPointer, so it also becomes null if the dialog deletes itself through
        // accept.
        m_progress = nullptr;
    }
}

void DropRun::StopForExit() {
    // Set first, so that boxes queued from now on go to standard error instead of showing.
    m_exitRequested = true;
    if (m_progress != nullptr) {
        m_progress->reject();  // the dialog shows that Cancel was taken
    }
    m_break = true;
}

void DropRun::WaitForGui(std::function<void()> call) {
    // The flag is shared because the queued call may still run after an abandoned wait has
    // returned.
    auto done = std::make_shared<bool>(false);  // guarded by m_mutex
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call), done] {
            // The call runs without the lock, so an open box does not hold the mutex.
            call();
            const std::lock_guard lock(m_mutex);
            *done = true;
            m_answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wakeups; the wait ends on completion or abandonment.
    m_answered.wait(lock, [&] { return *done || m_abandoned; });
}

void DropRun::ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                      const QString& text) {
    if (m_exitRequested) {
        // The user is leaving: the box would only hold the exit up.
        std::cerr << caption.toStdString() << ": " << text.toStdString() << '\n';
        return;
    }
    const CursorPause pause(m_busyCursor);
    Desktop::Current().ShowMessage(owner, icon, caption, text);
}

void DropRun::ShowBoxAndWait(Owner owner, QMessageBox::Icon icon, const QString& caption,
                             const QString& text) {
    WaitForGui([this, owner, icon, caption, text] {
        // Falls back to the main window once the dialog has closed.
        QWidget* parent = owner == Owner::Progress && m_progress != nullptr
                              ? static_cast<QWidget*>(m_progress)
                              : m_owner;
        ShowBox(parent, icon, caption, text);
    });
}

void DropRun::Counted(const QString& heading, uint32_t files, uint64_t bytes) {
    QMetaObject::invokeMethod(
        this,
        [this, heading, files, bytes] {
            // The dialog may already be closed by the time this queued call runs.
            if (m_progress != nullptr) {
                m_progress->SetTotal(files, bytes);
                m_progress->SetHeading(heading);
            }
        },
        Qt::QueuedConnection);
}

void DropRun::StoppedAndWait(const QString& text) {
    WaitForGui([this, text] {
        CloseProgress();
        ShowBox(m_owner, QMessageBox::Critical, QStringLiteral("USER BREAK"), text);
    });
}

void DropRun::ShowSummary(const DropFront& front, const BatchResult& result) {
    // Only this run's own log: an older one would tell of another run.
    const bool ownLog = front.LogOpened();
    const MySettingsWin& settings = front.Settings();
    // For example, a user's break with its single failure never opens the viewer by itself.
    bool openLog = ownLog && drop_report::FailedBeyondBreak(result) && settings.checkLogging &&
                   settings.checkLogOpenOnError;
    Desktop::DetailedBox box;
    box.icon =
        drop_report::SummaryShowsWarning(result) ? QMessageBox::Warning : QMessageBox::Information;
    box.caption = QStringLiteral("REPORT SUMMARY");
    box.text = DropFront::BoxText(drop_report::SummaryBoxText(result.totals));
    // On exit, a plain box without details, button or viewer.
    if (m_exitRequested) {
        ShowBox(m_owner, box.icon, box.caption, box.text);
        return;  // the user is leaving: no viewer either
    }
    const MyStreamWin& stream = m_front->Stream();
    box.details = DropFront::BoxText(
        drop_report::FailureDetails(stream.ErrorLines(), stream.UnlistedErrors()));
    if (ownLog) {
        box.action = QStringLiteral("Open Log");
    }
    // A true answer from ShowDetailed opens the log even when the settings would not.
    if (Desktop::Current().ShowDetailed(m_owner, box)) {
        openLog = true;
    }
    if (openLog) {
        Desktop::Current().OpenFile(front.LogPath());
    }
}

void DropRun::OnBatchEnded() {
    // finished comes from the worker; waiting makes sure it has returned before the QThread is
    // destroyed.
    m_thread->wait();
    m_thread.reset();
    CloseProgress();
    // The boxes below show with the normal cursor.
    QApplication::restoreOverrideCursor();
    m_busyCursor = false;

    const DropFront& front = *m_front;
    if (front.Fatal()) {
        ShowBox(m_owner, QMessageBox::Critical, QStringLiteral("ERROR MESSAGE"),
                DropFront::ErrorBoxText(*front.Fatal(), " Unable to continue."));
    } else if (front.Result()) {
        ShowSummary(front, *front.Result());
    }
    // The front is released only after the boxes, because ShowSummary reads its settings and
    // stream.
    m_front.reset();
    m_running = false;
    // Copied before the reset, so Finished reports this run's exit request.
    const bool exitRequested = m_exitRequested;
    m_exitRequested = false;
    // m_running is already false, so a handler of Finished may start the next run.
    emit Finished(exitRequested);
}

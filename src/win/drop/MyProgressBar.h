#pragma once

#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "win/common/Pictures.h"

namespace Ui {
class MyProgressBar;
}
class MyStreamWin;

// The progress dialog of a drop: an animation strip with the counting
// result over it, the message field, a bar over the files found with the
// percentage and the errors in the caption, a thin bar for a long file, and
// Cancel. Modeless; it only shows what the run hands it, and Cancel only
// raises a flag (Cancelled) that the run acts on.
class MyProgressBar : public QDialog {
    Q_OBJECT

  public:
    // parent: the main window, over which the dialog is centred.
    explicit MyProgressBar(QWidget* parent);
    ~MyProgressBar() override;

    // Shows what stream hands on from the batch's thread: messages, progress
    // steps, the progress of a long step.
    void Follow(const MyStreamWin& stream);
    // What the run found: the bar and the percentage follow the bytes done
    // of bytes, or, when the files found are all empty, the files done.
    void SetTotal(uint32_t files, uint64_t bytes);
    void SetHeading(const QString& text);

    // Shows at once what came in since the last refresh; otherwise the
    // window shows it at most 25 times a second, however fast files go by.
    void Refresh();

    bool BreakRequested() const { return m_break; }
    int FrameIndex() const { return m_frameIndex; }

    // OK: the window goes away, the run goes on without it.
    void accept() override;
    // Cancel (the button, Esc, the close button): asks the run to stop.
    void reject() override;

  public slots:
    void ShowMessage(const QString& text);
    // Files done: delta more, errorCount of them failed so far; from the
    // first step on the caption reads "Progress <p>%, <e> error(s) found".
    void Step(quint32 delta, qint32 errorCount);
    // The bytes done so far (MyStreamWin::BytesDone).
    void ShowBytes(quint64 bytes);
    // How far the step under way is, in thousandths, on the thin bar; or
    // MyStreamWin::kStepBusy (a busy thin bar) or kStepOver (none).
    void ShowStep(int permille);

  signals:
    void Cancelled();

  private:
    void LayOut();
    void ScheduleRefresh();
    // Shows the current frame, then moves on to the next (once a second).
    void NextFrame();
    const QPixmap& Frame(int index);

    std::unique_ptr<Ui::MyProgressBar> m_ui;
    bool m_break = false;
    uint32_t m_total = 0;
    uint64_t m_position = 0;
    uint64_t m_totalBytes = 0;
    uint64_t m_bytesDone = 0;
    // What the next refresh shows.
    QString m_message;
    bool m_messageChanged = false;
    std::optional<qint32> m_errorCount;  // set by the first progress step
    int m_step = -1;                     // MyStreamWin's StepMoved value
    QTimer m_refreshTimer;
    int m_frameIndex = 0;
    std::array<QPixmap, kProgressFrames> m_frames;
    QTimer m_frameTimer;
};

#include "win/drop/MyProgressBar.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ui_MyProgressBar.h"
#include "win/common/DialogUnits.h"
#include "win/common/FixedDialog.h"
#include "win/drop/MyStreamWin.h"

namespace {

constexpr int kFramePeriodMs = 1000;
constexpr int kHeadingPixels = 13;
constexpr int kStepBarPixels = 4;
constexpr int kRefreshMs = 40;
constexpr uint64_t kBarSteps = 1000;  // of the bar over the bytes found

// text as it fits in a word-wrapped field of size: whole when it does, else
// its start and its end (the file's name, "[OK]") around " ... ".
QString Fitted(const QString& text, const QFontMetrics& metrics, const QSize& size) {
    const auto fits = [&](const QString& candidate) {
        return metrics
                   .boundingRect(QRect(QPoint(0, 0), QSize(size.width(), INT_MAX / 2)),
                                 Qt::TextWordWrap, candidate)
                   .height() <= size.height();
    };
    if (fits(text)) {
        return text;
    }
    const auto shortened = [&](qsizetype kept) {
        const qsizetype head = kept / 3;
        return text.left(head) + QStringLiteral(" ... ") + text.right(kept - head);
    };
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {  // the most characters that still fit
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(shortened(middle))) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return shortened(low);
}

}  // namespace

MyProgressBar::MyProgressBar(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags),
      m_ui(std::make_unique<Ui::MyProgressBar>()),
      m_refreshTimer(this),
      m_frameTimer(this) {
    m_ui->setupUi(this);
    setWindowTitle(QString());  // until the first progress step
    // Meanwhile a screen reader has a name to say; the title replaces it.
    setAccessibleName(QStringLiteral("Progress"));
    m_ui->progressHeading->SetFontSize(kHeadingPixels);
    m_ui->progressHeading->SetTextColor(Qt::white);
    m_ui->progressStep->setVisible(false);
    // A flat line under the message: busy and full must look different at
    // this height, which the styles' own bars do not always manage.
    m_ui->progressStep->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; border-radius: 2px; background: palette(midlight); }"
        "QProgressBar::chunk { border-radius: 2px; background: palette(highlight); }"));
    QSizePolicy kept = m_ui->progressStep->sizePolicy();
    kept.setRetainSizeWhenHidden(true);  // the rows stay where they are
    m_ui->progressStep->setSizePolicy(kept);
    m_ui->progressBar->setRange(0, 0);  // busy while the files are counted
    LayOut();
    connect(m_ui->progressCancel, &QPushButton::clicked, this, &MyProgressBar::reject);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MyProgressBar::Refresh);
    m_frameTimer.setObjectName(QStringLiteral("frameTimer"));
    m_frameTimer.setInterval(kFramePeriodMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &MyProgressBar::NextFrame);
    m_ui->progressPicture->setPixmap(Frame(0));
    m_frameTimer.start();
    m_ui->progressCancel->setFocus();
}

MyProgressBar::~MyProgressBar() = default;

void MyProgressBar::LayOut() {
    // Template 500: 240 x 83 dialog units with the strip across the top, the
    // message field, then the bar and Cancel side by side.
    const DialogUnits units(font());
    const int width = units.X(240);
    const QSize strip(width, static_cast<int>(std::lround(width / kProgressStripAspect)));
    m_ui->progressPicture->setFixedSize(strip);
    // The heading sits on the strip, clear of its gold line and its padlock.
    m_ui->progressHeading->setFixedSize(strip);
    m_ui->progressHeading->setContentsMargins(units.X(5), 0, strip.width() * 40 / 360,
                                              strip.height() * 2 / 24);
    m_ui->progressHeading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_ui->bodyLayout->setContentsMargins(units.X(4), units.Y(2), units.X(6), units.Y(4));
    m_ui->bodyLayout->setSpacing(std::max(1, (units.Y(6) - kStepBarPixels) / 2));
    m_ui->progressMessage->setContentsMargins(units.X(2), 0, 0, 0);
    m_ui->progressMessage->setFixedHeight(units.Y(40));
    m_ui->progressStep->setFixedHeight(kStepBarPixels);
    m_ui->bottomRow->setSpacing(units.X(6));
    const int rowHeight = std::max(units.Y(14), m_ui->progressCancel->sizeHint().height());
    m_ui->progressCancel->setFixedSize(
        std::max(units.X(56), m_ui->progressCancel->sizeHint().width()), rowHeight);
    m_ui->progressBar->setFixedHeight(rowHeight);
    setFixedSize(width, sizeHint().height());
}

void MyProgressBar::Follow(const MyStreamWin& stream) {
    // Queued: the stream runs on the batch's thread.
    connect(&stream, &MyStreamWin::DisplayChanged, this, &MyProgressBar::ShowMessage,
            Qt::QueuedConnection);
    connect(&stream, &MyStreamWin::Stepped, this, &MyProgressBar::Step, Qt::QueuedConnection);
    connect(&stream, &MyStreamWin::StepMoved, this, &MyProgressBar::ShowStep, Qt::QueuedConnection);
    connect(&stream, &MyStreamWin::BytesDone, this, &MyProgressBar::ShowBytes,
            Qt::QueuedConnection);
}

void MyProgressBar::SetTotal(uint32_t files, uint64_t bytes) {
    m_total = files;
    m_position = 0;
    m_totalBytes = bytes;
    m_bytesDone = 0;
    // Bytes in thousandths: a bar's range is an int.
    const int range = bytes != 0 ? static_cast<int>(kBarSteps)
                                 : static_cast<int>(std::min<uint32_t>(files, INT_MAX));
    m_ui->progressBar->setRange(0, range);
    m_ui->progressBar->setValue(0);
}

void MyProgressBar::SetHeading(const QString& text) {
    m_ui->progressHeading->setText(text);
}

void MyProgressBar::ShowMessage(const QString& text) {
    m_message = text;
    m_messageChanged = true;
    ScheduleRefresh();
}

void MyProgressBar::Step(quint32 delta, qint32 errorCount) {
    m_position += delta;
    m_errorCount = errorCount;
    ScheduleRefresh();
}

void MyProgressBar::ShowBytes(quint64 bytes) {
    m_bytesDone = bytes;
    ScheduleRefresh();
}

void MyProgressBar::ShowStep(int permille) {
    m_step = permille;
    ScheduleRefresh();
}

void MyProgressBar::ScheduleRefresh() {
    if (!m_refreshTimer.isActive()) {
        m_refreshTimer.start();
    }
}

void MyProgressBar::Refresh() {
    m_refreshTimer.stop();
    if (m_messageChanged) {
        m_messageChanged = false;
        // A last line break would only take a line of the field.
        QString text = m_message;
        while (text.endsWith(QLatin1Char('\n'))) {
            text.chop(1);
        }
        QLabel* field = m_ui->progressMessage;
        field->setText(Fitted(text, field->fontMetrics(), field->contentsRect().size()));
    }
    if (m_errorCount) {
        QProgressBar* bar = m_ui->progressBar;
        int percent = 0;
        if (m_totalBytes != 0) {
            // A file may have grown since it was counted.
            const uint64_t done = std::min(m_bytesDone, m_totalBytes);
            bar->setValue(static_cast<int>(done * kBarSteps / m_totalBytes));
            percent = static_cast<int>(done * 100 / m_totalBytes);
        } else {
            bar->setValue(static_cast<int>(std::min<uint64_t>(m_position, bar->maximum())));
            // The position as the bar holds it; the division in single precision.
            percent = m_total == 0 ? 0
                                   : static_cast<int>(static_cast<float>(bar->value()) /
                                                      static_cast<float>(m_total) * 100.0F);
        }
        setWindowTitle(
            QStringLiteral("Progress %1%, %2 error(s) found").arg(percent).arg(*m_errorCount));
        setAccessibleName(QString());
    }
    QProgressBar* step = m_ui->progressStep;
    if (m_step == MyStreamWin::kStepOver) {
        step->setVisible(false);
        return;
    }
    if (m_step == MyStreamWin::kStepBusy) {
        step->setRange(0, 0);
    } else {
        step->setRange(0, 1000);
        step->setValue(m_step);
    }
    step->setVisible(true);
}

const QPixmap& MyProgressBar::Frame(int index) {
    // Drawn when first shown: a short run needs only the first.
    QPixmap& frame = m_frames[static_cast<size_t>(index)];
    if (frame.isNull()) {
        frame = ProgressFramePixmap(index, m_ui->progressPicture->size(), devicePixelRatioF());
    }
    return frame;
}

void MyProgressBar::NextFrame() {
    m_ui->progressPicture->setPixmap(Frame(m_frameIndex));
    m_frameIndex = (m_frameIndex + 1) % kProgressFrames;
}

void MyProgressBar::accept() {
    hide();
    deleteLater();
}

void MyProgressBar::reject() {
    if (m_break) {
        return;
    }
    m_break = true;
    // The press is taken; the run stops at its next chance.
    m_ui->progressCancel->setEnabled(false);
    emit Cancelled();
}

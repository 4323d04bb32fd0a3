#include "win/about/AboutDlg.h"

#include <Poco/Exception.h>
#include <Poco/Thread.h>
#include <sched.h>

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "ui_AboutDlg.h"
#include "win/about/AboutText.h"
#include "win/about/CheckPictures.h"
#include "win/about/ParkedThreads.h"
#include "win/common/DialogUnits.h"
#include "win/common/FixedDialog.h"
#include "win/common/Pictures.h"

namespace {

const QString kChecking = QStringLiteral("Check updates in progress...");
const QString kFailed =
    QStringLiteral("Unable to check for an update. Internet is down. Try later.");
const QString kOff =
    QStringLiteral("Update check is off: no update server is set (see the README)");
const QString kUpToDate = QStringLiteral("Quillvane Lite is updated (" QV_VERSION ")");
QString NewVersionText(const QString& published) {
    return QStringLiteral("A new version of Quillvane Lite (%1) is available. Get here:")
        .arg(published);
}

constexpr int kFrameMilliseconds = 500;

}  // namespace

CAboutDlg::CAboutDlg(const UpdateCheckOptions& check, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CAboutDlg>()), m_animation(new QTimer(this)) {
    m_ui->setupUi(this);
    // A box of fixed size: a title and a close button, nothing to resize.
    setWindowFlags(kFixedDialogFlags);
    m_ui->versionLabel->setText(AboutVersionLine());
    m_ui->platformLabel->setText(AboutPlatformLine());
    m_ui->informationEdit->setPlainText(AboutInformation());
    m_ui->statusLabel->setText(kChecking);
    SetUpLinks();
    LayOut();
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    // Enter closes the box, as before its links could take the focus.
    m_ui->okButton->setFocus();

    m_ui->checkPicture->setPixmap(CheckingPixmap(m_frame, PictureSize(), devicePixelRatioF()));
    m_animation->setObjectName(QStringLiteral("animationTimer"));
    connect(m_animation, &QTimer::timeout, this, &CAboutDlg::NextFrame);
    m_animation->start(kFrameMilliseconds);
    StartCheck(check);
}

CAboutDlg::~CAboutDlg() {
    LetGoOfCheck();
}

void CAboutDlg::SetUpLinks() {
    m_ui->siteLink->setText(kWebSiteAddress);
    m_ui->downloadLink->setText(kDownloadAddress);
    for (CLabel* link : {m_ui->siteLink, m_ui->downloadLink}) {
        link->SetLink(true);
        link->SetTextColor(QColor(0, 0, 255));
        link->SetBkColor(Qt::white);
        link->SetFontUnderline(true);
        link->SetLinkCursor(QCursor(Qt::PointingHandCursor));
    }
    // Shown with a newer version only; its place is kept meanwhile.
    QSizePolicy policy = m_ui->downloadLink->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_ui->downloadLink->setSizePolicy(policy);
    m_ui->downloadLink->hide();
}

void CAboutDlg::LayOut() {
    // Designed as 325 x 248 dialog units; kept in those proportions at the
    // desktop's font, wider where a text needs it.
    const DialogUnits units(font());
    auto* body = m_ui->bodyLayout;
    body->setContentsMargins(units.X(7), units.Y(5), units.X(7), units.Y(7));
    body->insertSpacing(1, units.Y(3));   // version, platform
    body->insertSpacing(3, units.Y(29));  // platform, "General Information:"
    body->insertSpacing(5, units.Y(1));   // label, information
    body->insertSpacing(7, units.Y(5));   // information, update check
    m_ui->informationEdit->setFixedHeight(units.Y(94));

    m_ui->checkPicture->setFixedSize(PictureSize());
    m_ui->checkRow->setAlignment(m_ui->checkPicture, Qt::AlignTop);
    m_ui->checkRow->insertSpacing(1, units.X(5));
    m_ui->checkRow->setAlignment(m_ui->okButton, Qt::AlignBottom);
    m_ui->checkRow->insertSpacing(3, units.X(5));
    m_ui->checkTexts->setContentsMargins(0, units.Y(1), 0, 0);
    m_ui->checkTexts->addStretch();
    // As wide as its text: its white background is no bar across the box.
    m_ui->checkTexts->setAlignment(m_ui->downloadLink, Qt::AlignLeft);
    m_ui->okButton->setMinimumSize(units.Size(56, 14));
    // Room for every text the check can show, a long version included; a
    // longer one is cut rather than widening the box.
    const QFontMetrics metrics = m_ui->statusLabel->fontMetrics();
    int statusWidth = 0;
    for (const QString& text :
         {kChecking, kFailed, kOff, kUpToDate, NewVersionText("10.10.1000")}) {
        statusWidth = std::max(statusWidth, metrics.horizontalAdvance(text));
    }
    m_ui->statusLabel->setMinimumWidth(statusWidth);
    m_ui->statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    const int width = std::max(units.X(325), m_ui->body->minimumSizeHint().width());
    const QSize banner(width, static_cast<int>(std::lround(width / kAboutBannerAspect)));
    m_ui->bannerPicture->setFixedSize(banner);
    m_ui->bannerPicture->setPixmap(AboutBannerPixmap(banner, devicePixelRatioF()));
    // The site link sits on the banner's white tab (from 215,8 to 320,18 of
    // its 325 x 57), right-aligned, wider to the left if its text needs it.
    const int right = width * 320 / 325;
    const int linkWidth =
        std::max(width * 105 / 325,
                 m_ui->siteLink->fontMetrics().horizontalAdvance(m_ui->siteLink->text()) + 2);
    const int linkHeight = m_ui->siteLink->fontMetrics().height();
    const int middle = banner.height() * 13 / 57;
    m_ui->siteLink->setGeometry(right - linkWidth, middle - linkHeight / 2, linkWidth, linkHeight);

    setFixedSize(width, std::max(units.Y(248), banner.height() + m_ui->body->sizeHint().height()));
}

QSize CAboutDlg::PictureSize() const {
    // 12 x 11 dialog units; the drawings are square.
    const DialogUnits units(font());
    const int side = std::min(units.X(12), units.Y(11));
    return {side, side};
}

void CAboutDlg::StartCheck(const UpdateCheckOptions& check) {
    m_waitingForResult = true;
    if (!UpdateServerIsSet(check.host)) {
        // Nothing to ask; told once the dialog runs, as a check's result is.
        QTimer::singleShot(0, this, [this] { ShowResult({UpdateCheckResult::Outcome::Off, {}}); });
        return;
    }
    m_mailbox = std::make_shared<CheckMailbox>(
        this, [this](const UpdateCheckResult& result) { ShowResult(result); });
    m_check = new CheckLatestVersion(check, QV_VERSION, m_mailbox);
    m_thread = std::make_unique<Poco::Thread>();
    if (check.lowestPriority) {
        // The lowest priority a thread can have on Linux is the SCHED_IDLE
        // policy; POCO's PRIO_LOWEST is the normal priority there.
        m_thread->setOSPriority(Poco::Thread::getMinOSPriority(SCHED_IDLE), SCHED_IDLE);
    }
    try {
        m_thread->start(Poco::SharedPtr<Poco::Runnable>(m_check));
    } catch (const Poco::SystemException&) {
        // The priority may be refused after the thread has started: it then
        // checks at the normal one. Without a thread there is no check.
        if (!m_thread->isRunning()) {
            m_thread.reset();
            m_check.reset();
            ShowResult(UpdateCheckResult{});
        }
    }
}

void CAboutDlg::NextFrame() {
    m_frame = (m_frame + 1) % kCheckingFrames;
    m_ui->checkPicture->setPixmap(CheckingPixmap(m_frame, PictureSize(), devicePixelRatioF()));
}

void CAboutDlg::ShowResult(const UpdateCheckResult& result) {
    if (!m_waitingForResult) {
        return;  // the dialog has let go: nothing shows any more
    }
    m_waitingForResult = false;
    m_animation->stop();
    switch (result.outcome) {
        case UpdateCheckResult::Outcome::UpToDate:
            m_ui->statusLabel->setText(kUpToDate);
            break;
        case UpdateCheckResult::Outcome::NewVersion:
            m_ui->statusLabel->setText(NewVersionText(QString::fromStdString(result.published)));
            m_ui->downloadLink->show();
            break;
        case UpdateCheckResult::Outcome::Failed:
            m_ui->statusLabel->setText(kFailed);
            break;
        case UpdateCheckResult::Outcome::Off:
            m_ui->statusLabel->setText(kOff);
            break;
    }
    m_ui->checkPicture->setPixmap(
        CheckOutcomePixmap(result.outcome, PictureSize(), devicePixelRatioF()));
    emit CheckFinished();
}

void CAboutDlg::LetGoOfCheck() {
    m_waitingForResult = false;
    m_animation->stop();
    if (m_mailbox) {
        m_mailbox->Close();
    }
    // A check still running ends by itself and is freed with its thread.
    if (m_thread) {
        ParkUntilEnded(std::move(m_thread));
    }
    m_check.reset();
    m_mailbox.reset();
}

void CAboutDlg::done(int result) {
    LetGoOfCheck();
    QDialog::done(result);
}

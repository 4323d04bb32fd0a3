#include "win/main/AesDlg.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QValidator>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "engine/base/Enumerations.h"
#include "engine/base/ShownText.h"
#include "engine/files/Platform.h"
#include "ui_AesDlg.h"
#include "win/about/AboutDlg.h"
#include "win/common/Desktop.h"
#include "win/common/DialogUnits.h"
#include "win/common/FixedDialog.h"
#include "win/common/Pictures.h"
#include "win/config/MyConfDialog.h"
#include "win/drop/DropRun.h"
#include "win/main/PasswordIndicator.h"
#include "win/main/WindowPlacement.h"
#include "win/settings/ExitTasks.h"
#include "win/settings/Registry.h"

namespace {

const QString kCaption = QStringLiteral("Quillvane Lite");

// Tooltips of the window's parts.
const QString kPasswordTip = QStringLiteral(
    "Type your password (no more than 32 characters). The indication\n"
    "(length,complexity) means respectively password's length and complexity:\n"
    "C0=USELESS, C1=VERY WEAK, C2=WEAK, C3=MID-LEVEL, C4=STRONG\n"
    "and C5=BEST.");
const QString kRetypeTip = QStringLiteral("Re-type your password again for check.");
const QString kUsageTip = QStringLiteral(
    "Drag'n' drop file(s) for instant encryption and/or decryption!\n"
    "Keep [Left Click] of your mouse pressed while dragging'n\n"
    "dropping files/folders on this dialog. [Double Left Click] in\n"
    "order to zoom in/out the application. [Right Click] to open\n"
    "Quillvane Lite's menu. Otherwise press [ESC] to exit.");
const QString kEncryptTip = QStringLiteral("Click here if you want to crypt your files.");
const QString kDecryptTip = QStringLiteral("Click here if you want to decrypt your files.");
const QString kAutomaticTip = QStringLiteral(
    "Quillvane Lite will try to decrypt your files. If they were not\n"
    "crypted before or your password were wrong, it will crypt them.");
constexpr int kTipMilliseconds = 20000;

// The engine takes passwords of at most 32 bytes; beyond ASCII a character
// takes several, so the fields count bytes as well as characters.
constexpr int kPasswordBytes = 32;
class PasswordBytesValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        return input.toUtf8().size() <= kPasswordBytes ? Acceptable : Invalid;
    }
};

// The window's look in its two modes: a title with only a close button, as a
// small fixed-size window has; Qt::Window keeps it on the taskbar.
Qt::WindowFlags WindowFlags(bool compact, bool onTop) {
    // No title hint may come with the frameless one: Qt would drop it.
    Qt::WindowFlags flags = compact ? Qt::Window | Qt::FramelessWindowHint
                                    : Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (onTop) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    return flags;
}

// A drop is taken as a copy: the files are rewritten where they are, and a
// source that offered to move them must not remove them afterwards.
bool AcceptAsCopy(QDropEvent* event) {
    if (!event->possibleActions().testFlag(Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

// The line that tells how many items wait for Enter.
QString PendingText(size_t count) {
    const QString items = count == 1
                              ? QStringLiteral("1 item")
                              : QStringLiteral("%1 items").arg(static_cast<qulonglong>(count));
    return items + QStringLiteral(" ready: type the password, then press Enter");
}

// The file chooser's title, which says what the chosen items will undergo.
QString ChooserCaption(int modality, bool folder) {
    const QString what = modality == 1   ? QStringLiteral("decrypt")
                         : modality == 2 ? QStringLiteral("encrypt or decrypt")
                                         : QStringLiteral("encrypt");
    return (folder ? QStringLiteral("Choose a folder to ") : QStringLiteral("Choose files to ")) +
           what;
}

// Copies a field's text into a secret as UTF-8 and wipes the conversion.
void AssignSecret(SecretString& secret, const QString& text) {
    QByteArray utf8 = text.toUtf8();
    secret.Assign(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    utf8.fill('\0');
}

}  // namespace

CAesDlg::CAesDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::CAesDlg>()) {
    m_ui->setupUi(this);
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    // Moves over the surface, its labels and its buttons arrive here: that is
    // when the window snaps. (Qt drops moves without buttons at the first
    // widget that does not track them.)
    setMouseTracking(true);
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setMouseTracking(true);
    }

    std::optional<WindowRect> savedRect;
    LoadSettings(savedRect);
    ConnectControls();
    SetUpTooltips();
    LayOutFullMode();
    setWindowFlags(WindowFlags(false, false));
    SetCompact(m_settings.zoomedIn != 0);
    PlaceAtStart(savedRect);
    if (m_settings.checkMinimized) {
        setWindowState(windowState() | Qt::WindowMinimized);
    }
    m_ui->passwordLabel->setText(PasswordLabelText({}));
    m_ui->passwordEdit->setFocus();
    m_chooserFolder = QDir::homePath();

    m_drop = std::make_unique<DropRun>(this);
    connect(m_drop.get(), &DropRun::Finished, this, [this](bool exitRequested) {
        if (exitRequested) {
            QDialog::reject();
        }
    });
}

CAesDlg::~CAesDlg() {
    m_drop.reset();  // a run still going is stopped before the settings are saved
    RunExitTasksOnce();
}

void CAesDlg::reject() {
    if (m_drop->IsRunning()) {
        // No run is cut off mid-file: the window closes once it has ended.
        m_drop->StopForExit();
        return;
    }
    QDialog::reject();
}

void CAesDlg::LoadSettings(std::optional<WindowRect>& savedRect) {
    CRegistry registry;
    if (!registry.OpenKey()) {
        return;
    }
    m_settings.Load(registry);
    WindowRect rect;
    if (registry.ReadRect(QStringLiteral("winRect"), rect)) {
        savedRect = rect;
    }
}

QRadioButton* CAesDlg::ModalityButton(int modality) const {
    QRadioButton* const buttons[kModalities] = {m_ui->modalityEncrypt, m_ui->modalityDecrypt,
                                                m_ui->modalityAutomatic};
    return modality >= 0 && modality < kModalities ? buttons[modality] : nullptr;
}

void CAesDlg::ConnectControls() {
    for (int modality = 0; modality < kModalities; ++modality) {
        // A stored modality outside 0..2 checks none of them, as it says nothing.
        ModalityButton(modality)->setChecked(m_settings.encrypt == modality);
        connect(ModalityButton(modality), &QRadioButton::toggled, this, [this, modality](bool on) {
            if (on) {
                m_settings.encrypt = modality;
                UpdateRetypeField();
            }
        });
    }
    for (QLineEdit* field : {m_ui->passwordEdit, m_ui->retypeEdit}) {
        field->setValidator(new PasswordBytesValidator(field));
        field->installEventFilter(this);
    }
    connect(m_ui->passwordEdit, &QLineEdit::textChanged, this, &CAesDlg::OnPasswordChanged);
    // One toggle shows or hides both fields: they hold the same password.
    QAction* toggle =
        m_ui->passwordEdit->addAction(PasswordToggleIcon(false), QLineEdit::TrailingPosition);
    toggle->setObjectName(QStringLiteral("showPasswordAction"));
    toggle->setCheckable(true);
    connect(toggle, &QAction::toggled, this, [this, toggle](bool shown) {
        for (QLineEdit* field : {m_ui->passwordEdit, m_ui->retypeEdit}) {
            field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        }
        toggle->setIcon(PasswordToggleIcon(shown));
        toggle->setText(shown ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
        toggle->setToolTip(toggle->text());
    });
    toggle->setText(QStringLiteral("Show password"));
    toggle->setToolTip(toggle->text());
    connect(m_ui->retypeEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { AssignSecret(m_retypedPassword, text); });
}

void CAesDlg::SetUpTooltips() {
    const std::pair<QWidget*, QString> tips[] = {
        {m_ui->passwordEdit, kPasswordTip},       {m_ui->retypeEdit, kRetypeTip},
        {m_ui->bannerPicture, kUsageTip},         {m_ui->compactPicture, kUsageTip},
        {m_ui->modalityEncrypt, kEncryptTip},     {m_ui->modalityDecrypt, kDecryptTip},
        {m_ui->modalityAutomatic, kAutomaticTip}, {this, kUsageTip},
    };
    for (const auto& [widget, tip] : tips) {
        widget->setToolTip(tip);
        widget->setToolTipDuration(kTipMilliseconds);
    }
}

void CAesDlg::LayOutFullMode() {
    // The window keeps the proportions it was designed with (75 x 151 dialog
    // units) at the desktop's font, but grows where a text needs more room.
    const DialogUnits units(font());
    m_ui->passwordLabel->setMinimumWidth(
        m_ui->passwordLabel->fontMetrics().horizontalAdvance(QStringLiteral("Password: (32,C5)")));
    // The title needs room beside the window icon and the title bar's buttons.
    QFont titleFont = font();
    titleFont.setBold(true);
    const int titleWidth =
        QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 6 * (fontMetrics().height() + 6);
    const int width =
        std::max({units.X(75), titleWidth, m_ui->controls->minimumSizeHint().width()});
    const QSize banner(width, static_cast<int>(std::lround(width / kBannerAspect)));
    m_ui->bannerPicture->setFixedSize(banner);
    m_ui->bannerPicture->setPixmap(BannerPixmap(banner, devicePixelRatioF()));
    const int height =
        std::max(units.Y(151), banner.height() + m_ui->controls->minimumSizeHint().height());
    m_fullSize = QSize(width, height);
    m_fullHeightWithoutPending = height;

    m_ui->compactPicture->setPixmap(CompactPixmap(kCompactSize, devicePixelRatioF()));
}

void CAesDlg::SetFlags(Qt::WindowFlags flags) {
    QWindow* window = windowHandle();
    if (window == nullptr || !testAttribute(Qt::WA_WState_Created)) {
        setWindowFlags(flags);
        return;
    }
    // The native window changes in place: a new one would be hidden, shown
    // again and placed anew by the window manager, which some of them report
    // to Qt at a wrong place.
    overrideWindowFlags(flags);
    window->setFlags(flags);
}

void CAesDlg::SetCompact(bool compact) {
    const QRect outer = frameGeometry();
    if (isVisible() && !windowFlags().testFlag(Qt::FramelessWindowHint)) {
        m_titleOffset = geometry().topLeft() - outer.topLeft();
    }
    const bool onTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    m_ui->fullView->setVisible(!compact);
    m_ui->compactPicture->setVisible(compact);
    SetFlags(WindowFlags(compact, onTop));
    const QSize size = compact ? kCompactSize : m_fullSize;
    setFixedSize(size);
    // The outer top-left corner stays. The window is placed by its inside
    // (where the last frame had it): by its outside, Qt would count the old
    // frame's margins once more.
    setGeometry(QRect(outer.topLeft() + (compact ? QPoint() : m_titleOffset), size));
    m_settings.zoomedIn = compact ? 1 : 0;
}

void CAesDlg::ToggleCompact() {
    SetCompact(m_settings.zoomedIn == 0);
    show();
}

void CAesDlg::PlaceAtStart(const std::optional<WindowRect>& savedRect) {
    const QSize size = frameGeometry().size();
    // Created centred on the mouse, wholly on the screen under it.
    const QPoint mouse = QCursor::pos();
    if (const QScreen* screen = QGuiApplication::screenAt(mouse)) {
        const QRect area = screen->availableGeometry();
        const QPoint centred = mouse - QPoint(size.width() / 2, size.height() / 2);
        const QPoint last(std::max(area.x(), area.x() + area.width() - size.width()),
                          std::max(area.y(), area.y() + area.height() - size.height()));
        move(std::clamp(centred.x(), area.x(), last.x()),
             std::clamp(centred.y(), area.y(), last.y()));
    }

    const Qt::WindowFlags placed = WindowFlags(m_settings.zoomedIn != 0, m_settings.checkWinOnTop);
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!savedRect || primary == nullptr) {
        SetFlags(placed);
        return;
    }
    // A saved rectangle that says nothing (a minimized window's) leaves the
    // window where it was created, and not on top.
    if (const auto position = RestoredPosition(*savedRect, primary->geometry())) {
        SetFlags(placed);
        move(*position);
    }
}

void CAesDlg::OnPasswordChanged(const QString& text) {
    AssignSecret(m_password, text);
    const bool typed = !text.isEmpty();
    if (!typed) {
        m_ui->retypeEdit->clear();
    }
    UpdateRetypeField();
    m_ui->passwordLabel->setText(PasswordLabelText(m_password.View()));
    // A screen reader says the rating in words, not "(14,C5)"; the field's
    // description changes as it is typed into, so the rating is heard there.
    const QString words = PasswordRatingWords(m_password.View());
    m_ui->passwordLabel->setAccessibleName(typed ? QStringLiteral("Password: ") + words
                                                 : QString());
    m_ui->passwordEdit->setAccessibleDescription(words);
    m_ui->passwordLabel->setToolTip(words);
}

void CAesDlg::UpdateRetypeField() {
    // A wrong password cannot decrypt, so it does no harm there; a typo when
    // encrypting would lock the files away.
    const bool needed = !m_ui->passwordEdit->text().isEmpty() && m_settings.encrypt != Decryption;
    m_ui->retypeEdit->setEnabled(needed);
    m_ui->retypeLabel->setEnabled(needed);
}

void CAesDlg::SnapToScreenEdges() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr || isMinimized()) {
        return;
    }
    const QRect outer = frameGeometry();
    if (outer == geometry() && !windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return;  // the frame is not known yet: the title bar would go over the edge
    }
    // The work area: a panel along the top would cover the title bar.
    const auto position = SnapPosition(outer, primary->availableGeometry());
    if (position && *position != outer.topLeft()) {
        MoveOuterTo(*position);
    }
}

void CAesDlg::MoveOuterTo(const QPoint& topLeft) {
    // Placed by its inside: a move by the outside counts the frame twice on
    // some window managers.
    setGeometry(QRect(topLeft + (geometry().topLeft() - frameGeometry().topLeft()), size()));
}

void CAesDlg::RunMenuCommand(MenuCommand command) {
    switch (command) {
        case MenuCommand::ChooseFiles:
        case MenuCommand::ChooseFolder:
            ChooseAndRun(command == MenuCommand::ChooseFolder);
            break;
        case MenuCommand::OpenLog:
            OpenLogFile();
            break;
        case MenuCommand::Settings:
            OpenSettingsDialog();
            break;
        case MenuCommand::Zoom:
            ToggleCompact();
            break;
        case MenuCommand::Minimize:
            showMinimized();
            break;
        case MenuCommand::About:
            OpenAboutDialog();
            break;
        case MenuCommand::Exit:
            reject();
            break;
    }
}

void CAesDlg::TakeStartRequest(const StartRequest& request) {
    if (QRadioButton* button = request.modality ? ModalityButton(*request.modality) : nullptr) {
        button->setChecked(true);  // as a click: the setting follows
    }
    if (request.paths.empty()) {
        return;
    }
    // The password fields must be there to be typed into.
    if (m_settings.zoomedIn != 0) {
        SetCompact(false);
    }
    const std::vector<DropItem> items = ItemsOfPaths(request.paths);
    m_pending.insert(m_pending.end(), items.begin(), items.end());
    ShowPending();
    BringToFront();
}

void CAesDlg::BringToFront() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CAesDlg::ShowPending() {
    QLabel* const line = m_ui->pendingLabel;
    line->setText(PendingText(m_pending.size()));
    line->setVisible(!m_pending.empty());
    // The window has a fixed size: it grows by the line while items wait.
    int extra = 0;
    if (!m_pending.empty()) {
        const QMargins margins = m_ui->controlsLayout->contentsMargins();
        extra = line->heightForWidth(m_fullSize.width() - margins.left() - margins.right()) +
                m_ui->controlsLayout->spacing();
    }
    m_fullSize.setHeight(m_fullHeightWithoutPending + extra);
    if (m_settings.zoomedIn != 0) {
        return;
    }
    setFixedSize(m_fullSize);
    // Grown downwards, the window stays wholly on its screen.
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        const QRect outer = frameGeometry();
        if (outer.bottom() > area.bottom()) {
            MoveOuterTo(
                QPoint(outer.left(), std::max(area.top(), area.bottom() + 1 - outer.height())));
        }
    }
}

void CAesDlg::RunPending() {
    if (m_pending.empty() || m_drop->IsRunning()) {
        return;
    }
    if (m_ui->passwordEdit->hasFocus() && m_ui->retypeEdit->isEnabled() &&
        m_ui->retypeEdit->text().isEmpty()) {
        m_ui->retypeEdit->setFocus();
        return;
    }
    // Refused passwords keep the items waiting for the next Enter.
    if (RunDrop(m_pending)) {
        m_pending.clear();
        ShowPending();
    }
}

void CAesDlg::ChooseAndRun(bool folder) {
    if (m_drop->IsRunning()) {
        return;  // one run at a time, as for a drop
    }
    Desktop& desktop = Desktop::Current();
    const QString caption = ChooserCaption(m_settings.encrypt, folder);
    QStringList chosen = folder ? QStringList{desktop.ChooseFolder(this, caption, m_chooserFolder)}
                                : desktop.ChooseFiles(this, caption, m_chooserFolder);
    chosen.removeAll(QString());
    if (chosen.isEmpty()) {
        return;
    }
    m_chooserFolder = folder ? chosen.front() : QFileInfo(chosen.front()).absolutePath();
    std::vector<std::string> paths;
    for (const QString& path : chosen) {
        paths.push_back(QFile::encodeName(path).toStdString());
    }
    // As a drop: they take the place of the waiting items and run at once.
    // Refused passwords leave them waiting for Enter, as given files do, so
    // that they need not be chosen again.
    m_pending = ItemsOfPaths(paths);
    if (RunDrop(m_pending)) {
        m_pending.clear();
    }
    ShowPending();
}

void CAesDlg::RunExitTasksOnce() {
    if (m_exitTasksDone) {
        return;
    }
    m_exitTasksDone = true;
    if (const auto error = RunExitTasks(m_settings, ToWindowRect(frameGeometry()))) {
        // The program is ending: a box now would only hold the exit up.
        std::cerr << ShownText(error->ErrorLine()) << '\n';
    }
}

void CAesDlg::OpenSettingsDialog() {
    CMyConfDialog dialog(m_settings, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // From here on every drop runs with these; on top changes at once.
    dialog.TakeValues(m_settings);
    ApplyOnTop();
}

void CAesDlg::ApplyOnTop() {
    const bool onTop = m_settings.checkWinOnTop;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) {
        return;
    }
    const QRect placed = geometry();
    SetFlags(WindowFlags(m_settings.zoomedIn != 0, onTop));
    if (geometry() != placed) {
        setGeometry(placed);
    }
    show();
}

void CAesDlg::OpenLogFile() {
    const std::string& path = m_settings.editLogFilename;
    if (!platform::PathExists(path)) {
        // The desktop would fail without a word, or open an empty editor.
        Desktop::Current().ShowMessage(
            this, QMessageBox::Information, QStringLiteral("Quillvane Lite"),
            QFile::decodeName(QByteArray::fromStdString(
                ShownText("There is no log file " + path +
                          " yet: the next drop with logging on writes it."))));
        return;
    }
    // Fire and forget: a missing handler is the desktop's to show.
    Desktop::Current().OpenFile(path);
}

void CAesDlg::OpenAboutDialog() {
    CAboutDlg about(UpdateCheckOptions{m_settings.updateHost, m_settings.updatePort}, this);
    about.exec();
}

bool CAesDlg::RunDrop(const std::vector<DropItem>& items) {
    return m_drop->Start(items, m_settings, m_password, m_retypedPassword);
}

void CAesDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        event->accept();
        OpenMenu(KeyboardMenuPosition());
        return;
    }
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                       (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    RunPending();
}

void CAesDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    // The move starts once the mouse moves with the button held, so that a
    // double click stays a double click.
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressWindow = frameGeometry().topLeft();
    m_movingByHand = false;
    event->accept();
}

void CAesDlg::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) {
        // Only a real move: Qt also reports one when a window appears under
        // the mouse, before the window manager has placed it.
        const QPoint global = event->globalPosition().toPoint();
        if (global != m_lastMouse && windowHandle() != nullptr && windowHandle()->isExposed()) {
            SnapToScreenEdges();
        }
        m_lastMouse = global;
        return;
    }
    if (!m_pressGlobal || !(event->buttons() & Qt::LeftButton)) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    const QPoint travelled = event->globalPosition().toPoint() - *m_pressGlobal;
    if (!m_movingByHand) {
        if (travelled.manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        // The window manager moves the window from here on; the snapping
        // follows the next mouse move over it.
        if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
            m_pressGlobal.reset();
            return;
        }
        m_movingByHand = true;  // a platform without system moves
    }
    MoveOuterTo(m_pressWindow + travelled);
}

void CAesDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    const bool moved = m_movingByHand;
    m_pressGlobal.reset();
    m_movingByHand = false;
    if (moved) {
        SnapToScreenEdges();
    }
}

void CAesDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mouseDoubleClickEvent(event);
        return;
    }
    m_pressGlobal.reset();
    ToggleCompact();
}

bool CAesDlg::eventFilter(QObject* watched, QEvent* event) {
    // With the mouse a field keeps its own menu (paste); from the keyboard
    // the window's menu is the one people look for.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        OpenMenu(KeyboardMenuPosition());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QPoint CAesDlg::KeyboardMenuPosition() const {
    const QWidget* focus = focusWidget();
    const QWidget* anchor = focus != nullptr && focus->isVisible() ? focus : this;
    return anchor->mapToGlobal(anchor->rect().center());
}

void CAesDlg::contextMenuEvent(QContextMenuEvent* event) {
    OpenMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                         : KeyboardMenuPosition());
}

void CAesDlg::OpenMenu(const QPoint& globalPos) {
    struct Entry {
        const char* text;
        const char* objectName;
        MenuCommand command;
        bool separatorAfter;
    };
    static constexpr Entry kEntries[] = {
        {"&Choose files...", "chooseFilesAction", MenuCommand::ChooseFiles, false},
        {"Choose &folder...", "chooseFolderAction", MenuCommand::ChooseFolder, true},
        {"&Open log file", "openLogAction", MenuCommand::OpenLog, false},
        {"&Settings...", "settingsAction", MenuCommand::Settings, true},
        {"&Zoom in/out", "zoomAction", MenuCommand::Zoom, false},
        {"&Minimize", "minimizeAction", MenuCommand::Minimize, true},
        {"&About...", "aboutAction", MenuCommand::About, true},
        {"&Exit", "exitAction", MenuCommand::Exit, false},
    };
    QMenu menu(QStringLiteral("Menu"), this);
    menu.setObjectName(QStringLiteral("contextMenu"));
    for (const Entry& entry : kEntries) {
        QAction* action = menu.addAction(QString::fromLatin1(entry.text));
        action->setObjectName(QString::fromLatin1(entry.objectName));
        action->setData(static_cast<int>(entry.command));
        if (entry.command == MenuCommand::ChooseFiles ||
            entry.command == MenuCommand::ChooseFolder) {
            action->setEnabled(!m_drop->IsRunning());  // as a drop is refused meanwhile
        }
        if (entry.separatorAfter) {
            menu.addSeparator();
        }
    }
    if (const QAction* chosen = menu.exec(globalPos)) {
        RunMenuCommand(static_cast<MenuCommand>(chosen->data().toInt()));
    }
}

void CAesDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (m_drop->IsRunning()) {
        return;  // one run at a time: the drag shows that it cannot land
    }
    if (AnySearchable(DroppedItems(*event->mimeData()))) {
        AcceptAsCopy(event);
    }
}

void CAesDlg::dragMoveEvent(QDragMoveEvent* event) {
    // Holding a modifier may propose a move on the way; it stays a copy.
    if (!m_drop->IsRunning()) {
        AcceptAsCopy(event);
    }
}

void CAesDlg::dropEvent(QDropEvent* event) {
    // Names as their bytes: a name decoded as text would lose what is not
    // UTF-8. Addresses that are no local files go into the run, which
    // reports them.
    const std::vector<DropItem> items = DroppedItems(*event->mimeData());
    if (!AnySearchable(items) || m_drop->IsRunning() || !AcceptAsCopy(event)) {
        return;
    }
    // A drop takes the place of the items waiting for Enter.
    m_pending.clear();
    ShowPending();
    RunDrop(items);
}

#include "win/common/Desktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>

#include <algorithm>

#include "win/common/FixedDialog.h"
#include "win/common/Pictures.h"

namespace {

Desktop*& Installed() {
    static Desktop* installed = nullptr;
    return installed;
}

// Our own drawing of the box's icon, crisp at any screen density (a desktop
// without an icon theme gives the style's small bitmaps, blurred when
// scaled); the box keeps its kind of icon for a screen reader.
void DrawOwnIcon(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    const QPixmap pixmap = MessageBoxPixmap(box.icon(), QSize(side, side), box.devicePixelRatioF());
    if (label != nullptr && !pixmap.isNull()) {
        label->setPixmap(pixmap);
    }
}

// The details hold one failure a line, each naming a file: the field as wide
// as its longest line, as far as the box may grow (Qt keeps a message box
// 480 pixels narrower than the screen and at most 1000 wide), so that a line
// breaks, at a space, only when it must.
void WidenDetails(QMessageBox& box) {
    auto* field = box.findChild<QTextEdit*>();
    if (field == nullptr) {
        return;
    }
    const QFontMetrics metrics(field->font());
    int widest = 0;
    for (const QString& line : field->toPlainText().split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int frame = 2 * field->frameWidth() +
                      static_cast<int>(2 * field->document()->documentMargin()) +
                      field->verticalScrollBar()->sizeHint().width();
    const QScreen* screen = box.screen();
    const int screenWidth = screen == nullptr ? 0 : screen->availableGeometry().width();
    const int limit = std::clamp(screenWidth - 560, 0, 920);  // room for the box's margins
    field->setMinimumWidth(std::min(widest + frame, limit));
}

}  // namespace

bool Desktop::OpenFile(const std::string& path) {
    return OpenUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
}

bool Desktop::ShowDetailed(QWidget* owner, const DetailedBox& box) {
    ShowMessage(owner, box.icon, box.caption, box.text);
    return false;
}

QString Desktop::ChooseSaveFile(QWidget*, const QString&, const QString&) {
    return {};
}

QStringList Desktop::ChooseFiles(QWidget*, const QString&, const QString&) {
    return {};
}

QString Desktop::ChooseFolder(QWidget*, const QString&, const QString&) {
    return {};
}

Desktop& Desktop::Current() {
    static SystemDesktop system;
    Desktop* installed = Installed();
    return installed != nullptr ? *installed : system;
}

Desktop::Override::Override(Desktop& replacement) : m_previous(Installed()) {
    Installed() = &replacement;
}

Desktop::Override::~Override() {
    Installed() = m_previous;
}

QMessageBox::StandardButton SystemDesktop::ShowMessage(QWidget* owner, QMessageBox::Icon icon,
                                                       const QString& caption, const QString& text,
                                                       QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, owner, kFixedDialogFlags);
    DrawOwnIcon(box);
    // A name with "<b>" in its first line would otherwise be taken for markup.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool SystemDesktop::ShowDetailed(QWidget* owner, const DetailedBox& box) {
    QMessageBox shown(box.icon, box.caption, box.text, QMessageBox::Ok, owner, kFixedDialogFlags);
    DrawOwnIcon(shown);
    shown.setTextFormat(Qt::PlainText);
    if (!box.details.isEmpty()) {
        shown.setDetailedText(box.details);  // always plain text
        WidenDetails(shown);
    }
    const QAbstractButton* action =
        box.action.isEmpty() ? nullptr : shown.addButton(box.action, QMessageBox::ActionRole);
    shown.setDefaultButton(QMessageBox::Ok);
    // With a second button Qt finds no button for Esc by itself.
    shown.setEscapeButton(QMessageBox::Ok);
    shown.exec();
    return action != nullptr && shown.clickedButton() == action;
}

bool SystemDesktop::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

QString SystemDesktop::ChooseSaveFile(QWidget* owner, const QString& caption,
                                      const QString& preset) {
    return QFileDialog::getSaveFileName(owner, caption, preset, QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QStringList SystemDesktop::ChooseFiles(QWidget* owner, const QString& caption,
                                       const QString& folder) {
    return QFileDialog::getOpenFileNames(owner, caption, folder);
}

QString SystemDesktop::ChooseFolder(QWidget* owner, const QString& caption, const QString& folder) {
    return QFileDialog::getExistingDirectory(owner, caption, folder);
}

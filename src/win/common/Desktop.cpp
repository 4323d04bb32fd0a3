#include "win/common/Desktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>

#include "win/common/FixedDialog.h"

namespace {

Desktop*& Installed() {
    static Desktop* installed = nullptr;
    return installed;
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
    // A name with "<b>" in its first line would otherwise be taken for markup.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool SystemDesktop::ShowDetailed(QWidget* owner, const DetailedBox& box) {
    QMessageBox shown(box.icon, box.caption, box.text, QMessageBox::Ok, owner, kFixedDialogFlags);
    shown.setTextFormat(Qt::PlainText);
    if (!box.details.isEmpty()) {
        shown.setDetailedText(box.details);  // always plain text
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

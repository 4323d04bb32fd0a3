/*
 * Chooses the desktop services the program uses: the system's own, unless an Override has
 * installed a replacement for as long as it lives. Overrides nest, and each one restores the
 * previous one when destroyed. Current picks its target again on every call.
 */
#include "Desktop.h"

#include <QDesktopServices>
#include <QFile>

namespace {

// A function-local static, so the slot exists before any Override or Current uses it.
Desktop*& Installed() {
    static Desktop* installed = nullptr;
    return installed;
}

}  // namespace

bool Desktop::OpenFile(const std::string& path) {
    // Converts the path from the local 8-bit file name encoding into a file URL, then opens it
    // through OpenUrl.
    return OpenUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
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
    QMessageBox box(icon, caption, text, buttons, owner);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool SystemDesktop::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

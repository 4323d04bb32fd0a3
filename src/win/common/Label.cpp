#include "win/common/Label.h"

#include <QMouseEvent>
#include <QUrl>

#include "win/common/Desktop.h"

CLabel::CLabel(QWidget* parent) : QLabel(parent) {}

CLabel::CLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void CLabel::SetTextColor(const QColor& color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    update();
}

void CLabel::SetBkColor(const QColor& color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    setAutoFillBackground(true);
    update();
}

void CLabel::SetFontUnderline(bool underline) {
    QFont font = this->font();
    font.setUnderline(underline);
    setFont(font);
    update();
}

void CLabel::SetFontSize(int pixels) {
    QFont font = this->font();
    font.setPixelSize(pixels);
    setFont(font);
    update();
}

void CLabel::SetLinkCursor(const QCursor& cursor) {
    setCursor(cursor);
}

void CLabel::SetLink(bool link) {
    m_link = link;
    update();
}

void CLabel::mousePressEvent(QMouseEvent* event) {
    if (!m_link || event->button() != Qt::LeftButton) {
        // Not ours: the parent sees the press (it may move its window).
        QLabel::mousePressEvent(event);
        return;
    }
    Desktop::Current().OpenUrl(QUrl::fromUserInput(text()));
    event->accept();
}

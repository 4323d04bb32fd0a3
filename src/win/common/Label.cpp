/*
 * Adds link behaviour and a focus frame to QLabel. SetLink switches the focus policy, and the
 * mouse and key handlers send a left click, Enter or Space to OpenLink, which hands the label's
 * text to Desktop::Current(); everything else goes on to QLabel's own handlers. Each setter
 * changes a copy of the palette or font and sets it back.
 */
#include "win/common/Label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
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
    // Without auto-fill the palette's Window colour is never painted and the parent keeps showing
    // through.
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
    // A link is reached with Tab; a click opens it without taking the focus.
    setFocusPolicy(link ? Qt::TabFocus : Qt::NoFocus);
    update();
}

void CLabel::OpenLink() {
    // Text written without a scheme is turned into a URL by QUrl::fromUserInput.
    Desktop::Current().OpenUrl(QUrl::fromUserInput(text()));
}

void CLabel::mousePressEvent(QMouseEvent* event) {
    if (!m_link || event->button() != Qt::LeftButton) {
        // Not ours: the parent sees the press (it may move its window).
        QLabel::mousePressEvent(event);
        return;
    }
    OpenLink();
    // Accepted, so the press stops here and does not reach the parent.
    event->accept();
}

void CLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad flag is masked off so that the keypad's Enter counts; any other modifier, as in
    // Shift+Space, leaves the key to QLabel.
    if (!m_link || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
        (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)) {
        QLabel::keyPressEvent(event);
        return;
    }
    OpenLink();
    event->accept();
}

void CLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    // A label draws no focus of its own: the style's frame shows where Tab is.
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The label's own background, for the style to draw the frame against.
    option.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

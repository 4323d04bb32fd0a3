#pragma once

#include <QColor>
#include <QCursor>
#include <QLabel>

// A static text with its own colours, font and cursor: the heading of the
// progress dialog and the web links of the About dialog. In link mode a left
// click opens the label's own text (an address) with the desktop's default
// handler, and so do Enter and Space once Tab has brought the focus to it;
// otherwise the label takes no clicks and they reach its parent. Every setter
// shows its change at once.
class CLabel : public QLabel {
    Q_OBJECT

  public:
    explicit CLabel(QWidget* parent = nullptr);
    CLabel(const QString& text, QWidget* parent);

    void SetTextColor(const QColor& color);
    // Paints the background with color instead of letting the parent show through.
    void SetBkColor(const QColor& color);
    void SetFontUnderline(bool underline);
    // The characters' height in pixels; the font's other attributes stay.
    void SetFontSize(int pixels);
    // The cursor shown while the mouse is over the label.
    void SetLinkCursor(const QCursor& cursor);
    void SetLink(bool link);
    bool IsLink() const { return m_link; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void OpenLink();

    bool m_link = false;
};

#pragma once

#include <QFont>
#include <QSize>

// Converts the dialog units of a window's design into pixels for a font, the
// way dialog templates scale: a horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its height. Windows
// designed in units keep their proportions at any font and screen density.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const { return (units * m_baseX + 2) / 4; }
    int Y(int units) const { return (units * m_baseY + 4) / 8; }
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }

  private:
    int m_baseX;
    int m_baseY;
};

/*
 * Computes where the main window goes: snapped onto nearby screen edges, restored from a saved
 * rectangle at start, and the conversion of a QRect into the stored WindowRect. Each function
 * works only on its arguments and holds no state.
 */
#include "win/main/WindowPlacement.h"

#include <cstdlib>

std::optional<QPoint> SnapPosition(const QRect& window, const QRect& screen) {
    // Right and bottom lie one past the last pixel on both rectangles.
    const int left = window.x();
    const int top = window.y();
    const int right = left + window.width();
    const int bottom = top + window.height();
    const int screenRight = screen.x() + screen.width();
    const int screenBottom = screen.y() + screen.height();

    // The distance is absolute, so an edge up to 15 pixels past the screen's edge also counts as
    // near. With a screen at x 0, a left of 10 or -10 snaps, and 16 does not.
    const bool nearLeft = std::abs(left - screen.x()) < kSnapDistance;
    const bool nearRight = std::abs(screenRight - right) < kSnapDistance;
    const bool nearTop = std::abs(top - screen.y()) < kSnapDistance;
    const bool nearBottom = std::abs(screenBottom - bottom) < kSnapDistance;
    if (!nearLeft && !nearRight && !nearTop && !nearBottom) {
        return std::nullopt;
    }
    // Left is tested first, so it wins over right. With a screen 1920 wide and a window 300 wide
    // whose right edge is at 1910, x becomes 1920 - 300 = 1620.
    const int x = nearLeft ? screen.x() : nearRight ? screenRight - window.width() : left;
    const int y = nearTop ? screen.y() : nearBottom ? screenBottom - window.height() : top;
    return QPoint(x, y);
}

std::optional<QPoint> RestoredPosition(const WindowRect& saved, const QRect& screen) {
    // A single positive value is enough to restore the position.
    if (saved.left <= 0 && saved.top <= 0 && saved.right <= 0 && saved.bottom <= 0) {
        return std::nullopt;
    }
    const int screenRight = screen.x() + screen.width();
    const int screenBottom = screen.y() + screen.height();
    QPoint position(saved.left, saved.top);
    // Only a left edge beyond the screen is moved. A saved left of 2000 and right of 2300 on a
    // screen ending at 1920 gives x = 1920 - 300 = 1620.
    if (saved.left > screenRight) {
        position.setX(screenRight - (saved.right - saved.left));
    }
    if (saved.top > screenBottom) {
        position.setY(screenBottom - (saved.bottom - saved.top));
    }
    return position;
}

WindowRect ToWindowRect(const QRect& outer) {
    // Right and bottom are one past the last pixel, unlike QRect::right() and QRect::bottom().
    return WindowRect{outer.x(), outer.y(), outer.x() + outer.width(), outer.y() + outer.height()};
}

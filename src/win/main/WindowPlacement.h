#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

#include "win/settings/WindowRect.h"

// Where the main window goes when it comes near a screen edge: a window
// edge closer than kSnapDistance pixels to the screen's edge (on either
// side) moves onto it. Left wins over right, top over bottom. Nothing when
// no edge is near. window is the outer rectangle, frame included.
std::optional<QPoint> SnapPosition(const QRect& window, const QRect& screen);
inline constexpr int kSnapDistance = 16;

// Where a window goes at start from its saved outer rectangle: the saved
// top-left, moved back so that its right (bottom) edge is on the screen's
// when the saved left (top) lies beyond it. Nothing when all four saved
// values are at or below 0 (as a minimized window saves them): the window
// then stays where it was created.
std::optional<QPoint> RestoredPosition(const WindowRect& saved, const QRect& screen);

// The outer rectangle in the stored form.
WindowRect ToWindowRect(const QRect& outer);

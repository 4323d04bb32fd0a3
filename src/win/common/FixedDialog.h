#pragma once

#include <Qt>

// The window flags of a dialog of fixed size: a title, its menu and a close
// button, and no maximize or minimize button for the window manager to offer.
inline constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint;

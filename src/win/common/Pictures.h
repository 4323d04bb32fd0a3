#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QSize>

// The program's own pictures, kept as SVG drawings in the resources and
// drawn at the size asked for, so they stay crisp at any screen density.

// The banner at the top of the main window; its drawing is kBannerAspect
// times as wide as it is high.
QPixmap BannerPixmap(const QSize& size, qreal devicePixelRatio);
inline constexpr double kBannerAspect = 113.0 / 36.0;
// The banner's emblem alone, filling the compact window.
QPixmap CompactPixmap(const QSize& size, qreal devicePixelRatio);

// Frame index (0 .. kProgressFrames - 1) of the progress dialog's animation
// strip; its drawing is kProgressStripAspect times as wide as it is high.
QPixmap ProgressFramePixmap(int index, const QSize& size, qreal devicePixelRatio);
inline constexpr int kProgressFrames = 8;
inline constexpr double kProgressStripAspect = 360.0 / 24.0;

// The program icon at one size, and with every size a desktop asks for.
QPixmap IconPixmap(const QSize& size, qreal devicePixelRatio);
QIcon ProgramIcon();

// The password fields' toggle: an eye that shows the password, or (shown)
// the eye struck through that hides it again.
QIcon PasswordToggleIcon(bool shown);

// The banner of the About dialog, kAboutBannerAspect times as wide as high.
QPixmap AboutBannerPixmap(const QSize& size, qreal devicePixelRatio);
inline constexpr double kAboutBannerAspect = 325.0 / 57.0;

// A message box's icon (information, warning, critical) drawn at size; a
// null pixmap for any other kind.
QPixmap MessageBoxPixmap(QMessageBox::Icon icon, const QSize& size, qreal devicePixelRatio);

// The drawing of one picture of the resources (":/pictures/NAME.svg") over size.
QPixmap PicturePixmap(const QString& resource, const QSize& size, qreal devicePixelRatio);

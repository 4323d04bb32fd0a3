#pragma once

#include <QPixmap>
#include <QSize>

#include "win/about/UpdateVersion.h"

// Frame 0 to kCheckingFrames - 1 of the animation shown while an update check runs.
QPixmap CheckingPixmap(int frame, const QSize& size, qreal devicePixelRatio);
inline constexpr int kCheckingFrames = 12;
// The picture of an update check's outcome.
QPixmap CheckOutcomePixmap(UpdateCheckResult::Outcome outcome, const QSize& size,
                           qreal devicePixelRatio);

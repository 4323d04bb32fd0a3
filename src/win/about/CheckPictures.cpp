/*
 * Picks the SVG resource for an update check's state and draws it through PicturePixmap at the
 * asked size and density: one of the numbered frames while the check runs, or the picture of its
 * outcome.
 */
#include "win/about/CheckPictures.h"

#include "win/common/Pictures.h"

QPixmap CheckingPixmap(int frame, const QSize& size, qreal devicePixelRatio) {
    // Wraps any frame count into the files' numbering from 1, written with two digits: frame 13
    // gives 13 % 12 + 1 = 2, so checking-02.svg.
    const int number = frame % kCheckingFrames + 1;
    return PicturePixmap(
        QStringLiteral(":/pictures/checking-%1.svg").arg(number, 2, 10, QLatin1Char('0')), size,
        devicePixelRatio);
}

QPixmap CheckOutcomePixmap(UpdateCheckResult::Outcome outcome, const QSize& size,
                           qreal devicePixelRatio) {
    const char* name = "check-failed.svg";
    switch (outcome) {
        case UpdateCheckResult::Outcome::UpToDate:
            name = "check-uptodate.svg";
            break;
        case UpdateCheckResult::Outcome::NewVersion:
            name = "check-newversion.svg";
            break;
        case UpdateCheckResult::Outcome::Off:
            name = "check-off.svg";
            break;
        case UpdateCheckResult::Outcome::Failed:
            break;
    }
    return PicturePixmap(QStringLiteral(":/pictures/") + QLatin1String(name), size,
                         devicePixelRatio);
}

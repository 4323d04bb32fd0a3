/*
 * Draws the program's SVG resources into pixmaps and icons. Every public function ends in Render,
 * which registers the resources once, then paints the drawing, or the part of it inside a view
 * box, into a transparent pixmap sized for the screen's density. The icons gather several such
 * pixmaps at density 1, one for each listed side.
 */
#include "win/common/Pictures.h"

#include <QPainter>
#include <QSvgRenderer>

// Resources linked from a static library must be registered by hand.
static void RegisterPictures() {
    // A function-local static is initialised once even when several threads call, so the
    // registration runs a single time.
    static const bool registered = [] {
        Q_INIT_RESOURCE(quilldesk);
        return true;
    }();
    (void)registered;
}

namespace {

const QString kBanner = QStringLiteral(":/pictures/banner.svg");
const QString kIcon = QStringLiteral(":/pictures/icon.svg");

// Draws the drawing's part in viewBox (all of it when empty) over size.
QPixmap Render(const QString& resource, const QSize& size, qreal devicePixelRatio,
               const QRectF& viewBox = {}) {
    RegisterPictures();
    // Physical pixels are the logical size times the density, and the ratio set on the pixmap
    // makes it lay out at the logical size: 100x50 at 2.0 becomes 200x100 pixels.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A drawing need not cover its whole area; the uncovered pixels stay see-through.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (!viewBox.isEmpty()) {
        renderer.setViewBox(viewBox);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The target is in logical units; the painter scales it by the pixmap's ratio.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

}  // namespace

QPixmap BannerPixmap(const QSize& size, qreal devicePixelRatio) {
    return Render(kBanner, size, devicePixelRatio);
}

QPixmap CompactPixmap(const QSize& size, qreal devicePixelRatio) {
    // The banner's emblem, left of its title, in the compact window's proportions.
    const qreal height = 95;
    // The view box starts at (1, 5), is 95 units high and as wide as the asked size's proportions
    // demand: 200x100 gives a box 190 wide.
    return Render(kBanner, size, devicePixelRatio,
                  QRectF(1, 5, height * size.width() / size.height(), height));
}

QPixmap ProgressFramePixmap(int index, const QSize& size, qreal devicePixelRatio) {
    // The index is written without padding: 3 names progress3.svg.
    return Render(QStringLiteral(":/pictures/progress%1.svg").arg(index), size, devicePixelRatio);
}

QPixmap IconPixmap(const QSize& size, qreal devicePixelRatio) {
    return Render(kIcon, size, devicePixelRatio);
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(IconPixmap(QSize(side, side), 1.0));
    }
    return icon;
}

QIcon PasswordToggleIcon(bool shown) {
    const QString resource = shown ? QStringLiteral(":/pictures/hide-password.svg")
                                   : QStringLiteral(":/pictures/show-password.svg");
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64}) {
        icon.addPixmap(Render(resource, QSize(side, side), 1.0));
    }
    return icon;
}

QPixmap AboutBannerPixmap(const QSize& size, qreal devicePixelRatio) {
    return Render(QStringLiteral(":/pictures/about-banner.svg"), size, devicePixelRatio);
}

QPixmap MessageBoxPixmap(QMessageBox::Icon icon, const QSize& size, qreal devicePixelRatio) {
    switch (icon) {
        case QMessageBox::Information:
            return Render(QStringLiteral(":/pictures/box-information.svg"), size, devicePixelRatio);
        case QMessageBox::Warning:
            return Render(QStringLiteral(":/pictures/box-warning.svg"), size, devicePixelRatio);
        case QMessageBox::Critical:
            return Render(QStringLiteral(":/pictures/box-critical.svg"), size, devicePixelRatio);
        // Question and NoIcon give a null pixmap, and DrawOwnIcon then keeps the style's icon.
        default:
            return {};
    }
}

QPixmap PicturePixmap(const QString& resource, const QSize& size, qreal devicePixelRatio) {
    return Render(resource, size, devicePixelRatio);
}

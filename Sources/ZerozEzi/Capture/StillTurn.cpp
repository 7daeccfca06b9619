#include "Capture/StillTurn.h"

#include "Capture/UnitSpace.h"

#include <QPainter>

namespace StillTurn {

QImage apply(const QImage &image, int rotation, bool flipV, bool flipH)
{
    const int quarters = UnitSpace::quarterTurns(rotation);
    if (quarters == 0 && !flipV && !flipH)
        return image;
    if (image.isNull())
        return image;
    const int w = image.width();
    const int h = image.height();
    const bool sideways = quarters % 2 == 1;
    QImage out(sideways ? h : w, sideways ? w : h, QImage::Format_RGBX8888);
    if (out.isNull())
        return image;
    out.fill(Qt::black);
    QPainter painter(&out);
    if (!painter.isActive())
        return image;
    painter.translate(out.width() / 2.0, out.height() / 2.0);
    painter.rotate(90.0 * quarters);
    // Applied to the source before the turn.
    painter.scale(flipH ? -1 : 1, flipV ? -1 : 1);
    painter.drawImage(QPoint(-(w / 2), -(h / 2)), image);
    painter.end();
    return out;
}

}

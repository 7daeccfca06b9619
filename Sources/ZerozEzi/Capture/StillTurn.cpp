#include "Capture/StillTurn.h"

#include "Capture/UnitSpace.h"

#include <QTransform>

namespace StillTurn {

QImage apply(const QImage &image, int rotation, bool flipV, bool flipH)
{
    const int quarters = UnitSpace::quarterTurns(rotation);
    if (quarters == 0 && !flipV && !flipH)
        return image;
    if (image.isNull())
        return image;
    // Whole quarter turns and mirrors move pixels without resampling; drawing them through a
    // painter centred on a half pixel shifted odd sizes by one.
    QImage out = image.convertToFormat(QImage::Format_RGBX8888);
    if (flipH || flipV)
        out.mirror(flipH, flipV);
    if (quarters != 0)
        out = out.transformed(QTransform().rotate(90.0 * quarters));
    return out.isNull() ? image : out;
}

}

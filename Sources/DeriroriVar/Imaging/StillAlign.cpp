/*
 * Brings a still into the geometry of the preview. toPreview() gives the still a quarter turn when
 * just one of the two is portrait, then cuts it to the preview's aspect; oriented() is a separate
 * step for a turn and mirrors that are already known.
 */
#include "Imaging/StillAlign.h"

#include "Capture/CropMath.h"
#include "Capture/StillTurn.h"
#include "Imaging/ImageWorkPictures.h"

namespace StillAlign {

QImage oriented(const QImage &still, int rotation, bool flipV, bool flipH)
{
    return StillTurn::apply(still, rotation, flipV, flipH);
}

bool crossesOrientation(QSize still, QSize preview)
{
    const bool stillPortrait = still.width() < still.height();
    const bool previewPortrait = preview.width() < preview.height();
    return stillPortrait != previewPortrait;
}

QImage matchOrientation(const QImage &still, const QImage &preview)
{
    // Both quarter turns give the same shape, so only the picture content can tell them apart.
    const QImage quarter = StillTurn::apply(still, 90, false, false);
    if (preview.isNull())
        return quarter;
    const QImage threeQuarters = StillTurn::apply(still, 270, false, false);
    const double a = ImageWork::centerPatchScore(quarter, preview);
    const double b = ImageWork::centerPatchScore(threeQuarters, preview);
    return b < a ? threeQuarters : quarter;
}

QImage cropToPreview(const QImage &still, QSize preview)
{
    const QRect cut = CropMath::centerToPreview(still.width(), still.height(), preview.width(), preview.height());
    if (cut == still.rect())
        return still;
    const QImage part = CropMath::crop(still, cut);
    return part.width() >= 1 && part.height() >= 1 ? part : still;
}

QImage toPreview(const QImage &still, QSize preview, const QImage &previewPicture)
{
    if (still.isNull() || preview.width() <= 0 || preview.height() <= 0)
        return still;
    QImage aligned = still;
    // The turn must come before the cut, which changes the shape only: a 3024 x 4032 still for a
    // 1920 x 1080 preview becomes 4032 x 3024, then 4032 x 2268.
    if (crossesOrientation(still.size(), preview))
        aligned = matchOrientation(still, previewPicture);
    return cropToPreview(aligned, preview);
}

QImage scaled(const QImage &image, QSize size)
{
    if (image.isNull() || size.isEmpty() || size == image.size())
        return image;
    // The aspect is not kept, so a size of another shape stretches the picture.
    const QImage out = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out.isNull() ? image : out;
}

}

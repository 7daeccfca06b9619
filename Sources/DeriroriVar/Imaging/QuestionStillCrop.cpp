/*
 * Turns a still, or a picture already in hand, into the JPEG to upload. fromStill() brings the
 * decoded still into the preview's frame before it cuts, because the box is given in preview
 * coordinates; fromPicture() cuts straight away, and prepared() also hands back the lined-up
 * picture. Cuts are judged by their mean luma before they are encoded, and each function answers a
 * dark one in its own way.
 */
#include "Imaging/QuestionStillCrop.h"

#include "Capture/CropMath.h"
#include "Capture/QuestionStill.h"
#include "Capture/StillBitmap.h"
#include "Gestures/BoxShape.h"
#include "Imaging/ImageWorkPictures.h"
#include "Imaging/StillAlign.h"

namespace {

constexpr double darkBelow = 8;
constexpr double sampleBoxGrowth = 0.05;

// The box's part of the picture; the picture itself when the cut comes out empty.
QImage cutBox(const QImage &picture, const QRectF &box)
{
    const QImage part = CropMath::crop(picture, CropMath::pixelRect(picture.width(), picture.height(), box));
    return part.isNull() ? picture : part;
}

bool turns(int rotation, bool flipV, bool flipH)
{
    // Adding 360 before the second remainder brings negative turns into 0 to 359: -90 gives 270,
    // while -360 and 720 give 0, which is no turn.
    return ((rotation % 360) + 360) % 360 != 0 || flipV || flipH;
}

}

namespace QuestionStillCrop {

std::optional<QByteArray> encoded(const QImage &image)
{
    return ImageWork::jpeg(ImageWork::downscaled(image, QuestionStill::uploadMaxLongEdge), QuestionStill::uploadQuality);
}

std::optional<QByteArray> fromPicture(const QImage &image, const std::optional<QRectF> &box)
{
    const QRect cut = box ? CropMath::pixelRect(image.width(), image.height(), BoxShape::padded(*box))
                          : CropMath::centerToPreview(image.width(), image.height(), image.width(), image.height());
    QImage crop = CropMath::crop(image, cut);
    if (crop.isNull())
        crop = image;
    // A crop this dark is replaced by the whole picture at its own size, so the long-edge limit
    // does not apply here.
    if (ImageWork::meanLuma(crop) < darkBelow)
        return ImageWork::jpeg(image, QuestionStill::uploadQuality);
    const std::optional<QByteArray> jpeg = encoded(crop);
    return jpeg ? jpeg : encoded(image);
}

std::optional<QByteArray> fromStill(const QByteArray &bytes, bool fallback, const StillTaken &taken)
{
    if (fallback || !QuestionStill::isJPEG(bytes))
        return std::nullopt;
    const std::optional<QImage> decoded = StillBitmap::decode(bytes);
    if (!decoded)
        return std::nullopt;
    // With no box and no turn the still goes out whole, not cut to the preview's shape; the
    // received bytes stand in when it does not encode.
    if (!taken.box && !turns(taken.rotation, taken.flipV, taken.flipH)) {
        const std::optional<QByteArray> whole = encoded(*decoded);
        return whole ? whole : bytes;
    }
    // The turn comes first because toPreview() compares the still's sides with the preview's, and
    // the box fits only after both steps.
    QImage picture = StillAlign::oriented(*decoded, taken.rotation, taken.flipV, taken.flipH);
    picture = StillAlign::toPreview(picture, taken.preview, taken.previewPicture);
    if (taken.box)
        picture = cutBox(picture, BoxShape::padded(*taken.box));
    if (ImageWork::meanLuma(picture) < darkBelow)
        return std::nullopt;
    return encoded(picture);
}

Prepared prepared(const QImage &picture, const std::optional<QRectF> &box, QSize preview, const QImage &previewPicture)
{
    Prepared out;
    out.wasAligned = preview.width() > 0 && preview.height() > 0;
    out.aligned = StillAlign::toPreview(picture, preview, previewPicture);
    const QImage cut = box ? cutBox(out.aligned, CropMath::expanded(*box, sampleBoxGrowth)) : out.aligned;
    // A dark cut leaves jpeg empty, but aligned is filled either way.
    if (ImageWork::meanLuma(cut) >= darkBelow)
        out.jpeg = encoded(cut);
    return out;
}

}

#pragma once
#include <QImage>
#include <QSize>

// Lines a full-resolution still up with the preview the pupil saw: turned the way the preview
// is turned, then cut to the preview's shape. Pure picture work, safe from any thread.
namespace StillAlign {
// The settings' turn and mirrors (StillTurn); the still itself when there is nothing to do.
[[nodiscard]] QImage oriented(const QImage &still, int rotation, bool flipV, bool flipH);
// Portrait is narrower than high; a square counts as landscape.
[[nodiscard]] bool crossesOrientation(QSize still, QSize preview);
// The still turned by 90 or 270 degrees, whichever centre patch is closer in brightness to
// the preview's; 90 on a tie or without a preview picture.
[[nodiscard]] QImage matchOrientation(const QImage &still, const QImage &preview);
// The centred part of the still with the preview's aspect (CropMath::centerToPreview,
// clipped); the still itself when that cut is empty.
[[nodiscard]] QImage cropToPreview(const QImage &still, QSize preview);
// Both steps when the preview size is known (both sides above 0); the still itself otherwise.
// A 4032 x 3024 still for a 1920 x 1080 preview -> its middle 4032 x 2268.
[[nodiscard]] QImage toPreview(const QImage &still, QSize preview, const QImage &previewPicture);
// The picture redrawn at exactly that pixel size, smoothly; the picture itself when no copy
// can be made.
[[nodiscard]] QImage scaled(const QImage &image, QSize size);
}

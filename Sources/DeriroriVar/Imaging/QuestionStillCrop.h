#pragma once
#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <optional>

// What the board showed when a question still was asked for; the phone's still is cut to
// match it. The box is normalised to the preview (0 to 1, origin top left).
struct StillTaken {
    std::optional<QRectF> box;
    int rotation = 0;
    bool flipV = false;
    bool flipH = false;
    QSize preview;         // frameWidth x frameHeight; empty when unknown
    QImage previewPicture; // the board picture; null when none
};

// The question picture cut from a full-resolution still: turned as the preview is turned,
// lined up with it, cut to the padded box and encoded at most 1600 pixels long at quality
// 0.85. Pure picture work, safe from any thread.
namespace QuestionStillCrop {
// Nothing for a stand-in still (fallback), bytes that are no JPEG or do not decode, a crop
// darker than 8 or one that does not encode.
[[nodiscard]] std::optional<QByteArray> fromStill(const QByteArray &bytes, bool fallback, const StillTaken &taken);

struct Prepared {
    std::optional<QByteArray> jpeg; // nothing when the cut is darker than 8
    QImage aligned;                 // the picture lined up with the preview, before the box cut
    bool wasAligned = false;        // the preview size was known
};
// A picture in hand (an import, a frozen frame) cut to the padded box, or whole without one;
// when the cut is darker than 8, the whole picture unscaled.
[[nodiscard]] std::optional<QByteArray> fromPicture(const QImage &image, const std::optional<QRectF> &box);
// At most 1600 pixels long, quality 0.85.
[[nodiscard]] std::optional<QByteArray> encoded(const QImage &image);

// The sample page lined up with the preview and cut to the box grown by 5 % of its size on
// every side.
[[nodiscard]] Prepared prepared(const QImage &picture, const std::optional<QRectF> &box, QSize preview,
                                const QImage &previewPicture);
}

#pragma once
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// Still-picture work of the desk: encoding, scaling, sharpening, luma statistics, the
// multi-page sheet, the sample page and QR codes. Every function is safe from any thread and
// keeps nothing between calls.
namespace ImageWork {

// JPEG bytes at quality 0 to 1 (clamped); nothing for a null image or a failed encode.
[[nodiscard]] std::optional<QByteArray> jpeg(const QImage &image, double quality);
// Long edge cut to maxLongEdge (QuestionStill::scaledDimensions); the image itself when its
// size already fits, or when no smaller copy can be made.
[[nodiscard]] QImage downscaled(const QImage &image, int maxLongEdge);
// Unsharp mask on luma only (radius 1.5 px, amount 0.6), so colours do not shift.
[[nodiscard]] std::optional<QImage> sharpened(const QImage &image);
// The pages that decode, 240 x 180 each, four to a row on a dark sheet, labelled "第n张";
// one decodable page comes back as the first page given; none decodable -> nothing.
[[nodiscard]] std::optional<QByteArray> stitchPages(const QList<QByteArray> &pages);
// The picture squeezed to width x height grey bytes, rows from the top; zeros when it cannot
// be drawn.
[[nodiscard]] QByteArray lumaGrid(const QImage &image, int width, int height);
// Mean of the first three stored bytes of about 1000 four-byte pixels, read as stored
// (no conversion); 0 without data.
[[nodiscard]] double meanLuma(const QImage &image);
// |meanLuma| difference of the two centre patches (35 % of each side); the largest finite
// double when either patch cannot be cut, so that any threshold refuses the pair.
[[nodiscard]] double centerPatchScore(const QImage &still, const QImage &preview);
// (mean, variance) of (R + G + B) / 3 over an about grid x grid sample, drawn on black;
// (0, 0) for an empty image.
[[nodiscard]] std::pair<double, double> lumaMoments(const QImage &image, int grid = 80);
// The 1280 x 720 page with two sample questions shown before a phone is connected.
[[nodiscard]] QImage samplePage();
// The text as a QR code (level M, 8 pixels a module, black on white with a 4-module quiet
// zone); nothing when the text does not fit a code.
[[nodiscard]] std::optional<QImage> qr(const QString &text);

}

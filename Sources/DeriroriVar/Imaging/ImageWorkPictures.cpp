/*
 * Turns pictures into other pictures, JPEG bytes or brightness figures, with Qt for scaling and
 * drawing, OpenCV for the sharpening and libqrencode for the codes. The functions share constants
 * and a font but no state, so they can be called in any order. The page sheet goes through the
 * JPEG encoder here, and the comparison of two stills rests on the mean brightness of a patch cut
 * from each. Failures come back as nullopt, zeros or the input itself, depending on the function.
 */
#include "Imaging/ImageWorkPictures.h"

#include "Capture/CropMath.h"
#include "Capture/QuestionStill.h"

#include <QBuffer>
#include <QFont>
#include <QImageWriter>
#include <QPainter>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// The Chinese face every picture of ours is drawn with.
QFont cjkFont(int pixelSize, QFont::Weight weight)
{
    // The size is in pixels, not points, so the text fits the fixed pixel layouts below whatever
    // resolution the paint device reports.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Sheet geometry: 240 x 180 cells with 10-pixel gaps, at most four to a row.
constexpr int cellWidth = 240;
constexpr int cellHeight = 180;
constexpr int gap = 10;
constexpr int maxColumns = 4;

// A 4-module quiet zone is what readers need to find the code reliably.
constexpr int qrModulePixels = 8;
constexpr int qrQuietModules = 4;

}

namespace ImageWork {

std::optional<QByteArray> jpeg(const QImage &image, double quality)
{
    // NaN has to be caught here: std::clamp hands it through unchanged, and rounding it to an
    // integer has no defined result.
    if (image.isNull() || std::isnan(quality))
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Qt counts quality from 0 to 100, so 0.85 becomes 85 and anything above 1 becomes 100.
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

QImage downscaled(const QImage &image, int maxLongEdge)
{
    const QSize target = QuestionStill::scaledDimensions(image.width(), image.height(), maxLongEdge);
    // A picture that already fits is returned as it is, which spares it a resampling that would
    // only soften it.
    if (target == image.size() || image.isNull())
        return image;
    QImage smaller = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return smaller.isNull() ? image : smaller;
}

std::optional<QImage> sharpened(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return std::nullopt;
    // The Mat wraps rgb's own pixels without copying, so rgb has to outlive it. The row length is
    // passed on because QImage pads rows to four bytes: three RGB888 pixels fill 9 bytes but take
    // 12.
    const cv::Mat source(rgb.height(), rgb.width(), CV_8UC3, rgb.bits(), size_t(rgb.bytesPerLine()));
    cv::Mat ycrcb;
    cv::cvtColor(source, ycrcb, cv::COLOR_RGB2YCrCb);
    cv::Mat planes[3];
    cv::split(ycrcb, planes);
    cv::Mat blurred;
    // With an empty kernel size OpenCV works the size out from the sigma of 1.5.
    cv::GaussianBlur(planes[0], blurred, cv::Size(), 1.5);
    constexpr double amount = 0.6;
    // Computes 1.6 times the luma minus 0.6 times its blurred copy. A pixel of 120 in surroundings
    // blurred to 100 becomes 192 - 60 = 132, while flat areas stay as they are; results saturate
    // at 0 and 255.
    cv::addWeighted(planes[0], 1 + amount, blurred, -amount, 0, planes[0]);
    cv::merge(planes, 3, ycrcb);
    QImage out(rgb.width(), rgb.height(), QImage::Format_RGB888);
    if (out.isNull())
        return std::nullopt;
    // This Mat wraps out's pixels. Its size and type already match what cvtColor produces, so the
    // result is written straight into out; with a mismatch OpenCV would allocate a new buffer and
    // out would stay unfilled.
    cv::Mat target(out.height(), out.width(), CV_8UC3, out.bits(), size_t(out.bytesPerLine()));
    cv::cvtColor(ycrcb, target, cv::COLOR_YCrCb2RGB);
    return out;
}

std::optional<QByteArray> stitchPages(const QList<QByteArray> &pages)
{
    QList<QImage> decoded;
    // Pages that do not decode are dropped before the layout, so they leave no empty cell and the
    // labels count decoded pages only.
    for (const QByteArray &page : pages) {
        QImage image = QImage::fromData(page);
        if (!image.isNull())
            decoded.append(image);
    }
    if (decoded.isEmpty())
        return std::nullopt;
    if (decoded.size() == 1)
        return pages.first();

    const int count = int(decoded.size());
    const int columns = std::min(count, maxColumns);
    // Rounds up: five pages give 4 columns and (5 + 3) / 4 = 2 rows, so a sheet of 1010 x 390
    // pixels with a gap on every side.
    const int rows = (count + columns - 1) / columns;
    QImage sheet((cellWidth + gap) * columns + gap, (cellHeight + gap) * rows + gap, QImage::Format_RGB32);
    if (sheet.isNull())
        return pages.first();
    sheet.fill(QColor::fromRgbF(0.08f, 0.10f, 0.14f));
    QPainter painter(&sheet);
    if (!painter.isActive())
        return pages.first();
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.setFont(cjkFont(12, QFont::Bold));
    for (int i = 0; i < count; ++i) {
        // Row 0 is at the top: the cells' bottom-up layout read from above.
        const int x = (cellWidth + gap) * (i % columns) + gap;
        // The fifth page (i = 4) falls in column 0 of row 1, so at x = 10 and top = 190 + 10 =
        // 200.
        const int top = (cellHeight + gap) * (i / columns) + gap;
        painter.drawImage(QRect(x, top, cellWidth, cellHeight), decoded[i]);
        // Works out to 6 pixels right of and 6 below the cell's top-left corner, as 180 - 152 - 22
        // = 6.
        const QRect label(x + 6, top + cellHeight - 152 - 22, 52, 22);
        painter.fillRect(label, QColor(0, 0, 0, int(std::lround(0.72 * 255))));
        painter.setPen(Qt::white);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1; the baseline then
        // lies 5 pixels above the label's lower edge.
        painter.drawText(QPoint(label.left() + 6, label.bottom() + 1 - 5), QStringLiteral("第%1张").arg(i + 1));
    }
    // Painting has to be finished before the sheet's pixels are read by the encoder.
    painter.end();
    if (auto bytes = jpeg(sheet, 0.85))
        return bytes;
    return pages.first();
}

QByteArray lumaGrid(const QImage &image, int width, int height)
{
    // The product is taken in 64 bits so it cannot wrap. A request above 2^26 bytes (8192 x 8192)
    // or without area gets an empty array, not zeros.
    if (width < 1 || height < 1 || qint64(width) * height > (qint64(1) << 26))
        return {};
    // Filled with zeros up front, so each early return below still hands back a grid of the full
    // size.
    QByteArray grid(qsizetype(width) * height, '\0');
    if (image.isNull())
        return grid;
    const QImage grey = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    if (grey.size() != QSize(width, height))
        return grid;
    // Copied row by row because QImage pads its rows: a width of 30 is stored as 32 bytes, and the
    // grid must have no such gaps.
    for (int y = 0; y < height; ++y)
        std::copy_n(grey.constScanLine(y), width, grid.data() + qsizetype(y) * width);
    return grid;
}

double meanLuma(const QImage &image)
{
    const uchar *bytes = image.constBits();
    const qsizetype count = image.sizeInBytes();
    if (!bytes || count <= 0)
        return 0;
    // About 1000 pixels, always starting on a four-byte boundary.
    const qsizetype step = count < 4000 ? 4 : (count / 4000) * 4;
    double sum = 0;
    qint64 values = 0;
    // For 8,000,000 bytes the step is 8000, which gives 1000 samples. The offset + 2 bound keeps
    // the three-byte read inside the data.
    for (qsizetype offset = 0; offset + 2 < count; offset += step) {
        sum += bytes[offset] + bytes[offset + 1] + bytes[offset + 2];
        values += 3;
    }
    return values ? sum / double(values) : 0;
}

double centerPatchScore(const QImage &still, const QImage &preview)
{
    // Leaves 0.325 on each side, since 0.325 + 0.35 + 0.325 = 1.
    const QRectF centre(0.325, 0.325, 0.35, 0.35);
    const QImage a = CropMath::crop(still, CropMath::pixelRect(still.width(), still.height(), centre));
    const QImage b = CropMath::crop(preview, CropMath::pixelRect(preview.width(), preview.height(), centre));
    if (a.isNull() || b.isNull())
        return std::numeric_limits<double>::max();
    // Only the two means are compared, so the patches may differ in pixel size.
    return std::abs(meanLuma(a) - meanLuma(b));
}

std::pair<double, double> lumaMoments(const QImage &image, int grid)
{
    if (image.width() < 1 || image.height() < 1 || grid < 1)
        return {0, 0};
    // Transparent pixels count as black, as on a zeroed premultiplied bitmap.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (rgba.isNull())
        return {0, 0};
    // A height of 1080 with a grid of 80 gives a step of 13 and 84 sampled rows. A picture smaller
    // than the grid gets a step of 1, so each pixel is read; without the lower bound of 1 the
    // loops would not advance.
    const int rowStep = std::max(1, rgba.height() / grid);
    const int columnStep = std::max(1, rgba.width() / grid);
    double sum = 0;
    double squares = 0;
    qint64 samples = 0;
    for (int y = 0; y < rgba.height(); y += rowStep) {
        const uchar *line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); x += columnStep) {
            const uchar *p = line + 4 * x;
            const double value = (p[0] + p[1] + p[2]) / 3.0;
            sum += value;
            squares += value * value;
            ++samples;
        }
    }
    // Guards the divisions below.
    if (samples == 0)
        return {0, 0};
    const double mean = sum / double(samples);
    // Rounding can leave a uniform picture a hair below zero.
    const double variance = std::max(0.0, squares / double(samples) - mean * mean);
    return {mean, variance};
}

QImage samplePage()
{
    QImage page(1280, 720, QImage::Format_RGB32);
    page.fill(QColor::fromRgbF(0.95f, 0.93f, 0.86f));
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(cjkFont(36, QFont::Medium));
    painter.setPen(QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    // Baselines 540 and 380 above the bottom edge.
    painter.drawText(QPointF(80, 720 - 540), QStringLiteral("1. 一根绳子长 12 米，用去 1/3，还剩多少米？"));
    painter.drawText(QPointF(80, 720 - 380), QStringLiteral("2. 一个长方形长 8 厘米，宽 5 厘米，面积是多少？"));
    return page;
}

std::optional<QImage> qr(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the smallest code that holds the bytes. The deleter frees
    // the code on each way out of the function.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    const int modules = code->width;
    // A code of 21 modules gives (21 + 8) * 8 = 232 pixels a side.
    const int side = (modules + 2 * qrQuietModules) * qrModulePixels;
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull())
        return std::nullopt;
    // White covers the quiet zone and the light modules at once, so the loops paint only dark
    // ones.
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of a module's byte says dark or light; the higher bits tell what kind
            // of module it is and must be masked off.
            if (!(code->data[y * modules + x] & 1))
                continue;
            // Module 0 starts at pixel 32, just past the quiet zone.
            const int left = (x + qrQuietModules) * qrModulePixels;
            for (int dy = 0; dy < qrModulePixels; ++dy)
                std::fill_n(image.scanLine((y + qrQuietModules) * qrModulePixels + dy) + left, qrModulePixels, 0);
        }
    }
    return image;
}

}

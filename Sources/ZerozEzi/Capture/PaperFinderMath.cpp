/*
 * Turns outline candidates, or the pixels of a small picture, into at most one PaperQuad in unit
 * coordinates. whiteSheetQuad first boxes bright, pale pixels above an Otsu threshold and, if no
 * acceptable sheet comes of it, boxes dark pixels on a bright picture. Both boxes pass through
 * bestQuad, so they meet the same clamping, validity and area rules as candidates handed in by a
 * caller. No state is kept between calls.
 */
#include "Capture/PaperFinderMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using Histogram = std::array<qint64, 256>;

// Keeps a running count and sum for the lower class, so the upper class follows by subtraction
// from the totals. With a single occupied bin no split has pixels on both sides, and the 128
// stands.
int otsuOf(const Histogram &bins)
{
    qint64 total = 0;
    double sumAll = 0;
    for (int t = 0; t < 256; ++t) {
        total += bins[t];
        sumAll += double(t) * double(bins[t]);
    }
    if (total == 0)
        return 128;
    int threshold = 128;
    double bestVariance = -1;
    qint64 w0 = 0;
    double sum0 = 0;
    for (int t = 0; t < 256; ++t) {
        w0 += bins[t];
        sum0 += double(t) * double(bins[t]);
        if (w0 == 0)
            continue;
        const qint64 w1 = total - w0;
        // The upper class stays empty from here on, and mean1 would divide by zero.
        if (w1 == 0)
            break;
        const double mean0 = sum0 / double(w0);
        const double mean1 = (sumAll - sum0) / double(w1);
        const double variance = double(w0) * double(w1) * (mean0 - mean1) * (mean0 - mean1);
        if (variance > bestVariance) {
            bestVariance = variance;
            // The threshold is the first value of the upper class, matching the >= test in
            // whiteSheetQuad. Equal splits keep the lowest: values of only 50 and 180 give 51,
            // which the clamp lifts to 120.
            threshold = t + 1;
        }
    }
    return std::clamp(threshold, 120, 200);
}

// Bounds are inclusive, so columns 10 to 19 are 10 wide. They mean nothing until the first add,
// which count detects.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    qint64 count = 0;
    void add(int x, int y)
    {
        if (count++ == 0) {
            x0 = x1 = x;
            y0 = y1 = y;
            return;
        }
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // A single row or column of pixels is refused here, although its area() is above zero.
    [[nodiscard]] bool hasExtent() const { return count > 0 && x0 < x1 && y0 < y1; }
    [[nodiscard]] qint64 area() const { return qint64(x1 - x0 + 1) * (y1 - y0 + 1); }
};

// The + 1 takes in the whole last pixel: columns 0 to 99 of a picture 100 wide span 0 to 1. The
// result is empty when bestQuad rejects the box.
std::optional<PaperQuad> single(const Box &b, int width, int height, double confidence)
{
    const double w = width;
    const double h = height;
    const PaperFinderMath::Candidate c{
        {b.x0 / w, b.y0 / h}, {(b.x1 + 1) / w, b.y0 / h}, {(b.x1 + 1) / w, (b.y1 + 1) / h}, {b.x0 / w, (b.y1 + 1) / h},
        confidence};
    return PaperFinderMath::bestQuad({c});
}

}

namespace PaperFinderMath {

double clampUnit(double value)
{
    // Passing the value on lets isValid reject the quad; clamping infinity would turn it into a
    // plausible edge at 1.
    if (!std::isfinite(value))
        return value;
    return std::clamp(value, 0.0, 1.0);
}

double liveConfidence(double confidence)
{
    if (!std::isfinite(confidence))
        return 0.5;
    return std::clamp(std::clamp(confidence, 0.0, 1.0), 0.5, 0.92);
}

bool areaInBand(double area)
{
    return std::isfinite(area) && area >= minNormalizedArea && area <= maxNormalizedArea;
}

std::optional<PaperQuad> bestQuad(const QList<Candidate> &candidates)
{
    std::optional<PaperQuad> best;
    double bestScore = 0;
    for (const Candidate &c : candidates) {
        auto point = [](NormPoint p) { return NormPoint{clampUnit(p.x), clampUnit(p.y)}; };
        const PaperQuad quad{point(c.tl), point(c.tr), point(c.br), point(c.bl), liveConfidence(c.confidence)};
        if (!quad.isValid())
            continue;
        const double area = quad.normalizedArea();
        if (!areaInBand(area))
            continue;
        // Size and confidence trade off: area 0.5 at 0.9 scores 0.45 and beats area 0.6 at 0.7
        // with 0.42.
        const double score = area * quad.confidence;
        if (!best || score > bestScore) {
            best = quad;
            bestScore = score;
        }
    }
    return best;
}

int otsuThreshold(const QList<int> &values)
{
    Histogram bins{};
    for (int v : values)
        ++bins[std::clamp(v, 0, 255)];
    return otsuOf(bins);
}

std::optional<PaperQuad> whiteSheetQuad(QByteArrayView rgba, int width, int height)
{
    if (width <= 15 || height <= 15 || rgba.size() < qint64(4) * width * height)
        return std::nullopt;
    const auto *px = reinterpret_cast<const uchar *>(rgba.data());
    const qint64 pixels = qint64(width) * height;

    const auto count = size_t(pixels);
    std::vector<uchar> value(count);
    std::vector<uchar> saturation(count);
    std::vector<uchar> luma(count);
    Histogram bins{};
    for (qint64 i = 0; i < pixels; ++i) {
        const int r = px[4 * i], g = px[4 * i + 1], b = px[4 * i + 2];
        const int v = std::max({r, g, b});
        value[i] = uchar(v);
        // Black has no saturation and would divide by zero. (200, 180, 160) gives 40 * 255 / 200 =
        // 51, within the limit of 65 used below.
        saturation[i] = uchar(v == 0 ? 0 : (v - std::min({r, g, b})) * 255 / v);
        luma[i] = uchar((r + 2 * g + b) / 4);
        ++bins[v];
    }
    const int threshold = otsuOf(bins);

    Box white;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const qint64 i = qint64(y) * width + x;
            if (value[i] >= threshold && saturation[i] <= 65)
                white.add(x, y);
        }
    }
    // The matching pixels must exceed a twelfth of the picture, and their box must cover 12 to 90
    // % of it. Otherwise the search goes on with dark pixels.
    if (white.count > pixels / 12 && white.hasExtent()) {
        const qint64 area = white.area();
        const double share = double(area) / double(pixels);
        if (share >= 0.12 && share <= 0.9) {
            qint64 sum = 0;
            for (int y = white.y0; y <= white.y1; ++y) {
                for (int x = white.x0; x <= white.x1; ++x)
                    sum += luma[size_t(qint64(y) * width + x)];
            }
            const double mean = double(sum) / double(area);
            qint64 ink = 0;
            for (int y = white.y0; y <= white.y1; ++y) {
                for (int x = white.x0; x <= white.x1; ++x)
                    ink += luma[size_t(qint64(y) * width + x)] < mean - 22;
            }
            // A blank bright surface is not enough: in a box of 10000 pixels about 120 must be
            // more than 22 darker than the box's mean.
            if (double(ink) >= 0.012 * double(area)) {
                if (auto quad = single(white, width, height, 0.72))
                    return quad;
            }
        }
    }

    qint64 lumaSum = 0;
    for (uchar l : luma)
        lumaSum += l;
    const double mean = double(lumaSum) / double(pixels);
    // Dark pixels are taken for text only on a bright picture.
    if (mean < 110)
        return std::nullopt;
    Box dark;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (luma[size_t(qint64(y) * width + x)] < mean - 30)
                dark.add(x, y);
        }
    }
    if (dark.count < 24 || !dark.hasExtent())
        return std::nullopt;
    // The box hugs the dark pixels, so it grows by 4 % of the picture, at least 2 pixels, on each
    // side: 12 at a width of 320.
    const int padX = std::max(int(0.04 * width), 2);
    const int padY = std::max(int(0.04 * height), 2);
    dark.x0 = std::max(dark.x0 - padX, 0);
    dark.y0 = std::max(dark.y0 - padY, 0);
    dark.x1 = std::min(dark.x1 + padX, width - 1);
    dark.y1 = std::min(dark.y1 + padY, height - 1);
    return single(dark, width, height, 0.68);
}

}

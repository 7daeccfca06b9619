/*
 * Looks for a sheet of paper in a picture in two ways. Edges are traced into contours, and those
 * that simplify to a near-rectangle are scored, sorted and left to PaperFinderMath to choose from.
 * When it picks none, a small colour copy goes to the white-sheet rule instead. Corners are passed
 * on as fractions of the picture's width and height, so the reduced working size does not show in
 * them.
 */
#include "Imaging/PaperFinder.h"

#include "Imaging/ImageWorkPictures.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int workLongEdge = 960;
constexpr int sheetLongEdge = 240;
constexpr int sheetMinSide = 16;

// The angle at corner i lies between the edges to its two neighbours; (i + 3) % 4 is the previous
// corner. An angle of 80 degrees gives 10.
double cornerDeviation(const std::array<cv::Point2d, 4> &q, int i)
{
    const cv::Point2d a = q[(i + 3) % 4] - q[i];
    const cv::Point2d b = q[(i + 1) % 4] - q[i];
    const double cosine = a.dot(b) / (std::hypot(a.x, a.y) * std::hypot(b.x, b.y));
    // Rounding can push the cosine slightly past 1, where acos would return NaN.
    return std::abs(std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / M_PI - 90.0);
}

// Clockwise from the corner nearest the top-left of the picture.
std::array<cv::Point2d, 4> ordered(const std::vector<cv::Point> &corners)
{
    cv::Point2d centre;
    for (const cv::Point &p : corners)
        centre += cv::Point2d(p);
    // A mean of exactly four points; the caller has checked the count.
    centre *= 0.25;
    std::array<cv::Point2d, 4> q;
    for (int i = 0; i < 4; ++i)
        q[i] = cv::Point2d(corners[i]);
    // With y downward, a growing angle turns clockwise on screen.
    std::sort(q.begin(), q.end(), [&](const cv::Point2d &a, const cv::Point2d &b) {
        return std::atan2(a.y - centre.y, a.x - centre.x) < std::atan2(b.y - centre.y, b.x - centre.x);
    });
    const auto first = std::min_element(q.begin(), q.end(),
                                        [](const cv::Point2d &a, const cv::Point2d &b) { return a.x + a.y < b.x + b.y; });
    // Rotating keeps the clockwise order, so an upright sheet comes out as top-left, top-right,
    // bottom-right, bottom-left.
    std::rotate(q.begin(), first, q.end());
    return q;
}

std::optional<PaperFinderMath::Candidate> candidate(const std::vector<cv::Point> &contour, cv::Size picture)
{
    std::vector<cv::Point> corners;
    // Points may stray from the simplified outline by 2 % of its length: 40 pixels for a contour
    // of 2000.
    cv::approxPolyDP(contour, corners, 0.02 * cv::arcLength(contour, true), true);
    if (corners.size() != 4 || !cv::isContourConvex(corners))
        return std::nullopt;
    const std::array<cv::Point2d, 4> q = ordered(corners);
    double worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, cornerDeviation(q, i));
    if (!(worst <= PaperFinder::quadratureToleranceDegrees))
        return std::nullopt;

    auto length = [](cv::Point2d a, cv::Point2d b) { return std::hypot(a.x - b.x, a.y - b.y); };
    // Opposite edges are averaged, because perspective makes the nearer one longer.
    const double across = (length(q[0], q[1]) + length(q[3], q[2])) / 2;
    const double down = (length(q[0], q[3]) + length(q[1], q[2])) / 2;
    const double shorter = std::min(across, down);
    const double longer = std::max(across, down);
    if (!(longer > 0))
        return std::nullopt;
    const double aspect = shorter / longer;
    if (aspect < PaperFinder::minAspect || aspect > PaperFinder::maxAspect)
        return std::nullopt;
    // minSize is a fraction of the picture's shorter side, measured at the working size.
    if (shorter < PaperFinder::minSize * std::min(picture.width, picture.height))
        return std::nullopt;

    const double outline = cv::contourArea(corners);
    if (!(outline > 0))
        return std::nullopt;
    // The share of the four-cornered outline that the traced contour covers, capped at 1 because
    // the contour can also bulge beyond it.
    const double fill = std::min(1.0, cv::contourArea(contour) / outline);
    // A fill of 0.9 with a worst corner 18 degrees off gives 0.9 * 0.8 = 0.72.
    const double confidence = fill * (1 - worst / 90.0);
    if (confidence < PaperFinder::minConfidence)
        return std::nullopt;

    const double w = picture.width;
    const double h = picture.height;
    auto norm = [&](cv::Point2d p) { return NormPoint{p.x / w, p.y / h}; };
    return PaperFinderMath::Candidate{norm(q[0]), norm(q[1]), norm(q[2]), norm(q[3]), confidence};
}

}

namespace PaperFinder {

// nullopt means the picture could not be examined, an empty list that it held no fitting shape.
// detect depends on the difference: it tries the white sheet only after the second.
std::optional<QList<PaperFinderMath::Candidate>> rectangles(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QImage grey = ImageWork::downscaled(image, workLongEdge).convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return std::nullopt;
    try {
        const cv::Mat picture(grey.height(), grey.width(), CV_8UC1, grey.bits(), size_t(grey.bytesPerLine()));
        cv::Mat edges;
        // Smooths out fine noise first, which Canny would otherwise report as edges.
        cv::GaussianBlur(picture, edges, cv::Size(5, 5), 0);
        cv::Canny(edges, edges, 50, 150);
        // Closes the small gaps a sheet's edge has where it meets a shadow or a hand.
        cv::dilate(edges, edges, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
        std::vector<std::vector<cv::Point>> contours;
        // RETR_LIST returns nested contours too, so a sheet inside a larger outline is still
        // considered.
        cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
        QList<PaperFinderMath::Candidate> found;
        for (const auto &contour : contours) {
            if (auto c = candidate(contour, picture.size()))
                found.append(*c);
        }
        // Sorted before the cut, so the cap drops the least confident; equal ones keep the order
        // in which they were found.
        std::stable_sort(found.begin(), found.end(),
                         [](const auto &a, const auto &b) { return a.confidence > b.confidence; });
        if (found.size() > maxCandidates)
            found.resize(maxCandidates);
        return found;
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
}

std::optional<PaperQuad> detect(const QImage &image)
{
    const auto found = rectangles(image);
    if (!found)
        return std::nullopt;
    if (auto best = PaperFinderMath::bestQuad(*found))
        return best;
    return detectWhiteSheet(image);
}

std::optional<PaperQuad> detectWhiteSheet(const QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    // A null image has no width or height and is turned away here as well.
    if (width < 2 || height < 2)
        return std::nullopt;
    // Limited to 1 so that small pictures are not enlarged by the scale; 1920 x 1080 becomes 240 x
    // 135.
    const double scale = std::min(double(sheetLongEdge) / std::max(width, height), 1.0);
    // The minimum can override the proportions: a 2000 x 50 strip would shrink to 240 x 6 and is
    // made 240 x 16.
    const int smallWidth = std::max(sheetMinSide, int(std::lround(scale * width)));
    const int smallHeight = std::max(sheetMinSide, int(std::lround(scale * height)));
    const QImage small = image.scaled(smallWidth, smallHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // A failed scaling or conversion leaves an empty image, which this size check catches before
    // its bytes are read.
    if (small.size() != QSize(smallWidth, smallHeight))
        return std::nullopt;
    // Four bytes a pixel keep rows unpadded, as the rule reads them.
    return PaperFinderMath::whiteSheetQuad(
        QByteArrayView(reinterpret_cast<const char *>(small.constBits()), small.sizeInBytes()), smallWidth,
        smallHeight);
}

}

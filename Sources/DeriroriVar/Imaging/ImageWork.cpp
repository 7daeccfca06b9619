/*
 * Wraps a picture as an RGB matrix, shrinks it when large, and hands back what the detector finds
 * in it.
 */
#include "Imaging/ImageWork.h"

#include "Imaging/HandDetector.h"

#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {
constexpr int handLongEdge = 960;
}

namespace ImageWork {

QList<Hand21> hands(const QImage &image, double seconds, HandDetector &detector)
{
    if (image.isNull())
        return {};
    QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // Borrows rgb's pixels, so rgb must outlive it; the stride covers QImage's row padding.
    const cv::Mat frame(rgb.height(), rgb.width(), CV_8UC3, rgb.bits(), size_t(rgb.bytesPerLine()));
    cv::Mat work = frame;
    const int longest = std::max(frame.cols, frame.rows);
    if (longest > handLongEdge) {
        // A 1920x1080 frame gets scale 0.5 and becomes 960x540.
        const double scale = double(handLongEdge) / longest;
        cv::resize(frame, work, cv::Size(), scale, scale, cv::INTER_AREA);
    }
    return HandDetector::toHands(detector.detect(work, seconds), work.cols, work.rows);
}

}

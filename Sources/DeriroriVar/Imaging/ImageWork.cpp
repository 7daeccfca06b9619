#include "Imaging/ImageWork.h"

#include "Imaging/HandDetector.h"

#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <mutex>

namespace {

constexpr int handLongEdge = 960;

struct SharedDetector {
    std::mutex lock;
    std::unique_ptr<HandDetector> detector;
    QString folder = HandDetector::defaultModelFolder();
};

SharedDetector &shared()
{
    static SharedDetector s;
    return s;
}

}

namespace ImageWork {

QList<Hand21> hands(const QImage &image)
{
    if (image.isNull())
        return {};
    QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const cv::Mat frame(rgb.height(), rgb.width(), CV_8UC3, rgb.bits(), size_t(rgb.bytesPerLine()));
    cv::Mat work = frame;
    const int longest = std::max(frame.cols, frame.rows);
    if (longest > handLongEdge) {
        const double scale = double(handLongEdge) / longest;
        cv::resize(frame, work, cv::Size(), scale, scale, cv::INTER_AREA);
    }

    SharedDetector &s = shared();
    const std::lock_guard guard(s.lock);
    if (!s.detector)
        s.detector = std::make_unique<HandDetector>(HandDetector::Options{s.folder});
    return HandDetector::toHands(s.detector->detect(work), work.cols, work.rows);
}

void setHandModelFolder(const QString &folder)
{
    SharedDetector &s = shared();
    const std::lock_guard guard(s.lock);
    s.folder = folder;
    s.detector.reset();
}

}

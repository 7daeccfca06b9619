#include "Imaging/HandDetector.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHands, "voze.hands")

namespace {

using namespace HandGeometry;

// Bumped together with tools/handmodels/prepare.sh's package version.
const char *const modelVersion = "hands-3.0.4";
constexpr float palmOverlap = 0.3f;    // palms overlapping more are one palm
constexpr float sameHand = 0.5f;       // cut-outs overlapping more follow the same hand
constexpr int mostHands = 2;
constexpr int mostTries = 4;           // joint-model runs per frame, at most

// Once per model folder, so a missing install does not flood the log at frame rate.
bool firstComplaint(const QString &folder)
{
    static QMutex lock;
    static QSet<QString> told;
    const QMutexLocker locker(&lock);
    if (told.contains(folder))
        return false;
    told.insert(folder);
    return true;
}

int threadCount(int asked)
{
    if (asked > 0)
        return asked;
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

}

struct HandDetector::Models {
    cv::dnn::Net palm;
    cv::dnn::Net joints;
};

HandDetector::HandDetector(Options options)
    : m_options(std::move(options))
{
    const QDir folder(m_options.modelFolder);
    const QString palmPath = folder.filePath(QStringLiteral("handdetect.onnx"));
    const QString jointPath = folder.filePath(m_options.fullJoints ? QStringLiteral("handlandmark-full.onnx")
                                                                   : QStringLiteral("handlandmark-lite.onnx"));
    if (!QFileInfo::exists(palmPath) || !QFileInfo::exists(jointPath)) {
        if (firstComplaint(m_options.modelFolder))
            qCWarning(lcHands) << "hand models missing in" << m_options.modelFolder
                               << "- run scripts/setup; hands stay undetected";
        return;
    }
    try {
        auto models = std::make_unique<Models>();
        models->palm = cv::dnn::readNetFromONNX(palmPath.toStdString());
        models->joints = cv::dnn::readNetFromONNX(jointPath.toStdString());
        m_models = std::move(models);
    } catch (const cv::Exception &error) {
        if (firstComplaint(m_options.modelFolder))
            qCWarning(lcHands) << "hand models unreadable in" << m_options.modelFolder << error.what();
    }
}

HandDetector::~HandDetector() = default;

bool HandDetector::isReady() const
{
    return m_models != nullptr;
}

int HandDetector::followedCount() const
{
    return int(m_followed.size());
}

QString HandDetector::defaultModelFolder()
{
    QString base = qEnvironmentVariable("VOZE_MODELS_DIR");
    if (base.isEmpty()) {
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        base = (cache.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : cache) + QStringLiteral("/voze-models");
    }
    return base + u'/' + QLatin1String(modelVersion);
}

std::vector<Palm> HandDetector::palms(const cv::Mat &rgb)
{
    const Letterbox letterbox = Letterbox::fit(rgb.cols, rgb.rows);
    cv::Mat square(palmInput, palmInput, CV_8UC3, cv::Scalar::all(0));
    const int w = std::max(1, int(std::lround(rgb.cols * letterbox.scale)));
    const int h = std::max(1, int(std::lround(rgb.rows * letterbox.scale)));
    const cv::Rect inside(int(std::lround(letterbox.padX)), int(std::lround(letterbox.padY)),
                          std::min(w, palmInput), std::min(h, palmInput));
    cv::resize(rgb, square(inside), inside.size(), 0, 0, cv::INTER_AREA);
    // [-1, 1], channels already in RGB order.
    const cv::Mat blob = cv::dnn::blobFromImage(square, 1.0 / 127.5, cv::Size(), cv::Scalar::all(127.5), false, false);
    m_models->palm.setInput(blob);
    const cv::Mat out = m_models->palm.forward();
    if (out.total() != size_t(anchorCount) * palmValues)
        return {};
    return suppressOverlaps(decodePalms(out.ptr<float>(), letterbox, m_options.palmThreshold), palmOverlap);
}

bool HandDetector::joints(const cv::Mat &rgb, const HandBox &box, Found &out)
{
    if (!(box.side > 1))
        return false;
    cv::Mat crop;
    cv::warpAffine(rgb, crop, cv::Mat(box.pictureToCrop()), cv::Size(jointInput, jointInput), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    m_models->joints.setInput(cv::dnn::blobFromImage(crop, 1.0 / 255.0));
    std::vector<cv::Mat> outs;
    static const std::vector<cv::String> names{"Identity", "Identity_1", "Identity_2"};
    m_models->joints.forward(outs, names);
    if (outs.size() != 3 || outs[0].total() != size_t(jointCount) * 3)
        return false;
    out.presence = outs[1].at<float>(0);
    if (!(out.presence >= m_options.presenceThreshold))
        return false;
    out.handedness = outs[2].at<float>(0);
    const cv::Matx23f back = box.cropToPicture();
    const float *raw = outs[0].ptr<float>();
    for (int j = 0; j < jointCount; ++j)
        out.joints[size_t(j)] = apply(back, {raw[3 * j], raw[3 * j + 1]});
    out.box = box;
    return true;
}

std::vector<HandDetector::Found> HandDetector::detect(const cv::Mat &rgb)
{
    if (!isReady() || rgb.empty() || rgb.type() != CV_8UC3)
        return {};
    cv::setNumThreads(threadCount(m_options.threads));
    // Followed boxes are in the last frame's pixels; a frame of another size starts afresh.
    if (rgb.size() != m_frameSize)
        m_followed.clear();
    m_frameSize = rgb.size();

    std::vector<Found> found;
    std::vector<HandBox> next;
    int tries = 0;
    auto tryBox = [&](const HandBox &box) {
        if (found.size() == size_t(mostHands) || tries == mostTries)
            return;
        const bool known = std::any_of(next.begin(), next.end(), [&](const HandBox &n) {
            return overlap(n.bounds(), box.bounds()) > sameHand;
        });
        if (known)
            return;
        ++tries;
        Found hand;
        if (!joints(rgb, box, hand))
            return;
        const HandBox following = HandBox::fromJoints(hand.joints);
        // Two boxes can settle on one hand; the first one keeps it.
        const bool twice = std::any_of(next.begin(), next.end(), [&](const HandBox &n) {
            return overlap(n.bounds(), following.bounds()) > sameHand;
        });
        if (twice)
            return;
        found.push_back(hand);
        next.push_back(following);
    };

    for (const HandBox &box : m_followed)
        tryBox(box);
    // The palm detector runs only while fewer than two hands are held, and in the same frame
    // when a followed hand was lost, so no frame goes without the hands in view.
    if (found.size() < size_t(mostHands)) {
        for (const Palm &palm : palms(rgb))
            tryBox(HandBox::fromPalm(palm));
    }
    m_followed = std::move(next);
    return found;
}

QList<Hand21> HandDetector::toHands(const std::vector<Found> &found, int width, int height)
{
    QList<Hand21> hands;
    if (width <= 0 || height <= 0)
        return hands;
    for (const Found &f : found) {
        QHash<VisionJointName, HandJoint> joints;
        const auto &names = VisionJointNames::allCases();
        for (int j = 0; j < jointCount; ++j) {
            const cv::Point2f p = f.joints[size_t(j)];
            joints.insert(names.at(j), HandJoint{p.x / width, p.y / height, double(f.presence)});
        }
        // The joint model names hands as seen in a mirrored selfie picture; desk frames are not
        // mirrored, so its "right" is the pupil's left hand.
        const QString chirality = f.handedness > 0.5f ? QStringLiteral("left") : QStringLiteral("right");
        const auto hand = Hand21::fromJoints(joints, chirality);
        if (hand && hand->tracked())
            hands.append(*hand);
    }
    return hands;
}

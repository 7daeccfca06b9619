#include "Imaging/HandDetector.h"

#include "Imaging/OnnxGraph.h"
#include "Imaging/XnnModel.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcHands, "voze.hands")

namespace {

using namespace HandGeometry;

// The folder tools/handmodels/prepare.sh converts into: the package version, and the
// converter's layout after the dash.
const char *const modelVersion = "hands-3.0.4-2";
constexpr float palmOverlap = 0.3f;    // palms overlapping more are one palm
constexpr int palmMargin = 32;         // palm input pixels padded above and below a wide frame: 256x224 for 16:9
constexpr float sameHand = 0.5f;       // cut-outs sharing more of the smaller one's area hold the same hand
constexpr int mostHands = 2;
constexpr int mostTries = 4;           // palms looked at per frame, at most
constexpr float lookOdds = 5;          // one look's say on the side, in log-odds
constexpr float mostOdds = 12;         // what all looks together may say
constexpr int settleLooks = 8;         // looks that take turns with the mirrored cut-out
constexpr double lostMemory = 0.5;     // seconds a lost hand's side waits for it to be found again where it was
constexpr float placeOdds = 1;         // what a pair's places say when their looks hardly differ
constexpr float swapOdds = 6;          // how much surer the looks must be of the other side to change it
constexpr int refineSteps = 2;         // joint-model runs that move a palm's box onto a new hand
constexpr float settledShare = 0.1f;   // a box that moves less than this share of its side has settled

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
    OnnxGraph palmGraph;
    OnnxGraph jointGraph;
    // Each is set up for one input size and batch, when first needed: the palm detector for
    // the frame's letterbox, the joint model for one cut-out and for two at once, full-size
    // and smaller.
    std::unique_ptr<XnnModel> palm;
    std::array<std::unique_ptr<XnnModel>, mostHands> joints;
    std::array<std::unique_ptr<XnnModel>, mostHands> quickJoints;
};

namespace {

// A model for this input, kept while the input stays the same; nullptr when it cannot be set up.
XnnModel *modelFor(std::unique_ptr<XnnModel> &slot, const OnnxGraph &graph, int batch, int height, int width,
                   std::string &error)
{
    if (!slot || slot->batch() != batch || slot->height() != height || slot->width() != width) {
        slot.reset();
        slot = XnnModel::build(graph, batch, height, width, &error);
    }
    return slot.get();
}

}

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
    std::string error;
    auto palm = OnnxGraph::readFile(palmPath.toStdString(), &error);
    auto joints = palm ? OnnxGraph::readFile(jointPath.toStdString(), &error) : std::nullopt;
    if (!palm || !joints) {
        if (firstComplaint(m_options.modelFolder))
            qCWarning(lcHands) << "hand models unreadable in" << m_options.modelFolder << error.c_str();
        return;
    }
    auto models = std::make_unique<Models>();
    models->palmGraph = std::move(*palm);
    models->jointGraph = std::move(*joints);
    // The full cut-out for one hand is what every new hand needs: a graph this cannot run is
    // told now rather than at the first hand.
    if (!modelFor(models->joints[0], models->jointGraph, 1, jointInput, jointInput, error)) {
        if (firstComplaint(m_options.modelFolder))
            qCWarning(lcHands) << "hand models cannot run from" << m_options.modelFolder << error.c_str();
        return;
    }
    m_models = std::move(models);
}

HandDetector::~HandDetector() = default;

void HandDetector::tellUnusable(const QString &folder, const QString &why)
{
    if (firstComplaint(folder))
        qCWarning(lcHands) << "hand models unusable in" << folder << why;
}

bool HandDetector::isReady() const
{
    return m_models != nullptr;
}

int HandDetector::followedCount() const
{
    return int(m_tracks.size());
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

cv::Mat HandDetector::palmInput(const cv::Mat &rgb, const Letterbox &letterbox)
{
    cv::Mat input(letterbox.height, letterbox.width, CV_8UC3, cv::Scalar::all(0));
    const int w = std::max(1, int(std::lround(rgb.cols * letterbox.scale)));
    const int h = std::max(1, int(std::lround(rgb.rows * letterbox.scale)));
    const cv::Rect inside(int(std::lround(letterbox.padX)), int(std::lround(letterbox.padY)),
                          std::min(w, letterbox.width), std::min(h, letterbox.height));
    cv::resize(rgb, input(inside), inside.size(), 0, 0, cv::INTER_AREA);
    return input;
}

std::vector<Palm> HandDetector::palms(const cv::Mat &input, const Letterbox &letterbox)
{
    std::string error;
    XnnModel *model = modelFor(m_models->palm, m_models->palmGraph, 1, letterbox.height, letterbox.width, error);
    if (!model) {
        // A palm model converted for one input size only cannot take this one.
        if (firstComplaint(m_options.modelFolder + QStringLiteral("/palm")))
            qCWarning(lcHands) << "palm model refused a" << letterbox.width << "x" << letterbox.height
                               << "input:" << error.c_str();
        return {};
    }
    // [-1, 1], channels already in RGB order and last, as the model takes them.
    cv::Mat scaled;
    input.convertTo(scaled, CV_32F, 1.0 / 127.5, -1.0);
    std::vector<XnnModel::Output> outs;
    if (!scaled.isContinuous() || !model->run(scaled.ptr<float>(), outs) || outs.size() != 1
        || outs[0].values.size() != size_t(letterbox.anchorCount()) * palmValues)
        return {};
    return suppressOverlaps(decodePalms(outs[0].values.data(), letterbox, m_options.palmThreshold), palmOverlap);
}

std::vector<HandDetector::Look> HandDetector::looks(const cv::Mat &rgb, const std::vector<Cut> &cuts)
{
    if (cuts.size() != 2 || cuts[0].quick == cuts[1].quick)
        return pass(rgb, cuts);
    // Cut-outs of two sizes cannot share a batch.
    return {pass(rgb, {cuts[0]}).front(), pass(rgb, {cuts[1]}).front()};
}

std::vector<HandDetector::Look> HandDetector::pass(const cv::Mat &rgb, const std::vector<Cut> &cuts)
{
    std::vector<Look> out(cuts.size());
    if (cuts.empty() || cuts.size() > size_t(mostHands))
        return out;
    const bool quick = cuts.front().quick;
    const int side = quick ? quickJointInput : jointInput;
    std::vector<cv::Mat> crops;
    for (const Cut &cut : cuts) {
        if (!(cut.box.side > 1))
            return out;
        // A mirrored look flips the cut-out left to right: x -> side - x, folded into the warp.
        cv::Matx23f toCrop = cut.box.pictureToCrop(side);
        if (cut.mirrored) {
            for (int c = 0; c < 3; ++c)
                toCrop(0, c) = -toCrop(0, c);
            toCrop(0, 2) += float(side);
        }
        cv::Mat crop;
        cv::warpAffine(rgb, crop, cv::Mat(toCrop), cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
        crops.push_back(std::move(crop));
    }
    // Two cut-outs go through as one batch, on this thread: a second thread is the palm
    // search's. A model is set up for one batch size, so each size has its own.
    std::string error;
    XnnModel *model = modelFor((quick ? m_models->quickJoints : m_models->joints)[cuts.size() - 1],
                               m_models->jointGraph, int(cuts.size()), side, side, error);
    cv::Mat batch(int(cuts.size()) * side, side, CV_32FC3);
    for (size_t i = 0; i < cuts.size(); ++i) {
        cv::Mat into = batch.rowRange(int(i) * side, int(i + 1) * side);
        crops[i].convertTo(into, CV_32F, 1.0 / 255.0);
    }
    std::vector<XnnModel::Output> outs;
    if (!model || !model->run(batch.ptr<float>(), outs)) {
        if (firstComplaint(m_options.modelFolder + QStringLiteral("/joints")))
            qCWarning(lcHands) << "joint model refused" << cuts.size() << "cut-outs:" << error.c_str();
        return out;
    }
    // The model's outputs in name order: joints, presence, right-hand score, world joints.
    const size_t n = cuts.size();
    if (outs.size() < 3 || outs[0].values.size() != n * jointCount * 3 || outs[1].values.size() != n
        || outs[2].values.size() != n)
        return out;
    for (size_t i = 0; i < n; ++i) {
        const Cut &cut = cuts[i];
        Look &look = out[i];
        look.mirrored = cut.mirrored;
        look.quick = cut.quick;
        look.presence = outs[1].values[i];
        const float score = outs[2].values[i];
        look.handedness = cut.mirrored ? 1 - score : score;
        look.scoreOdds = scoreOdds(score);
        const cv::Matx23f back = cut.box.cropToPicture(jointSpace);
        const float *raw = outs[0].values.data() + i * jointCount * 3;
        std::array<float, jointCount> depths{};
        for (int j = 0; j < jointCount; ++j) {
            const float x = cut.mirrored ? float(jointSpace) - raw[3 * j] : raw[3 * j];
            look.joints[size_t(j)] = apply(back, {x, raw[3 * j + 1]});
            depths[size_t(j)] = raw[3 * j + 2];
        }
        // The joints are back in the picture's own orientation and depth does not mirror, so
        // a mirrored look judges the geometry the same way as a plain one.
        look.geometryOdds = std::clamp(geometryOdds(thumbOnLeft(look.joints), palmOdds(depths)), -lookOdds, lookOdds);
        look.ok = true;
    }
    return out;
}

namespace {

void addLook(float &sum, float odds)
{
    sum = std::clamp(sum + odds, -mostOdds, mostOdds);
}

}

void HandDetector::Track::add(const Look &look)
{
    if (look.quick)
        return;
    addLook(geometryOdds, look.geometryOdds);
    (look.mirrored ? mirroredOdds : plainOdds) += look.scoreOdds;
    ++(look.mirrored ? mirroredLooks : plainLooks);
    ++looks;
}

void HandDetector::Track::add(const Track &earlier)
{
    addLook(geometryOdds, earlier.geometryOdds);
    plainOdds += earlier.plainOdds;
    mirroredOdds += earlier.mirroredOdds;
    plainLooks += earlier.plainLooks;
    mirroredLooks += earlier.mirroredLooks;
    looks += earlier.looks;
}

float HandDetector::Track::rightOdds() const
{
    float model = 0;
    if (plainLooks > 0 && mirroredLooks > 0)
        model = std::clamp(modelSay(modelOdds(plainOdds / float(plainLooks), mirroredOdds / float(mirroredLooks))),
                           -lookOdds, lookOdds);
    return std::clamp(geometryOdds + model * float(std::min(looks, settleLooks)), -mostOdds, mostOdds);
}

std::optional<HandDetector::Found> HandDetector::newHand(const cv::Mat &rgb, const HandBox &palmBox, Track &track)
{
    // The palm's box is a rough cut: the model reads a hand's side poorly in it. The hand's
    // own joints give the cut-out that the side is judged in.
    HandBox box = palmBox;
    for (int step = 0; step < refineSteps; ++step) {
        const Look first = looks(rgb, {{box, false}}).front();
        if (!first.ok || !(first.presence >= m_options.presenceThreshold))
            return std::nullopt;
        const HandBox better = HandBox::fromJoints(first.joints);
        const bool settled = std::abs(better.side - box.side) < settledShare * box.side
            && cv::norm(better.center - box.center) < settledShare * box.side;
        box = better;
        if (settled)
            break;
    }
    // The plain and the mirrored look at once: the mean of both judges a new hand, which a
    // lone look at a face can pass.
    const std::vector<Look> both = looks(rgb, {{box, false}, {box, true}});
    const Look &plain = both[0];
    const Look &mirrored = both[1];
    if (!plain.ok || !mirrored.ok)
        return std::nullopt;
    const float presence = (plain.presence + mirrored.presence) / 2;
    if (!(presence >= m_options.newHandPresence))
        return std::nullopt;
    Found hand;
    for (int j = 0; j < jointCount; ++j)
        hand.joints[size_t(j)] = (plain.joints[size_t(j)] + mirrored.joints[size_t(j)]) / 2;
    hand.presence = presence;
    hand.handedness = (plain.handedness + mirrored.handedness) / 2;
    hand.box = box;
    track.add(plain);
    track.add(mirrored);
    track.side = track.rightOdds() >= 0 ? Side::Right : Side::Left;
    track.box = HandBox::fromJoints(hand.joints);
    return hand;
}

std::vector<HandDetector::Found> HandDetector::detect(const cv::Mat &rgb, double seconds)
{
    if (!isReady() || rgb.empty() || rgb.type() != CV_8UC3)
        return {};
    // Setting the count anew tears OpenCV's thread pool down; only a change is worth that.
    if (cv::getNumThreads() != threadCount(m_options.threads))
        cv::setNumThreads(threadCount(m_options.threads));
    // Followed boxes are in the last frame's pixels and times; another size or an earlier
    // frame starts afresh.
    const bool restarted = rgb.size() != m_frameSize || (m_lastSeconds && seconds < *m_lastSeconds);
    if (restarted) {
        m_tracks.clear();
        m_lost.clear();
        m_lastPalmSearch.reset();
    }
    std::erase_if(m_lost, [&](const Lost &lost) { return seconds - lost.seconds > lostMemory; });
    m_frameSize = rgb.size();
    m_lastSeconds = seconds;

    // Palms that the search started on the frame before found, taken up in this one.
    std::vector<Palm> candidates;
    if (m_pendingPalms.valid()) {
        std::vector<Palm> earlier = m_pendingPalms.get();
        if (!restarted)
            candidates = std::move(earlier);
    }

    const size_t followed = m_tracks.size();
    const double interval = followed == 0 ? m_options.idlePalmInterval : m_options.palmInterval;
    const bool searchDue = followed < size_t(mostHands) && (!m_lastPalmSearch || seconds - *m_lastPalmSearch >= interval);
    const Letterbox letterbox = Letterbox::fit(rgb.cols, rgb.rows, palmMargin);
    bool searched = false;
    if (searchDue && followed == 0) {
        // Nothing followed: the search runs on this thread and its palms are used at once.
        candidates = palms(palmInput(rgb, letterbox), letterbox);
        searched = true;
    } else if (searchDue) {
        // Beside the joint model, so this frame costs no more than the others; the palm model
        // is used by one search at a time, as the last one was taken up above.
        m_pendingPalms = std::async(std::launch::async, [this, input = palmInput(rgb, letterbox), letterbox] {
            return palms(input, letterbox);
        });
        searched = true;
    }
    // A hand whose side has settled is followed in the smaller cut-out; should that lose it,
    // the full one has another look at once, and it is followed in that from then on.
    std::vector<Cut> cuts;
    for (const Track &track : m_tracks) {
        const bool settling = track.looks < settleLooks;
        cuts.push_back({track.box, settling && track.looks % 2 == 1, !settling && !track.keepFull});
    }
    std::vector<Look> seen = looks(rgb, cuts);
    for (size_t i = 0; i < seen.size(); ++i) {
        if (cuts[i].quick && !(seen[i].ok && seen[i].presence >= m_options.presenceThreshold)) {
            seen[i] = looks(rgb, {{cuts[i].box, false, false}}).front();
            m_tracks[i].keepFull = true;
        }
    }

    std::vector<Found> found;
    std::vector<Track> next;
    std::vector<bool> lost(followed, true);
    auto taken = [&](const HandBox &box) {
        return std::any_of(next.begin(), next.end(),
                           [&](const Track &n) { return containment(n.box.bounds(), box.bounds()) > sameHand; });
    };
    for (size_t i = 0; i < followed; ++i) {
        const Look &l = seen[i];
        if (!l.ok || !(l.presence >= m_options.presenceThreshold))
            continue;
        Track track = m_tracks[i];
        track.box = HandBox::fromJoints(l.joints);
        // Two boxes can settle on one hand; the first one keeps it.
        if (taken(track.box))
            continue;
        lost[i] = false;
        track.add(l);
        found.push_back({l.joints, l.presence, l.handedness, track.side, m_tracks[i].box});
        next.push_back(track);
    }
    // A followed hand was lost: it is looked for again in this same frame, so no frame goes
    // without the hands in view, and a hand found where it was takes its side up again.
    for (size_t i = 0; i < followed; ++i) {
        if (lost[i])
            m_lost.push_back({m_tracks[i], seconds});
    }
    if (next.size() < followed) {
        if (m_pendingPalms.valid()) {
            candidates = m_pendingPalms.get(); // started on this very frame
        } else {
            candidates = palms(palmInput(rgb, letterbox), letterbox);
            searched = true;
        }
    }
    if (searched) {
        m_lastPalmSearch = seconds;
        ++m_palmSearches;
    }
    int tries = 0;
    for (const Palm &palm : candidates) {
        if (next.size() == size_t(mostHands) || tries == mostTries)
            break;
        const HandBox box = HandBox::fromPalm(palm);
        if (taken(box))
            continue;
        ++tries;
        Track track;
        const std::optional<Found> hand = newHand(rgb, box, track);
        if (!hand || taken(track.box))
            continue;
        const auto before = std::find_if(m_lost.begin(), m_lost.end(), [&](const Lost &l) {
            return containment(l.track.box.bounds(), track.box.bounds()) > sameHand;
        });
        if (before != m_lost.end()) {
            track.add(before->track);
            track.side = before->track.side;
            m_lost.erase(before);
        }
        found.push_back(*hand);
        next.push_back(track);
    }
    m_tracks = std::move(next);
    settleSides();
    for (size_t i = 0; i < found.size(); ++i)
        found[i].side = m_tracks[i].side;
    return found;
}

void HandDetector::settleSides()
{
    // A lone hand changes side only when its looks say so clearly. Two hands are given
    // different sides: when both came out the same, the one its looks hold for the more right
    // is the right one, and where the looks hardly tell them apart, the one on the picture's
    // right (hands on a desk cross less often than not). A held pair swaps only when both are
    // clearly the other way round.
    for (Track &track : m_tracks) {
        if (track.side == Side::Right && track.rightOdds() < -swapOdds / 2)
            track.side = Side::Left;
        else if (track.side == Side::Left && track.rightOdds() > swapOdds / 2)
            track.side = Side::Right;
    }
    if (m_tracks.size() != 2)
        return;
    Track &a = m_tracks[0];
    Track &b = m_tracks[1];
    if (a.side == b.side) {
        float lead = a.rightOdds() - b.rightOdds();
        if (std::abs(lead) < placeOdds)
            lead += a.box.center.x > b.box.center.x ? placeOdds : -placeOdds;
        a.side = lead >= 0 ? Side::Right : Side::Left;
        b.side = lead >= 0 ? Side::Left : Side::Right;
        return;
    }
    Track &right = a.side == Side::Right ? a : b;
    Track &left = a.side == Side::Right ? b : a;
    if (left.rightOdds() - right.rightOdds() > swapOdds)
        std::swap(right.side, left.side);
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
        // The joint model's score is for a right hand as the picture shows it; desk frames are
        // not mirrored, so that is the pupil's right hand.
        const QString chirality = f.side == Side::Right ? QStringLiteral("right") : QStringLiteral("left");
        const auto hand = Hand21::fromJoints(joints, chirality);
        if (hand && hand->tracked())
            hands.append(*hand);
    }
    return hands;
}

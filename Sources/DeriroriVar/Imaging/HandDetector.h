#pragma once
#include "Gestures/Hand21.h"
#include "Imaging/HandGeometry.h"

#include <QList>
#include <QString>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core/types.hpp>

namespace cv {
class Mat;
}

// Finds up to two hands in RGB frames with the palm detector and the 21-joint model, and
// follows them between frames: each followed hand is cut out where its joints were in the
// frame before, and two followed hands go through the joint model as one batch; once a
// hand's side has settled it is cut out smaller (quickJointInput), which costs less. The palm
// detector runs at most every idlePalmInterval of frame time while no hand is followed; while
// hands are, at most every palmInterval (never while two are held), beside the joint model
// rather than after it, on a thread of its own, its palms taken up on the next frame. The
// models run on XnnModel, each on the one thread that calls it. A hand keeps its side for as long as it is followed: the side comes from every look the joint
// model had at it in the full cut-out (the smaller one's depths say too little of which way a
// drawn hand faces), each judged by the order of the joints and the way the hand faces, and
// from the model's own score (HandGeometry::rightOdds); the first looks take turns with the
// mirrored cut-out, and only what the model says differently of the two counts, so that its
// lean cancels out. A hand found again where one was
// lost a moment ago takes up its side, and two hands held together are always given different
// sides. Not thread-safe: one caller at a time (each HandWorker owns one and calls it from its
// thread only).
class HandDetector {
public:
    struct Options {
        QString modelFolder = defaultModelFolder();
        int threads = 0;            // OpenCV's threads for the cut-outs; 0: the machine's cores, at most 8
        bool fullJoints = false;    // the larger joint model instead of the lite one
        float palmThreshold = 0.3f; // palm score: low, as the joint model's presence turns away what is no hand
        float presenceThreshold = 0.5f; // a followed hand's presence, also every joint's confidence
        float newHandPresence = 0.75f;  // a hand the palm detector found: its presence, both looks' mean
        double palmInterval = 0.1;      // seconds of frame time between palm searches while hands are followed
        double idlePalmInterval = 0.1;  // the same while none is: a search costs more than a frame's share of two threads
    };

    enum class Side { Left, Right };

    // One hand as the models gave it; the joints in frame pixels.
    struct Found {
        std::array<cv::Point2f, HandGeometry::jointCount> joints{};
        float presence = 0;
        float handedness = 0; // the model's right-hand score for this frame's look, mirrored looks turned back
        Side side = Side::Right; // the followed hand's side, from all its looks
        HandGeometry::HandBox box; // where it was cut out
    };

    explicit HandDetector(Options options);
    ~HandDetector();
    HandDetector(const HandDetector &) = delete;
    HandDetector &operator=(const HandDetector &) = delete;

    // False when a model file is missing or unreadable; detect() then finds nothing.
    [[nodiscard]] bool isReady() const;
    // Hands in an 8-bit, 3-channel RGB frame taken at seconds (any steady clock), at most two,
    // the followed ones first. A frame of another size, or from before the last one, starts
    // the following afresh.
    [[nodiscard]] std::vector<Found> detect(const cv::Mat &rgb, double seconds);
    [[nodiscard]] int followedCount() const;
    // How often the palm detector ran; for tests and the benchmark.
    [[nodiscard]] int palmSearches() const { return m_palmSearches; }

    // The hands as ImageWork hands them out: every joint normalised to the frame, with the
    // presence as its confidence; hands that are not tracked are left out.
    [[nodiscard]] static QList<Hand21> toHands(const std::vector<Found> &found, int width, int height);

    // Tells the log, once per model folder, that the models there cannot be used and why; the
    // desk goes on without hands.
    static void tellUnusable(const QString &folder, const QString &why);

    // $VOZE_MODELS_DIR, else $XDG_CACHE_HOME/voze-models, else ~/.cache/voze-models, plus the
    // folder of the converted package version.
    [[nodiscard]] static QString defaultModelFolder();

private:
    struct Models;
    // What the joint model made of one cut-out.
    struct Look {
        bool ok = false; // presence and joints were read
        bool mirrored = false;
        bool quick = false; // from the smaller cut-out: its joints and presence, not its side
        std::array<cv::Point2f, HandGeometry::jointCount> joints{};
        float presence = 0;
        float handedness = 0;
        float geometryOdds = 0; // joints' order and facing
        float scoreOdds = 0;    // the model's right-hand score as it gave it, mirrored or not
    };
    struct Cut {
        HandGeometry::HandBox box;
        bool mirrored = false;
        bool quick = false; // the smaller cut-out
    };
    struct Track {
        HandGeometry::HandBox box; // where to cut it out of the next frame
        float geometryOdds = 0;    // over all looks, within what they may say
        float plainOdds = 0;       // the model's scoreOdds summed over plain and mirrored looks
        float mirroredOdds = 0;
        int plainLooks = 0;
        int mirroredLooks = 0;
        int looks = 0;
        Side side = Side::Right;   // as last told
        bool keepFull = false;     // the smaller cut-out lost it once: followed in the full one

        void add(const Look &look);
        void add(const Track &earlier);
        // Log-odds of a right hand: the geometry, and the model's say from its plain and
        // mirrored looks, counted for as many looks as took turns.
        [[nodiscard]] float rightOdds() const;
    };
    struct Lost {
        Track track;
        double seconds = 0; // when it went
    };

    // The frame as the palm detector takes it, and the palms it finds there.
    [[nodiscard]] static cv::Mat palmInput(const cv::Mat &rgb, const HandGeometry::Letterbox &letterbox);
    [[nodiscard]] std::vector<HandGeometry::Palm> palms(const cv::Mat &input, const HandGeometry::Letterbox &letterbox);
    // The joint model's look at each cut-out (one or two), in one pass per cut-out size.
    [[nodiscard]] std::vector<Look> looks(const cv::Mat &rgb, const std::vector<Cut> &cuts);
    [[nodiscard]] std::vector<Look> pass(const cv::Mat &rgb, const std::vector<Cut> &cuts);
    [[nodiscard]] std::optional<Found> newHand(const cv::Mat &rgb, const HandGeometry::HandBox &box, Track &track);
    void settleSides();

    Options m_options;
    std::unique_ptr<Models> m_models;
    std::vector<Track> m_tracks;
    std::vector<Lost> m_lost; // hands lost a moment ago, whose side a hand found in their place takes up
    cv::Size m_frameSize;
    std::optional<double> m_lastSeconds;
    std::optional<double> m_lastPalmSearch;
    int m_palmSearches = 0;
    // A search started on the last frame while hands were followed; its palms are taken up at
    // the next frame. Declared after m_models, so it is waited for before they go.
    std::future<std::vector<HandGeometry::Palm>> m_pendingPalms;
};

#pragma once
#include "Gestures/Hand21.h"
#include "Imaging/HandGeometry.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include <opencv2/core/types.hpp>

namespace cv {
class Mat;
}

// Finds up to two hands in RGB frames with the palm detector and the 21-joint model, and
// follows them between frames: each followed hand is cut out where its joints were in the
// frame before, and while both hands are held the palm detector is skipped. Not thread-safe:
// one caller at a time (each HandWorker owns one and calls it from its thread only).
class HandDetector {
public:
    struct Options {
        QString modelFolder = defaultModelFolder();
        int threads = 0;            // OpenCV threads for the models; 0: the machine's cores, at most 8
        bool fullJoints = false;    // the larger joint model instead of the lite one
        float palmThreshold = 0.5f; // palm score
        float presenceThreshold = 0.5f; // hand presence in a cut-out, also every joint's confidence
    };

    // One hand as the models gave it; the joints in frame pixels.
    struct Found {
        std::array<cv::Point2f, HandGeometry::jointCount> joints{};
        float presence = 0;
        float handedness = 0; // the model's right-hand score
        HandGeometry::HandBox box; // where it was cut out
    };

    explicit HandDetector(Options options);
    ~HandDetector();
    HandDetector(const HandDetector &) = delete;
    HandDetector &operator=(const HandDetector &) = delete;

    // False when a model file is missing or unreadable; detect() then finds nothing.
    [[nodiscard]] bool isReady() const;
    // Hands in an 8-bit, 3-channel RGB frame, at most two, the followed ones first.
    [[nodiscard]] std::vector<Found> detect(const cv::Mat &rgb);
    [[nodiscard]] int followedCount() const;

    // The hands as ImageWork hands them out: every joint normalised to the frame, with the
    // presence as its confidence; hands that are not tracked are left out.
    [[nodiscard]] static QList<Hand21> toHands(const std::vector<Found> &found, int width, int height);

    // $VOZE_MODELS_DIR, else $XDG_CACHE_HOME/voze-models, else ~/.cache/voze-models, plus the
    // folder of the converted package version.
    [[nodiscard]] static QString defaultModelFolder();

private:
    struct Models;
    [[nodiscard]] std::vector<HandGeometry::Palm> palms(const cv::Mat &rgb);
    [[nodiscard]] bool joints(const cv::Mat &rgb, const HandGeometry::HandBox &box, Found &out);

    Options m_options;
    std::unique_ptr<Models> m_models;
    std::vector<HandGeometry::HandBox> m_followed;
    cv::Size m_frameSize;
};

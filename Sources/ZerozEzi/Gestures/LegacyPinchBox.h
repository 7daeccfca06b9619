#pragma once
#include "Gestures/BoxRecogniser.h"
#include "Gestures/GestureTuning.h"
#include "Gestures/OneEuroFilter.h"

#include <QHash>
#include <QRectF>
#include <QString>
#include <array>

// The legacy two-hand pinch box: the index tips of two pinching hands span the box, which is
// shown as a draft, armed after a short steady hold, and committed when both hands open.
class LegacyPinchBox : public BoxRecogniser {
public:
    LegacyPinchBox();

    std::optional<BoxEvent> step(const QList<Hand21> &hands, double now) override;
    [[nodiscard]] bool hasDraft() const override { return m_draft.has_value(); }

    // The draft when it may be taken (the hands left while it showed); clears the framing.
    std::optional<QRectF> forceCommitDraft();
    void apply(const GestureTuning &tuning);
    // The rectangle two corners span.
    [[nodiscard]] static QRectF rect(const HandJoint &a, const HandJoint &b);

    [[nodiscard]] const GestureTuning &tuning() const { return m_tuning; }
    [[nodiscard]] const QList<HandJoint> &activeCorners() const { return m_activeCorners; }
    [[nodiscard]] bool isReleasing() const { return m_releaseSince.has_value(); }
    [[nodiscard]] bool isArmed() const { return m_armed; }
    [[nodiscard]] bool sawBothPinch() const { return m_bothPinchSeen; }
    [[nodiscard]] double holdSeconds() const { return m_holdSeconds; }
    [[nodiscard]] double fistHoldSeconds() const { return m_fistHoldSeconds; }
    [[nodiscard]] double cooldownSeconds() const { return m_cooldownSeconds; }

private:
    // What the hands of one picture show.
    struct Survey {
        int pinching = 0;
        int open = 0;          // clearly open
        bool fast = false;     // a tight pinch swiped fast
        bool weak = false;     // a pinching hand too faint to place a corner
        QList<HandJoint> corners;
    };

    [[nodiscard]] static bool isClearOpen(const Hand21 &hand);
    bool freezesOnFist(const QList<Hand21> &sorted);
    Survey survey(const QList<Hand21> &sorted, double now);
    int slotOf(const Hand21 &hand, qsizetype place, qsizetype count, double refX) const;
    bool swiped(const QString &key, const HandJoint &tip, bool latched, double now);
    HandJoint cornerOf(int slot, const HandJoint &tip, bool tight, double now);
    std::optional<BoxEvent> releaseOrGap(const Survey &picture, double now);
    std::optional<BoxEvent> noteClearOpenRelease(double now);
    std::optional<BoxEvent> waitOutGap(double now);
    std::optional<BoxEvent> onTooFewHands(double now);
    std::optional<BoxEvent> updateBox(const Survey &picture, double now);
    void holdStill(const QRectF &box, double now);
    std::optional<BoxEvent> holdWithoutCorners(const Survey &picture, double now);
    std::optional<BoxEvent> drop(BoxDropNote note);
    [[nodiscard]] std::optional<BoxEvent> currentDraft() const;
    void reset();

    double m_holdSeconds = 0.18;
    double m_fistHoldSeconds = 0.18;
    double m_cooldownSeconds = 0.45;
    GestureTuning m_tuning = GestureTuning::standard;
    QList<HandJoint> m_activeCorners;
    std::optional<double> m_holdBegan;
    std::optional<QRectF> m_draft;
    bool m_armed = false;
    std::optional<double> m_armedAt;
    std::optional<double> m_fistBegan;
    std::optional<double> m_cooldownUntil; // never set: no rule starts a pause
    QHash<QString, bool> m_pinchLatched;
    struct TipSample {
        HandJoint point;
        double time = 0;
    };
    QHash<QString, TipSample> m_tipTrack;
    std::array<OneEuroFilter2D, 4> m_cornerFilters;
    QHash<int, HandJoint> m_heldCorners;
    QHash<int, double> m_lastSlotX;
    bool m_attemptOpen = false;
    bool m_speedDrop = false;
    bool m_bothPinchSeen = false;
    std::optional<double> m_lostSince;
    std::optional<double> m_releaseSince;
    std::optional<double> m_gapSince;
};

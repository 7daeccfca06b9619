#pragma once
#include "Gestures/BoxDropNotes.h"
#include "Gestures/BoxEvent.h"
#include "Gestures/GestureRules.h"
#include "Gestures/GestureTuning.h"
#include "Gestures/Hand21.h"
#include "Gestures/OneEuroFilter.h"
#include "Gestures/PCBoxMachine.h"
#include "Gestures/PCHandFeatures.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <array>
#include <optional>

class GestureClipSink;
class QSettings;

// Turns the hands of every analysed picture into at most one question-box event. It uses one
// recogniser for its whole life: the rule-driven pinch-box machine, or the legacy two-hand
// pinch path. Times are seconds since 2001-01-01 UTC. Main thread only.
class GestureEngine {
public:
    // Legacy path only.
    GestureEngine();
    // The rule-driven path when pcBox is set and "gesture.box.legacy" is not on in the app's settings.
    explicit GestureEngine(bool pcBox);
    // The same choice with the switch already read, and the rules to run with.
    GestureEngine(bool pcBox, bool legacySwitchOn, const GestureRules &rules = GestureRules::current());

    // True only for a stored true (a settings file keeps it as the text "true").
    [[nodiscard]] static bool legacySwitchOn(const QSettings &settings);

    // Hands in detection order. speaking is read by neither path.
    std::optional<BoxEvent> step(const QList<Hand21> &hands, double now, bool speaking);
    // The legacy draft when it may be taken (the hands left while it showed); clears the framing.
    std::optional<QRectF> forceCommitDraft();
    void apply(const GestureTuning &tuning);
    // The rectangle two corners span.
    [[nodiscard]] static QRectF rect(const HandJoint &a, const HandJoint &b);
    // Where the rule-driven path records its pictures and box events; none records nothing. Not owned.
    void setClipSink(GestureClipSink *sink) { m_clips = sink; }

    [[nodiscard]] const GestureTuning &tuning() const { return m_tuning; }
    [[nodiscard]] const QList<double> &lastPinchRatios() const { return m_lastPinchRatios; }
    [[nodiscard]] const QList<HandJoint> &activeCorners() const { return m_activeCorners; }
    [[nodiscard]] bool lastDropWasMisTouch() const { return m_lastDropWasMisTouch; }
    // Set together with lastDropWasMisTouch, for the picture of the drop only.
    [[nodiscard]] std::optional<BoxDropNote> cropqNote() const { return m_cropqNote; }
    [[nodiscard]] bool isReleasing() const { return m_releaseSince.has_value(); }
    [[nodiscard]] bool isArmed() const { return m_armed; }
    [[nodiscard]] bool sawBothPinch() const { return m_bothPinchSeen; }
    [[nodiscard]] bool usesPCBox() const { return m_usesPCBox; }
    [[nodiscard]] QString pcStatus() const { return m_pcBox.status(); }
    [[nodiscard]] bool hasDraft() const;
    [[nodiscard]] double holdSeconds() const { return m_holdSeconds; }
    [[nodiscard]] double fistHoldSeconds() const { return m_fistHoldSeconds; }
    [[nodiscard]] double cooldownSeconds() const { return m_cooldownSeconds; }
    [[nodiscard]] const PCBoxMachine &pcBox() const { return m_pcBox; }

private:
    std::optional<BoxEvent> stepPC(const QList<Hand21> &hands, double now);
    std::optional<BoxEvent> stepLegacy(const QList<Hand21> &hands, double now);
    static bool isClearOpen(const Hand21 &hand);
    std::optional<BoxEvent> noteClearOpenRelease(double now);
    std::optional<BoxEvent> onTooFewHands(double now);
    std::optional<BoxEvent> drop(BoxDropNote note);
    [[nodiscard]] std::optional<BoxEvent> currentDraft() const;
    void reset();

    double m_holdSeconds = 0.18;
    double m_fistHoldSeconds = 0.18;
    double m_cooldownSeconds = 0.45;
    GestureTuning m_tuning = GestureTuning::standard;
    QList<double> m_lastPinchRatios;
    QList<HandJoint> m_activeCorners;
    bool m_lastDropWasMisTouch = false;
    std::optional<BoxDropNote> m_cropqNote;
    std::optional<double> m_holdBegan;
    std::optional<QRectF> m_draft;
    bool m_armed = false;
    std::optional<double> m_armedAt;
    std::optional<double> m_fistBegan;
    std::optional<double> m_cooldownUntil; // never set: no rule starts a legacy pause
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

    bool m_usesPCBox = false;
    PCBoxMachine m_pcBox;
    PCHandFeatures m_pcFeatures;
    bool m_pcDrafting = false;
    GestureClipSink *m_clips = nullptr;
};

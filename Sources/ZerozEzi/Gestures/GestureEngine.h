#pragma once
#include "Gestures/BoxEvent.h"
#include "Gestures/GestureRules.h"
#include "Gestures/GestureTuning.h"
#include "Gestures/Hand21.h"
#include "Gestures/LegacyPinchBox.h"
#include "Gestures/PCPinchBox.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

class GestureClipSink;
class QSettings;

// Turns the hands of every analysed picture into at most one question-box event. It uses one
// recogniser for its whole life, chosen by its owner: the rule-driven pinch box, or the legacy
// two-hand pinch path. Times are seconds since 2001-01-01 UTC. Main thread only.
class GestureEngine {
public:
    // Legacy path only.
    GestureEngine();
    // The rule-driven path with these rules when pcBox is set and the legacy switch is off;
    // the legacy path otherwise.
    GestureEngine(bool pcBox, bool legacySwitchOn, const GestureRules &rules);

    // The owner's reading of "gesture.box.legacy": true only for a stored true (a settings
    // file keeps it as the text "true").
    [[nodiscard]] static bool legacySwitchOn(const QSettings &settings);

    // Hands in detection order.
    std::optional<BoxEvent> step(const QList<Hand21> &hands, double now);
    // The legacy draft when it may be taken (the hands left while it showed); clears the framing.
    std::optional<QRectF> forceCommitDraft() { return m_legacy.forceCommitDraft(); }
    void apply(const GestureTuning &tuning) { m_legacy.apply(tuning); }
    // The rectangle two corners span.
    [[nodiscard]] static QRectF rect(const HandJoint &a, const HandJoint &b) { return LegacyPinchBox::rect(a, b); }
    // Where the rule-driven path records its pictures and box events; none records nothing. Not owned.
    void setClipSink(GestureClipSink *sink) { m_pinchBox.setClipSink(sink); }

    [[nodiscard]] const QList<double> &lastPinchRatios() const { return recogniser().lastPinchRatios(); }
    [[nodiscard]] bool lastDropWasMisTouch() const { return recogniser().lastDrop().has_value(); }
    // Set together with lastDropWasMisTouch, for the picture of the drop only.
    [[nodiscard]] std::optional<BoxDropNote> cropqNote() const { return recogniser().lastDrop(); }
    [[nodiscard]] bool hasDraft() const { return recogniser().hasDraft(); }
    [[nodiscard]] bool usesPCBox() const { return m_usesPCBox; }

    // The legacy path's state; the rule-driven path leaves it as it was made.
    [[nodiscard]] const GestureTuning &tuning() const { return m_legacy.tuning(); }
    [[nodiscard]] const QList<HandJoint> &activeCorners() const { return m_legacy.activeCorners(); }
    [[nodiscard]] bool isReleasing() const { return m_legacy.isReleasing(); }
    [[nodiscard]] bool isArmed() const { return m_legacy.isArmed(); }
    [[nodiscard]] bool sawBothPinch() const { return m_legacy.sawBothPinch(); }
    [[nodiscard]] double holdSeconds() const { return m_legacy.holdSeconds(); }
    [[nodiscard]] double fistHoldSeconds() const { return m_legacy.fistHoldSeconds(); }
    [[nodiscard]] double cooldownSeconds() const { return m_legacy.cooldownSeconds(); }

    // The rule-driven machine; idle on the legacy path.
    [[nodiscard]] QString pcStatus() const { return m_pinchBox.machine().status(); }
    [[nodiscard]] const PCBoxMachine &pcBox() const { return m_pinchBox.machine(); }

private:
    [[nodiscard]] const BoxRecogniser &recogniser() const;
    [[nodiscard]] BoxRecogniser &recogniser();

    bool m_usesPCBox = false;
    LegacyPinchBox m_legacy;
    PCPinchBox m_pinchBox;
};

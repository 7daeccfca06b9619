#pragma once
#include "Gestures/BoxRecogniser.h"
#include "Gestures/GestureRules.h"
#include "Gestures/HandKeys.h"
#include "Gestures/PCBoxMachine.h"
#include "Gestures/PCHandFeatures.h"

#include <QRectF>

class GestureClipSink;
struct GestureClipHandRow;

// The rule-driven pinch box: names and sorts the hands, turns them into features for the
// pinch-box machine, maps its events to box events and feeds the clip sink. It never returns
// a cancel: a dropped framing shows as lastDrop and hasDraft turning false.
class PCPinchBox : public BoxRecogniser {
public:
    explicit PCPinchBox(const GestureRules &rules);

    std::optional<BoxEvent> step(const QList<Hand21> &hands, double now) override;
    [[nodiscard]] bool hasDraft() const override { return m_drafting; }

    // Where pictures and box events are recorded; none records nothing. Not owned.
    void setClipSink(GestureClipSink *sink) { m_clips = sink; }
    [[nodiscard]] const PCBoxMachine &machine() const { return m_machine; }

private:
    // What the machine's events of one picture leave: a commit, or the last draft rectangle
    // that no later clear dropped.
    struct Outcome {
        std::optional<BoxEvent> commit;
        // A plain flag and rectangle: GCC misreads an optional here as maybe uninitialised.
        bool hasPending = false;
        QRectF pending;
    };

    QList<PCHand> features(const QList<Hand21> &sorted, double now, QList<GestureClipHandRow> *rows);
    Outcome follow(const QList<PCBoxEvent> &events, double t1970);
    void noteBlock(const PCBoxReason &before, double t1970);
    std::optional<BoxEvent> shown(const Outcome &outcome);

    PCBoxMachine m_machine;
    PCHandFeatures m_features;
    HandKeys m_keys;
    bool m_drafting = false;
    GestureClipSink *m_clips = nullptr;
};

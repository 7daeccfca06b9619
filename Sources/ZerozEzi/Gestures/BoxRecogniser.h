#pragma once
#include "Gestures/BoxDropNotes.h"
#include "Gestures/BoxEvent.h"
#include "Gestures/Hand21.h"

#include <QList>
#include <optional>

// One way of turning the hands of each analysed picture into at most one question-box event.
// Times are seconds since 2001-01-01 UTC. Main thread only.
class BoxRecogniser {
public:
    virtual ~BoxRecogniser() = default;

    // Hands in detection order.
    virtual std::optional<BoxEvent> step(const QList<Hand21> &hands, double now) = 0;
    // A framing is in progress.
    [[nodiscard]] virtual bool hasDraft() const = 0;

    // The pinch ratios of the pinching hands, as the last step left them.
    [[nodiscard]] const QList<double> &lastPinchRatios() const { return m_lastPinchRatios; }
    // Why the last step dropped a framing in progress; none when it did not.
    [[nodiscard]] std::optional<BoxDropNote> lastDrop() const { return m_lastDrop; }

    // The tracked hands, left of the picture first by wrist (else index tip, else 0); equal
    // places keep detection order.
    [[nodiscard]] static QList<Hand21> trackedLeftToRight(const QList<Hand21> &hands);
    [[nodiscard]] static double referenceX(const Hand21 &hand);

protected:
    QList<double> m_lastPinchRatios;
    std::optional<BoxDropNote> m_lastDrop;
};

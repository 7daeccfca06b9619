#pragma once
#include <QList>
#include <optional>

// The hands of one frame in one value: none, one hand, one pointing hand, two or more hands.
enum class CompanionSignal { None, Hand, Point, Two };

namespace CompanionSignals {
// One entry per hand, true when it points: [] -> None, [false] -> Hand, [true] -> Point,
// two or more -> Two.
[[nodiscard]] CompanionSignal of(const QList<bool> &pointing);
}

// Starts a study run once the key gesture (one pointing hand, or two hands) was held startHold
// seconds without a break, and stops it after more than gone seconds without any hand. Reads no
// clock; the caller passes its times.
class RecordGate {
public:
    enum class Edge { None, Started, Stopped };
    static constexpr double startHoldS = 0.6;
    static constexpr double goneS = 30.0;

    RecordGate(double startHold = startHoldS, double gone = goneS);

    Edge update(double t, CompanionSignal signal);
    void reset();
    [[nodiscard]] bool recording() const { return m_recording; }

private:
    double m_startHold;
    double m_gone;
    bool m_recording = false;
    std::optional<double> m_keySince;
    std::optional<double> m_lastHand;
};

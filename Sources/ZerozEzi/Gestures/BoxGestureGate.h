#pragma once
#include <QList>
#include <optional>

// Circuit breaker before a committed gesture box may start a costly request: commits at least
// 1.5 s apart, at most three in 20 s; a fourth starts a 60 s pause and is itself refused.
class BoxGestureGate {
public:
    struct Decision {
        enum class Kind { Paused, Allow, TooSoon };
        Kind kind = Kind::Allow;
        int seconds = 0; // paused only: whole seconds left, rounded up

        [[nodiscard]] static Decision paused(int seconds) { return {Kind::Paused, seconds}; }
        [[nodiscard]] static Decision allow() { return {Kind::Allow, 0}; }
        [[nodiscard]] static Decision tooSoon() { return {Kind::TooSoon, 0}; }
        bool operator==(const Decision &o) const { return kind == o.kind && (kind != Kind::Paused || seconds == o.seconds); }
    };

    double costlyGap = 1.5;
    double breakerWindow = 20;
    int breakerMax = 3;
    double breakerPause = 60;

    // Seconds of any forward-moving clock.
    Decision allow(double now);
    void reset();

private:
    std::optional<double> m_lastCostly;
    QList<double> m_recent;
    std::optional<double> m_pausedUntil;
};

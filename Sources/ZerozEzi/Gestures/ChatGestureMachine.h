#pragma once
#include "Gestures/Hand21.h"

#include <QList>
#include <QString>
#include <optional>

// Scrolls the open chat drawer by hand: two scroll-shaped hands held for armHold arm it, then
// one of them moving up or down scrolls. Times are seconds; main thread only.
class ChatGestureMachine {
public:
    enum class Phase { Idle, ScrollArming, ScrollArmed, Scrolling, Cooldown };
    [[nodiscard]] static QString toString(Phase phase); // "idle", "scrollArming", ...
    [[nodiscard]] static std::optional<Phase> phaseFromString(const QString &raw); // exact

    struct Event {
        enum class Kind { Scroll, VoiceCancel };
        Kind kind = Kind::Scroll;
        double amount = 0; // share of the scrollable length; positive towards the end
        [[nodiscard]] static Event scroll(double amount) { return {Kind::Scroll, amount}; }
        [[nodiscard]] static Event voiceCancel() { return {Kind::VoiceCancel, 0}; }
        // Two voice cancels are equal whatever amount they carry.
        bool operator==(const Event &other) const
        {
            return kind == other.kind && (kind == Kind::VoiceCancel || amount == other.amount);
        }
    };

    static constexpr double armHold = 0.35;
    static constexpr double cooldown = 0.45;
    static constexpr double scrollGain = 2.8;
    static constexpr double minScroll = 0.002;

    // Hands in any order; listening is not read. At most one scroll event comes back.
    QList<Event> step(const QList<Hand21> &hands, double now, bool chatOpen, bool listening);
    void reset();

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] std::optional<double> armBegan() const { return m_armBegan; }
    [[nodiscard]] std::optional<double> cooldownUntil() const { return m_cooldownUntil; }
    [[nodiscard]] std::optional<double> lastY() const { return m_lastY; }
    [[nodiscard]] QString scrollHandID() const { return m_scrollHandID; }

private:
    struct Candidate {
        QString id;
        double y = 0;
    };
    [[nodiscard]] static QList<Candidate> candidates(const QList<Hand21> &hands);
    void stepIdle(const QList<Candidate> &found, double now);

    Phase m_phase = Phase::Idle;
    std::optional<double> m_armBegan;
    std::optional<double> m_cooldownUntil;
    std::optional<double> m_lastY;
    QString m_scrollHandID;
};

#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The phone's mode-choice state: "idle" -> "open" (an offer waits) -> "committed" (a choice or
// the time-out). Fed one event at a time ({"e": "tick", "ms": 500}, ...); holds no lock.
class ModeMenuStore {
public:
    enum class State { Idle, Open, Committed };
    [[nodiscard]] static QString toString(State state); // "idle", "open", "committed"
    [[nodiscard]] static std::optional<State> stateFromString(const QString &text); // exact

    struct Probe {
        QString usb = QStringLiteral("none");
        QString display = QStringLiteral("none");
        QString peer = QStringLiteral("none"); // "none" or the kind of desk seen, such as "lan"
        bool operator==(const Probe &) const = default;
    };
    // What the phone reports.
    struct View {
        State state = State::Idle;
        std::optional<QString> mode;
        std::optional<QString> winner;
        QStringList choices;
        QString reason;
        std::optional<QString> defaultMode;
        std::optional<qint64> remainingMs;
        bool late = false;
        bool stale = false;
        bool badMode = false;
        bool joined = false;
        bool restarted = false;
        bool offerPresent = false;
        bool operator==(const View &) const = default;
    };

    // Unknown or nameless events change nothing; a value of the wrong type counts as missing.
    void apply(const QJsonObject &event);
    [[nodiscard]] View view() const;

    [[nodiscard]] const std::optional<QString> &offerId() const { return m_offerId; }
    [[nodiscard]] const std::optional<QString> &previousId() const { return m_previousId; }
    [[nodiscard]] const Probe &probe() const { return m_probe; }
    [[nodiscard]] qint64 clock() const { return m_clock; }

private:
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] qint64 remaining() const;
    [[nodiscard]] QJsonObject situation() const;
    void refreshAuto();
    void expire();
    void openNew(const QJsonObject &event);
    void select(const QJsonObject &event);

    qint64 m_clock = 0;
    State m_state = State::Idle;
    std::optional<QString> m_offerId;
    std::optional<QString> m_previousId;
    std::optional<QString> m_mode;
    std::optional<QString> m_winner;
    QString m_reason;
    QStringList m_choices{QStringLiteral("camera"), QStringLiteral("master")};
    std::optional<QString> m_defaultMode;
    std::optional<qint64> m_remainingMs;
    bool m_late = false;
    bool m_stale = false;
    bool m_badMode = false;
    bool m_joined = false;
    bool m_restarted = false;
    bool m_offerPresent = false;
    qint64 m_sequence = 1;
    std::optional<qint64> m_deskAt;
    QString m_rawDefault = QStringLiteral("last");
    QString m_lastMode;
    Probe m_probe;
    std::optional<qint64> m_started;
};

#pragma once
#include "Gestures/GestureRules.h"
#include "Gestures/PCHandFeatures.h"
#include "Gestures/PCOneEuro.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

// Left edge, top edge, width, height in picture units.
struct PCBoxRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    // Origin limited to the picture, then the size limited to what is left of it.
    [[nodiscard]] PCBoxRect clamped() const;
    [[nodiscard]] QRectF toRectF() const { return {x, y, w, h}; }
    [[nodiscard]] static PCBoxRect fromRectF(const QRectF &r) { return {r.x(), r.y(), r.width(), r.height()}; }
    bool operator==(const PCBoxRect &) const = default;
};

struct PCBoxEvent {
    enum class Kind { Preview, Draft, Commit, Cancel, Clear };
    Kind kind = Kind::Draft;
    std::optional<PCBoxRect> rect; // none for clears
    QString source;
    bool operator==(const PCBoxEvent &) const = default;

    [[nodiscard]] static QString toString(Kind kind); // "PREVIEW", "DRAFT", "COMMIT", "CANCEL", "CLEAR"
    [[nodiscard]] static std::optional<Kind> kindFromString(const QString &raw); // exact
};

// Why the machine's last box was cleared or its last start was blocked; Sent after a commit,
// None once a box starts. The text is what clips, traces and the status line show.
struct PCBoxReason {
    enum class Kind {
        None,            // ""
        NotBothPinched,  // "not both pinched"
        OpenPalm,        // "open palm"
        TipsTooClose,    // "tips too close"
        NotOpenFirst,    // "hands were not open first"
        PinchedApart,    // "pinched 3.4s apart"
        HandsWithdrawn,  // "hands withdrawn"
        ShakeToCancel,   // "shake to cancel"
        HeldTooLong,     // "held too long (holding the paper?)"
        OneHandStayed,   // "one hand let go, the other stayed"
        HalfOpenTooLong, // "half-open too long"
        BoxTooSmall,     // "box too small"
        ReleasedEarly,   // "released after 0.25s"
        Sent,            // "sent"
    };
    Kind kind = Kind::None;
    double seconds = 0; // PinchedApart (shown to 1 decimal) and ReleasedEarly (to 2) only

    [[nodiscard]] bool isEmpty() const { return kind == Kind::None; }
    [[nodiscard]] QString toString() const;
    // Exact texts only; the seconds as written. "pinched 0.5s apart" -> PinchedApart, 0.5.
    [[nodiscard]] static std::optional<PCBoxReason> fromString(const QString &text);
    // Equal when they read the same.
    bool operator==(const PCBoxReason &other) const { return kind == other.kind && toString() == other.toString(); }
};

// The two-hand pinch box: both hands pinch (each hand having been open shortly before), spread
// to size the box and open to send it. Emits at most one event per picture and keeps the
// Chinese status line shown to the pupil plus an English reason for the last clear or block.
class PCBoxMachine {
public:
    // Aiming and Paused are named in traces but no step enters them.
    enum class Phase { Idle, Aiming, Expanding, Paused, Cooldown };
    enum class ClutchState { Idle, Armed, Engaged, Cooldown };

    [[nodiscard]] static QString toString(Phase phase); // "IDLE", "AIMING", "EXPANDING", "PAUSED", "COOLDOWN"
    [[nodiscard]] static std::optional<Phase> phaseFromString(const QString &raw); // exact

    explicit PCBoxMachine(const GestureRules &rules);

    // The hands of one picture (only the first two count) at time now in seconds.
    QList<PCBoxEvent> step(const QList<PCHand> &hands, double now);
    void reset();

    [[nodiscard]] const GestureRules::Box &rules() const { return m_rules; }
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] std::optional<PCBoxRect> lastDraftRect() const { return m_lastDraftRect; }
    [[nodiscard]] PCBoxReason lastReason() const { return m_lastReason; }
    [[nodiscard]] double grabStartTime() const { return m_grabStartTime; }
    [[nodiscard]] QString status() const { return m_status; }
    [[nodiscard]] bool isBusy() const;
    [[nodiscard]] ClutchState clutch() const { return m_clutch; }

private:
    struct Shake {
        double lastX = 0;
        int dir = 0;
        double swingFrom = 0;
        QList<double> flips;
    };

    [[nodiscard]] bool isOpen(const PCHand &h) const;
    [[nodiscard]] bool isClosed(const PCHand &h) const;
    void track(const PCHand &h, const QString &key, double now);
    [[nodiscard]] PCBoxReason startBlock(const PCHand &a, const PCHand &b, double now) const;
    bool pinchSustainedReady(const PCHand &a, const PCHand &b, double now);
    bool shaking(const PCHand &h, const QString &key, double now);
    PCBoxEvent startBox(const PCBoxRect &raw, const PCBoxRect &shown, double now);
    PCBoxEvent commitOrClear(double now);
    PCBoxEvent clearDraft(PCBoxReason::Kind reason, double seconds = 0);
    void updateClutch(double speed, double now);
    bool releaseClutch(double now);
    void forgetTimers();
    [[nodiscard]] QString describe(const PCHand &a, const PCHand &b, double now) const;

    GestureRules::Box m_rules;
    Phase m_phase = Phase::Idle;
    std::optional<PCBoxRect> m_lastDraftRect;
    PCBoxReason m_lastReason;
    double m_grabStartTime = 0;
    QString m_status;

    PCOneEuro2D m_filterA;
    PCOneEuro2D m_filterB;
    double m_cooldownUntil = 0;
    QHash<QString, double> m_openAt;
    QHash<QString, double> m_closedAt;
    std::optional<double> m_openSince;
    std::optional<double> m_firstOpenAt;
    std::optional<double> m_gapSince;
    std::optional<double> m_pinchHoldSince;
    std::optional<double> m_missingSince;
    QHash<QString, Shake> m_shake;
    ClutchState m_clutch = ClutchState::Idle;
    double m_clutchCooldownUntil = 0;
};

#pragma once
#include "Orientation/OrientLock.h"
#include "Pose/AutoPoseGuard.h"
#include "Session/SessionController.h"

#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

struct CameraPoseAdvice;

// What sits around the camera pose check: a 1 s watch that starts an automatic check when a
// hand comes into view, the guard that lets an automatically proposed turn through only once
// it has settled, the pupil's direction lock, and whether text has already confirmed the
// picture upright. The settings window's quick row reads it (lock, straighten). Main thread.
class OrientWatch : public SessionController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a feature of the session")
    Q_PROPERTY(OrientLock *lock READ lock CONSTANT)
    Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
    // What the last check the pupil asked for did, for the row whose button asked; empty before
    // one, and again once the lock changes.
    Q_PROPERTY(QString outcome READ outcome NOTIFY outcomeChanged)

public:
    static constexpr int tickMs = 1000;
    static constexpr qint64 lookGapMs = 8000;
    static constexpr qint64 guardSettleMs = 2500;
    static constexpr qint64 guardUndoBlockMs = 60000;
    static constexpr qint64 guardMinVoteWindowMs = 1000;

    explicit OrientWatch(SessionStore &store);

    // Starts the repeating tick once; later calls do nothing. Never stopped.
    void start();
    [[nodiscard]] bool started() const { return m_timer.isActive(); }
    // One watch step: a hand that has just come into view starts an automatic check, at most
    // one per 8 s, unless there is no picture, a check runs, the direction is locked or text
    // has confirmed the picture.
    void tick();

    // Whether the check may turn the picture from `from` to `to`. An automatic check asks the
    // guard (times are the clock's monotonic milliseconds); a manual one is not guarded. A
    // real change makes the oriented picture stale. Traces the decision.
    [[nodiscard]] bool decideAndSync(bool automatic, int from, int to, const CameraPoseAdvice &advice);

    // The next check was started by the watch: read once.
    [[nodiscard]] bool takeAutoNext();
    [[nodiscard]] bool textOK() const { return m_textOK; }
    void setTextOK(bool confirmed) { m_textOK = confirmed; }

    [[nodiscard]] OrientLock *lock() { return &m_lock; }
    [[nodiscard]] bool isLocked() const { return m_lock.isLocked(); }
    // The settings row's tip under its buttons, by the lock; the spoken command is offered only
    // where the computer lists a microphone.
    [[nodiscard]] QString caption() const;

    // The straighten button: a check the pupil asked for.
    Q_INVOKABLE void straighten();
    [[nodiscard]] QString outcome() const { return m_outcome; }
    void setOutcome(const QString &text);

Q_SIGNALS:
    void captionChanged();
    void outcomeChanged();

private:
    QTimer m_timer;
    OrientLock m_lock;
    AutoPoseGuard m_guard{guardSettleMs, guardUndoBlockMs, guardMinVoteWindowMs};
    bool m_handSeen = false;
    std::optional<qint64> m_lastLookMs;
    bool m_autoNext = false;
    bool m_textOK = false;
    QString m_outcome;
};

/*
 * Starts automatic pose checks when a hand appears and judges the turns that checks propose. The
 * timer's tick raises a one-shot flag and then runs the check, which can collect the flag through
 * takeAutoNext. The check's proposed turn goes through decideAndSync, where an automatic one must
 * pass the guard and a manual one passes straight away.
 */
#include "Orientation/OrientWatch.h"

#include "Orientation/CameraPoseCheck.h"
#include "Orientation/OrientationGate.h"
#include "Pose/CameraPoseAdvice.h"
#include "Pose/OrientRules.h"
#include "Session/SessionStore.h"
#include "Speech/VoiceRoute.h"
#include "Support/LiveProof.h"

#include <algorithm>

OrientWatch::OrientWatch(SessionStore &store) : SessionController(store)
{
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &OrientWatch::tick);
    connect(&m_lock, &OrientLock::lockedChanged, this, &OrientWatch::captionChanged);
    // A changed lock is the news now: the row says what it means.
    connect(&m_lock, &OrientLock::lockedChanged, this, [this] { setOutcome(QString()); });
}

void OrientWatch::setOutcome(const QString &text)
{
    if (m_outcome == text)
        return;
    m_outcome = text;
    Q_EMIT outcomeChanged();
}

void OrientWatch::start()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void OrientWatch::tick()
{
    SessionStore &s = store();
    const QList<Hand21> hands = s.hands()->hands();
    const bool any = std::any_of(hands.begin(), hands.end(), [](const Hand21 &hand) { return hand.tracked(); });
    if (!any) {
        // Losing every tracked hand re-arms the watch for the next appearance.
        m_handSeen = false;
        return;
    }
    // One look per appearance of a hand, not one per tick while it stays.
    if (m_handSeen)
        return;
    // Set before the conditions below, so an appearance they turn down is used up: the hand must
    // leave and return before another look.
    m_handSeen = true;
    if (!s.link()->frame() || s.link()->cameraPoseBusy() || isLocked() || m_textOK)
        return;
    const qint64 now = s.clock().elapsedMs();
    // After a look at 10000 ms, a hand appearing at 17999 is refused and one at 18000 passes. Only
    // looks that go ahead move the mark.
    if (m_lastLookMs && now - *m_lastLookMs < lookGapMs)
        return;
    m_lastLookMs = now;
    // Must be raised before the check is called, since the flag is what marks that check as
    // started by the watch.
    m_autoNext = true;
    LiveProof::appendLocked(QStringLiteral("status pose look: a hand came into view\n"));
    if (auto *check = s.controller<CameraPoseCheck>())
        check->runCameraPoseDetect();
}

bool OrientWatch::decideAndSync(bool automatic, int from, int to, const CameraPoseAdvice &advice)
{
    SessionStore &s = store();
    // A manual check keeps this value, so the guard is neither asked nor fed by it.
    AutoPoseGuard::Step step = AutoPoseGuard::Step::Apply;
    if (automatic)
        step = m_guard.decide(s.clock().elapsedMs(), from, to, advice.confidence, advice.source);
    LiveProof::status(QString::asprintf("rotation_decision old_angle=%d new_angle=%d source=", from, to)
                      + advice.source + QString::asprintf(" confidence=%.2f step=", advice.confidence)
                      + AutoPoseGuard::toString(step));
    if (step == AutoPoseGuard::Step::Wait || step == AutoPoseGuard::Step::Blocked)
        return false;
    // An unchanged angle is still approved, but the stamp and the oriented picture stay valid.
    if (from == to)
        return true;
    OrientationGate::dropOrientedPicture(s);
    s.link()->setOrientationStamp(s.link()->orientationStamp() + 1);
    return true;
}

bool OrientWatch::takeAutoNext()
{
    // Reading clears the flag, so a later press of the straighten button is not taken for an
    // automatic check.
    return std::exchange(m_autoNext, false);
}

QString OrientWatch::caption() const
{
    const auto *route = store().controller<VoiceRoute>();
    return OrientRules::forDesk(isLocked() ? OrientRules::lockedHint() : OrientRules::hint(),
                                route && route->hasMicrophone());
}

void OrientWatch::straighten()
{
    if (auto *check = store().controller<CameraPoseCheck>())
        check->runCameraPoseDetect();
}

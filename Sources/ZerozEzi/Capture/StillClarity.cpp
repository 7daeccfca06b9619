/*
 * Moves through three phases driven by the caller's events. Watch compares successive fingerprints
 * until the picture has been calm long enough, Fetch waits for the still to arrive or fail, and
 * Hold lasts until motion, hands or extension ends it. Each event returns the Word to act on. A
 * returned Fetch has to be answered by onStillReady or onStillFailed, since nothing else leaves
 * that phase.
 */
#include "Capture/StillClarity.h"

#include <bit>

void StillClarity::watchAgain()
{
    m_phase = Phase::Watch;
    m_discard = false;
    m_anchor.reset();
    m_stableSince.reset();
    m_graceUntil = 0;
}

// A fetch in flight is only marked: its arrival or failure still has to be reported.
StillClarity::Word StillClarity::cancel()
{
    switch (m_phase) {
    case Phase::Hold:
        watchAgain();
        return Word::Drop;
    case Phase::Fetch:
        m_discard = true;
        return Word::Discard;
    case Phase::Watch:
        break;
    }
    watchAgain();
    return Word::Idle;
}

StillClarity::Word StillClarity::onExtended(bool extended)
{
    // A repeated value must not restart the calm period.
    if (extended == m_extended)
        return Word::Idle;
    m_extended = extended;
    if (extended)
        return cancel();
    if (m_phase == Phase::Fetch)
        m_discard = true;
    else
        watchAgain();
    return Word::Idle;
}

StillClarity::Word StillClarity::onHands(double, int handCount)
{
    // The first count ever reported has nothing to differ from and is only recorded here.
    if (m_handCount && *m_handCount != handCount) {
        m_handCount = handCount;
        if (m_phase == Phase::Watch) {
            m_anchor.reset();
            m_stableSince.reset();
            return Word::Idle;
        }
        return cancel();
    }
    m_handCount = handCount;
    // Reached with a first or unchanged count; hands still present end a fetch or a shown still.
    if (handCount > 0 && m_phase != Phase::Watch)
        return cancel();
    return Word::Idle;
}

StillClarity::Word StillClarity::onSample(double now, quint64 fingerprint)
{
    if (m_extended)
        return Word::Idle;
    if (m_handCount && *m_handCount >= 1) {
        if (m_phase != Phase::Watch)
            return cancel();
        m_anchor.reset();
        m_stableSince.reset();
        return Word::Idle;
    }
    if (!m_anchor) {
        m_anchor = fingerprint;
        m_stableSince = now;
        return Word::Idle;
    }
    // The first frames after a still is shown only refresh the anchor.
    if (m_phase == Phase::Hold && now < m_graceUntil) {
        m_anchor = fingerprint;
        return Word::Idle;
    }
    const quint64 previous = *m_anchor;
    // The anchor follows every sample, so motion is the change between neighbours and a slow drift
    // can pass as calm. A distance of 6 is calm, 7 is motion.
    m_anchor = fingerprint;
    if (hamming(fingerprint, previous) > motionHamming) {
        m_stableSince = now;
        return m_phase == Phase::Watch ? Word::Idle : cancel();
    }
    if (m_phase != Phase::Watch)
        return Word::Idle;
    if (!m_stableSince) {
        m_stableSince = now;
        return Word::Idle;
    }
    // Calm since 10.0 asks for a still at the first sample from 14.0 on.
    if (now - *m_stableSince >= stableSec) {
        m_phase = Phase::Fetch;
        m_discard = false;
        return Word::Fetch;
    }
    return Word::Idle;
}

StillClarity::Word StillClarity::onStillReady(double now)
{
    if (m_phase != Phase::Fetch)
        return Word::Discard;
    // The late still ends the marked fetch, and a full calm period has to pass before the next
    // one.
    if (m_discard || m_extended) {
        watchAgain();
        return Word::Discard;
    }
    m_phase = Phase::Hold;
    m_graceUntil = now + graceSec;
    m_discard = false;
    // Without this the first sample in Hold could be compared with a picture from before the
    // fetch.
    m_anchor.reset();
    return Word::Show;
}

StillClarity::Word StillClarity::onStillFailed(double)
{
    if (m_phase == Phase::Fetch)
        watchAgain();
    return Word::Idle;
}

int StillClarity::hamming(quint64 a, quint64 b)
{
    // Counts the differing bits: 1011 and 0010 differ in two.
    return std::popcount(a ^ b);
}

QString StillClarity::toString(Phase phase)
{
    switch (phase) {
    case Phase::Fetch:
        return QStringLiteral("fetch");
    case Phase::Hold:
        return QStringLiteral("hold");
    case Phase::Watch:
        break;
    }
    return QStringLiteral("watch");
}

QString StillClarity::toString(Word word)
{
    switch (word) {
    case Word::Fetch:
        return QStringLiteral("fetch");
    case Word::Show:
        return QStringLiteral("show");
    case Word::Discard:
        return QStringLiteral("discard");
    case Word::Drop:
        return QStringLiteral("drop");
    case Word::Idle:
        break;
    }
    return QStringLiteral("idle");
}

/*
 * Turns timed hand and paper readings into sampling decisions. noteHands opens the windows and
 * arms a forced sample, due reads them to say whether to crop now, and noteLook compares the
 * resulting fingerprint and gives the verdict that remember needs. takeDwell measures from the
 * moment noteLook last reported a change. Times are seconds on the caller's one clock; nothing
 * here reads a clock itself.
 */
#include "StudyProcessWatch.h"

#include "StudyProcessFingerprint.h"

#include <algorithm>

namespace {

bool handsOnPage(bool idle, int handCount)
{
    return idle && handCount > 0;
}

}

StudyProcessWatch::StudyProcessWatch()
    : StudyProcessWatch(Settings{})
{
}

StudyProcessWatch::StudyProcessWatch(Settings settings)
    : m_settings(settings)
{
}

// Reports edges, not states: m_handOpen holds the start while a span runs, so repeated ticks give
// nullopt. Hands seen at 10 and gone at 14 close as (10, 14, 4).
std::optional<StudyProcessWatch::HandTransition> StudyProcessWatch::handTransition(double now, bool idle, int handCount)
{
    if (handsOnPage(idle, handCount)) {
        if (m_handOpen)
            return std::nullopt;
        m_handOpen = now;
        return HandTransition::open(now);
    }
    if (!m_handOpen)
        return std::nullopt;
    const double start = *m_handOpen;
    m_handOpen.reset();
    return HandTransition::close(start, now, std::max(now - start, 0.0));
}

void StudyProcessWatch::noteHands(double now, bool idle, int handCount)
{
    if (handsOnPage(idle, handCount)) {
        const bool was = m_handWas;
        m_handWas = true;
        m_activeUntil = now + m_settings.guideS;
        // A running segment is not extended, unlike the active window; a new one forgets the kept
        // pages.
        if (!m_segmentUntil || *m_segmentUntil < now) {
            m_segmentUntil = now + m_settings.guideS;
            m_segmentHashes.clear();
        }
        if (was)
            return;
        m_fastUntil = now + m_settings.guideS;
        m_forceSample = true;
        // In a new segment the same page can still match m_lastHash, so this lets remember() keep
        // it despite a Same verdict.
        m_baseline = true;
        return;
    }
    m_handWas = false;
    if (!m_segmentHashes.isEmpty())
        return;
    m_forceSample = false;
    m_baseline = false;
}

StudyProcessWatch::Due StudyProcessWatch::due(double now, bool idle, bool hasPaper)
{
    if (!idle || !hasPaper)
        return Due::Skip;
    if (now < m_warpRetryAt)
        return Due::Wait;
    // A forced sample outside the active window stays pending.
    if (m_forceSample && guided(now)) {
        m_forceSample = false;
        return Due::Sample;
    }
    // Still set when a forced sample returned above, so baseline() can be read for that sample.
    m_baseline = false;
    const double gap = m_fastUntil && now <= *m_fastUntil ? m_settings.fastS : m_settings.slowS;
    if (m_lastSampleAt && now - *m_lastSampleAt < gap)
        return Due::Wait;
    if (guided(now) && (m_handWas || !m_segmentHashes.isEmpty()))
        return Due::Sample;
    return Due::Look;
}

void StudyProcessWatch::noteWarpFailed(double now)
{
    m_warpRetryAt = now + m_settings.retryS;
}

StudyProcessWatch::Look StudyProcessWatch::noteLook(double now, quint64 fingerprint)
{
    m_lastSampleAt = now;
    m_warpRetryAt = 0;
    if (nearKept(fingerprint))
        return Look::Same;
    // Measured against the last changed view, not the previous look, so slow drift adds up: by
    // default 6 bits are Same, 7 are Changed.
    if (m_lastHash && StudyProcessFingerprint::hamming(fingerprint, *m_lastHash) <= m_settings.hammingMax)
        return Look::Same;
    m_lastHash = fingerprint;
    m_hashSince = now;
    m_dwellMarked = false;
    return Look::Changed;
}

bool StudyProcessWatch::remember(quint64 fingerprint, Look verdict, bool baseline)
{
    const QString key = StudyProcessFingerprint::hashKey(fingerprint);
    if (m_segmentHashes.contains(key))
        return false;
    if (nearKept(fingerprint))
        return false;
    if (verdict != Look::Changed && !baseline)
        return false;
    m_segmentHashes.insert(key);
    return true;
}

bool StudyProcessWatch::nearKept(quint64 fingerprint) const
{
    for (const QString &key : m_segmentHashes) {
        bool ok = false;
        const quint64 kept = key.toULongLong(&ok, 16);
        if (ok && StudyProcessFingerprint::hamming(kept, fingerprint) <= m_settings.keptHammingMax)
            return true;
    }
    return false;
}

bool StudyProcessWatch::guided(double now) const
{
    return m_activeUntil && now <= *m_activeUntil;
}

std::optional<quint64> StudyProcessWatch::takeDwell(double now)
{
    // With the default 180 s, a view that changed at 100 comes out from 280 on.
    if (m_dwellMarked || !m_hashSince || !m_lastHash || now - *m_hashSince < m_settings.dwellS)
        return std::nullopt;
    m_dwellMarked = true;
    return m_lastHash;
}

void StudyProcessWatch::disarm()
{
    // A span still open is dropped without a Close transition.
    m_activeUntil.reset();
    m_fastUntil.reset();
    m_segmentUntil.reset();
    m_handOpen.reset();
    m_segmentHashes.clear();
    m_handWas = false;
    m_forceSample = false;
    m_baseline = false;
}

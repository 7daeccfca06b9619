#include "RecordGate.h"

namespace CompanionSignals {

CompanionSignal of(const QList<bool> &pointing)
{
    if (pointing.size() >= 2)
        return CompanionSignal::Two;
    if (pointing.size() == 1)
        return pointing.first() ? CompanionSignal::Point : CompanionSignal::Hand;
    return CompanionSignal::None;
}

}

RecordGate::RecordGate(double startHold, double gone)
    : m_startHold(startHold)
    , m_gone(gone)
{
}

RecordGate::Edge RecordGate::update(double t, CompanionSignal signal)
{
    if (signal != CompanionSignal::None)
        m_lastHand = t;
    if (!m_recording) {
        if (signal == CompanionSignal::Point || signal == CompanionSignal::Two) {
            if (!m_keySince)
                m_keySince = t;
            if (t - *m_keySince >= m_startHold) {
                m_recording = true;
                return Edge::Started;
            }
            return Edge::None;
        }
        // The key gesture must be unbroken.
        m_keySince.reset();
        return Edge::None;
    }
    if (m_lastHand && t - *m_lastHand > m_gone) {
        m_recording = false;
        m_keySince.reset();
        return Edge::Stopped;
    }
    return Edge::None;
}

void RecordGate::reset()
{
    m_recording = false;
    m_keySince.reset();
    m_lastHand.reset();
}

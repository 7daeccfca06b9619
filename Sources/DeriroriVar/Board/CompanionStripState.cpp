/*
 * Drives a recording dot and a scrolling text line from the session's clock. A change in the study
 * service or in visibility leads to follow(), which copies the flag and line and starts or stops
 * the frame timer; each timeout calls tick(), which stores the clock's time. Blink, dot colour and
 * ticker offset are all computed from that one stored time, so they stay in step.
 */
#include "Board/CompanionStripState.h"

#include "Session/SessionStore.h"
#include "Study/StudyProcessService.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTimer>

#include <cmath>

namespace CompanionStrip {

namespace {
// About one display frame.
constexpr int frameMs = 16;
}

double referenceSeconds(const QDateTime &at)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(at)) / 1000.0;
}

bool blinkOn(double t)
{
    // Converting NaN or an infinity to an integer is undefined, so such a time counts as on.
    if (!std::isfinite(t))
        return true;
    return static_cast<qint64>(2 * t) % 2 == 0;
}

double offset(double t, double textWidth)
{
    // One period is a line plus its gap, after which the pattern repeats. A 364-wide line gives
    // 420: at t = 15 the 630 travelled leaves 210.
    const double period = textWidth + gap;
    if (!std::isfinite(t) || period <= 0)
        return 0;
    return std::fmod(t * pointsPerSecond, period);
}

double textWidth(const QString &line)
{
    QFont font;
    font.setPixelSize(fontPixels);
    return QFontMetricsF(font).horizontalAdvance(line);
}

QColor stateColour(bool recording)
{
    return recording ? QColor::fromRgbF(0.94f, 0.27f, 0.27f) : QColor::fromRgbF(0.98f, 0.75f, 0.14f);
}

QColor dotColour(bool recording, double t)
{
    if (recording && !blinkOn(t))
        return QColor::fromRgbF(0.5f, 0.11f, 0.11f);
    return stateColour(recording);
}

QColor capsuleColour()
{
    return QColor::fromRgbF(0.06f, 0.09f, 0.16f, 0.9f);
}

QColor tickerColour()
{
    return QColor::fromRgbF(0.95f, 0.96f, 0.98f);
}

}

CompanionStripState::CompanionStripState(QObject *parent)
    : QObject(parent)
    , m_frames(new QTimer(this))
{
    m_frames->setInterval(CompanionStrip::frameMs);
    connect(m_frames, &QTimer::timeout, this, &CompanionStripState::tick);
}

void CompanionStripState::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // Left connected, the old service would keep calling follow() after the switch.
    if (m_study)
        disconnect(m_study, nullptr, this, nullptr);
    m_session = session;
    m_study = session ? session->controller<StudyProcessService>() : nullptr;
    if (m_study) {
        connect(m_study, &StudyProcessService::companionRecordingChanged, this, &CompanionStripState::follow);
        connect(m_study, &StudyProcessService::companionLineChanged, this, &CompanionStripState::follow);
    }
    Q_EMIT sessionChanged();
    follow();
}

bool CompanionStripState::animating() const
{
    return m_frames->isActive();
}

void CompanionStripState::setOnScreen(bool onScreen)
{
    if (m_onScreen == onScreen)
        return;
    m_onScreen = onScreen;
    Q_EMIT onScreenChanged();
    follow();
}

void CompanionStripState::follow()
{
    const bool recording = m_study && m_study->companionRecording();
    const QString line = m_study ? m_study->companionLine() : QString();
    if (recording != m_recording || line != m_line) {
        m_recording = recording;
        // offset() needs this width, so it is renewed before contentChanged goes out; a change of
        // the flag alone skips the measuring.
        if (line != m_line)
            m_textWidth = CompanionStrip::textWidth(line);
        m_line = line;
        Q_EMIT contentChanged();
    }
    if (shown() && m_onScreen) {
        // Reads the clock now instead of waiting 16 ms for the first timeout. A running timer is
        // left alone, since start() would restart its interval.
        tick();
        if (!m_frames->isActive())
            m_frames->start();
    } else {
        m_frames->stop();
    }
}

void CompanionStripState::tick()
{
    if (!m_session)
        return;
    const double now = CompanionStrip::referenceSeconds(m_session->clock().now());
    // A clock that stands still sends no frame signals.
    if (now == m_time)
        return;
    m_time = now;
    Q_EMIT frameChanged();
}

// Compiled here, where the types its properties name are complete.
#include "moc_CompanionStripState.cpp"

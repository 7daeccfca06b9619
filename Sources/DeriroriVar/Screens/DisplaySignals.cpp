/*
 * Holds the session's ScreenSource and reads it anew for each notice, so no screen list is cached
 * here. The ModeBox boot step and Qt's screen signals both lead to refreshNotice(), which turns
 * the judged screens into a line and stores it on the session's link state. Frame timings take a
 * separate path through the latency meter.
 */
#include "Screens/DisplaySignals.h"

#include "Platform/ScreenFacts.h"
#include "Screens/DisplayMirror.h"
#include "Screens/ExternalScreenReader.h"
#include "Session/SessionStore.h"

#include <QGuiApplication>
#include <QScreen>

DisplaySignals::DisplaySignals(SessionStore &store)
    : SessionController(store), m_source(ScreenSource::forThisDesktop())
{
    // A screen plugged in or out changes the notice without waiting for the next mode refresh.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::screenAdded, this, &DisplaySignals::refreshNotice);
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &DisplaySignals::refreshNotice);
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &DisplaySignals::refreshNotice);
    }
}

DisplaySignals::~DisplaySignals() = default;

void DisplaySignals::setSource(std::unique_ptr<ScreenSource> source)
{
    m_source = std::move(source);
}

void DisplaySignals::bootStep(BootStep step)
{
    if (step == BootStep::ScreenLog)
        DisplayMirror::log(*m_source);
    else if (step == BootStep::ModeBox)
        refreshNotice();
}

void DisplaySignals::refreshNotice()
{
    // Having no line becomes an empty string, which clears the notice left by a screen since
    // unplugged.
    store().link()->setExternalNotice(ExternalScreenNotice::line(screens()).value_or(QString()));
}

QList<ScreenSignal> DisplaySignals::screens()
{
    return ExternalScreenReader::allSignals(*m_source);
}

ExtDisplayLatencySample DisplaySignals::noteBoardFrame(double decodeMs, double presentMs)
{
    // The meter counts in seconds; dividing as double keeps the fraction, so 1500 ms becomes 1.5.
    const ExtDisplayLatencySample sample = m_meter.note(decodeMs, presentMs, double(store().clock().elapsedMs()) / 1000.0);
    m_meter.logIfDue(sample);
    return sample;
}

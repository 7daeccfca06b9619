#include "Screens/ExtendedWindowSweep.h"

#include "DeskShell/ExternalDesk.h"
#include "Platform/ScreenFacts.h"
#include "Screens/ExtendedDismissHost.h"
#include "Support/LiveProof.h"

#include <QGuiApplication>
#include <QRectF>
#include <QStringList>
#include <QWindow>

ExtendedWindowSweep::ExtendedWindowSweep(QObject *parent)
    : QObject(parent)
{
}

ExtendedWindowSweep::~ExtendedWindowSweep() = default;

void ExtendedWindowSweep::setSource(std::unique_ptr<ScreenSource> source)
{
    m_source = std::move(source);
}

QString ExtendedWindowSweep::syncLine(const QString &display, const QList<ScreenFacts> &screens)
{
    QList<QRectF> frames;
    QStringList names;
    for (const ScreenFacts &screen : screens) {
        frames.append(screen.frame);
        names.append(screen.name);
    }
    const int spread = ExternalDesk::extendFrame(frames) ? 1 : 0;
    return QStringLiteral("status extend sync mode=%1 screens=%2 distinct=%3 spread=%4 names=")
               .arg(display)
               .arg(frames.size())
               .arg(ExternalDesk::distinctCount(frames))
               .arg(spread)
        + names.join(u'|') + u'\n';
}

void ExtendedWindowSweep::check(const QString &display)
{
    // Made on first use: the desktop's screen list needs the running application.
    if (!m_source)
        m_source = ScreenSource::forThisDesktop();
    // The screens' line comes once the X server has answered, off the main thread; the sweeps
    // need no screens and are counted from now.
    m_source->screensLater(this, [display](std::optional<QList<ScreenFacts>> screens) {
        LiveProof::appendLocked(syncLine(display, screens.value_or(QList<ScreenFacts>())));
    });
    for (const std::chrono::milliseconds after : sweepsAfter)
        m_after(after, this, [] { sweep(); });
}

void ExtendedWindowSweep::sweep()
{
    // Counted before the close: only the visible windows with the title, not those found by
    // their identifier alone.
    qsizetype shown = 0;
    for (const QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->title().contains(ExtendedDismissHost::title))
            ++shown;
    }
    ExtendedDismissHost::closeStrayWindows();
    if (shown >= 1)
        LiveProof::appendLocked(QStringLiteral("status extend stray window closed count=%1\n").arg(shown));
}

/*
 * Decides when the opening guide starts by itself, drives its frames and its end, and has the
 * done-marker written. Sheet, settings and start page signals reach syncWithSheets, which hands
 * their state to sync; sync arms a delayed start, and play then schedules a chain of ticks plus
 * one finish task. No delayed task is cancelled: each captures m_run or m_ticket when scheduled
 * and gives up if that number has moved on. boardShown has to come first, because signals arriving
 * before it are dropped.
 */
#include "Guides/OpeningGuideController.h"

#include "Guides/OpeningGuidePolicy.h"
#include "Guides/OpeningGuideReplay.h"
#include "Guides/OpeningGuideStore.h"
#include "Guides/OpeningGuideTiming.h"
#include "Guides/StartPageModel.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"

#include <algorithm>

OpeningGuideController::OpeningGuideController(SessionStore &store, SessionDelay after)
    : SessionController(store), m_after(std::move(after))
{
    if (auto *replay = store.controller<OpeningGuideReplay>()) {
        connect(replay, &OpeningGuideReplay::openingGuideWanted, this,
                [this](bool force, const QString &path) { play(force, path); });
    }
    SheetsState *sheets = store.sheets();
    connect(sheets, &SheetsState::showSetupGuideChanged, this, &OpeningGuideController::syncWithSheets);
    connect(sheets, &SheetsState::showSettingsChanged, this, &OpeningGuideController::syncWithSheets);
    if (auto *start = store.controller<StartPageModel>())
        connect(start, &StartPageModel::visibleChanged, this, &OpeningGuideController::syncWithSheets);
}

QString OpeningGuideController::markerPath() const
{
    return store().root() + u'/' + OpeningGuideStore::fileName;
}

bool OpeningGuideController::needed(const QString &path) const
{
    return OpeningGuideStore::needed(path, store().env());
}

double OpeningGuideController::elapsedMs() const
{
    if (!m_visible || !m_startMs)
        return 0;
    return double(std::max<qint64>(0, store().clock().elapsedMs() - *m_startMs));
}

void OpeningGuideController::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    Q_EMIT isVisibleChanged();
}

void OpeningGuideController::play(bool force, const QString &path)
{
    const QString marker = path.isEmpty() ? markerPath() : path;
    if (!OpeningGuidePolicy::mayStart(force, needed(marker)))
        return;
    // A restart leaves the old run's tasks queued. If a run is restarted at 3000 ms, its first
    // finish task still fires at 8700 ms, finds another number and leaves the new run playing.
    const quint64 run = ++m_run;
    // Set before the signals below, so a listener that reads elapsedMs() gets this run's time and
    // not the last one's.
    m_startMs = store().clock().elapsedMs();
    if (m_frameTick != 0) {
        m_frameTick = 0;
        Q_EMIT frameTickChanged();
    }
    setVisible(true);
    scheduleTick(run);
    LiveProof::appendLocked(QStringLiteral("status opening guide play force=%1\n").arg(force ? 1 : 0));
    m_after(std::chrono::milliseconds(qint64(OpeningGuideTiming::totalMs)), this, [this, run, marker] {
        if (run == m_run)
            finish(marker, OpeningGuideTiming::totalMs);
    });
}

void OpeningGuideController::scheduleTick(quint64 run)
{
    m_after(tickInterval, this, [this, run] {
        if (run != m_run || !m_visible)
            return;
        ++m_frameTick;
        Q_EMIT frameTickChanged();
        scheduleTick(run);
    });
}

void OpeningGuideController::finish(const QString &path, double elapsedMs)
{
    if (!m_visible)
        return;
    ++m_run; // stops the ticks and voids this run's finish task
    setVisible(false);
    if (OpeningGuidePolicy::shouldPersist(elapsedMs)) {
        OpeningGuideStore::markDone(path);
        LiveProof::appendLocked(doneLine);
    }
}

void OpeningGuideController::sync(bool setupGuideVisible, bool settingsVisible, bool startPageVisible)
{
    const QString marker = markerPath();
    if (startPageVisible
        || OpeningGuidePolicy::cue(needed(marker), setupGuideVisible, settingsVisible) != OpeningGuideCue::Play) {
        // Voids a start that is already armed, so a sheet opened during the delay stops it and
        // closing the sheet begins a full new delay.
        ++m_ticket;
        m_pending = false;
        return;
    }
    // An armed start keeps its due time; further syncs do not push it back.
    if (m_visible || m_pending)
        return;
    m_pending = true;
    const quint64 ticket = ++m_ticket;
    m_after(std::chrono::milliseconds(OpeningGuidePolicy::autoplayDelayMs), this, [this, ticket] {
        if (ticket != m_ticket)
            return;
        m_pending = false;
        // play may have been called directly during the delay, or the marker written, so both are
        // checked afresh.
        if (!m_visible && needed(markerPath()))
            play(false);
    });
}

void OpeningGuideController::boardShown()
{
    m_boardShown = true;
    syncWithSheets();
}

void OpeningGuideController::syncWithSheets()
{
    if (!m_boardShown)
        return;
    const auto *start = store().controller<StartPageModel>();
    sync(store().sheets()->showSetupGuide(), store().sheets()->showSettings(), start && start->visible());
}

/*
 * Collects two signs of readiness, a board picture and a finished hand detection, in either order,
 * and reports ready when both are in. Link changes arm or clear it; the two note methods each set
 * their flag once and call maybeFinish, which ends preparing. The delayed restore is tied to
 * m_restoreGeneration, which arm, clear and maybeFinish all raise.
 */
#include "GesturePreparing.h"

#include "Capture/PictureIntake.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"

#include <QDebug>

GesturePreparing::GesturePreparing(SessionStore &store, SessionDelay after)
    : SessionController(store), m_after(std::move(after))
{
    LinkState *link = store.link();
    connect(link, &LinkState::phoneBoardActiveChanged, this, [this, link] {
        if (link->phoneBoardActive())
            arm();
        else
            clear(false);
    });
    connect(link, &LinkState::boardFrameChanged, this, [this, link] {
        if (link->boardFrame())
            noteBoardPicture();
    });
    // A finished hand detection, whatever it found, means tracking has warmed up.
    if (auto *intake = store.controller<PictureIntake>())
        connect(intake, &PictureIntake::handsTracked, this, &GesturePreparing::noteHands);
}

// Raising the generation makes a restore left from an earlier round do nothing.
void GesturePreparing::arm()
{
    ++m_restoreGeneration;
    m_isPreparing = true;
    m_sawCameraFrame = false;
    m_sawHands = false;
    store().hands()->setGesturePreparing(true);
}

void GesturePreparing::noteBoardPicture()
{
    // Pictures that came before arm do not count, and after the first one the rest return here.
    if (!m_isPreparing || m_sawCameraFrame)
        return;
    m_sawCameraFrame = true;
    maybeFinish();
}

void GesturePreparing::noteHands()
{
    if (!m_isPreparing || m_sawHands)
        return;
    m_sawHands = true;
    maybeFinish();
}

void GesturePreparing::maybeFinish()
{
    if (!m_isPreparing || !m_sawCameraFrame || !m_sawHands)
        return;
    m_isPreparing = false;
    SessionStore &s = store();
    s.hands()->setGesturePreparing(false);
    clearOverlay();
    s.chat()->setStatusLine(readyTip);
    s.link()->setLinkStatus(readyTip);
    LiveProof::appendLocked(QStringLiteral("status gesture-preparing ready tip=") + readyTip + u'\n');
    qInfo().noquote() << QStringLiteral("[GesturePreparing] ready tip=") + readyTip;

    // With generation 4 stored here, a clear within 2.5 s makes it 5 and the callback returns
    // without touching the status lines.
    const quint64 generation = ++m_restoreGeneration;
    m_after(restoreAfter, this, [this, generation] {
        if (generation != m_restoreGeneration)
            return;
        SessionStore &s = store();
        // Something else has been shown since: it stays.
        if (s.chat()->statusLine() != readyTip)
            return;
        // Chat gets the title first, because the link status is copied back from it.
        s.chat()->setStatusLine(PhoneBoardChrome::title());
        s.link()->setLinkStatus(s.chat()->statusLine());
    });
}

// Raises the generation even when nothing is being prepared, since a restore may still be pending
// after ready was shown. The trace line is written only if preparing was on.
void GesturePreparing::clear(bool announceReady)
{
    ++m_restoreGeneration;
    m_sawCameraFrame = false;
    m_sawHands = false;
    SessionStore &s = store();
    if (m_isPreparing) {
        m_isPreparing = false;
        s.hands()->setGesturePreparing(false);
        LiveProof::appendLocked(QStringLiteral("status gesture-preparing off ready=%1\n").arg(announceReady ? 1 : 0));
    }
    clearOverlay();
    if (announceReady) {
        s.chat()->setStatusLine(readyTip);
        s.link()->setLinkStatus(readyTip);
    }
}

void GesturePreparing::clearOverlay()
{
    if (m_overlay)
        m_overlay(std::nullopt);
}

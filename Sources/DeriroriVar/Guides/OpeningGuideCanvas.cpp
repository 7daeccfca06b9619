/*
 * Paints the opening guide's current frame and keeps the inputs of that painting up to date. The
 * controller's ticks request repaints, and paint hands its elapsed time, the cached stage and
 * handsShown to OpeningGuidePainter. Whether hands are drawn rests on two separately tracked
 * facts, the hand-model state and the live picture; handsShownChanged goes out only when their
 * combination flips.
 */
#include "Guides/OpeningGuideCanvas.h"

#include "Guides/OpeningGuideController.h"
#include "Guides/OpeningGuidePainter.h"
#include "Imaging/HandDetector.h"
#include "Session/LinkState.h"
#include "Session/SessionStore.h"
#include "Speech/DeskMeansReading.h"

#include <QPainter>

OpeningGuideCanvas::OpeningGuideCanvas(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setOpaquePainting(false);
}

void OpeningGuideCanvas::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // The connections come from both the guide and the link, so their handles are kept in one list
    // and dropped together.
    for (const auto &c : std::as_const(m_watching))
        disconnect(c);
    m_watching.clear();
    m_session = session;
    m_guide = session ? session->controller<OpeningGuideController>() : nullptr;
    if (m_guide) {
        m_watching.append(connect(m_guide, &OpeningGuideController::frameTickChanged, this, [this] { update(); }));
        m_watching.append(connect(m_guide, &OpeningGuideController::isVisibleChanged, this, [this] {
            Q_EMIT showingChanged();
            update();
        }));
        // Called after the connections are made, so a visibility change it causes reaches this
        // canvas.
        m_guide->boardShown();
    }
    if (session) {
        const bool before = handsShown();
        // Whether a picture streams, read when it starts or stops rather than on every frame.
        LinkState *link = session->link();
        for (const auto changed : {&LinkState::usingSampleChanged, &LinkState::staticImportActiveChanged,
                                   &LinkState::pictureStaleChanged})
            m_watching.append(connect(link, changed, this, &OpeningGuideCanvas::readStreaming));
        m_streaming = DeskMeansReading::read(*session).livePicture;
        m_handModels = HandModels::follow(HandDetector::defaultModelFolder(), this, [this](HandModels::State found) {
            const bool before = handsShown();
            m_handModels = found;
            // A finding of Ready while no picture streams leaves handsShown false and sends no
            // signal.
            if (handsShown() != before)
                Q_EMIT handsShownChanged();
            update();
        });
        if (handsShown() != before)
            Q_EMIT handsShownChanged();
    }
    Q_EMIT sessionChanged();
    Q_EMIT showingChanged();
    update();
}

void OpeningGuideCanvas::readStreaming()
{
    const bool before = handsShown();
    // Without a session the picture counts as not streaming, and the null pointer is never
    // dereferenced.
    m_streaming = m_session && DeskMeansReading::read(*m_session).livePicture;
    if (handsShown() != before) {
        Q_EMIT handsShownChanged();
        update();
    }
}

bool OpeningGuideCanvas::showing() const
{
    return m_guide && m_guide->isVisible();
}

void OpeningGuideCanvas::setDrawer(const QRectF &drawer)
{
    if (m_drawer == drawer)
        return;
    m_drawer = drawer;
    // Dropped before the signal, so a slot that asks for stage() or cards() gets the new layout.
    m_stage.reset();
    Q_EMIT drawerChanged();
    update();
}

void OpeningGuideCanvas::setBanners(const QRectF &banners)
{
    if (m_banners == banners)
        return;
    m_banners = banners;
    m_stage.reset();
    Q_EMIT bannersChanged();
    update();
}

QRectF OpeningGuideCanvas::stage() const
{
    // The setters clear the cache for the drawer and banners; a resize is caught here by comparing
    // sizes.
    if (!m_stage || m_stageSize != size()) {
        m_stage = OpeningGuidePainter::stage(size(), m_drawer, m_banners);
        m_stageSize = size();
    }
    return *m_stage;
}

QStringList OpeningGuideCanvas::caption() const
{
    return OpeningGuidePainter::captionLines(handsShown());
}

QList<QRectF> OpeningGuideCanvas::cards() const
{
    return OpeningGuidePainter::cards(stage());
}

void OpeningGuideCanvas::paint(QPainter *painter)
{
    // Also guards the m_guide use below, as showing() is false without a guide.
    if (!showing())
        return;
    OpeningGuidePainter::paintOnStage(*painter, size(), m_guide->elapsedMs(), stage(), handsShown());
}

// Compiled here, where the types its properties name are complete.
#include "moc_OpeningGuideCanvas.cpp"

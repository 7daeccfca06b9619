/*
 * Derives what the diagram card shows from the chat's open shot and the stage size given by QML. A
 * new session, a changed shot or a new stage size leads to refresh(), which sets page, titles,
 * drawing and layer identity together and then emits one signal. Paging writes a changed copy of
 * the shot back to the chat, while folding and closing are handed to the session's shot
 * controller.
 */
#include "Shots/DiagramCardState.h"

#include "Lessons/ChatShotPreview.h"
#include "Lessons/VisualPage.h"
#include "Session/ChatState.h"
#include "Session/SessionStore.h"
#include "Shots/ShotActions.h"
#include "Views/SessionFollow.h"

#include <QVariantMap>

#include <algorithm>

DiagramCardState::DiagramCardState(QObject *parent)
    : QObject(parent)
{
}

SessionStore *DiagramCardState::session() const
{
    return m_session;
}

void DiagramCardState::setSession(SessionStore *session)
{
    if (!SessionFollow::rebind(this, m_session, session, &SessionStore::chat, &DiagramCardState::refresh,
                               &ChatState::chatShotChanged))
        return;
    Q_EMIT sessionChanged();
    refresh();
}

void DiagramCardState::setStageWidth(double width)
{
    // An unchanged width stops here, so the page is not rendered again for it.
    if (width == m_stageWidth)
        return;
    m_stageWidth = width;
    Q_EMIT stageChanged();
    refresh();
}

void DiagramCardState::setStageHeight(double height)
{
    if (height == m_stageHeight)
        return;
    m_stageHeight = height;
    Q_EMIT stageChanged();
    refresh();
}

QString DiagramCardState::badge() const
{
    // The index counts from 0 and the badge from 1: index 0 of 3 pages reads "第 1 / 3 页".
    return QStringLiteral("第 %1 / %2 页").arg(m_pageIndex + 1).arg(m_pageCount);
}

QVariantList DiagramCardState::spots() const
{
    QVariantList spots;
    // The boxes are in layout units, so each centre is scaled to the fitted drawing. A page
    // without a mind map layout has no boxes and yields an empty list.
    for (const MindBox &box : m_stage.boxes) {
        if (!box.toggle)
            continue;
        const QPointF centre = spotCentre(box, m_stage.scaleX, m_stage.scaleY);
        spots.append(QVariantMap{
            {QStringLiteral("id"), box.id},
            {QStringLiteral("x"), centre.x()},
            {QStringLiteral("y"), centre.y()},
            {QStringLiteral("label"), (box.collapsed ? expandTitle() : collapseTitle()) + box.id},
            {QStringLiteral("name"), QStringLiteral("MapNode-") + box.id},
        });
    }
    return spots;
}

QString DiagramCardState::closeTitle()
{
    return VisualPage::closeTitle;
}

DiagramCardState::Stage DiagramCardState::stageOf(const ChatShotPreview &shot, double width, double height)
{
    Stage stage;
    const MindPage page = shot.currentPage();
    stage.drawing = MindMapNodes::renderPage(shot.svg(), page, shot.collapsed);
    MindLayout layout;
    // A page with its own SVG gets no boxes even if the shot's source is a mind map, as the layout
    // would not describe that drawing. The layout takes the same collapsed set as the rendering
    // above, so both show the same folding.
    if (page.explicitSVG.isEmpty() && MindMapNodes::isMindMap(shot.svg())) {
        layout = MindMapNodes::layout(MindMapNodes::parse(shot.svg()), shot.collapsed);
        stage.boxes = layout.boxes;
    }
    // Every page is shown whole, fitted to the stage: the shot's zoom and pan do not apply here.
    stage.fitted = ChatShotIO::svgFittedSize(stage.drawing, std::max(width - 24, 120.0), std::max(height - 20, 90.0), 1);
    // A layout 800 wide fitted to 400 gives 0.5. A width of 1 or less gives 1, which also keeps a
    // zero out of the division.
    stage.scaleX = layout.width > 1 ? stage.fitted.width / layout.width : 1;
    stage.scaleY = layout.height > 1 ? stage.fitted.height / layout.height : 1;
    return stage;
}

QPointF DiagramCardState::spotCentre(const MindBox &box, double scaleX, double scaleY)
{
    // The middle of the box's lower edge, not of the box: a 60 x 20 box at (100, 40) with both
    // scales 0.5 gives (65, 30).
    return {scaleX * (box.x + box.width / 2), scaleY * (box.y + box.height)};
}

QString DiagramCardState::layerIdentity(int pageIndex, const QSet<QString> &collapsed)
{
    // A QSet has no fixed order, so the ids are sorted to give equal sets the same identity: page
    // 1 with b and a collapsed is "1-a,b".
    QStringList ids(collapsed.cbegin(), collapsed.cend());
    std::sort(ids.begin(), ids.end());
    return QString::number(pageIndex) + u'-' + ids.join(u',');
}

void DiagramCardState::refresh()
{
    const std::optional<ChatShotPreview> shot = m_session ? m_session->chat()->chatShot() : std::nullopt;
    m_shown = shot && shot->isSVG();
    if (m_shown) {
        m_pageIndex = shot->clampedPageIndex();
        // A shot that lists no pages counts as one page.
        m_pageCount = int(std::max<qsizetype>(1, shot->pages().size()));
        m_pageTitle = shot->currentPage().title;
        m_indicator = shot->pageIndicator();
        m_tree = MindMapNodes::isMindMap(shot->svg());
        m_stage = stageOf(*shot, m_stageWidth, m_stageHeight);
        m_layer = layerIdentity(m_pageIndex, shot->collapsed);
    } else {
        // Nothing of the last drawing may stay behind once the shot is gone or is a raster
        // picture.
        m_pageIndex = 0;
        m_pageCount = 1;
        m_pageTitle.clear();
        m_indicator.clear();
        m_tree = false;
        m_stage = {};
        m_layer.clear();
    }
    Q_EMIT changed();
}

void DiagramCardState::stepPage(int step)
{
    // A zero step and a step past either end leave the shot untouched.
    if (!m_session || (step < 0 && !canPrev()) || (step > 0 && !canNext()) || step == 0)
        return;
    std::optional<ChatShotPreview> shot = m_session->chat()->chatShot();
    if (!shot)
        return;
    shot->stepPage(step);
    m_session->chat()->setChatShot(shot);
}

void DiagramCardState::collapseAll()
{
    // m_tree dates from the last refresh and is false without a drawing on show, so other shots
    // never reach the controller.
    if (m_tree && m_session)
        if (auto *shots = m_session->controller<ShotActions>())
            shots->collapseMindMap();
}

void DiagramCardState::expandAll()
{
    if (m_tree && m_session)
        if (auto *shots = m_session->controller<ShotActions>())
            shots->expandMindMap();
}

// Unlike the two above, this does not look at m_tree: the id goes to the controller as given.
void DiagramCardState::toggleNode(const QString &id)
{
    if (m_session)
        if (auto *shots = m_session->controller<ShotActions>())
            shots->toggleMindMapNode(id);
}

void DiagramCardState::close()
{
    if (m_session)
        if (auto *shots = m_session->controller<ShotActions>())
            shots->closeChatShot();
}

// Compiled here, where the types its properties name are complete.
#include "moc_DiagramCardState.cpp"

/*
 * Carries out what the ask road and the view ask of the drawer's viewer and its page; the state
 * itself lives in ChatState. The two replace each other: opening a shot closes the page first, and
 * opening a page clears the shot. Fold actions parse the nodes again from the shot's SVG text,
 * work out a new set of folded ids and publish the shot anew with it.
 */
#include "ShotActions.h"

#include "Ask/AskPipeline.h"
#include "Lessons/ChatShotPreview.h"
#include "Lessons/MindMapNodes.h"
#include "Platform/TraceText.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"

#include <algorithm>

namespace {

using AskTrace::trace;

// A QSet has no dependable order, so ids are sorted to make equal sets give equal trace lines.
QStringList sortedIDs(const QSet<QString> &ids)
{
    QStringList sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}
}

ShotActions::ShotActions(SessionStore &store)
    : SessionController(store)
{
    if (auto *pipeline = store.controller<AskPipeline>()) {
        connect(pipeline, &AskPipeline::chatShotRequested, this, &ShotActions::openChatShot);
        connect(pipeline, &AskPipeline::visualPageRequested, this, &ShotActions::openVisualPage);
    }
}

void ShotActions::openChatShot(const std::optional<QByteArray> &image, const QString &svg, bool actualSize)
{
    const std::optional<QByteArray> picture = image && !image->isEmpty() ? image : std::nullopt;
    ChatState &chat = *store().chat();
    // A drawing wins over a picture, but the picture's bytes stay in the shot beside it. Text of
    // only spaces counts as no drawing.
    if (!Text::trimmed(svg).isEmpty()) {
        closeVisualPage();
        chat.setChatShot(ChatShotPreview(picture, svg, false));
        return;
    }
    // Returning before closeVisualPage leaves an open page alone when there is nothing to put in
    // its place.
    if (!picture)
        return;
    closeVisualPage();
    chat.setChatShot(ChatShotPreview(picture, QString(), actualSize));
}

void ShotActions::closeChatShot()
{
    if (store().chat()->chatShot())
        store().chat()->setChatShot(std::nullopt);
}

void ShotActions::toggleChatShotActual()
{
    std::optional<ChatShotPreview> shot = store().chat()->chatShot();
    if (!shot || shot->isSVG())
        return;
    shot->actualSize = !shot->actualSize;
    store().chat()->setChatShot(shot);
}

// Changes the folds on a copy and sets it back, so the rest of the shot stays as it was. Callers
// must first make sure a shot is there, as the three fold methods do.
void ShotActions::publishCollapsed(const QSet<QString> &collapsed)
{
    std::optional<ChatShotPreview> shot = store().chat()->chatShot();
    shot->collapsed = collapsed;
    store().chat()->setChatShot(shot);
}

void ShotActions::collapseMindMap()
{
    const std::optional<ChatShotPreview> shot = store().chat()->chatShot();
    if (!shot || !shot->isSVG()) {
        trace(QStringLiteral("map collapse skip"));
        return;
    }
    if (!MindMapNodes::isMindMap(shot->svg())) {
        trace(QStringLiteral("map collapse skip flat"));
        return;
    }
    const QList<MindNode> nodes = MindMapNodes::parse(shot->svg());
    // Only the folded ids go into the shot; the nodes they hide are worked out from the tree, here
    // for the trace.
    const QSet<QString> collapsed = MindMapNodes::collapseAll(nodes);
    publishCollapsed(collapsed);
    const QStringList hidden = sortedIDs(MindMapNodes::hiddenIDs(nodes, collapsed));
    trace(QStringLiteral("map collapse hidden=%1 ids=%2").arg(hidden.size()).arg(hidden.join(u',')));
}

void ShotActions::expandMindMap()
{
    const std::optional<ChatShotPreview> shot = store().chat()->chatShot();
    if (!shot || !shot->isSVG() || !MindMapNodes::isMindMap(shot->svg())) {
        trace(QStringLiteral("map expand skip"));
        return;
    }
    publishCollapsed({});
    trace(QStringLiteral("map expand hidden=0"));
}

void ShotActions::toggleMindMapNode(const QString &id)
{
    const std::optional<ChatShotPreview> shot = store().chat()->chatShot();
    if (!shot || !shot->isSVG()) {
        trace(QStringLiteral("map toggle skip"));
        return;
    }
    if (!MindMapNodes::isMindMap(shot->svg())) {
        trace(QStringLiteral("map toggle skip flat"));
        return;
    }
    const QList<MindNode> nodes = MindMapNodes::parse(shot->svg());
    const QSet<QString> collapsed = MindMapNodes::toggle(id, shot->collapsed, nodes);
    publishCollapsed(collapsed);
    const QStringList hidden = sortedIDs(MindMapNodes::hiddenIDs(nodes, collapsed));
    const bool known = std::any_of(nodes.cbegin(), nodes.cend(), [&id](const MindNode &n) { return n.id == id; });
    // Ids come from the model's drawing or the view: one trace line whatever they hold.
    const QString shown = TraceText::clean(id);
    // shot is the copy taken before publishing, so this compares the new folds with the old. A
    // known node gets the full line below even if the folds stayed the same.
    if (collapsed == shot->collapsed && !known) {
        trace(QStringLiteral("map toggle missing id=") + shown);
        return;
    }
    trace(QStringLiteral("map toggle id=%1 collapsed=%2 hidden=%3 ids=%4")
              .arg(shown, AskTrace::flag(collapsed.contains(id)))
              .arg(hidden.size())
              .arg(hidden.join(u',')));
}

void ShotActions::openVisualPage(const QString &url)
{
    const QString address = Text::trimmed(url);
    if (address.isEmpty())
        return;
    ChatState &chat = *store().chat();
    chat.setChatShot(std::nullopt);
    chat.setVisualPageURL(address);
    chat.setVisualPageCommand(QString());
    // Each open raises the count, so opening the same address again still changes the state: 4
    // becomes 5 while the address stays equal.
    chat.setVisualPageToken(chat.visualPageToken() + 1);
    chat.setVisualZoom(1);
    chat.setVisualPanX(0);
    chat.setVisualPanY(0);
    if (!chat.chatOpen())
        chat.setChatOpen(true);
    chat.setStatusLine(pageOpenLine);
    trace(QStringLiteral("visual open ") + TraceText::clean(address));
}

void ShotActions::closeVisualPage()
{
    ChatState &chat = *store().chat();
    // openChatShot calls this whenever it has something to show; with no page open, returning here
    // keeps the closing message out of the status line.
    if (!chat.visualPageURL())
        return;
    chat.setVisualPageURL(std::nullopt);
    chat.setVisualPageCommand(QString());
    chat.setVisualZoom(1);
    chat.setVisualPanX(0);
    chat.setVisualPanY(0);
    chat.setStatusLine(pageClosedLine);
    trace(QStringLiteral("visual close"));
}

QString ShotActions::exportHistory(const QSet<QUuid> &ids) const
{
    QStringList blocks;
    // Walking the history rather than ids gives the history's order; an id with no saved item adds
    // nothing, and no match at all gives an empty text.
    for (const HistoryItem &item : store().records()->history()) {
        if (!ids.contains(item.id))
            continue;
        blocks.append(item.title + u'\n' + item.at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + u'\n'
                      + item.body);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

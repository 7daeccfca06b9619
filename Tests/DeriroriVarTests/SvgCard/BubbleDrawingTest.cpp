/*
 * Shows the transcript view with one reply that carries a mind map, then checks the drawing in its
 * bubble three ways: through the item tree, in the rendered pixels and by clicking it. The
 * messages go in through the session's chat state, and the click's result is read back there as
 * the open shot. Between setting the messages and looking up the bubble by the reply's id, a frame
 * is rendered so that the items are laid out.
 */
#include "../Transcript/TranscriptKit.h"
#include "../Transport/TransportKit.h"
#include "Lessons/MindMapNodes.h"
#include "Session/ChatState.h"
#include "Shots/SvgInline.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "SvgCardKit.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Searches depth first through the visual children, the given item included, and returns the first
// match. A null root gives null, so a failed lookup can be passed straight in.
SvgInline *inlineIn(QQuickItem *root)
{
    if (!root)
        return nullptr;
    if (auto *found = qobject_cast<SvgInline *>(root))
        return found;
    for (QQuickItem *child : root->childItems()) {
        if (SvgInline *found = inlineIn(child))
            return found;
    }
    return nullptr;
}

// 分数 with two branches that have children: a mind map spread over pages.
const QString pagedMap = QStringLiteral(
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
    R"(<g class="rodaza-node" data-id="root" data-parent="" data-label="分数"></g>)"
    R"(<g class="rodaza-node" data-id="a" data-parent="root" data-label="约分"></g>)"
    R"(<g class="rodaza-node" data-id="a1" data-parent="a" data-label="分子"></g>)"
    R"(<g class="rodaza-node" data-id="b" data-parent="root" data-label="通分"></g>)"
    R"(<g class="rodaza-node" data-id="b1" data-parent="b" data-label="公分母"></g>)"
    R"(</svg>)");

}

// The transcript as the drawer's slot holds it, with one reply carrying a mind map.
TEST(BubbleDrawing, AReplysMindMapShowsItsOverviewInPlaceAndOpensTheWholeMap)
{
    SessionKit kit;
    auto session = kit.open();
    // Declared after the session, so destroyed before it: the QML scene holds a raw pointer to the
    // session and must not outlive it.
    QQuickView view;
    view.setInitialProperties({{"session", QVariant::fromValue(session.get())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Drawer/TranscriptView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(420, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    ChatMessage reply = said(ChatRole::Assistant, QStringLiteral("分数的两种变形："));
    reply.svg = pagedMap;
    session->chat()->setMessages({said(ChatRole::User, QStringLiteral("画一张分数的思维导图")), reply});
    // Queued work runs first, then the grab forces a frame, which brings the layout up to date.
    QCoreApplication::processEvents();
    (void)view.grabWindow();

    QQuickItem *bubble = ::item(view.rootObject(), QStringLiteral("ChatBubble-") + reply.id.toString(QUuid::WithoutBraces));
    QQuickItem *frame = ::item(bubble, QStringLiteral("ChatShotSVG"));
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    EXPECT_DOUBLE_EQ(frame->height(), 180);
    SvgInline *drawing = inlineIn(frame);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->svg(), MindMapNodes::overviewSVG(pagedMap)) << "the folded overview, not the raw markup";
    EXPECT_NE(drawing->svg(), pagedMap);
    EXPECT_TRUE(drawing->fillFrame());
    EXPECT_EQ(drawing->canvas(), QStringLiteral("#0D1117"));
    EXPECT_FALSE(drawing->isEnabled()) << "the frame above it takes the clicks";

    QImage image = view.grabWindow();
    const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
    image.save((keep.isEmpty() ? kit.env.root() : keep) + QStringLiteral("/bubble-inline-drawing.png"));
    // Inset by 4 on each side, so the frame's own edge is not counted: a height of 180 leaves 172.
    const QRect area = frame->mapRectToScene(QRectF(4, 4, frame->width() - 8, frame->height() - 8)).toRect();
    EXPECT_GT(pixelsNear(image, QColor(0x1E, 0x29, 0x3B), area, 2), 100) << "the nodes' fill";
    EXPECT_GT(pixelsNear(image, QColor(0xFB, 0xBF, 0x24), area, 2), 5) << "the fold marks";

    const QPointF centre = frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    QCoreApplication::processEvents();
    // Stops here if the click opened nothing, because the next line dereferences the optional.
    ASSERT_TRUE(session->chat()->chatShot().has_value());
    EXPECT_EQ(session->chat()->chatShot()->svg(), pagedMap) << "the viewer gets the reply's own drawing";
}

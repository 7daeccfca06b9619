/*
 * Checks the mind map card at two levels. The plain tests call DiagramCardState's static functions
 * with fixed numbers: where hot spots go, how a layer is named and how a drawing is fitted. The
 * fixture tests load the card's QML in a real view, open a shot through ShotActions, click items
 * found by name, and compare what the card shows with the shot held in the session's chat state.
 * Events and layout have to settle after a change before items are read, which the fixture's open
 * and click helpers take care of.
 */
#include "../Transport/TransportKit.h"
#include "Lessons/ChatShotPreview.h"
#include "Lessons/MindMapNodes.h"
#include "Session/ChatState.h"
#include "Shots/DiagramCardState.h"
#include "Shots/ShotActions.h"
#include "Shots/SvgInline.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// Refers to the QML plugin by class name, so that a static link keeps it; the linker could
// otherwise drop it and the card's QML module would not load.
Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

// 三角形 with three main branches, each with children: an overview, one page per branch and the
// whole map, five pages.
const QString fivePageMap = QStringLiteral(
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
    R"(<g class="rodaza-node" data-id="root" data-parent="" data-label="三角形"></g>)"
    R"(<g class="rodaza-node" data-id="side" data-parent="root" data-label="按边分"></g>)"
    R"(<g class="rodaza-node" data-id="side1" data-parent="side" data-label="等边"></g>)"
    R"(<g class="rodaza-node" data-id="side2" data-parent="side" data-label="等腰"></g>)"
    R"(<g class="rodaza-node" data-id="angle" data-parent="root" data-label="按角分"></g>)"
    R"(<g class="rodaza-node" data-id="angle1" data-parent="angle" data-label="锐角"></g>)"
    R"(<g class="rodaza-node" data-id="angle2" data-parent="angle" data-label="直角"></g>)"
    R"(<g class="rodaza-node" data-id="angle3" data-parent="angle" data-label="钝角"></g>)"
    R"(<g class="rodaza-node" data-id="sum" data-parent="root" data-label="内角和"></g>)"
    R"(<g class="rodaza-node" data-id="sum1" data-parent="sum" data-label="180°"></g>)"
    R"(</svg>)");

// A plain drawing, not a mind map.
const QString plainDrawing = QStringLiteral(
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="400">)"
    R"(<rect x="20" y="20" width="760" height="360" rx="24" fill="none" stroke="#38f2ff" stroke-width="8"/>)"
    R"(<circle cx="400" cy="200" r="120" fill="#f59e0b"/></svg>)");

// The card as the shot viewer holds it, filling a viewer of 1172 by 820 points, offscreen.
class DiagramCardView : public ::testing::Test {
protected:
    // The asserts here are fatal, and GoogleTest skips the test body after a fatal failure in
    // SetUp, so the tests can use shots and the view without checking them again.
    void SetUp() override
    {
        session = kit.open();
        shots = session->controller<ShotActions>();
        ASSERT_NE(shots, nullptr);
        // The last test reads this black back from the pixels around the card.
        view.setColor(QColor(0, 0, 0));
        // Must come before setSource, which creates the root object: initial properties are
        // applied during that creation.
        view.setInitialProperties({{"session", QVariant::fromValue(session.get())}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Drawer/SvgWindowCard.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.resize(1172, 820);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    void open(const QString &svg)
    {
        shots->openChatShot(std::nullopt, svg, false);
        settle();
    }
    // Events come first so that pending changes reach the items, then the grab lays them out. In
    // the opposite order the sizes and positions read next could belong to the previous state.
    void settle()
    {
        QCoreApplication::processEvents();
        (void)view.grabWindow(); // lays out what changed since the last frame
    }
    // The leading :: is needed: inside the class the plain name finds this one-argument member and
    // hides the free function.
    [[nodiscard]] QQuickItem *item(const QString &name) const { return ::item(view.rootObject(), name); }
    // A missing item gives a visible marker instead of a null dereference, so the comparison in
    // the test fails with a readable value.
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    // Counts a button as active when its property says so and it is drawn at full opacity. A
    // missing item records a failure here as well as returning false, so EXPECT_FALSE(active(...))
    // cannot pass on a misspelt name.
    [[nodiscard]] bool active(const QString &name) const
    {
        QQuickItem *found = item(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found && found->property("active").toBool() && found->opacity() == 1;
    }
    // Settles before the click so that it is delivered to an up-to-date layout, and after it so
    // that callers can read the result at once.
    void clickAt(const QPointF &scene)
    {
        settle();
        QTest::mouseClick(&view, Qt::LeftButton, {}, scene.toPoint());
        settle();
    }
    // Sends the mouse event whether or not the item is active, which lets tests prove that a
    // disabled button does nothing. The assert leaves this helper only; the calling test goes on.
    void click(const QString &name)
    {
        QQuickItem *found = item(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        clickAt(found->mapToScene(QPointF(found->width() / 2, found->height() / 2)));
    }
    // Returns a copy, or a default preview when no shot is open. Changing the copy does not touch
    // the session until it is handed back through setChatShot.
    [[nodiscard]] ChatShotPreview shot() const { return session->chat()->chatShot().value_or(ChatShotPreview()); }
    QImage grab(const QString &name)
    {
        QImage image = view.grabWindow();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        image.save((keep.isEmpty() ? kit.env.root() : keep) + u'/' + name + QStringLiteral(".png"));
        return image;
    }

    // Members are destroyed in reverse order: the view goes first, while the session its QML uses
    // is alive, then the session, and the kit that opened it last.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    ShotActions *shots = nullptr;
    QQuickView view;
};

}

TEST(DiagramCard, HotSpotsSitOnTheMiddleOfEachBoxsLowerEdge)
{
    struct Case {
        const char *name;
        MindBox box;
        double scaleX;
        double scaleY;
        QPointF expected;
    };
    // The centre is x plus half the width and y plus the full height, each times its own factor.
    // First case: (100 + 40) * 2 = 280 and (40 + 40) * 2 = 160. The third has unequal factors, so
    // swapping them would show: 50 * 0.5 = 25 and 40 * 1.5 = 60.
    const Case cases[] = {
        {"a layout of 488 x 244 fitted to 976 x 488", {"a", 100, 40, 80, 40, true}, 2, 2, {280, 160}},
        {"factors 1 (no layout)", {"b", 24, 24, 88, 40, true}, 1, 1, {68, 64}},
        {"different factors across and down", {"c", 0, 0, 100, 40, true}, 0.5, 1.5, {25, 60}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiagramCardState::spotCentre(c.box, c.scaleX, c.scaleY), c.expected);
    }
}

TEST(DiagramCard, TheLayerIsNamedByItsPageAndItsSortedFoldedNodes)
{
    EXPECT_EQ(DiagramCardState::layerIdentity(0, {}), QStringLiteral("0-"));
    // Given as b, a and expected as a,b: the same folds must give the same name whatever order
    // they were made in.
    EXPECT_EQ(DiagramCardState::layerIdentity(2, {QStringLiteral("b"), QStringLiteral("a")}), QStringLiteral("2-a,b"));
}

TEST(DiagramCard, APageIsFittedWholeToTheStageWhateverTheShotsZoom)
{
    struct Case {
        const char *name;
        double zoom;
    };
    const Case cases[] = {{"zoom 1", 1}, {"zoom 2", 2}, {"zoom 0.5", 0.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChatShotPreview shot(std::nullopt, plainDrawing, false, c.zoom, 300, 200);
        const DiagramCardState::Stage stage = DiagramCardState::stageOf(shot, 1000, 600);
        // The drawing is 800 by 400 and the smaller ratio decides: 976 / 800 = 1.22 against 580 /
        // 400 = 1.45, so the height becomes 400 * 1.22 = 488.
        EXPECT_EQ(stage.fitted, (ShotSize{976, 488})) << "enlarged to the whole width of 976 x 580";
        EXPECT_TRUE(stage.boxes.isEmpty()) << "a drawing that is not a mind map has no hot spots";
        EXPECT_EQ(stage.drawing, plainDrawing);
    }
    // A stage smaller than its margins still gets at least 120 by 90 to fit into, and the
    // drawing stays at least 160 by 72.
    EXPECT_EQ(DiagramCardState::stageOf(ChatShotPreview(std::nullopt, plainDrawing), 50, 40).fitted, (ShotSize{160, 80}));
}

TEST_F(DiagramCardView, AFiveFoldedPagesMapStepsThroughItsPagesAndRestoresEachPagesFolds)
{
    open(fivePageMap);
    // Taken before any step, as the reference for the folds each page starts with. The size check
    // below also guards the at() calls.
    const QList<MindPage> pages = shot().pages();
    ASSERT_EQ(pages.size(), 5);
    EXPECT_EQ(text(QStringLiteral("MapPageBadge")), QStringLiteral("第 1 / 5 页"));
    EXPECT_EQ(text(QStringLiteral("MapPageIndicator")), QStringLiteral("1 / 5"));
    EXPECT_EQ(text(QStringLiteral("MapPageTitle")), QStringLiteral("· 总览"));
    EXPECT_EQ(text(QStringLiteral("MapHeading")), QStringLiteral("🗺 思维导图"));
    EXPECT_FALSE(active(QStringLiteral("MapPrevPage")));
    EXPECT_DOUBLE_EQ(item(QStringLiteral("MapPrevPage"))->opacity(), 0.35);
    EXPECT_TRUE(active(QStringLiteral("MapNextPage")));
    EXPECT_TRUE(active(QStringLiteral("MapCollapse")));
    EXPECT_TRUE(active(QStringLiteral("MapExpand")));
    EXPECT_EQ(text(QStringLiteral("MapPageDeckHint")), QStringLiteral("整页 · 无滚动 · PPT 翻页"));

    // Unfolding on page 1 does not follow to page 2: entering a page takes its own folds.
    click(QStringLiteral("MapExpand"));
    EXPECT_TRUE(shot().collapsed.isEmpty());
    EXPECT_EQ(text(QStringLiteral("MapPageBadge")), QStringLiteral("第 1 / 5 页"));
    click(QStringLiteral("MapNextPage"));
    EXPECT_EQ(text(QStringLiteral("MapPageBadge")), QStringLiteral("第 2 / 5 页"));
    EXPECT_EQ(text(QStringLiteral("MapPageIndicator")), QStringLiteral("2 / 5"));
    EXPECT_EQ(text(QStringLiteral("MapPageTitle")), QStringLiteral("· 按边分"));
    EXPECT_EQ(shot().collapsed, pages.at(1).collapsed);
    EXPECT_TRUE(active(QStringLiteral("MapPrevPage")));

    // Three clicks, from page 2 to page 5.
    for (int page = 3; page <= 5; ++page)
        click(QStringLiteral("MapNextPage"));
    EXPECT_EQ(text(QStringLiteral("MapPageBadge")), QStringLiteral("第 5 / 5 页"));
    EXPECT_FALSE(active(QStringLiteral("MapNextPage")));
    click(QStringLiteral("MapCollapse"));
    const ChatShotPreview last = shot();
    EXPECT_EQ(last.pageIndex, 4) << "folding keeps the page";
    click(QStringLiteral("MapNextPage"));
    // Compares the whole shot, so a changed fold would be caught as well as a changed page index.
    EXPECT_EQ(shot(), last) << "the disabled step changed the shot";
    EXPECT_EQ(text(QStringLiteral("MapPageBadge")), QStringLiteral("第 5 / 5 页"));

    click(QStringLiteral("MapPrevPage"));
    EXPECT_EQ(text(QStringLiteral("MapPageIndicator")), QStringLiteral("4 / 5"));
    // The folding done on page 5 must not come along: page 4, at index 3, shows its own starting
    // folds.
    EXPECT_EQ(shot().collapsed, pages.at(3).collapsed);
}

TEST_F(DiagramCardView, ClickingANodesHotSpotFoldsOrUnfoldsThatNodeOnly)
{
    open(fivePageMap);
    ASSERT_TRUE(shot().collapsed.contains(QStringLiteral("side")));
    QQuickItem *spot = item(QStringLiteral("MapNode-side"));
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->property("label").toString(), QStringLiteral("展开side")) << "folded: the label offers to unfold";
    EXPECT_DOUBLE_EQ(spot->width(), 28);

    // The spot stands on the middle of the node's lower edge, in the fitted page's points.
    QQuickItem *layer = item(QStringLiteral("MapLayer"));
    QQuickItem *stageItem = item(QStringLiteral("MapStage"));
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(stageItem, nullptr);
    // Computed from the stage item's actual size, so the expected position follows the card's
    // layout instead of repeating its numbers.
    const DiagramCardState::Stage stage = DiagramCardState::stageOf(shot(), stageItem->width(), stageItem->height());
    const auto box = std::find_if(stage.boxes.cbegin(), stage.boxes.cend(), [](const MindBox &b) { return b.id == QStringLiteral("side"); });
    ASSERT_NE(box, stage.boxes.cend());
    EXPECT_TRUE(box->collapsed);
    // spotCentre answers in the layer's coordinates, so both points are mapped to the scene before
    // they are compared.
    const QPointF expected = layer->mapToScene(DiagramCardState::spotCentre(*box, stage.scaleX, stage.scaleY));
    const QPointF centre = spot->mapToScene(QPointF(14, 14));
    EXPECT_NEAR(centre.x(), expected.x(), 0.5);
    EXPECT_NEAR(centre.y(), expected.y(), 0.5);
    EXPECT_DOUBLE_EQ(layer->width(), stage.fitted.width);

    // The square's corner is outside the round spot: nothing folds.
    clickAt(spot->mapToScene(QPointF(1, 1)));
    EXPECT_TRUE(shot().collapsed.contains(QStringLiteral("side")));

    clickAt(centre);
    EXPECT_FALSE(shot().collapsed.contains(QStringLiteral("side")));
    EXPECT_TRUE(shot().collapsed.contains(QStringLiteral("angle")));
    EXPECT_EQ(shot().pageIndex, 0);
    // The four hidden nodes are the children of the branches still folded, three under angle and
    // one under sum; side1 and side2 have left the list.
    EXPECT_TRUE(traceLines(kit.env).contains(QStringLiteral("status map toggle id=side collapsed=0 hidden=4 ids=angle1,angle2,angle3,sum1")))
        << traceLines(kit.env).join(u'|').toStdString();
    // Unfolded, the node's children now have boxes below it and it keeps its spot.
    ASSERT_NE(item(QStringLiteral("MapNode-side")), nullptr);
    // Looked up by name again instead of through the earlier pointer, since the click changed the
    // set of spots.
    EXPECT_EQ(item(QStringLiteral("MapNode-side"))->property("label").toString(), QStringLiteral("收起side"));
    EXPECT_NE(item(QStringLiteral("MapNode-angle")), nullptr);
    EXPECT_EQ(item(QStringLiteral("MapNode-side1")), nullptr) << "a leaf has no spot";
}

TEST_F(DiagramCardView, AFlatDrawingIsOnePageWithoutFoldingOrSpots)
{
    open(plainDrawing);
    EXPECT_EQ(text(QStringLiteral("MapPageBadge")), QStringLiteral("第 1 / 1 页"));
    EXPECT_EQ(text(QStringLiteral("MapPageIndicator")), QStringLiteral("1 / 1"));
    EXPECT_EQ(text(QStringLiteral("MapPageTitle")), QStringLiteral("· 全图"));
    EXPECT_FALSE(active(QStringLiteral("MapPrevPage")));
    EXPECT_FALSE(active(QStringLiteral("MapNextPage")));
    EXPECT_FALSE(active(QStringLiteral("MapCollapse")));
    EXPECT_FALSE(active(QStringLiteral("MapExpand")));
    const ChatShotPreview before = shot();
    for (const char *name : {"MapCollapse", "MapExpand", "MapNextPage", "MapPrevPage"})
        click(QString::fromLatin1(name));
    EXPECT_EQ(shot(), before);
    // The unchanged shot alone would not reveal an action that ran without effect; the trace
    // would.
    EXPECT_FALSE(traceLines(kit.env).join(u'\n').contains(QStringLiteral("map collapse"))) << "a disabled button ran";
    auto *drawing = qobject_cast<SvgInline *>(item(QStringLiteral("MapDrawing")));
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->svg(), plainDrawing) << "shown unchanged";
    EXPECT_TRUE(drawing->fillFrame());
    EXPECT_EQ(drawing->canvas(), QStringLiteral("#0D1117"));

    // A zoom set elsewhere does not resize the page.
    const double width = item(QStringLiteral("MapLayer"))->width();
    ChatShotPreview zoomed = shot();
    zoomed.zoom = 2;
    // The zoom was set on a copy, so it has to be stored in the chat state for the card to see it.
    session->chat()->setChatShot(zoomed);
    settle();
    EXPECT_DOUBLE_EQ(item(QStringLiteral("MapLayer"))->width(), width);
}

TEST_F(DiagramCardView, TheCardSitsInsideTheViewerAndItsCloseButtonClosesTheShot)
{
    open(fivePageMap);
    QQuickItem *closeButton = item(QStringLiteral("ChatShotClose"));
    ASSERT_NE(closeButton, nullptr);
    EXPECT_EQ(closeButton->property("text").toString(), QStringLiteral("关闭"));
    const QImage image = grab(QStringLiteral("diagram-card-mind-map"));
    // The viewer's black shows around the card: 64 above, 16 to the left.
    EXPECT_EQ(image.pixelColor(8, 400), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(600, 40), QColor(0, 0, 0));
    EXPECT_NE(image.pixelColor(600, 400), QColor(0, 0, 0)) << "the card's body";
    click(QStringLiteral("ChatShotClose"));
    // Closing empties the optional in the chat state, so the check covers the session and not just
    // the card's visibility.
    EXPECT_FALSE(session->chat()->chatShot().has_value());
}

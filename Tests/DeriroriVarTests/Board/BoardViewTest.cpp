/*
 * Drives a chat-board desk window offscreen and checks where its parts lie, what they paint and
 * which input reaches them. Most tests derive from a fixture that opens a session, loads the
 * window over it and finds the board and its state. They then change the session through its
 * controllers, wait with runUntil until QML has followed, and read geometry by object name or
 * pixels from a grab, which keep takes under a name. Input goes in as real Qt events, and its
 * effect is read from session flags or trace lines. The later tests do without that fixture and
 * load small controls, stray windows or a single sheet.
 */
#include "../BoardPicture/PictureRig.h"
#include "../Transport/TransportKit.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Support/DeskWindowLoad.h"

#include "Ask/AnswerGatePrompts.h"
#include "Board/BoardViewState.h"
#include "Account/ModelKeyActions.h"
#include "Capture/MultiShot.h"
#include "Chat/HintBook.h"
#include "Screens/ExtendedDismissHost.h"
#include "Records/KeyStore.h"
#include "Shots/ShotActions.h"
#include "Views/DeskChrome.h"
#include "Views/LiveFrameView.h"

#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/StrayWindows.h"
#include "Support/TraceLines.h"

#include <QDropEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// The QML module is linked in statically, so nothing would pull in its plugin by itself. This
// reference keeps it in the binary, and `import Voze` in the QML snippets further down depends on
// it.
Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

using PictureRig::at;
using PictureRig::keep;
using PictureRig::near;

} // namespace

// The desk window as the app opens it, offscreen, over a fresh session. Outside the anonymous
// namespace: the tests derive from it.
class DeskWindow : public ::testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test body, so the tests may use window, board
    // and state without checking them for null.
    void SetUp() override
    {
        // `still` is read once, here, so a derived fixture has to set it before it calls this
        // method.
        session = still ? kit.open(kit.stillBootConfig()) : kit.open();
        // A fatal failure inside a helper returns only from that helper. The wrapper passes it on,
        // so that the next line does not dereference a window that was never set.
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
        board = item(window->contentItem(), QStringLiteral("BoardView"));
        ASSERT_NE(board, nullptr);
        state = board->property("view").value<BoardViewState *>();
        ASSERT_NE(state, nullptr);
    }

    // A drag that enters the board's middle and is dropped there; whether the drop was taken.
    bool drop(QMimeData &data)
    {
        // The three events are sent in the order of a real drag, because Qt Quick hands a drop to
        // an item that took the enter before it. sendEvent returns after delivery, so the accepted
        // flag can be read straight away and `data` need only outlive this call.
        const QPointF at(window->width() / 2.0, window->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropped);
        return dropped.isAccepted();
    }

    // The boot's delayed phone work held still (its connect would end an imported picture).
    bool still = false;
    // Members are destroyed from the bottom up: the engine with its QML objects goes first, then
    // the session they are bound to, then the kit that made the session. Changing this order would
    // leave bindings pointing at a dead session.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    // This pointer and the two below are borrowed: SetUp fills them and the fixture never deletes
    // them.
    QQuickWindow *window = nullptr;
    QQuickItem *board = nullptr;
    BoardViewState *state = nullptr;
};

// The desk window with no phone work of its own after the boot.
class StillDeskWindow : public DeskWindow {
protected:
    void SetUp() override
    {
        // Has to come before the base call, which picks the boot configuration from this flag.
        still = true;
        DeskWindow::SetUp();
    }
};

TEST_F(DeskWindow, TheWindowHostsTheBoardAndBootsTheSessionOnTheSamplePage)
{
    EXPECT_EQ(window->title(), PhoneBoardChrome::deskTitle());
    EXPECT_GE(window->minimumWidth(), 1100);
    EXPECT_GE(window->minimumHeight(), 720);
    EXPECT_TRUE(session->start().booted);
    EXPECT_EQ(board->width(), window->width());
    EXPECT_EQ(state->boardSize(), QSizeF(window->width(), window->height()));
    // The hint keeps 48 px of the board's width free, so a window 1100 wide gives 1052.
    EXPECT_DOUBLE_EQ(state->hintMaxWidth(), window->width() - 48.0);

    // Until a picture arrives the sample page is the board's picture, with its paper outline.
    EXPECT_TRUE(session->link()->usingSample());
    ASSERT_TRUE(session->link()->frame().has_value());
    EXPECT_EQ(session->link()->frame()->size(), QSize(1280, 720));
    EXPECT_EQ(session->link()->frameWidth(), 1280);
    EXPECT_EQ(session->hands()->paperQuad(), PaperQuad::axisAligned(0.04));
    EXPECT_FALSE(board->property("livePicture").toBool());

    // At 1100 x 720 the 1280 x 720 page is drawn 1100 wide and 618.75 high, which leaves a band of
    // about 50 px above and below. The first sample, 120 px from the foot at y 600, is therefore
    // on the page, and the second, at y 4, is in the upper band.
    const QImage shot = window->grabWindow();
    keep(shot, QStringLiteral("board-sample"));
    // The page's paper fills the board's width between black bands, with its outline.
    const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() - 120);
    EXPECT_TRUE(near(middle, QColor::fromRgbF(0.95f, 0.93f, 0.86f), 4)) << middle.name().toStdString();
    EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, 4), Qt::black, 4)) << "a band above the page";

    // A camera picture in place of the sample page is the board's live picture.
    QImage camera(640, 480, QImage::Format_RGB32);
    camera.fill(Qt::darkGray);
    // livePicture was false above although a frame was present, so a frame alone does not make the
    // picture live: the sample flag has to be down as well.
    session->link()->setUsingSample(false);
    session->link()->setFrame(camera);
    EXPECT_TRUE(board->property("livePicture").toBool());
}

TEST_F(DeskWindow, TheModeToastShowsCentredOnlyInItsPhase)
{
    QQuickItem *card = item(window->contentItem(), QStringLiteral("ModeMenuCard"));
    ASSERT_NE(card, nullptr);
    // A card face other than the toast is set first, to show that the card stays hidden for a mode
    // card of another phase and not just for want of one.
    session->link()->setModeCard(ModeMenuFace::noPeer(true));
    EXPECT_FALSE(card->isVisible());
    session->link()->setModeCard(ModeMenuFace::toastFace(QStringLiteral("已进入「电脑主控」")));
    EXPECT_TRUE(card->isVisible());
    const QImage shot = window->grabWindow();
    keep(shot, QStringLiteral("board-mode-toast"));
    // The card's own rectangle is mapped to the scene, since its x and y would be relative to its
    // parent. One pixel of tolerance takes up the rounding when an odd size is centred.
    const QRectF place = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    EXPECT_NEAR(place.center().x(), window->width() / 2.0, 1);
    EXPECT_NEAR(place.center().y(), window->height() / 2.0, 1);
}

TEST_F(DeskWindow, PressesAndDragsInsideTheOpenDrawerNeverReachTheBoard)
{
    // This round, with the drawer closed, only leaves pictures to compare with those of the open
    // drawer below. Both rounds end at 1100 x 720, the size at which the presses are made.
    for (const QSize size : {QSize(1920, 1080), QSize(1100, 720)}) {
        window->resize(size);
        // The board takes the new size once the window's events have run.
        ASSERT_TRUE(runUntil([&] { return window->contentItem()->width() == size.width(); }));
        keep(window->grabWindow(), QStringLiteral("board-%1").arg(size.width()));
    }
    session->chat()->setChatOpen(true);
    for (const QSize size : {QSize(1920, 1080), QSize(1100, 720)}) {
        window->resize(size);
        // The board takes the new size once the window's events have run.
        ASSERT_TRUE(runUntil([&] { return window->contentItem()->width() == size.width(); }));
        keep(window->grabWindow(), QStringLiteral("board-drawer-%1").arg(size.width()));
    }
    QQuickItem *slot = item(window->contentItem(), QStringLiteral("ChatDrawerSlot"));
    ASSERT_NE(slot, nullptr);
    const QRectF card = slot->mapRectToScene(QRectF(0, 0, slot->width(), slot->height()));
    ASSERT_GT(card.height(), 200);
    // Collects the trace lines the board writes for an empty tap or a mouse action. Taken before
    // and after the presses, the two lists are equal only if the board has handled none of them,
    // which would show even where a press had no visible effect.
    const auto boardLines = [this] {
        QStringList lines = traceLines(kit.env).filter(QStringLiteral("status empty tap"));
        lines += traceLines(kit.env).filter(QStringLiteral("status mouse"));
        return lines;
    };
    const QStringList before = boardLines();

    // Empty spots of the card: its left margin beside the status line and the chips, and its foot.
    for (const QPointF spot : {QPointF(card.left() + 6, card.top() + 50), QPointF(card.left() + 6, card.center().y()),
                               QPointF(card.center().x(), card.bottom() - 4)}) {
        SCOPED_TRACE(spot.y());
        QTest::mouseClick(window, Qt::LeftButton, {}, spot.toPoint());
        QCoreApplication::processEvents();
        EXPECT_TRUE(session->chat()->chatOpen());
    }
    // A drag down the card's margin draws no question box under it.
    const QPoint from(int(card.left() + 6), int(card.top() + 60));
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window, from + QPoint(0, step * 20));
    QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(0, 200));
    QCoreApplication::processEvents();
    EXPECT_TRUE(session->chat()->chatOpen());
    EXPECT_EQ(boardLines(), before);

    // Outside the card the board still has the press: an empty tap there closes the drawer.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(int(card.left() - 200), int(card.center().y())));
    QCoreApplication::processEvents();
    EXPECT_FALSE(session->chat()->chatOpen());
}

// The open drawer lies over the top bar's right end: a pointer resting on the drawer's chips
// shows no tip of a top-bar control hidden beneath.
TEST_F(DeskWindow, HoveringTheOpenDrawerWakesNothingBeneathIt)
{
    // With the first run marked as decided no sheet comes up by itself and lies over the chips.
    session->start().firstRunDecided = true;
    session->chat()->setChatOpen(true);
    window->resize(QSize(1100, 720));
    ASSERT_TRUE(runUntil([&] { return window->contentItem()->width() == 1100; }));
    QQuickItem *slot = item(window->contentItem(), QStringLiteral("ChatDrawerSlot"));
    ASSERT_NE(slot, nullptr);
    // The slot's size is read only after the drawer has been laid out, because a slot that is not
    // yet visible or still flat would put the chips in the wrong place.
    ASSERT_TRUE(runUntil([&] { return slot->isVisible() && slot->height() > 200; }));
    // Gathers the texts of the tips that are showing. The search runs over all QObjects because a
    // Qt Quick Controls tip is a popup and not an item, and it matches part of the class name
    // because types made in QML carry a generated suffix.
    const auto shownTips = [this] {
        QStringList tips;
        for (QObject *o : window->findChildren<QObject *>()) {
            if (QByteArray(o->metaObject()->className()).contains("ToolTip") && o->property("visible").toBool())
                tips << o->property("text").toString();
        }
        return tips;
    };
    for (const QString &name : {QStringLiteral("ChatHistory"), QStringLiteral("ChatNew"), QStringLiteral("ChatClose")}) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem *chip = item(window->contentItem(), name);
        ASSERT_NE(chip, nullptr);
        const QPoint over = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint();
        // Two moves, the second one pixel below the first, so that the pointer does not just
        // appear on the chip but also moves over it, as a hand would make it do.
        QTest::mouseMove(window, over - QPoint(0, 1));
        QTest::mouseMove(window, over);
        // Longer than any tip's delay.
        QTest::qWait(1200);
        keep(window->grabWindow(), QStringLiteral("drawer-hover-") + name);
        EXPECT_EQ(shownTips(), QStringList());
        // The pointer is parked at the lower left between chips, so that each chip starts without
        // a hover left over from the one before.
        QTest::mouseMove(window, QPoint(20, window->height() - 20));
        QTest::qWait(100);
    }
    // The drawer's own tips still show.
    QQuickItem *title = item(window->contentItem(), QStringLiteral("ChatDrawerTitle"));
    ASSERT_NE(title, nullptr);
    QTest::mouseMove(window, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint());
    QTest::qWait(1200);
    const QObject *drawerState = item(window->contentItem(), QStringLiteral("ChatDrawer"))->property("view").value<QObject *>();
    ASSERT_NE(drawerState, nullptr);
    // Comparing whole lists asks for exactly one tip with this text. It also proves that shownTips
    // can find a tip, without which the empty lists above would mean little.
    EXPECT_EQ(shownTips(), QStringList{drawerState->property("dragHelp").toString()});
}

// Escape closes the drawer, and the sound menu opened from its title bar goes with it.
TEST_F(DeskWindow, TheSoundMenuGoesWithTheDrawer)
{
    session->start().firstRunDecided = true;
    session->chat()->setChatOpen(true);
    QQuickItem *chip = item(window->contentItem(), QStringLiteral("ChatSound"));
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(runUntil([&] { return chip->isVisible() && chip->width() > 0; }));
    // The menu is looked up afresh on each call and a missing one counts as not shown, so the
    // lambda can be used before the menu has been created.
    const auto menuShown = [this] {
        QQuickItem *menu = item(window->contentItem(), QStringLiteral("ChatSoundMenu"));
        return menu && menu->isVisible();
    };
    QTest::mouseClick(window, Qt::LeftButton, {}, chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
    ASSERT_TRUE(runUntil(menuShown));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !session->chat()->chatOpen(); }));
    // Waiting for the menu to vanish would hide one that comes back. The fixed pause lets closing
    // animations end, and the check then looks at the state that remains.
    QTest::qWait(300);
    keep(window->grabWindow(), QStringLiteral("drawer-sound-menu-escape"));
    EXPECT_FALSE(menuShown());

    // Opened again, the drawer shows no menu until the chip is pressed.
    session->chat()->setChatOpen(true);
    ASSERT_TRUE(runUntil([&] { return chip->isVisible(); }));
    // Nothing is expected to happen here, so there is no condition to wait for. The pause gives a
    // menu that remembered being open the time to show itself.
    QTest::qWait(300);
    EXPECT_FALSE(menuShown());
}

TEST_F(DeskWindow, ASheetDimsWhatLiesBehindIt)
{
    session->start().firstRunDecided = true;
    QObject *popup = board->findChild<QObject *>(QStringLiteral("SetupGuideSheet"));
    ASSERT_NE(popup, nullptr);
    // A spot 6 px in from the lower left corner, away from the sheet, so that both grabs sample
    // the background there. The first grab has to be taken before the flag is raised.
    const QPointF corner(6, window->height() - 6);
    const QImage before = window->grabWindow();
    session->sheets()->setShowSetupGuide(true);
    // `opened` turns true only when the popup's entry transition has ended, so the grab below does
    // not catch a dim that is still fading in.
    ASSERT_TRUE(runUntil([&] { return popup->property("opened").toBool(); }));
    QQuickItem *dim = item(window->contentItem(), QStringLiteral("SheetDim"));
    ASSERT_NE(dim, nullptr);
    EXPECT_TRUE(dim->isVisible());
    EXPECT_GE(dim->width(), window->width());
    EXPECT_GE(dim->height(), window->height());
    const QImage after = window->grabWindow();
    keep(after, QStringLiteral("board-sheet-dim"));
    const QColor was = at(before, corner);
    const QColor now = at(after, corner);
    // The spot has to lose at least about a quarter of its lightness: from 0.40 it must fall below
    // 0.301. The added 0.001 keeps the strict comparison possible where the spot was black to
    // begin with, since 0 is less than 0.001.
    EXPECT_LT(now.lightnessF(), was.lightnessF() * 0.75 + 0.001) << was.name().toStdString() << " -> " << now.name().toStdString();
}

// The topmost item that paints at a point of the window, walking the tree in paint order.
static QQuickItem *paintedAt(QQuickItem *root, QPointF scenePoint)
{
    QQuickItem *top = nullptr;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
        // Leaving here skips the whole subtree, because children of a hidden or fully faded item
        // are not seen either.
        if (!i->isVisible() || i->opacity() <= 0.01)
            return;
        const QRectF place = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        if ((i->flags() & QQuickItem::ItemHasContents) && place.contains(scenePoint))
            top = i;
        QList<QQuickItem *> children = i->childItems();
        // The sort has to be stable: siblings of equal z are painted in child order, and an
        // unstable sort could swap them and name the wrong item as topmost.
        std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        for (QQuickItem *child : children)
            walk(child);
    };
    walk(root);
    return top;
}

// Climbs the parent chain, and an item counts as inside itself. A null item gives false, so a
// point where paintedAt finds nothing fails the expectation instead of crashing.
static bool inside(QQuickItem *i, QQuickItem *ancestor)
{
    for (; i; i = i->parentItem()) {
        if (i == ancestor)
            return true;
    }
    return false;
}

TEST_F(DeskWindow, TheMindMapHeaderLiesOverTheStatusLineAndTheBanners)
{
    // A small map with one root and two branches. The parent's data-id in data-parent ties a
    // branch to its root, and the root's own data-parent is empty.
    const QString map = QStringLiteral(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
        R"(<g class="rodaza-node" data-id="root" data-parent="" data-label="三角形"></g>)"
        R"(<g class="rodaza-node" data-id="side" data-parent="root" data-label="按边分"></g>)"
        R"(<g class="rodaza-node" data-id="angle" data-parent="root" data-label="按角分"></g></svg>)");
    session->start().firstRunDecided = true;
    // Every line the board can show at its top at once.
    session->chat()->setStatusLine(QStringLiteral("正在听：说出你的问题，我在记下来……"));
    for (const QSize size : {QSize(1100, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // The board takes the new size once the window's events have run.
        ASSERT_TRUE(runUntil([&] { return window->contentItem()->width() == size.width(); }));
        session->controller<ShotActions>()->openChatShot(std::nullopt, map, false);
        QQuickItem *deck = nullptr;
        // The card is looked up again on each pass because it may be created only after the shot
        // is opened. A width above 0 shows that it has been laid out, so that its parts can be
        // measured.
        ASSERT_TRUE(runUntil([&] {
            deck = item(window->contentItem(), QStringLiteral("SvgWindowCard"));
            return deck && deck->isVisible() && deck->width() > 0;
        }));
        const QImage shot = window->grabWindow();
        keep(shot, QStringLiteral("board-mindmap-%1").arg(size.width()));
        for (const QString &name : {QStringLiteral("MapPageTitle"), QStringLiteral("MapPageBadge"), QStringLiteral("ChatShotClose")}) {
            SCOPED_TRACE(name.toStdString());
            QQuickItem *part = item(deck, name);
            ASSERT_NE(part, nullptr);
            if (!part->isVisible())
                continue;
            const QRectF place = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
            // Each part is probed at its centre and 2 px inside two opposite corners. A banner
            // that overlaps only an edge of the title would be missed by the centre alone.
            for (const QPointF p : {place.center(), place.topLeft() + QPointF(2, 2), place.bottomRight() - QPointF(2, 2)}) {
                QQuickItem *top = paintedAt(window->contentItem(), p);
                EXPECT_TRUE(inside(top, deck)) << (top ? top->objectName().toStdString() + " " + top->metaObject()->className()
                                                       : std::string("nothing"));
            }
        }
        // Closed before the next size, so that the second round opens and lays out its own card
        // rather than finding the old one.
        session->controller<ShotActions>()->closeChatShot();
        QCoreApplication::processEvents();
    }
}

TEST_F(DeskWindow, TheLessonPageHeaderLiesOverTheStatusLineAndTheBanners)
{
    session->start().firstRunDecided = true;
    session->chat()->setStatusLine(QStringLiteral("正在听：说出你的问题，我在记下来……"));
    for (const QSize size : {QSize(1100, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // The board takes the new size once the window's events have run.
        ASSERT_TRUE(runUntil([&] { return window->contentItem()->width() == size.width(); }));
        // Without the web engine in this process the page itself stays empty; its header shows.
        session->controller<ShotActions>()->openVisualPage(QStringLiteral("http://127.0.0.1:9/lesson/index.html"));
        QQuickItem *card = nullptr;
        ASSERT_TRUE(runUntil([&] {
            card = item(window->contentItem(), QStringLiteral("VisualPageCard"));
            return card && card->isVisible() && card->width() > 0;
        }));
        QQuickItem *page = item(window->contentItem(), QStringLiteral("VisualPageView"));
        ASSERT_NE(page, nullptr);
        const QImage shot = window->grabWindow();
        keep(shot, QStringLiteral("board-lesson-%1").arg(size.width()));
        // Unlike the map's header, where a hidden part is passed over, both of these have to be
        // visible at both sizes.
        for (const QString &name : {QStringLiteral("AnimPageIndicatorHeader"), QStringLiteral("VisualPageClose")}) {
            SCOPED_TRACE(name.toStdString());
            QQuickItem *part = item(card, name);
            ASSERT_NE(part, nullptr);
            ASSERT_TRUE(part->isVisible());
            const QRectF place = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
            for (const QPointF p : {place.center(), place.topLeft() + QPointF(2, 2), place.bottomRight() - QPointF(2, 2)}) {
                QQuickItem *top = paintedAt(window->contentItem(), p);
                // Names the item on top and all its ancestors, so that a failure says what covers
                // the header. It stays empty if nothing is painted there.
                std::string chain;
                for (QQuickItem *i = top; i; i = i->parentItem())
                    chain += i->objectName().toStdString() + "<" + i->metaObject()->className() + "> ";
                // The page's own outline may lie over its card; nothing of the board may.
                EXPECT_TRUE(inside(top, page)) << chain;
            }
        }
        session->controller<ShotActions>()->closeVisualPage();
        QCoreApplication::processEvents();
    }
}

// The drawer stays open through both sizes. For each one the test checks that the banners clear
// the drawer, that nothing is painted over their parts and that their texts are not cut short.
TEST_F(DeskWindow, TheBannersStandLeftOfTheOpenDrawer)
{
    session->start().firstRunDecided = true;
    session->chat()->setChatOpen(true);
    for (const QSize size : {QSize(1100, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // The board takes the new size once the window's events have run.
        ASSERT_TRUE(runUntil([&] { return window->contentItem()->width() == size.width(); }));
        QQuickItem *slot = item(window->contentItem(), QStringLiteral("ChatDrawerSlot"));
        ASSERT_NE(slot, nullptr);
        ASSERT_TRUE(runUntil([&] { return slot->isVisible() && slot->height() > 200; }));
        const QImage shot = window->grabWindow();
        keep(shot, QStringLiteral("board-drawer-banner-%1").arg(size.width()));
        const QRectF card = slot->mapRectToScene(QRectF(0, 0, slot->width(), slot->height()));
        // Without a keyboard seen the keyboard notice is up; the permission line when it shows.
        QQuickItem *notice = item(window->contentItem(), QStringLiteral("NoticeBanner"));
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(notice->isVisible());
        for (const QString &name : {QStringLiteral("NoticeBanner"), QStringLiteral("PermissionBanner")}) {
            SCOPED_TRACE(name.toStdString());
            QQuickItem *banner = item(window->contentItem(), name);
            ASSERT_NE(banner, nullptr);
            if (!banner->isVisible())
                continue;
            const QRectF place = banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
            EXPECT_FALSE(place.intersects(card)) << place.right() << " reaches the drawer at " << card.left();
            EXPECT_GE(place.left(), 0);
            for (QQuickItem *part : banner->findChildren<QQuickItem *>()) {
                // Layout helpers, hidden parts and parts without width paint nothing, so asking
                // what lies on top at their centre would give a false alarm.
                if (!part->isVisible() || part->width() <= 0 || !(part->flags() & QQuickItem::ItemHasContents))
                    continue;
                const QRectF at = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
                EXPECT_TRUE(inside(paintedAt(window->contentItem(), at.center()), banner)) << part->objectName().toStdString();
                // Only text items have a `truncated` property. Asking the meta-object first keeps
                // other parts out of the check, for which property() would give an invalid value
                // that reads as false.
                if (part->metaObject()->indexOfProperty("truncated") >= 0) {
                    EXPECT_FALSE(part->property("truncated").toBool()) << part->objectName().toStdString();
                }
            }
        }
    }
}

// Grabs the window twice, with the top column shown and hidden, and compares the area where the
// bar and the drawer overlap. If the drawer is opaque there, hiding what lies beneath changes no
// pixel.
TEST_F(DeskWindow, NothingOfTheTopBarShowsThroughTheOpenDrawer)
{
    session->start().firstRunDecided = true;
    session->chat()->setChatOpen(true);
    QQuickItem *slot = item(window->contentItem(), QStringLiteral("ChatDrawerSlot"));
    QQuickItem *top = item(window->contentItem(), QStringLiteral("TopColumnSlot"));
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(runUntil([&] { return slot->isVisible() && slot->height() > 200; }));
    const QRectF card = slot->mapRectToScene(QRectF(0, 0, slot->width(), slot->height()));
    // The top bar lies under the drawer's title bar.
    QQuickItem *bar = item(top, QStringLiteral("HudBar"));
    ASSERT_NE(bar, nullptr);
    const QRectF barPlace = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    // If the two did not overlap there would be nothing to compare, and the count of 0 at the end
    // would pass without proof.
    ASSERT_TRUE(barPlace.intersects(card));
    const QImage with = window->grabWindow();
    keep(with, QStringLiteral("board-drawer-over-bar"));
    top->setVisible(false);
    const QImage without = window->grabWindow();
    top->setVisible(true);
    // Inside the card's rounded corners, along the whole bar.
    const QRect band = barPlace.intersected(card).adjusted(18, 0, -18, 0).toAlignedRect();
    int differ = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops. A difference of up to 3 is let pass as rendering noise.
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            differ += near(at(with, QPointF(x, y)), at(without, QPointF(x, y)), 3) ? 0 : 1;
    EXPECT_EQ(differ, 0);
}

// No capture is started here, so only the strip's place is checked. The test with a running
// capture, further down, checks that strip and hint are visible together.
TEST_F(DeskWindow, TheMultiShotStripMovesLeftOfTheOpenDrawer)
{
    QQuickItem *strip = item(window->contentItem(), QStringLiteral("MultiShotStrip"));
    ASSERT_NE(strip, nullptr);
    (void)window->grabWindow();
    // The grab before this line makes Qt Quick run its pending layout. Without it the strip could
    // still report the place it had before.
    const double closed = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height())).center().x();
    EXPECT_NEAR(closed, window->width() / 2.0, 1);
    session->chat()->setChatOpen(true);
    (void)window->grabWindow();
    const QRectF open = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()));
    // The strip is centred in the width the drawer leaves free, so its centre moves by half of
    // what the drawer takes: 218 px here stands for 436 px. At 1100 wide the centre goes from 550
    // to 332.
    EXPECT_NEAR(open.center().x(), window->width() / 2.0 - 218, 1);
    // Its foot stands just above the bottom hint.
    QQuickItem *hint = item(window->contentItem(), QStringLiteral("HudHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_NEAR(open.bottom(), hint->mapToScene(QPointF(0, 0)).y() - 10, 1);
}

// The phone's picture stopped: its last frame stays under the note that says so. With the
// drawer open the note stands whole in the board the drawer leaves free, at the smallest
// window and at 1920 x 1080; closed, it is centred on the board again.
TEST_F(DeskWindow, TheStoppedPictureNoteStandsWholeBesideTheOpenDrawer)
{
    session->start().firstRunDecided = true;
    QImage last(1280, 720, QImage::Format_RGB32);
    last.fill(QColor(90, 110, 130));
    // As the picture intake leaves it when the phone's frames stop.
    session->link()->setFrame(last);
    session->link()->setUsingSample(false);
    session->link()->setPictureStale(true);
    QQuickItem *note = item(window->contentItem(), QStringLiteral("PictureStoppedNote"));
    ASSERT_NE(note, nullptr);
    QQuickItem *slot = item(window->contentItem(), QStringLiteral("ChatDrawerSlot"));
    ASSERT_NE(slot, nullptr);
    // The item's own rectangle in window coordinates, so that parts with different parents can be
    // compared with each other.
    const auto place = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    const auto box = [](const QRectF &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    for (const QSize size : {QSize(1100, 720), QSize(1920, 1080)}) {
        for (const bool drawer : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1x%2%3").arg(size.width()).arg(size.height()).arg(drawer ? " drawer" : "").toStdString());
            window->resize(size);
            session->chat()->setChatOpen(drawer);
            // The board's state follows the window only after its events have run. The places
            // below depend on that size, so the test waits for the state and not just for the
            // window.
            ASSERT_TRUE(runUntil([&] { return state->boardSize() == QSizeF(size); }));
            // For the closed drawer this waits until the slot is gone, so that the note is not
            // measured while the drawer is still going away.
            ASSERT_TRUE(runUntil([&] { return note->isVisible() && slot->isVisible() == drawer; }));
            const QImage shot = window->grabWindow();
            keep(shot, QStringLiteral("board-stopped-note-%1%2").arg(size.width()).arg(drawer ? "-drawer" : ""));
            const QRectF area = place(note);
            QQuickItem *words = nullptr;
            // The note's text is found by what it says and not by an object name, so the lookup
            // itself checks the wording. If no child says it, `words` stays null and the next
            // assertion stops the test.
            for (QQuickItem *child : note->childItems())
                if (child->property("text").toString() == HintBook::pictureStopped)
                    words = child;
            ASSERT_NE(words, nullptr) << "the note says the picture stopped";
            EXPECT_FALSE(words->property("truncated").toBool());
            const QRectF text = place(words);
            EXPECT_TRUE(area.contains(text)) << box(text) << " outside " << box(area);
            EXPECT_GE(area.left(), 0);
            EXPECT_LE(area.right(), size.width());
            if (drawer) {
                const QRectF card = place(slot);
                EXPECT_FALSE(area.intersects(card)) << box(area) << " reaches the drawer at " << box(card);
                // Centred in what the drawer leaves.
                EXPECT_NEAR(area.center().x(), (size.width() - state->reserve()) / 2, 1);
            } else {
                EXPECT_NEAR(area.center().x(), size.width() / 2.0, 1);
            }
        }
    }
}

// A running multi-page capture stands above the bottom hint, whatever the window's size and
// whether the drawer is open: neither hides the other.
TEST_F(DeskWindow, TheMultiShotStripStandsAboveTheBottomHint)
{
    // Started once before the loops: the same capture keeps running through all four combinations
    // of size and drawer, so the strip has to stay visible throughout.
    session->controller<MultiShot>()->startMultiShot(MultiShotGoal::grade(), std::nullopt);
    QQuickItem *strip = item(window->contentItem(), QStringLiteral("MultiShotStrip"));
    ASSERT_NE(strip, nullptr);
    for (const QSize size : {QSize(1100, 720), QSize(1920, 1080)}) {
        for (const bool drawer : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1x%2%3").arg(size.width()).arg(size.height()).arg(drawer ? " drawer" : "").toStdString());
            window->resize(size);
            session->chat()->setChatOpen(drawer);
            ASSERT_TRUE(runUntil([&] { return state->boardSize() == QSizeF(size); }));
            QTest::qWait(400); // the drawer's slide
            (void)window->grabWindow();
            QQuickItem *hint = item(window->contentItem(), QStringLiteral("HudHint"));
            ASSERT_NE(hint, nullptr);
            ASSERT_TRUE(strip->isVisible());
            ASSERT_TRUE(hint->isVisible());
            const QRectF stripArea = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()));
            const QRectF hintArea = hint->mapRectToScene(QRectF(0, 0, hint->width(), hint->height()));
            const auto box = [](const QRectF &r) {
                return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
            };
            EXPECT_FALSE(stripArea.intersects(hintArea)) << box(stripArea) << " over " << box(hintArea);
            // Stricter than not overlapping: a hint that starts at y 680 allows the strip to end
            // at 672 at the latest.
            EXPECT_LE(stripArea.bottom(), hintArea.top() - 8) << box(stripArea) << " over " << box(hintArea);
            EXPECT_LE(stripArea.right(), window->width());
        }
    }
}

// Checks both answers of a drop. An image file is taken and becomes the session's frame, while
// plain text is refused, and the board passes the refusal back through the event.
TEST_F(DeskWindow, ADroppedPngReachesTheImportAndItsAnswerComesBack)
{
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString path = kit.env.root() + QStringLiteral("/page.png");
    ASSERT_TRUE(picture.save(path));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(path)});
    EXPECT_TRUE(drop(file));
    // The drop is answered at once, but the import may finish later, so the frame is read only
    // after the import reports itself active.
    ASSERT_TRUE(runUntil([&] { return session->link()->staticImportActive(); }));
    EXPECT_EQ(session->link()->frame()->size(), QSize(320, 200));

    // Text that names no file and carries no picture: the import says no, so does the board.
    QMimeData words;
    words.setText(QStringLiteral("一道题"));
    EXPECT_FALSE(drop(words));
}

// An imported page lies where nothing of the board covers it: its first line, 60 px from the
// page's top, reads in the grab below the top bar, its status line and the banners, and the
// mouse boxes it there, in the smallest window and in a large one.
TEST_F(StillDeskWindow, AnImportedPagesFirstLineIsReadableAndBoxable)
{
    session->records()->editSettings([](DeskSettings &s) { s.boxAutoSend = false; });
    const QColor ink(200, 20, 30);
    // Relative to the 1200 x 800 page the line runs from 0.083 to 0.917 across and from 0.075 to
    // 0.1125 down. The box is compared with these fractions at the end.
    const QRect line(100, 60, 1000, 30); // the first line of the page, in its pixels
    QImage page(1200, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The block ends the painter before the page is saved, since an image should not be used
        // while a painter is still active on it.
        QPainter paint(&page);
        paint.fillRect(line, ink);
    }
    const QString path = kit.env.root() + QStringLiteral("/page.png");
    ASSERT_TRUE(page.save(path));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(path)});
    ASSERT_TRUE(drop(file));
    ASSERT_TRUE(runUntil([&] { return session->link()->staticImportActive(); }));
    // The frame has to keep the page's own size, because the calculation below goes from page
    // pixels straight to the screen.
    ASSERT_EQ(session->link()->frame()->size(), page.size());
    QQuickItem *frame = item(window->contentItem(), QStringLiteral("LiveFrame"));
    QQuickItem *pictureSlot = item(window->contentItem(), QStringLiteral("BoardPictureSlot"));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(pictureSlot, nullptr);
    // Counts finished mouse boxes by their trace lines. The lines of the first size remain for the
    // second, which is why the loop compares with the count taken just before its own drag.
    const auto commits = [&] { return traceLines(kit.env).filter(QStringLiteral("status mouse commit norm=")); };

    for (const QSize size : {QSize(1100, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        // The import opened the drawer on its picture; the pupil has closed it.
        session->chat()->setChatOpen(false);
        window->resize(size);
        ASSERT_TRUE(runUntil([&] { return state->boardSize() == QSizeF(size); }));
        QTest::qWait(400); // the drawer's slide
        const QImage shot = window->grabWindow();
        keep(shot, QStringLiteral("board-import-%1").arg(size.width()));
        // Where the live picture draws the page, and so where its first line lies.
        const QRectF drawn = LiveFrameView::fitted(page.size(), frame->size())
                                 .translated(frame->mapToScene(QPointF(0, 0)));
        // One scale serves both directions because the page keeps its proportions. Drawn 900 px
        // wide, the page has a scale of 0.75, and its line of 1000 x 30 covers 750 x 22.5 px on
        // the screen.
        const double scale = drawn.width() / page.width();
        const QRectF onScreen(drawn.left() + line.left() * scale, drawn.top() + line.top() * scale,
                              line.width() * scale, line.height() * scale);
        // If the line lay partly outside the window, the samples below would read outside the
        // grab.
        ASSERT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(onScreen));
        // The line reads in the grab all over: every sample shows the page's ink.
        QStringList covered;
        for (int row = 0; row <= 4; ++row) {
            for (int i = 0; i <= 40; ++i) {
                const QPointF p(onScreen.left() + 3 + (onScreen.width() - 6) * i / 40.0,
                                onScreen.top() + 2 + (onScreen.height() - 4) * row / 4.0);
                if (!near(at(shot, p), ink, 24))
                    covered.append(QStringLiteral("%1,%2 %3").arg(p.x()).arg(p.y()).arg(at(shot, p).name()));
            }
        }
        EXPECT_EQ(covered, QStringList{}) << "the first line is hidden";

        // A box dragged over the line with the mouse holds it.
        const qsizetype before = commits().size();
        // The drag starts 8 px above the line and ends 8 px below it, but 10 px inside its left
        // and right ends. The box therefore holds the line's full height but not its full width,
        // which is why only top and bottom are compared below.
        const QPoint from = QPointF(onScreen.left() + 10, onScreen.top() - 8).toPoint();
        const QPoint to = QPointF(onScreen.right() - 10, onScreen.bottom() + 8).toPoint();
        // Tells a press that landed on something lying over the picture from a box that was drawn
        // wrongly. Without it both would appear only as a missing commit.
        EXPECT_TRUE(inside(paintedAt(window->contentItem(), from), pictureSlot)) << "the press lands on the picture";
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        QTest::mouseMove(window, (from + to) / 2);
        QTest::mouseMove(window, to);
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
        // Exactly one more line is asked for, so a drag that committed two boxes fails as well. On
        // failure the board's mouse lines are printed.
        ASSERT_TRUE(runUntil([&] { return commits().size() == before + 1; }))
            << traceLines(kit.env).filter(QStringLiteral("status mouse")).join(u'|').toStdString();
        ASSERT_FALSE(session->hands()->boxes().isEmpty());
        const QRectF box = session->hands()->boxes().last().rect;
        const auto text = [](const QRectF &r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
        };
        // Boxes are stored as fractions of the picture, so the line is divided by the page size.
        // The expected values are the same at both window sizes, although the line is drawn at
        // different sizes.
        const QRectF held(double(line.left()) / page.width(), double(line.top()) / page.height(),
                          double(line.width()) / page.width(), double(line.height()) / page.height());
        EXPECT_LE(box.top(), held.top()) << text(box) << " holds " << text(held);
        EXPECT_GE(box.bottom(), held.bottom()) << text(box) << " holds " << text(held);
    }
}

TEST_F(DeskWindow, TheHintPlaceFollowsTheBoardsWidthWhenTheWindowGrows)
{
    window->resize(1400, 900);
    ASSERT_TRUE(runUntil([&] { return state->boardSize() == QSizeF(1400, 900); }));
    // 1400 less 48 gives 1352, the same margin as at the start size, and 900 less 16 gives 884 for
    // the drawer. Both values have to follow a resize and not keep what they had when the window
    // opened.
    EXPECT_DOUBLE_EQ(state->hintMaxWidth(), 1352);
    EXPECT_DOUBLE_EQ(state->drawerHeight(), 884);
}

// The sheets with buttons of their own wear the desk's pill on them (its fill inside the
// outline, a light title not cut short), in their order and place, inside the sheet and the
// desk's smallest window.
TEST_F(DeskWindow, TheSheetsButtonsWearTheDesksPillInTheSmallestWindow)
{
    // How a row of buttons lies in its sheet: Spread has one button at each end, Leading starts at
    // the left margin with room to spare on the right, and Centred has equal room on both sides.
    enum class Row { Spread, Leading, Centred };
    struct Case {
        const char *name;
        // Raises or lowers the sheet through the session, as the app does. The answer code needs
        // two ways: a controller presents it with a request id, while a flag of the chat takes it
        // down.
        std::function<void(SessionStore &, bool up)> raise;
        QString popup;
        QString sheet;
        QList<std::pair<QString, QString>> buttons; // objectName and title, leading edge first
        Row row;
        qreal margin; // of the sheet's content at the row's ends
    };
    const Case cases[] = {
        {"first-run-key", [](SessionStore &s, bool up) { s.sheets()->setShowFirstRunKey(up); },
         QStringLiteral("FirstRunKeySheet"), QStringLiteral("first-run-key-dialog"),
         {{QStringLiteral("firstrun-model-key-skip"), QStringLiteral("以后再说")},
          {QStringLiteral("firstrun-model-key-save"), QStringLiteral("测试并保存")}},
         Row::Spread, 20},
        {"history", [](SessionStore &s, bool up) { s.sheets()->setShowHistory(up); },
         QStringLiteral("HistorySheet"), QStringLiteral("HistoryView"),
         {{QStringLiteral("HistoryExport"), QStringLiteral("导出")}, {QStringLiteral("HistoryClose"), QStringLiteral("关闭")}},
         Row::Leading, 16},
        {"answer-qr",
         [](SessionStore &s, bool up) {
             if (up)
                 s.controller<AnswerGatePrompts>()->presentAnswerQR(QStringLiteral("req-1"));
             else
                 s.chat()->setShowAnswerQR(false);
         },
         QStringLiteral("AnswerQrSheet"), QStringLiteral("AnswerQrSheetView"),
         {{QStringLiteral("AnswerQrClose"), QStringLiteral("关闭")}}, Row::Centred, 22},
    };
    session->start().firstRunDecided = true; // no sheet comes up by itself in between
    // The sizes below are meant for the smallest window. The fixture opens it at that size, and
    // this line stops the test should that change.
    ASSERT_EQ(window->size(), QSize(1100, 720));
    const QRectF windowRect(QPointF(0, 0), window->size());
    const auto sceneRect = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QObject *popup = board->findChild<QObject *>(c.popup);
        ASSERT_NE(popup, nullptr);
        c.raise(*session, true);
        ASSERT_TRUE(runUntil([&] { return popup->property("opened").toBool(); }));
        QQuickItem *sheet = item(window->contentItem(), c.sheet);
        ASSERT_NE(sheet, nullptr);
        const QImage shot = window->grabWindow();
        keep(shot, QStringLiteral("board-sheet-buttons-") + QLatin1String(c.name));
        const QRectF sheetRect = sceneRect(sheet);
        EXPECT_TRUE(windowRect.contains(sheetRect));

        QList<QRectF> places;
        for (const auto &[name, title] : c.buttons) {
            SCOPED_TRACE(name.toStdString());
            QQuickItem *button = item(sheet, name);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->property("title").toString(), title);
            const QRectF place = sceneRect(button);
            EXPECT_TRUE(sheetRect.contains(place));
            EXPECT_EQ(place.height(), 32);
            // The sample is taken 5 px in from the left edge at half height: past the outline and
            // before the title, so it shows the pill's fill alone.
            EXPECT_TRUE(near(at(shot, QPointF(place.left() + 5, place.center().y())), DeskChrome::pill(), 4));
            // value(0) gives null for a button without children, where at(0) or [0] would stop the
            // program. The assertion after it turns that into a readable failure.
            QQuickItem *label = button->childItems().value(0);
            ASSERT_NE(label, nullptr);
            EXPECT_FALSE(label->property("truncated").toBool());
            // Some pixel of the title is drawn in the desk's light text colour.
            const QRect glyphs = sceneRect(label).toAlignedRect();
            // The title's place is searched until one pixel comes close to the light text colour.
            // One is enough, since the edges of thin glyphs are blended with the fill and few
            // pixels show the full colour.
            bool light = false;
            for (int y = glyphs.top(); y <= glyphs.bottom() && !light; ++y)
                for (int x = glyphs.left(); x <= glyphs.right() && !light; ++x)
                    light = near(at(shot, QPointF(x, y)), DeskChrome::text(), 24);
            EXPECT_TRUE(light);
            // From the second button on, each has to share the centre line of the one before and
            // start at least 8 px to its right. As the buttons are listed from the leading edge,
            // this checks their order too.
            if (!places.isEmpty()) {
                EXPECT_EQ(place.center().y(), places.last().center().y());
                EXPECT_GE(place.left() - places.last().right(), 8);
            }
            places.append(place);
        }
        ASSERT_FALSE(places.isEmpty());
        // Only the outer ends of the row are measured: from the sheet's left edge to the first
        // button and from the last button to the right edge. With a single button both distances
        // belong to it.
        const qreal leading = places.first().left() - sheetRect.left();
        const qreal trailing = sheetRect.right() - places.last().right();
        switch (c.row) {
        case Row::Spread:
            EXPECT_NEAR(leading, c.margin, 0.5);
            EXPECT_NEAR(trailing, c.margin, 0.5);
            break;
        case Row::Leading:
            EXPECT_NEAR(leading, c.margin, 0.5);
            EXPECT_GT(trailing, c.margin);
            break;
        case Row::Centred:
            EXPECT_NEAR(leading, trailing, 1);
            EXPECT_GT(leading, c.margin);
            break;
        }

        c.raise(*session, false);
        // The next sheet is raised only after this one has gone, or it would be grabbed with the
        // old one still in the picture.
        ASSERT_TRUE(runUntil([&] { return !popup->property("visible").toBool(); }));
    }
}

// The pupil's own model saved and its key in a keyring that does not answer at start: the desk
// window shows no first-run key sheet, neither while the keyring is silent nor once it has
// given the key.
TEST(DeskWindowKeyring, NoFirstRunSheetOverAnOwnModelWhoseKeyTheKeyringHoldsBack)
{
    const QString key = QStringLiteral("sk-own-4f1c9a7e2b6d4c0e");
    SessionKit kit;
    // The record is written before the session is opened, so that the session finds the own model
    // in its settings when it starts. The defaults supply the other fields.
    QJsonObject stored = DeskSettings::defaults({}).toJson();
    stored.insert(QStringLiteral("modelPreset"), QStringLiteral("custom"));
    stored.insert(QStringLiteral("modelBase"), QStringLiteral("http://127.0.0.2:8080/v1"));
    stored.insert(QStringLiteral("modelName"), QStringLiteral("local-chat"));
    kit.writeRecord(QStringLiteral("settings.json"), QJsonDocument(stored).toJson());
    // The key goes in while the store still answers. After that the store falls silent, so the
    // session meets a key that exists but cannot be read yet.
    ASSERT_TRUE(runTask(kit.secrets->write(KeyStore::service, KeyStore::account, key)));
    kit.secrets->setSilent(true);
    const auto session = kit.open();
    // Shortens the wait before the first-run decision to 20 ms, so that the test reaches that
    // point quickly.
    session->controller<ModelKeyActions>()->setFirstRunDelay(std::chrono::milliseconds(20));
    // Declared after the session and so destroyed before it, which lets the window's bindings go
    // while the session is still alive.
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
    QQuickItem *board = item(window->contentItem(), QStringLiteral("BoardView"));
    ASSERT_NE(board, nullptr);
    QObject *sheet = board->findChild<QObject *>(QStringLiteral("FirstRunKeySheet"));
    ASSERT_NE(sheet, nullptr);

    // A missing sheet proves something only after the delay has run out. Before that it could
    // simply not be due yet.
    ASSERT_TRUE(runUntil([&] { return session->start().firstRunDelayDone; }));
    QCoreApplication::processEvents();
    keep(window->grabWindow(), QStringLiteral("board-keyring-silent"));
    EXPECT_FALSE(sheet->property("visible").toBool());

    kit.secrets->setSilent(false);
    // Waits for both the key and the decision, since the sheet could come up as late as the
    // decision.
    ASSERT_TRUE(runUntil([&] { return session->start().apiKey == key && session->start().firstRunDecided; }));
    QCoreApplication::processEvents();
    keep(window->grabWindow(), QStringLiteral("board-keyring-answered"));
    EXPECT_FALSE(sheet->property("visible").toBool());
    // The popup's visibility alone might lag behind a request, so the flag that would raise the
    // sheet is checked too.
    EXPECT_FALSE(session->sheets()->showFirstRunKey());
}

namespace {

// The board's small controls in an offscreen window of their own.
class ChromeParts : public ::testing::Test {
protected:
    // Builds an item from QML text and shows it in a window of just its size. The returned pointer
    // is borrowed: `root` owns the item, and a further call replaces it. QML that does not compile
    // records a failure and gives null, and because that failure is not fatal, callers have to
    // assert on the result.
    QQuickItem *load(const QByteArray &qml)
    {
        component = std::make_unique<QQmlComponent>(&engine);
        // The address names no real file. It places the text in the module's Board folder, against
        // which the engine resolves relative names.
        component->setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Board/ChromeTest.qml")));
        root.reset(qobject_cast<QQuickItem *>(component->create()));
        if (!root) {
            ADD_FAILURE() << component->errorString().toStdString();
            return nullptr;
        }
        view.setColor(DeskChrome::bg());
        // This sets the visual parent only. Ownership stays with `root`, so the window does not
        // delete the item as well.
        root->setParentItem(view.contentItem());
        view.resize(qMax(1, qRound(root->width())), qMax(1, qRound(root->height())));
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        return root.get();
    }

    // Destruction runs from the bottom up: the item leaves the scene first, then its component,
    // the window and at last the engine that all QML objects need while they live.
    TestEnvironment env;
    QQmlEngine engine;
    QQuickWindow view;
    std::unique_ptr<QQmlComponent> component;
    std::unique_ptr<QQuickItem> root;
};

} // namespace

TEST_F(ChromeParts, ChipsAndPillsKeepOneLineAndTheirPadding)
{
    ASSERT_NE(load(R"(
import QtQuick
import Voze
Column {
    spacing: 8
    padding: 10
    StatusChip { objectName: "chip"; text: "手势"; fill: DeskChrome.cyanBg; stroke: DeskChrome.cyanBorder; foreground: DeskChrome.cyan }
    StatusChip { objectName: "longChip"; width: 60; text: "一段很长很长的状态文字不会换行" }
    PillButton { objectName: "pill"; title: "专注" }
    PillButton { objectName: "boldPill"; title: "学习过程"; bold: true }
    PillButton { objectName: "fixedPill"; title: "固定宽"; fixedWidth: 120 }
    PillButton { objectName: "narrowPill"; title: "一个放不下的很长的按钮标题"; fixedWidth: 80 }
    FalseTouchButton { identifier: "PendingShotFalseTouch" }
}
)"),
              nullptr);
    const QImage shot = view.grabWindow();
    keep(shot, QStringLiteral("board-chrome"));

    QQuickItem *chip = item(root.get(), QStringLiteral("chip"));
    EXPECT_EQ(chip->height(), 20);
    // Finds the text inside a control by its `lineCount` property, which an item without text does
    // not have. The cast on the last line gives both returns the same type, as the lambda's
    // deduced return type requires.
    const auto textOf = [](QQuickItem *parent) {
        for (QQuickItem *child : parent->childItems()) {
            if (child->property("lineCount").isValid())
                return child;
        }
        return static_cast<QQuickItem *>(nullptr);
    };
    // 6 px of padding on each side of the text, so a text 40 px wide gives a chip of 52.
    EXPECT_DOUBLE_EQ(chip->width(), textOf(chip)->implicitWidth() + 12);
    // Only 2 px from the left edge, inside the padding, so the sample shows the chip's fill and no
    // glyph.
    const QPointF chipMiddle = chip->mapToScene(QPointF(2, chip->height() / 2));
    EXPECT_TRUE(near(shot.pixelColor(chipMiddle.toPoint()), DeskChrome::cyanBg(), 6));

    QQuickItem *longText = textOf(item(root.get(), QStringLiteral("longChip")));
    EXPECT_EQ(longText->property("lineCount").toInt(), 1);
    EXPECT_TRUE(longText->property("truncated").toBool());

    struct Case {
        const char *name;
        double width; // < 0: title plus 14 each side
        bool truncated;
    };
    // The first two pills take their width from the title: one 60 px wide gives 60 + 28 = 88. The
    // other two have a fixed width, once with room for the title and once too narrow, where the
    // title has to be cut short and stay on one line.
    const Case pills[] = {{"pill", -1, false}, {"boldPill", -1, false}, {"fixedPill", 120, false}, {"narrowPill", 80, true}};
    for (const Case &c : pills) {
        SCOPED_TRACE(c.name);
        QQuickItem *pill = item(root.get(), QString::fromLatin1(c.name));
        QQuickItem *title = textOf(pill);
        EXPECT_EQ(pill->height(), 32);
        EXPECT_DOUBLE_EQ(pill->width(), c.width < 0 ? title->implicitWidth() + 28 : c.width);
        EXPECT_EQ(title->property("lineCount").toInt(), 1);
        EXPECT_EQ(title->property("truncated").toBool(), c.truncated);
    }
    EXPECT_EQ(textOf(item(root.get(), QStringLiteral("boldPill")))->property("font").value<QFont>().weight(), QFont::Bold);
    EXPECT_EQ(textOf(item(root.get(), QStringLiteral("pill")))->property("font").value<QFont>().weight(), QFont::Medium);

    QQuickItem *pill = item(root.get(), QStringLiteral("pill"));
    // The signal is given by name because the pointer is a plain QQuickItem, which declares no
    // clicked() that a typed connection could use.
    QSignalSpy pressed(pill, SIGNAL(clicked()));
    QTest::mouseClick(&view, Qt::LeftButton, {}, pill->mapToScene(QPointF(pill->width() / 2, 16)).toPoint());
    EXPECT_EQ(pressed.size(), 1);
}

TEST_F(ChromeParts, TheFalseTouchButtonCarriesItsIdentifierAndTitle)
{
    ASSERT_NE(load(R"(
import QtQuick
import Voze
Item {
    width: 200; height: 60
    FalseTouchButton { x: 10; y: 10; identifier: "FalseTouch-42" }
}
)"),
              nullptr);
    QQuickItem *button = item(root.get(), QStringLiteral("FalseTouch-42"));
    ASSERT_NE(button, nullptr);
    QQuickItem *title = nullptr;
    // Goes by the `text` property, which the button's other children are not expected to have. If
    // several had it, the last would be taken.
    for (QQuickItem *child : button->childItems()) {
        if (child->property("text").isValid())
            title = child;
    }
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("误触删除"));
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 12);
    // 8 px on each side and 3 px above and below the title. A title of 48 x 15 gives a button of
    // 64 x 21.
    EXPECT_DOUBLE_EQ(button->width(), title->implicitWidth() + 16);
    EXPECT_DOUBLE_EQ(button->height(), title->implicitHeight() + 6);
    keep(view.grabWindow(), QStringLiteral("board-false-touch"));
    QSignalSpy pressed(button, SIGNAL(clicked()));
    QTest::mouseClick(&view, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, 5)).toPoint());
    EXPECT_EQ(pressed.size(), 1);
}

// Puts up all the windows first and sweeps once, so the windows to be spared stand beside those to
// be closed. A title needs only to contain the words, while an identifier has to match as a whole:
// "extended" closes and "extended-2" stays.
TEST(ExtendedDismissHost, TheSweepClosesByTitleOrExactIdentifierShownOrNot)
{
    struct Case {
        const char *name;
        QString title;
        QString identifier;
        bool shown;
        bool closes;
    };
    const Case cases[] = {
        {"title among other words, no identifier", QStringLiteral("书桌 · 扩展画面 2"), {}, true, true},
        {"hidden window with the title", QStringLiteral("扩展画面"), {}, false, true},
        {"identifier extended, any title", QStringLiteral("别的"), QStringLiteral("extended"), true, true},
        {"identifier only begins with extended", QStringLiteral("别的"), QStringLiteral("extended-2"), true, false},
        {"the desk window", QStringLiteral("voze"), QStringLiteral("board"), true, false},
    };
    std::vector<std::unique_ptr<QWindow>> windows;
    for (const Case &c : cases)
        windows.push_back(titledWindow(c.title, c.identifier, c.shown));
    ExtendedDismissHost::closeStrayWindows();
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(windowClosed(*windows[k]), cases[k].closes);
    }
}

// Runs each case against two windows, one known by its identifier and one only by its title. A
// request above 0 closes the first, whether it is there from the start or comes later, and leaves
// the second open, unlike the sweep in the test before.
TEST(ExtendedDismissHost, ARequestOfOneOrMoreDismissesTheExtendedWindow)
{
    struct Case {
        const char *name;
        int atAppearance;
        QList<int> changes;
        bool dismissed;
    };
    const Case cases[] = {
        {"0 at appearance", 0, {}, false},
        {"1 at appearance", 1, {}, true},
        {"0 to 1", 0, {1}, true},
        {"back to 0 does nothing", 0, {0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto extended = titledWindow(QStringLiteral("第二屏"), QStringLiteral("extended"), true);
        const auto titled = titledWindow(QStringLiteral("扩展画面"), {}, true);
        ExtendedDismissHost host;
        // The test plays the QML engine's part: a value set between classBegin and
        // componentComplete is one the object appears with, and a value set afterwards is a
        // change. The two cases need separate steps because the host has to act on both.
        QQmlParserStatus &made = host;
        made.classBegin();
        host.setRequest(c.atAppearance);
        made.componentComplete();
        for (int request : c.changes)
            host.setRequest(request);
        EXPECT_EQ(windowClosed(*extended), c.dismissed);
        EXPECT_FALSE(windowClosed(*titled)) << "the dismissal goes by identifier only";
    }
    // 1 to 2 when the window is gone already: harmless.
    ExtendedDismissHost host;
    QQmlParserStatus &made = host;
    made.classBegin();
    made.componentComplete();
    host.setRequest(1);
    host.setRequest(2);
    EXPECT_EQ(host.request(), 2);
}

// Follows one sheet through its flag: raised, closed by Escape, raised again and closed by the
// flag. A second sheet names a file that does not exist and has to stay away even when its flag is
// up.
TEST(BoardSheet, ShowsItsFileWhileTheFlagIsUpAndEscapeLowersIt)
{
    SessionKit kit;
    const auto session = kit.open();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The multi-page strip stands in for a sheet's content: any view of the session will do.
    component.setData(R"(
import QtQuick
import Voze
Item {
    id: root
    required property SessionStore session
    width: 900; height: 600
    BoardViewState { id: state; session: root.session }
    BoardSheet {
        objectName: "sheet"; file: "Board/MultiShotStripOverlay.qml"; state: state
        shown: root.session.sheets.showGuide
        onClosedByUser: root.session.sheets.showGuide = false
    }
    BoardSheet {
        objectName: "missing"; file: "Board/NoSuchSheet.qml"; state: state
        shown: root.session.sheets.showHistory
    }
}
)",
                      QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Board/SheetTest.qml")));
    // The session is a required property, so it has to be given at creation. A plain create()
    // would fail with an error instead of making the item.
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties({{QStringLiteral("session"), QVariant::fromValue(session.get())}}));
    ASSERT_NE(made, nullptr) << component.errorString().toStdString();
    QQuickWindow window;
    auto *root = qobject_cast<QQuickItem *>(made.get());
    // Gives the item a place in the window's scene, while `made` goes on owning it.
    root->setParentItem(window.contentItem());
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A sheet is looked for among the QObjects and not among the items, because a popup does not
    // take part in the item tree under its own name.
    QObject *sheet = made->findChild<QObject *>(QStringLiteral("sheet"));
    QObject *missing = made->findChild<QObject *>(QStringLiteral("missing"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(sheet->property("visible").toBool());

    session->sheets()->setShowGuide(true);
    ASSERT_TRUE(runUntil([&] { return sheet->property("opened").toBool(); }));
    auto *content = sheet->property("content").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    // The object name comes from the loaded file, so this shows that the sheet holds the content
    // of the file it was given and not just an empty frame.
    EXPECT_EQ(content->objectName(), QStringLiteral("MultiShotStrip"));
    keep(window.grabWindow(), QStringLiteral("board-sheet"));

    QTest::keyClick(&window, Qt::Key_Escape);
    // The flag is checked straight after the key, without waiting, because the sheet's handler
    // lowers it while the key is being delivered. The sheet itself goes only after its closing
    // transition, which the next line waits for.
    EXPECT_FALSE(session->sheets()->showGuide()) << "Escape lowers the flag";
    ASSERT_TRUE(runUntil([&] { return !sheet->property("visible").toBool(); }));

    // The second round shows that the flag still drives the sheet after a user has closed it, so
    // Escape has not broken the binding between them.
    session->sheets()->setShowGuide(true);
    ASSERT_TRUE(runUntil([&] { return sheet->property("opened").toBool(); }));
    session->sheets()->setShowGuide(false);
    ASSERT_TRUE(runUntil([&] { return !sheet->property("visible").toBool(); })) << "the flag closes it too";

    // This sheet is bound to another flag, so raising it does not bring back the first one.
    session->sheets()->setShowHistory(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(missing->property("visible").toBool()) << "no file, no sheet";
}

/*
 * Checks that the chat drawer's view state follows the session and that its actions write back to
 * it. The fixture tests set values on the session's chat, voice or records, then read captions,
 * flags and offsets from ChatDrawerState and its sound, composer and pending parts. Presses go the
 * other way: they act on the drawer and are judged by the session's fields, its status line, the
 * trace or the saved settings. Rate items, composer buttons and thumbnail fitting are static
 * functions, so plain tests run them without a session, on tables or sample sizes.
 */
#include "Capture/MultiShot.h"
#include "Drawer/ChatActions.h"
#include "Drawer/ChatDrawerState.h"
#include "Drawer/DrawerActions.h"
#include "Drawer/DrawerComposer.h"
#include "Drawer/DrawerSoundMenu.h"
#include "Drawer/PendingShotRow.h"

#include "DrawerKit.h"

#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

ChatMessage message(ChatRole role, const QString &text)
{
    ChatMessage m;
    m.role = role;
    m.text = text;
    return m;
}

} // namespace

// The drawer's state over a fresh session whose board is 1280 x 800.
class DrawerStateTest : public ::testing::Test {
protected:
    // The board size has to be noted for the drag limits, which are worked out from 1280 x 800.
    // The session is opened first because both following steps use it.
    void SetUp() override
    {
        session = kit.open();
        session->controller<DrawerActions>()->noteBoard(QSizeF(1280, 800));
        state.setSession(session.get());
    }

    // Pairs both offsets so one comparison covers x and y. The comparison is exact, with no
    // tolerance.
    [[nodiscard]] std::pair<double, double> offsets() const
    {
        return {session->chat()->chatOffsetX(), session->chat()->chatOffsetY()};
    }
    // The settings record on disk once it holds the wanted value of key.
    bool savedAs(const QString &key, const QJsonValue &wanted)
    {
        // A file that can't be opened yet counts as not saved. Text that doesn't parse gives an
        // empty object, whose value for key is undefined and so unequal to the wanted one.
        return runUntil([&] {
            QFile file(kit.root() + QStringLiteral("/settings.json"));
            return file.open(QIODevice::ReadOnly)
                && QJsonDocument::fromJson(file.readAll()).object().value(key) == wanted;
        });
    }

    // Members are destroyed in reverse order: the drawer state goes first, then the session it was
    // given as a raw pointer, then the kit that opened the session. Keep this order.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    ChatDrawerState state;
};

TEST_F(DrawerStateTest, ATitleDragDocksWithinSlackAndKeepsAFartherPlace)
{
    // dx and dy are the pointer's whole travel since the drag began; endX and endY are the offsets
    // expected after release.
    struct Case {
        const char *name;
        double dx, dy;
        double endX, endY;
    };
    // Docking needs both axes within the slack: (-30, 10) stays whole although its y is small, and
    // it keeps that y. A distance of 28 still docks and 30 does not.
    const Case cases[] = {
        {"20 left and 10 down snaps back", -20, 10, 0, 0},
        {"30 left stays", -30, 10, -30, 10},
        {"28 left and 28 down is still docked", -28, 28, 0, 0},
        {"far down stays", 0, 200, 0, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two calls show that travel is a total and not a step. If the calls were summed, the
        // first case would reach -10 - 20 = -30 instead of -20.
        state.dragTitle(c.dx / 2, c.dy / 2);
        EXPECT_TRUE(state.titleDragging());
        state.dragTitle(c.dx, c.dy);
        EXPECT_EQ(offsets(), std::make_pair(c.dx, c.dy));
        state.endTitleDrag();
        EXPECT_FALSE(state.titleDragging());
        EXPECT_EQ(offsets(), std::make_pair(c.endX, c.endY));
        // A case that stays put leaves its offsets behind, and the next drag would start from
        // them, so each case is returned to the docked place.
        session->chat()->setChatOffsetX(0);
        session->chat()->setChatOffsetY(0);
    }
}

TEST_F(DrawerStateTest, ADragIsHeldOnTheBoardAndFollowsThePointerBackAtOnce)
{
    // The card starts where an earlier drag left it.
    session->chat()->setChatOffsetX(-100);
    // The start must be set before the first dragTitle call, since the later results are all
    // measured from (-100, 50).
    session->chat()->setChatOffsetY(50);
    // Unbounded, this would be -100 - 2000 = -2100 and 50 + 5000 = 5050; both are held at the
    // limit.
    state.dragTitle(-2000, 5000);
    // 1280 - 420 - 16 to the left, 800 - 120 down.
    EXPECT_EQ(offsets(), std::make_pair(-844.0, 680.0));
    // -100 - 10 = -110 and 50 + 20 = 70. The distance overshot by the previous call is not carried
    // along, so the card has no lag on the way back.
    state.dragTitle(-10, 20);
    EXPECT_EQ(offsets(), std::make_pair(-110.0, 70.0)) << "every change starts from where the drag began";
    // -100 + 400 = 300 and 50 - 400 = -350 both stop at 0, the docked place, so x never goes
    // positive nor y negative.
    state.dragTitle(400, -400);
    EXPECT_EQ(offsets(), std::make_pair(0.0, 0.0));
    state.endTitleDrag();

    // Less than a point does not begin a drag, and an end without one docks nothing.
    session->chat()->setChatOffsetX(-20);
    // The offset of -20 is within the docking slack, so an end that did act would pull it to 0.
    // Finding -20 afterwards shows that nothing happened.
    state.dragTitle(0.5, 0.5);
    EXPECT_FALSE(state.titleDragging());
    state.endTitleDrag();
    EXPECT_EQ(offsets(), std::make_pair(-20.0, 0.0));
}

TEST_F(DrawerStateTest, TheFollowRowAndTheTitleBarActions)
{
    EXPECT_FALSE(state.followShown());
    session->chat()->setFollowID(QUuid::createUuid());
    EXPECT_TRUE(state.followShown());
    EXPECT_EQ(state.followCaption(), QStringLiteral("追问上下文"));
    session->chat()->setSolving(true);
    EXPECT_EQ(state.followCaption(), QStringLiteral("追问中"));
    // Cancelling is done while solving is still on, so the row must hide because the follow ID is
    // gone, whatever the solving flag says.
    state.cancelFollow();
    EXPECT_FALSE(session->chat()->followID().has_value());
    EXPECT_FALSE(state.followShown());
    session->chat()->setSolving(false);

    state.showHistory();
    EXPECT_TRUE(session->sheets()->showHistory());

    session->chat()->setMessages({message(ChatRole::User, QStringLiteral("第一题"))});
    state.newConversation();
    EXPECT_TRUE(session->chat()->messages().isEmpty());
    EXPECT_EQ(session->chat()->statusLine(), ChatActions::newConversationLine);

    session->chat()->setChatOpen(true);
    state.close();
    EXPECT_FALSE(session->chat()->chatOpen());
}

TEST_F(DrawerStateTest, TheTextScaleIsStoredAndReadByTheNextDrawer)
{
    // The desk's defaults outlive one test in this process: start from nothing stored.
    QSettings().remove(QStringLiteral("chatTextScale"));
    // Neither this temporary drawer nor the later one is given a session, so the scale can only
    // travel between them through QSettings.
    EXPECT_EQ(ChatDrawerState().textScale(), 1.0);
    state.setTextScale(1.3);
    EXPECT_EQ(QSettings().value(QStringLiteral("chatTextScale")).toDouble(), 1.3);
    ChatDrawerState next;
    EXPECT_EQ(next.textScale(), 1.3);
}

TEST_F(DrawerStateTest, TheSoundLabelAndItemsFollowMuteReadingAndAutoPlay)
{
    DrawerSoundMenu &menu = *state.sound();
    EXPECT_EQ(menu.title(), QStringLiteral("声音"));
    EXPECT_FALSE(menu.stopShown());
    session->voice()->setSpeaking(true);
    EXPECT_EQ(menu.title(), QStringLiteral("正在读"));
    EXPECT_TRUE(menu.stopShown());
    // Speaking is still on here, which makes the two states compete for the one title.
    session->records()->editSettings([](DeskSettings &s) { s.muted = true; });
    EXPECT_EQ(menu.title(), QStringLiteral("已静音")) << "muted wins over reading";
    EXPECT_EQ(menu.muteTitle(), QStringLiteral("✓ 全局静音（F8）"));

    // Exactly one auto-play item carries the tick, and a choice is saved.
    EXPECT_EQ(menu.autoTitle(), QStringLiteral("自动播放"));
    EXPECT_EQ(menu.manualTitle(), QStringLiteral("✓ 不自动播放"));
    menu.setAlwaysRead(true);
    EXPECT_EQ(menu.autoTitle(), QStringLiteral("✓ 自动播放"));
    EXPECT_EQ(menu.manualTitle(), QStringLiteral("不自动播放"));
    // The menu text changes at once, while the record on disk is waited for.
    EXPECT_TRUE(savedAs(QStringLiteral("alwaysRead"), true));

    // The mute item switches the same mute as F8.
    menu.toggleMute();
    EXPECT_FALSE(session->records()->settings().muted);
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("已取消静音。"));
    EXPECT_EQ(menu.muteTitle(), QStringLiteral("全局静音（F8）"));
    EXPECT_TRUE(savedAs(QStringLiteral("muted"), false));

    menu.chooseRate(1.25);
    EXPECT_EQ(session->records()->settings().readRate, 1.25);
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("语速 1.25×"));
}

TEST(DrawerSoundRates, TheStoredRateIsListedAndTickedWithinAHundredth)
{
    struct Case {
        const char *name;
        double stored;
        QStringList titles;
    };
    // 1.504 is 0.004 from 1.50, so it ticks that item and adds none, while 1.1 is 0.1 from its
    // nearest neighbour and gets an item in sorted place. For 0.5 the added item is raised to
    // 0.65, but the tick is still judged against 0.5, which is 0.15 away.
    const Case cases[] = {
        {"a listed rate", 1.5, {"0.75×", "1.00×", "1.25×", "✓ 1.50×", "1.75×", "2.00×"}},
        {"a rate of its own", 1.1, {"0.75×", "1.00×", "✓ 1.10×", "1.25×", "1.50×", "1.75×", "2.00×"}},
        {"rounds onto a listed rate", 1.504, {"0.75×", "1.00×", "1.25×", "✓ 1.50×", "1.75×", "2.00×"}},
        {"below the range: 0.65 added, nothing ticked", 0.5,
         {"0.65×", "0.75×", "1.00×", "1.25×", "1.50×", "1.75×", "2.00×"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList titles;
        for (const DrawerSoundMenu::Rate &rate : DrawerSoundMenu::rateItems(c.stored))
            titles << rate.title;
        EXPECT_EQ(titles, c.titles);
    }
}

TEST(DrawerComposerButtons, EachStateGivesItsTitlesIdentifiersAndLiveButtons)
{
    using B = DrawerComposer::Button;
    const B diagram{"diagram", "图示讲解 [M]", "ChatDiagram", true};
    const B animate{"animate", "动画讲解 [D]", "ChatAnimate", true};
    const B grade{"grade", "整页批改 [G]", "ChatGrade", true};
    // Both helpers take the button by value, so the three base buttons stay unchanged for the
    // other rows.
    const auto dimmed = [](B b) {
        b.enabled = false;
        return b;
    };
    // The name and the enabled flag are kept: the button that started the explanation turns into
    // its stop button in place.
    const auto stopping = [](B b) {
        b.title = "⏹ 停止";
        b.ident = "ChatStop";
        return b;
    };
    struct Case {
        const char *name;
        bool solving;
        QString visual;
        QList<B> row;
    };
    // The visual word matters only while solving. A word matching one of the three buttons turns
    // that button into the stop; an empty or different word dims all three and appends a fourth
    // button for stopping.
    const Case cases[] = {
        {"idle", false, "", {diagram, animate, grade}},
        {"idle with a stale word", false, "diagram", {diagram, animate, grade}},
        {"an ordinary answer", true, "", {dimmed(diagram), dimmed(animate), dimmed(grade), {"stop", "⏹ 停止", "ChatStop", true}}},
        {"another word counts as ordinary", true, "socratic",
         {dimmed(diagram), dimmed(animate), dimmed(grade), {"stop", "⏹ 停止", "ChatStop", true}}},
        {"a diagram", true, "diagram", {stopping(diagram), dimmed(animate), dimmed(grade)}},
        {"an animation", true, "animate", {dimmed(diagram), stopping(animate), dimmed(grade)}},
        {"a grading", true, "grade", {dimmed(diagram), dimmed(animate), stopping(grade)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DrawerComposer::buttons(c.solving, c.visual), c.row);
    }
}

TEST_F(DrawerStateTest, TheComposerFollowsSolvingAndDictation)
{
    DrawerComposer &composer = *state.composer();
    EXPECT_EQ(composer.micID(), QStringLiteral("MicChip"));
    EXPECT_EQ(composer.micTitle(), QStringLiteral("麦克风"));
    session->voice()->setVoicePending(true);
    EXPECT_EQ(composer.micID(), QStringLiteral("ListeningLabel")) << "a waiting utterance keeps the chip on";
    EXPECT_EQ(composer.micTitle(), QStringLiteral("正在听"));
    session->voice()->setVoicePending(false);

    EXPECT_EQ(composer.placeholder(), QStringLiteral("向 AI 导师提问... (Enter 发送)"));
    EXPECT_EQ(composer.sendTitle(), QStringLiteral("发送"));
    EXPECT_TRUE(composer.sendEnabled());
    session->chat()->setSolving(true);
    EXPECT_EQ(composer.sendTitle(), QStringLiteral("解答中..."));
    EXPECT_FALSE(composer.sendEnabled());
    EXPECT_FALSE(composer.stepsEnabled());

    // While an answer runs every explanation press stops it.
    session->chat()->setSolvingVisual(QStringLiteral("diagram"));
    // Solving is still on from the lines above, so this press ends the running answer instead of
    // starting a diagram.
    composer.press(QStringLiteral("diagram"));
    EXPECT_FALSE(session->chat()->solving());
    EXPECT_EQ(session->chat()->statusLine(), ChatActions::stoppedStatus);
}

TEST_F(DrawerStateTest, TheMultiPageChipStartsACaptureThenFinishesIt)
{
    DrawerComposer &composer = *state.composer();
    composer.multiShot();
    EXPECT_TRUE(session->hands()->multiShot().active);
    EXPECT_FALSE(session->hands()->multiShot().goal.isGrade());
    // The second press asks the capture to finish; without a page it says so and goes on.
    composer.multiShot();
    EXPECT_EQ(session->chat()->statusLine(), MultiShot::noPagesLine);
    EXPECT_TRUE(session->hands()->multiShot().active);
}

TEST_F(DrawerStateTest, ThePendingRowShowsTheStagedPictureAndRemovesIt)
{
    PendingShotRow &row = *state.pending();
    EXPECT_FALSE(row.shown());

    // The test advances its own PendingShotState and hands it to the chat after each step; the row
    // is read only after that.
    PendingShotState pending;
    const qint64 generation = pending.begin();
    session->chat()->setPendingShot(pending);
    EXPECT_TRUE(row.shown());
    EXPECT_EQ(row.caption(), QStringLiteral("正在准备题图…"));
    EXPECT_FALSE(row.hasThumbnail());

    // The generation returned by begin is passed back with the bytes. For 400 x 100 the scale is
    // the smaller of 140/400 = 0.35 and 72/100 = 0.72, which gives 140 x 35.
    ASSERT_TRUE(pending.stage(generation, jpegOf(QSize(400, 100))));
    session->chat()->setPendingShot(pending);
    EXPECT_EQ(row.caption(), QStringLiteral("这张题图还没发送"));
    ASSERT_TRUE(row.hasThumbnail());
    EXPECT_EQ(row.thumbnailSize(), QSizeF(140, 35));

    row.remove();
    EXPECT_FALSE(row.shown());
    EXPECT_TRUE(session->chat()->pendingShot().withheld);
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("题图已移除"));
    EXPECT_TRUE(traceLines(kit.env).contains(QStringLiteral("status shot remove withheld=1 row=0")));

    // Bytes that are no picture: a row without thumbnail.
    pending.begin();
    // Whether the row shows depends on the pending state and not on the bytes being decodable, so
    // only the thumbnail is absent.
    pending.stage(pending.generation, QByteArray("not a picture"));
    session->chat()->setPendingShot(pending);
    EXPECT_TRUE(row.shown());
    EXPECT_FALSE(row.hasThumbnail());
}

TEST(PendingShotThumbnail, APictureFitsInto140By72WithItsShapeKept)
{
    // The smaller ratio decides: 72/400 = 0.18 against 140/100 = 1.4 gives 18 x 72.
    EXPECT_EQ(PendingShotRow::fitted(QSizeF(100, 400)), QSizeF(18, 72)) << "tall and narrow";
    EXPECT_EQ(PendingShotRow::fitted(QSizeF(1400, 200)), QSizeF(140, 20)) << "wide";
    // An empty size has no shape to keep and would mean dividing by zero. The result is a default
    // QSizeF, which is invalid (-1 x -1) and differs from 0 x 0.
    EXPECT_EQ(PendingShotRow::fitted(QSizeF(0, 0)), QSizeF());
}

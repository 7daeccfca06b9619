/*
 * Runs the top bar's state over a session and a board without a window, and checks what the bar
 * shows and what its buttons do. Tests change the link, hands, sheets, chat or records and read
 * the bar's faces, which are maps of text, fill, foreground, bold and width; presses go the other
 * way and are checked in the session or, for focus, at a phone played by a loopback peer. Two
 * kinds of waiting are kept apart: the bar's delays move only with delays.advance(), while sockets
 * and status lines are waited for with runUntil().
 */
#include "TimedDelays.h"

#include "Board/BoardViewState.h"
#include "Board/TopBarState.h"
#include "Views/DeskChrome.h"

#include "Chat/HintBook.h"
#include "Drawer/DrawerActions.h"
#include "Speech/VoiceRoute.h"
#include "Transport/PhoneBatteryMonitor.h"

#include "Support/LoopbackPeer.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The four readers do not fail on a missing key: they give an empty text, an invalid colour or
// false, and the comparison in the test has to notice.
QString text(const QVariantMap &face)
{
    return face.value(QStringLiteral("text")).toString();
}
QColor fill(const QVariantMap &face)
{
    return face.value(QStringLiteral("fill")).value<QColor>();
}
QColor foreground(const QVariantMap &face)
{
    return face.value(QStringLiteral("foreground")).value<QColor>();
}
bool bold(const QVariantMap &face)
{
    return face.value(QStringLiteral("bold")).toBool();
}

} // namespace

// A session without a window, the board's state over it and the top bar over the board, its
// delays on the test's clock.
class TopBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = kit.open();
        // A computer with a microphone, whatever this machine lists.
        session->controller<VoiceRoute>()->setParts({[] { return QStringList{QStringLiteral("USB Mic")}; }, {}});
        // The board has its session, and the bar its delay, before the bar gets the board, so from
        // its first look at the board the bar has a session to read and the test's clock to wait
        // on.
        board.setSession(session.get());
        bar.setDelay(delays.delay());
        bar.setBoard(&board);
    }

    // The phone's end of the control channel, by the cable, with the ops it read.
    struct PhoneEnd : LoopbackPeer {
        explicit PhoneEnd(quint16 port) : LoopbackPeer(port, "127.0.0.1") {}
        QStringList ops()
        {
            QStringList out;
            // A line that is no JSON object adds an empty op, so the list keeps one entry for each
            // line read.
            for (const QByteArray &line : lines())
                out << QJsonDocument::fromJson(line).object().value(QStringLiteral("op")).toString();
            return out;
        }
    };

    // Boots the session on its loopback listeners and puts a phone on the control channel; the
    // phone has read the configuration every new connection starts with.
    std::unique_ptr<PhoneEnd> connectPhone()
    {
        session->boot(QStringLiteral("launch"));
        // The port stays 0 until the listener is bound, and the phone needs the real one to
        // connect. These are EXPECTs because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(runUntil([&] { return session->stream().boundControlPort() != 0; }));
        auto phone = std::make_unique<PhoneEnd>(session->stream().boundControlPort());
        EXPECT_TRUE(runUntil([&] { return phone->ops().contains(QStringLiteral("config")); }));
        // The phone having its configuration does not yet mean that the session counts the channel
        // as up, and a focus pressed before that is not sent, so both ends are waited for.
        EXPECT_TRUE(runUntil([&] { return session->stream().controlUp(); }));
        return phone;
    }

    void showCamera()
    {
        // Qt leaves the pixels of a new image uninitialised, hence the fill. The link's frame
        // width and height are not set here; a test that reads the resolution row sets them
        // itself.
        QImage camera(640, 480, QImage::Format_RGB32);
        camera.fill(Qt::darkGray);
        session->link()->setUsingSample(false);
        session->link()->setFrame(camera);
    }

    // Destroyed from the last up: calls still waiting are dropped without running, then the bar
    // goes before the board and the board before the session, each ahead of what it points to.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    BoardViewState board;
    TopBarState bar;
    TimedDelays delays;
};

TEST_F(TopBar, TheFocusPillIsBusyFor1_6SecondsAfterEachPressAndTheFirstResetKeepsItsTime)
{
    // The pointer is kept for the whole test, since the phone has to stay connected for the press
    // to be sent and read.
    const auto phone = connectPhone();
    showCamera();
    EXPECT_EQ(text(bar.focusPill()), QStringLiteral("自动对焦"));
    EXPECT_FALSE(bold(bar.focusPill()));
    EXPECT_EQ(fill(bar.focusPill()), DeskChrome::pill());

    bar.pressFocus();
    EXPECT_TRUE(bar.focusBusy());
    EXPECT_EQ(text(bar.focusPill()), QStringLiteral("对焦中"));
    EXPECT_TRUE(bold(bar.focusPill()));
    EXPECT_EQ(fill(bar.focusPill()), DeskChrome::greenBg());
    EXPECT_EQ(foreground(bar.focusPill()), DeskChrome::greenText());
    EXPECT_EQ(bar.focusPill().value(QStringLiteral("width")).toDouble(), 92);
    // The session was asked to focus, and the phone was.
    EXPECT_TRUE(runUntil([&] { return phone->ops().contains(QStringLiteral("focus")); }));

    // Each press queues its own reset after 1.6 s: the first is due at 1.6 s, the second, pressed
    // at 1.0 s, at 2.6 s. The clock stops at 1.59 s with the pill busy and reaches 1.6 s with the
    // next step, where the first reset ends the spell although the second press is only 0.6 s old.
    delays.advance(1.0);
    bar.pressFocus(); // again, 1.0 s in
    delays.advance(0.59);
    EXPECT_TRUE(bar.focusBusy()) << "1.59 s after the first press";
    delays.advance(0.01);
    EXPECT_FALSE(bar.focusBusy()) << "the first press's reset ends the spell at 1.6 s";
    EXPECT_EQ(text(bar.focusPill()), QStringLiteral("自动对焦"));
    EXPECT_EQ(delays.asked, (std::vector<std::chrono::milliseconds>{1600ms, 1600ms}));
    // Brings the clock to 2.6 s, where the second reset runs on a pill that is already idle and
    // changes nothing.
    delays.advance(1.0);
    EXPECT_FALSE(bar.focusBusy());
}

// 自动对焦 flashes 对焦中 and says the phone was asked only where the focus went out on a control
// channel. The sample page, the last picture of a phone that went away and a picture with no
// control channel under it send nothing: the line says why, and the pill does not flash.
TEST_F(TopBar, TheFocusPillTellsOfAFocusOnlyWhereOneWasSent)
{
    std::unique_ptr<PhoneEnd> phone;
    struct Case {
        const char *name;
        std::function<void()> set;
        QString status; // with the linked phone's word, once a phone is linked
        bool sent;
    };
    // The rows share one session and build on each other, so their order counts. The phone comes
    // last because its control channel would make the earlier refusals impossible, and it finds
    // the camera picture of the row before still showing.
    const Case cases[] = {
        {"the sample page", [] {}, QStringLiteral("没有送到手机。先连上画面再对焦。"), false},
        {"the last picture of a phone that went away",
         [&] {
             showCamera();
             session->link()->setPictureStale(true);
         },
         QStringLiteral("没有送到手机。先连上画面再对焦。"), false},
        {"a picture with no control channel under it",
         [&] {
             showCamera();
             // Takes back the stale mark of the row before; what is missing now is only the
             // control channel, which has a line of its own.
             session->link()->setPictureStale(false);
         },
         QStringLiteral("没有送到手机：控制通道没连上，连上后再对焦。"), false},
        {"a phone on the control channel", [&] { phone = connectPhone(); }, QStringLiteral("已让 iPhone 对一次焦"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        // Puts a known text in place first, since the first two rows expect the same line and the
        // wait below could otherwise be met by the one left from the row before.
        session->chat()->setStatusLine(QStringLiteral("空闲"));
        // Counted before the press, so the check below is on what this press adds and not on a
        // total over all rows.
        const qsizetype traced = traceLines(kit.env).count(QStringLiteral("status focus_sent"));
        bar.pressFocus();
        EXPECT_EQ(bar.focusBusy(), c.sent) << "the pill flashes 对焦中";
        EXPECT_EQ(text(bar.focusPill()), c.sent ? QStringLiteral("对焦中") : QStringLiteral("自动对焦"));
        EXPECT_TRUE(runUntil([&] { return session->chat()->statusLine() == c.status; }))
            << session->chat()->statusLine().toStdString();
        EXPECT_EQ(traceLines(kit.env).count(QStringLiteral("status focus_sent")), traced + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_TRUE(runUntil([&] { return phone->ops().contains(QStringLiteral("focus")); }));
        }
        // Goes past the 1.6 s of a press that was sent, so no reset is left waiting when the row
        // ends.
        delays.advance(2.0);
    }
}

TEST_F(TopBar, TheHardwareCardStaysOpenWhileThePointerMovesOntoItWithin0_18Seconds)
{
    // Counts every change of the hover state, so a close followed at once by a reopening would
    // show even if the state read afterwards were right.
    QSignalSpy hover(&bar, &TopBarState::hardwareHoverChanged);
    bar.setHardwareHover(true); // onto the chips
    EXPECT_TRUE(bar.hardwareHover());
    bar.setHardwareHover(false); // off the chips
    delays.advance(0.1);
    EXPECT_TRUE(bar.hardwareHover()) << "the close waits 0.18 s";
    // The close queued at 0 s is due at 0.18 s and cannot be withdrawn from the queue, so it does
    // run; the bar itself has to see that the pointer came back in the meantime.
    bar.setHardwareHover(true); // onto the card
    delays.advance(1.0);
    EXPECT_TRUE(bar.hardwareHover()) << "the stale close does nothing";

    bar.setHardwareHover(false); // off the card, and away
    // This close was asked for at 1.1 s and is due at 1.28 s: the clock stops at 1.27 s with the
    // card open and closes it 10 ms later.
    delays.advance(0.17);
    EXPECT_TRUE(bar.hardwareHover());
    delays.advance(0.01);
    EXPECT_FALSE(bar.hardwareHover());
    EXPECT_EQ(hover.size(), 2) << "opened once, closed once: no flicker";
}

TEST_F(TopBar, TheDrawPillDropsTheDraftOnlyWhenItSwitchesDrawingOff)
{
    // The test depends on the direction of each toggle, so it stops here if drawing does not start
    // switched on.
    ASSERT_TRUE(session->hands()->drawEnabled());
    const QRectF draft(0.2, 0.2, 0.3, 0.3);
    session->hands()->setDraft(draft);
    bar.toggleDraw();
    EXPECT_FALSE(session->hands()->drawEnabled());
    EXPECT_FALSE(session->hands()->draft().has_value());
    EXPECT_EQ(text(bar.drawPill()), QStringLiteral("框题"));
    EXPECT_EQ(foreground(bar.drawPill()), DeskChrome::text());
    EXPECT_FALSE(bold(bar.drawPill()));

    // Set again while drawing is off, so there is a draft that switching on could wrongly drop.
    session->hands()->setDraft(draft);
    bar.toggleDraw();
    EXPECT_TRUE(session->hands()->drawEnabled());
    EXPECT_EQ(session->hands()->draft(), std::optional<QRectF>(draft)) << "switching on leaves the engine alone";
    EXPECT_EQ(fill(bar.drawPill()), DeskChrome::greenBg());
    EXPECT_TRUE(bold(bar.drawPill()));
}

TEST_F(TopBar, PillsAndTheKeyboardChipFollowTheSession)
{
    struct Case {
        const char *name;
        // A pointer to the getter, so that one loop can read the face of whichever pill the row is
        // about.
        QVariantMap (TopBarState::*face)() const;
        // Changes the session and not the bar, so a row passes only if the bar follows what others
        // change.
        std::function<void(SessionStore &, bool)> set;
        // Left empty for the keyboard chip, whose text differs between on and off; both texts are
        // checked after the loop.
        QString text;
        QColor fillOn, fillOff, textOn, textOff;
        double width;
        bool boldOn = true;
    };
    const Case cases[] = {
        {"chat", &TopBarState::chatPill, [](SessionStore &s, bool on) { s.chat()->setChatOpen(on); }, "问答",
         DeskChrome::cyanBg(), DeskChrome::pill(), DeskChrome::cyan(), DeskChrome::cyan(), 58},
        {"draw", &TopBarState::drawPill, [](SessionStore &s, bool on) { s.hands()->setDrawEnabled(on); }, "框题",
         DeskChrome::greenBg(), DeskChrome::pill(), DeskChrome::greenText(), DeskChrome::text(), 64},
        {"keyboard", &TopBarState::keyboardChip, [](SessionStore &s, bool on) { s.sheets()->setSawKeyboard(on); },
         {}, DeskChrome::liveBg(), DeskChrome::card(), DeskChrome::greenText(), DeskChrome::muted(), -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // On comes first, so the off colours are read after a real change back and not from the
        // starting state.
        for (const bool on : {true, false}) {
            c.set(*session, on);
            const QVariantMap face = (bar.*c.face)();
            if (!c.text.isEmpty()) {
                EXPECT_EQ(text(face), c.text);
            }
            EXPECT_EQ(fill(face), on ? c.fillOn : c.fillOff);
            EXPECT_EQ(foreground(face), on ? c.textOn : c.textOff);
            EXPECT_EQ(bold(face), on && c.boldOn);
            EXPECT_EQ(face.value(QStringLiteral("width")).toDouble(), c.width);
        }
    }
    session->sheets()->setSawKeyboard(true);
    EXPECT_EQ(text(bar.keyboardChip()), QStringLiteral("键盘已连上"));
    session->sheets()->setSawKeyboard(false);
    EXPECT_EQ(text(bar.keyboardChip()), QStringLiteral("键盘还没连上"));
    // Not ready: the study page is not served in a session that was never booted.
    EXPECT_EQ(text(bar.studyPill()), QStringLiteral("伴学"));
    EXPECT_EQ(foreground(bar.studyPill()), DeskChrome::muted());
}

TEST_F(TopBar, TheSettingsButtonAlwaysOpensTheFirstTab)
{
    // Another tab is chosen first, so the 0 below can only come from opening the settings.
    session->sheets()->setSettingsTab(5);
    bar.openSettings();
    EXPECT_EQ(session->sheets()->settingsTab(), 0);
    EXPECT_TRUE(session->sheets()->showSettings());
}

TEST_F(TopBar, TheChipsFollowTheLinkAndThePicture)
{
    EXPECT_FALSE(bar.livePicture()) << "the sample page";
    EXPECT_EQ(text(bar.linkChip()), QStringLiteral("未接"));
    EXPECT_EQ(text(bar.rateChip()), QStringLiteral("-ms"));
    EXPECT_EQ(text(bar.gestureChip()), QStringLiteral("21点"));
    // The test's home holds no hand models: the chip is off, as the card's row says.
    EXPECT_EQ(fill(bar.gestureChip()), DeskChrome::card());

    // Made after the first reads and kept to the end, where only the growth from one step to the
    // next is looked at.
    QSignalSpy changed(&bar, &TopBarState::changed);
    session->link()->setUsbDeviceSeen(true);
    EXPECT_EQ(text(bar.linkChip()), QStringLiteral("USB·等待"));
    EXPECT_EQ(fill(bar.linkChip()), DeskChrome::liveBg());

    showCamera();
    // These are set one by one, as the session would report them; the picture alone gives neither
    // rate, size nor hands.
    session->link()->setLatencyMs(38.6);
    session->link()->setFps(15);
    session->link()->setFrameWidth(640);
    session->link()->setFrameHeight(480);
    session->hands()->setHandCount(2);
    EXPECT_TRUE(bar.livePicture());
    EXPECT_EQ(text(bar.linkChip()), QStringLiteral("手机")) << "no phone said which it is";
    EXPECT_EQ(text(bar.rateChip()), QStringLiteral("39ms"));
    EXPECT_EQ(fill(bar.rateChip()), DeskChrome::amberBg());
    EXPECT_EQ(text(bar.gestureChip()), QStringLiteral("21·2"));
    EXPECT_EQ(fill(bar.gestureChip()), DeskChrome::greenBg());
    // Read by position, in the order that the status cluster's tests fix: 1 is the resolution, 2
    // the microphone, 5 the battery, 6 the rate and 9 the gestures.
    const QVariantList rows = bar.hardwareRows();
    ASSERT_EQ(rows.size(), 10);
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("640×480"));
    EXPECT_EQ(rows[5].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("未配置")) << "no battery monitor";
    EXPECT_TRUE(rows[5].toMap().value(QStringLiteral("muted")).toBool());
    EXPECT_EQ(rows[6].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("15.0 帧/秒 · 取帧 39ms"));
    EXPECT_EQ(rows[9].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("2手追踪"));

    // A frame that changes nothing shown leaves the bar alone.
    const qsizetype before = changed.size();
    // 38.6 and 38.7 both round to 39ms, so no text changes and no signal may go out. A step to
    // 39.6 would show as 40ms and would not do for this check.
    session->link()->setLatencyMs(38.7);
    EXPECT_EQ(changed.size(), before);

    session->records()->editSettings([](DeskSettings &s) { s.micEnabled = false; });
    EXPECT_EQ(bar.hardwareRows()[2].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("已关闭"));
}

TEST_F(TopBar, TheBatteryRowReadsTheMonitor)
{
    PhoneBatteryMonitor battery([] { return PhoneBatteryReading{}; }, [] { return 0.0; });
    bar.setBattery(&battery);
    // Compared with the monitor's own line, so the test holds whatever wording the monitor has for
    // an empty reading.
    EXPECT_EQ(bar.hardwareRows()[5].toMap().value(QStringLiteral("value")).toString(), battery.line());
}

TEST_F(TopBar, TheNoticeBannerClosesUntilThePictureOrKeyboardSituationChanges)
{
    session->sheets()->setSawKeyboard(true);
    // A USB device seen while the sample page is up counts as a phone being linked, which gives
    // the banner its connecting line.
    session->link()->setUsbDeviceSeen(true);
    EXPECT_EQ(bar.bannerNotice(), QStringLiteral("正在连接手机实拍…"));
    EXPECT_TRUE(bar.bannerShown());
    bar.dismissBanner();
    EXPECT_FALSE(bar.bannerShown());
    // A change that has nothing to do with the picture or the keyboard: if closing were forgotten
    // at any change of the session, the banner would return here.
    session->chat()->setChatOpen(true);
    EXPECT_FALSE(bar.bannerShown()) << "stays closed";
    session->sheets()->setSawKeyboard(false);
    EXPECT_EQ(bar.bannerNotice(), HintBook::keyboardMissing);
    EXPECT_TRUE(bar.bannerShown()) << "the keyboard situation changed";

    bar.showGuide();
    EXPECT_TRUE(session->sheets()->showGuide());

    session->chat()->setVisualPageURL(QStringLiteral("http://127.0.0.1:1/page"));
    EXPECT_FALSE(bar.bannerShown()) << "not over a lesson page";
    // Set while the lesson page is still up, since the point is that this banner, unlike the
    // notice, is not hidden by the page.
    session->sheets()->setPermissionLine(
        DeskPermissionLine{QStringLiteral("microphone"), QStringLiteral("麦克风没打开"), QString(), QStringLiteral("系统设置")});
    EXPECT_TRUE(bar.permissionShown()) << "the permission banner shows over a lesson page";
    EXPECT_EQ(bar.permissionText(), QStringLiteral("麦克风没打开"));
    EXPECT_EQ(bar.permissionButton(), QStringLiteral("系统设置"));
    // The lesson page goes first, so that it cannot be what hides the banner. The keyboard was
    // last set to not seen, so the live picture alone keeps the notice away, as in the banner
    // table's row for a live picture without a keyboard.
    session->chat()->setVisualPageURL(std::nullopt);
    showCamera();
    EXPECT_FALSE(bar.bannerShown()) << "a live picture with a keyboard seen needs no notice";
}

TEST_F(TopBar, TheCopilotBannerOnlyForADecisionThatNeedsNotice)
{
    AiAutomationCopilot::CopilotDecision decision;
    session->records()->setCopilotDecision(decision);
    EXPECT_FALSE(bar.copilotShown()) << "needNotify false";
    decision.needNotify = true;
    // The same decision again with just the flag changed, so the flag alone accounts for the
    // banner. A lesson page then hides it, as it hides the notice.
    session->records()->setCopilotDecision(decision);
    EXPECT_TRUE(bar.copilotShown());
    session->chat()->setVisualPageURL(QStringLiteral("http://127.0.0.1:1/page"));
    EXPECT_FALSE(bar.copilotShown());
}

TEST_F(TopBar, TheClusterClickOpensTheStartPageWhenTheDeskHasOne)
{
    bar.openStartPage(); // no start page: nothing happens
    int opened = 0;
    bar.setStartPageOpener([&] { ++opened; });
    bar.openStartPage();
    // Exactly one: the click made before there was an opener was dropped, not kept and run later.
    EXPECT_EQ(opened, 1);
}

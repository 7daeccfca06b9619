/*
 * Drives the copilot's apply and dismiss actions against a session opened from a test kit, with a
 * USB client that has no daemon to reach. A test puts a decision into the session's records with
 * decide(), presses apply or dismiss, and reads the outcome from the chat notice, the guide flag,
 * the settings, the gate and the trace lines. An applied or dismissed decision leaves the records,
 * so decide() has to come before a press that should do something. Time comes from the fixture's
 * now, which a test moves forward by hand to let a cool-down run out.
 */
#include "Board/CopilotActions.h"
#include "Records/DeskSettings.h"
#include "Session/ChatState.h"
#include "Session/RecordsState.h"
#include "Session/SheetsState.h"
#include "Transport/USBMux.h"

#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <gtest/gtest.h>

using AiAutomationCopilot::CopilotDecision;

namespace {

class CopilotActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto config = kit.config();
        // The lambda reads now at each call, so adding seconds to now in a test moves the
        // session's wall clock without waiting.
        config.clock.wall = [this] { return QDateTime::fromSecsSinceEpoch(now, Qt::UTC); };
        // The USB picture channel's client, with no daemon to reach.
        USBMux::Config u;
        u.socketPath = kit.env.root() + QStringLiteral("/no-usbmuxd");
        usb = std::make_unique<USBMux>(u);
        config.usb = usb.get();
        session = kit.open(config);
        copilot = session->controller<CopilotActions>();
        ASSERT_NE(copilot, nullptr);
    }
    // The rest of the decision keeps its defaults. The fixed message is the text that a successful
    // rotation is expected to post as its notice.
    void decide(const QString &action, const QString &param = {}, const QStringList &anomalies = {})
    {
        CopilotDecision d;
        d.needNotify = true;
        d.actionId = action;
        d.actionParam = param;
        d.anomalies = anomalies;
        d.userMessage = QStringLiteral("画面已经摆正");
        session->records()->setCopilotDecision(d);
    }
    [[nodiscard]] QStringList copilotTrace() const { return traceLines(kit.env).filter(QStringLiteral("copilot")); }

    qint64 now = 1'800'000'000;
    SessionKit kit;
    std::unique_ptr<USBMux> usb;
    // Declared after usb and kit, so it is destroyed before them: the session was given the raw
    // usb pointer and must not outlive it.
    std::unique_ptr<SessionStore> session;
    CopilotActions *copilot = nullptr;
};

}

TEST_F(CopilotActionsTest, EachActionPostsItsNoticeOrOpensTheGuideAndTheBannerGoes)
{
    struct Case {
        const char *name;
        QString action;
        QString param;
        QString notice;
        bool guide = false;
    };
    const QString turned = QStringLiteral("画面已经摆正");
    // A rotation posts the decision's message for 180 and +90, while 45, -90, an empty param, a
    // word and blanks around the number post nothing. Ids are matched with their case, and an id
    // that does nothing still clears the banner and writes its trace line.
    const Case cases[] = {
        {"rotate by 180", "AUTO_ROTATE_POSE", "180", turned},
        {"rotate by +90", "AUTO_ROTATE_POSE", "+90", turned},
        {"rotate by 45", "AUTO_ROTATE_POSE", "45", {}},
        {"rotate by -90", "AUTO_ROTATE_POSE", "-90", {}},
        {"rotate without a param", "AUTO_ROTATE_POSE", "", {}},
        {"rotate by a word", "AUTO_ROTATE_POSE", "half", {}},
        {"blanks around the number", "AUTO_ROTATE_POSE", " 180 ", {}},
        {"reconnect", "KICK_USB_STREAM", "", CopilotActions::reconnectNotice},
        {"audio", "SWITCH_AUDIO_TO_PHONE", "", CopilotActions::audioNotice},
        {"iPhone guide", "GUIDE_IPHONE_OPEN_APP", "", {}, true},
        {"Android guide", "GUIDE_ANDROID_USB_DEBUG", "", {}, true},
        {"no action", "NONE", "", {}},
        {"compared exactly", "kick_usb_stream", "", {}},
        {"outside the table", "INSTALL_PHONE_APP", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both are reset each round, or the notice or guide of the case before would still stand
        // when an action that does nothing is checked.
        session->chat()->setGradeNotice(QString());
        session->sheets()->setShowGuide(false);
        decide(c.action, c.param);
        copilot->applyCopilotAction();
        EXPECT_EQ(session->chat()->gradeNotice(), c.notice);
        EXPECT_EQ(session->sheets()->showGuide(), c.guide);
        EXPECT_FALSE(session->records()->copilotDecision().has_value()) << "the banner goes after every action";
        EXPECT_EQ(copilotTrace().last(), QStringLiteral("status copilot action %1 param=%2").arg(c.action, c.param));
    }
}

TEST_F(CopilotActionsTest, TheReconnectAndAudioActionsDoWhatTheirNoticesSay)
{
    session->records()->editSettings([](DeskSettings &s) {
        s.audioInput = QStringLiteral("computer");
        s.asrRoute = QStringLiteral("computer");
        s.ttsRoute = QStringLiteral("cloud");
        s.speakerRoute = QStringLiteral("computer");
        s.audioRouteLocked = false;
    });
    decide(QStringLiteral("SWITCH_AUDIO_TO_PHONE"));
    copilot->applyCopilotAction();
    const DeskSettings &s = session->records()->settings();
    EXPECT_EQ(s.audioInput, QStringLiteral("phone"));
    EXPECT_EQ(s.speakerRoute, QStringLiteral("phone"));
    EXPECT_EQ(s.ttsRoute, QStringLiteral("phone")) << "speech follows the phone's speaker";
    EXPECT_TRUE(s.audioRouteLocked);
    EXPECT_EQ(session->chat()->gradeNotice(), CopilotActions::audioNotice);

    const int before = traceLines(kit.env).filter(QStringLiteral("status usb reconnect")).size();
    decide(QStringLiteral("KICK_USB_STREAM"));
    copilot->applyCopilotAction();
    EXPECT_EQ(traceLines(kit.env).filter(QStringLiteral("status usb reconnect")).size(), before + 1)
        << "the USB picture channel starts again";
    EXPECT_EQ(session->chat()->gradeNotice(), CopilotActions::reconnectNotice);
}

TEST_F(CopilotActionsTest, ASecondPressFindsNothingAndWritesNothing)
{
    decide(QStringLiteral("KICK_USB_STREAM"));
    copilot->applyCopilotAction();
    copilot->applyCopilotAction();
    copilot->dismissCopilotBanner();
    // The whole list is compared: the second apply and the dismissal find no decision and must add
    // no line.
    EXPECT_EQ(copilotTrace(), QStringList{QStringLiteral("status copilot action KICK_USB_STREAM param=")});
}

TEST_F(CopilotActionsTest, DismissingQuietsTheFirstAnomalyOrElseTheActionForHalfAnHour)
{
    decide(QStringLiteral("KICK_USB_STREAM"), {},
           {QStringLiteral("SILENT_PARADOX_BLACK_FRAME"), QStringLiteral("USER_FRUSTRATION_BOX_DRAW_FAILING")});
    copilot->dismissCopilotBanner();
    EXPECT_FALSE(session->records()->copilotDecision().has_value());
    // keys() must hold one entry, so neither the second anomaly nor the action id is quieted.
    EXPECT_EQ(copilot->gate().dismissedCategories().keys(), QStringList{QStringLiteral("SILENT_PARADOX_BLACK_FRAME")});
    EXPECT_EQ(copilot->gate().dismissCooldownSec(), 1800);
    EXPECT_EQ(copilot->gate().dedupWindowSec(), 120);
    EXPECT_EQ(copilotTrace().last(), QStringLiteral("status copilot dismiss SILENT_PARADOX_BLACK_FRAME"));

    // A snapshot with only the box-drawing trouble may still reach the model.
    AiAutomationCopilot::SnapshotInput boxes;
    boxes.repeatedBoxCancels = 9;
    EXPECT_EQ(copilot->gate()
                  .shouldInvokeAI(boxes, QStringList{QStringLiteral("USER_FRUSTRATION_BOX_DRAW_FAILING")}, false, false)
                  .reason,
              QStringLiteral("gate_open"));
    AiAutomationCopilot::SnapshotInput black;
    // This category was dismissed a moment ago on the fixed clock, so the gate refuses it while
    // the box-drawing one above passes.
    EXPECT_FALSE(
        copilot->gate().shouldInvokeAI(black, QStringList{QStringLiteral("SILENT_PARADOX_BLACK_FRAME")}, false, false).mayAsk);

    decide(QStringLiteral("AUTO_ROTATE_POSE"), QStringLiteral("180"));
    copilot->dismissCopilotBanner();
    EXPECT_TRUE(copilot->gate().dismissedCategories().contains(QStringLiteral("AUTO_ROTATE_POSE"))) << "no codes: the action";
    EXPECT_EQ(session->chat()->gradeNotice(), QString()) << "a dismissal carries nothing out";

    // The cool-down runs on the session's clock.
    now += 1801;
    // The same question as before with just the clock moved: 1801 s is one past the 1800 s
    // cool-down, so the gate opens.
    EXPECT_TRUE(
        copilot->gate().shouldInvokeAI(black, QStringList{QStringLiteral("SILENT_PARADOX_BLACK_FRAME")}, false, false).mayAsk);
}

TEST_F(CopilotActionsTest, APeerWordCannotStartATraceLineOfItsOwn)
{
    // A line feed in the id and a carriage return with line feed in the param would each split the
    // trace line if written as they come.
    decide(QStringLiteral("NONE\nstatus forged"), QStringLiteral("1\r\n2"));
    copilot->applyCopilotAction();
    const QStringList trace = copilotTrace();
    ASSERT_EQ(trace.size(), 1);
    EXPECT_TRUE(trace.first().startsWith(QStringLiteral("status copilot action NONE status forged param=1")));
    // A split-off line would not contain the word copilot and so would escape copilotTrace(),
    // hence the look through the whole trace for an exact match.
    EXPECT_FALSE(traceLines(kit.env).contains(QStringLiteral("status forged")));
}

/*
 * Tests the copilot banner at two levels. The CopilotBannerFace tests hand a decision straight to
 * of() and metaText() and compare colours, badge, button text and meta line. The view tests load
 * the QML banner, put decisions into the session's records, read the item's properties and grabbed
 * pixels, and click its buttons to see that they reach the session's copilot actions. Both build
 * their decisions with decision(), so cases differ mainly by mode, action and param.
 */
#include "CompanionKit.h"

#include "Board/CopilotActions.h"
#include "Board/CopilotBannerFace.h"
#include "Session/ChatState.h"
#include "Session/RecordsState.h"

using AiAutomationCopilot::CopilotDecision;

namespace {

// Status, confidence, title and message are the same for every call, and anomalies stay empty; a
// test that needs other values overwrites them on the returned copy.
CopilotDecision decision(const QString &mode, const QString &action, const QString &param = {})
{
    CopilotDecision d;
    d.status = QStringLiteral("SILENT_ERROR");
    d.needNotify = true;
    d.confidence = 0.9;
    d.executionMode = mode;
    d.actionId = action;
    d.actionParam = param;
    d.userTitle = QStringLiteral("画面是倒着的");
    d.userMessage = QStringLiteral("手机装反了，已帮你把画面转正。");
    return d;
}

// QColor holds 16 bits per channel, so EXPECT_EQ needs the same floats the banner uses. Green is
// close to 34, 197, 94, but a colour built from those bytes would not compare equal.
const QColor green = QColor::fromRgbF(0.133f, 0.773f, 0.369f);
const QColor blue = QColor::fromRgbF(0.220f, 0.741f, 0.973f);
const QColor amber = QColor::fromRgbF(0.961f, 0.620f, 0.043f);

}

TEST(CopilotBannerFace, ColoursAndTextsFollowTheExecutionMode)
{
    struct Case {
        const char *name;
        CopilotDecision decision;
        QColor border;
        QString badge;
        QString action;
        bool actionShown = true;
    };
    // Mode names are matched without regard to case, and an unknown or empty one falls back to the
    // amber ask form. The button text ends in (Y) for guide and ask and in 撤销 for silent. An
    // unknown mode with NONE hides the button, though its text is still filled in.
    const Case cases[] = {
        {"guide: open the phone app", decision("GUIDE_ONLY", "GUIDE_IPHONE_OPEN_APP"), blue,
         QStringLiteral("📱 跨端唤醒引导"), QStringLiteral("我已点开手机端 (Y)")},
        {"silent: rotated", decision("SILENT_AUTO", "AUTO_ROTATE_POSE", "180"), green,
         QStringLiteral("✨ AI 自动自愈"), QStringLiteral("自动摆正画面 · 撤销")},
        {"ask: action outside the table", decision("ASK_USER", "REBOOT_EVERYTHING"), amber,
         QStringLiteral("🤖 AI 发现隐蔽异常"), QStringLiteral("一键修复 (Y)")},
        {"lower-case mode", decision("guide_only", "NONE"), blue, QStringLiteral("📱 跨端唤醒引导"),
         QStringLiteral("我已完成操作 (Y)")},
        {"silent without a label", decision("Silent_Auto", "NONE"), green, QStringLiteral("✨ AI 自动自愈"),
         QStringLiteral("已自动处理 · 撤销")},
        {"unknown mode and no action", decision("WHATEVER", "NONE"), amber, QStringLiteral("🤖 AI 发现隐蔽异常"),
         QStringLiteral("一键修复 (Y)"), false},
        {"unknown mode with an action", decision("", "KICK_USB_STREAM"), amber, QStringLiteral("🤖 AI 发现隐蔽异常"),
         decision("", "KICK_USB_STREAM").buttonLabel() + QStringLiteral(" (Y)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CopilotBannerFace face = CopilotBannerFace::of(c.decision, 0);
        EXPECT_EQ(face.border, c.border);
        EXPECT_EQ(face.badge, c.badge);
        EXPECT_EQ(face.action, c.action);
        EXPECT_EQ(face.actionShown, c.actionShown);
    }
    const CopilotBannerFace amberFace = CopilotBannerFace::of(decision("ASK_USER", "NONE"), 0);
    EXPECT_EQ(amberFace.badgeFill, QColor::fromRgbF(0.271f, 0.102f, 0.012f));
    EXPECT_EQ(amberFace.badgeText, QColor::fromRgbF(0.992f, 0.902f, 0.541f));
    EXPECT_EQ(amberFace.actionText, QColor::fromRgbF(0.110f, 0.098f, 0.090f));
}

TEST(CopilotBannerFace, TheMetaLineNamesTheActionTheConfidenceAndTheModelTime)
{
    struct Case {
        const char *name;
        QString param;
        double confidence;
        qint64 elapsedMs;
        QString meta;
    };
    // The percentage is cut toward zero: 0.999 gives 99.9 and shows 99, and -0.019 gives -1.9 and
    // shows -1 where rounding down would give -2. NaN shows 0. The time part appears for 1234 but
    // not for 0 or -5.
    const Case cases[] = {
        {"two parts without a time", {}, 0.954, 0, QStringLiteral("KICK_USB_STREAM · 置信度 95%")},
        {"a time makes three", {}, 0.954, 1234, QStringLiteral("KICK_USB_STREAM · 置信度 95% · DeepSeek 1234ms")},
        {"the param in brackets", QStringLiteral("180"), 1.0, -5, QStringLiteral("KICK_USB_STREAM(180) · 置信度 100%")},
        {"truncated, not rounded", {}, 0.999, 0, QStringLiteral("KICK_USB_STREAM · 置信度 99%")},
        {"toward zero below zero", {}, -0.019, 0, QStringLiteral("KICK_USB_STREAM · 置信度 -1%")},
        {"not a number", {}, std::nan(""), 0, QStringLiteral("KICK_USB_STREAM · 置信度 0%")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CopilotDecision d = decision("ASK_USER", "KICK_USB_STREAM", c.param);
        d.confidence = c.confidence;
        EXPECT_EQ(CopilotBannerFace::metaText(d, c.elapsedMs), c.meta);
    }
}

class CopilotBannerView : public OneView {
protected:
    void SetUp() override
    {
        // This override replaces the base SetUp(), so the base one must be called by hand before
        // show().
        OneView::SetUp();
        show(QStringLiteral("Board/CopilotBannerView.qml"), {960, 80});
        banner = view->rootObject();
    }
    [[nodiscard]] bool wanted() const { return banner->property("wanted").toBool(); }
    // The middle of the top pixel row, where the banner's border runs.
    [[nodiscard]] QColor edge(const QImage &image) const { return image.pixelColor(image.width() / 2, 0); }

    QQuickItem *banner = nullptr;
};

TEST_F(CopilotBannerView, ShowsOneDecisionInTheColoursOfItsModeAndHandsOnItsButtons)
{
    EXPECT_FALSE(wanted()) << "no decision";
    // 920 for the row at its widest plus 24 around it.
    EXPECT_EQ(banner->implicitWidth(), 944) << "the row grows to 920 at most";

    struct Case {
        const char *name;
        CopilotDecision decision;
        QColor border;
    };
    // The audio case has to stay last: its decision is still in the records after the loop, and
    // the click on the action button below applies it.
    const Case cases[] = {
        {"silent", decision("SILENT_AUTO", "AUTO_ROTATE_POSE", "180"), green},
        {"guide", decision("GUIDE_ONLY", "GUIDE_IPHONE_OPEN_APP"), blue},
        {"ask", decision("ASK_USER", "SWITCH_AUDIO_TO_PHONE"), amber},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        session->records()->setCopilotDecision(c.decision);
        session->records()->setCopilotElapsedMs(1234);
        EXPECT_TRUE(wanted());
        const QImage image = shot(QStringLiteral("copilot-") + QLatin1String(c.name));
        EXPECT_TRUE(near(edge(image), c.border, 30)) << edge(image).name().toStdString();
        QQuickItem *action = item("CopilotAction");
        EXPECT_TRUE(action->isVisible());
        // Taken 3 pixels in from the left at half height, to hit the fill beside the label.
        EXPECT_TRUE(near(image.pixelColor(action->mapToScene(QPointF(3, action->height() / 2)).toPoint()), c.border, 3))
            << "the action button is filled with the border colour";
        EXPECT_TRUE(findItem(banner, "CopilotMeta")->property("text").toString().endsWith(QStringLiteral("DeepSeek 1234ms")));
    }
    EXPECT_EQ(item("CopilotTitle")->property("text").toString(), QStringLiteral("画面是倒着的"));
    // Plain text keeps markup in a decision's title or message from being interpreted, which a QML
    // Text may do by default.
    EXPECT_EQ(item("CopilotTitle")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(item("CopilotMessage")->property("textFormat").toInt(), int(Qt::PlainText));

    // The buttons are the session's copilot actions: the audio notice, then nothing left.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(item("CopilotAction")));
    EXPECT_EQ(session->chat()->gradeNotice(), CopilotActions::audioNotice);
    EXPECT_FALSE(session->records()->copilotDecision().has_value());
    EXPECT_FALSE(wanted());

    CopilotDecision black = decision("GUIDE_ONLY", "KICK_USB_STREAM");
    black.anomalies = QStringList{QStringLiteral("SILENT_PARADOX_BLACK_FRAME")};
    session->records()->setCopilotDecision(black);
    (void)view->grabWindow();
    // The grab above lays the banner out again after the first decision went, so the button's
    // centre is up to date when clicked.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(item("CopilotDismiss")));
    EXPECT_FALSE(session->records()->copilotDecision().has_value());
    EXPECT_TRUE(session->controller<CopilotActions>()->gate().dismissedCategories().contains(
        QStringLiteral("SILENT_PARADOX_BLACK_FRAME")));
    // Had the click applied KICK_USB_STREAM, the reconnect notice would have replaced the audio
    // one.
    EXPECT_EQ(session->chat()->gradeNotice(), CopilotActions::audioNotice) << "dismissing posts nothing";
}

TEST_F(CopilotBannerView, StaysAwayWithoutANoticeOrOverAnOpenPageAndCutsLongTexts)
{
    CopilotDecision quiet = decision("ASK_USER", "KICK_USB_STREAM");
    quiet.needNotify = false;
    session->records()->setCopilotDecision(quiet);
    EXPECT_FALSE(wanted()) << "a decision not to notify about";

    session->records()->setCopilotDecision(decision("ASK_USER", "KICK_USB_STREAM"));
    EXPECT_TRUE(wanted());
    // An open page hides the banner but leaves the decision in place: clearing the URL brings the
    // banner back with no new decision set.
    session->chat()->setVisualPageURL(QStringLiteral("http://127.0.0.1:1/lesson"));
    EXPECT_FALSE(wanted()) << "a lesson page is open";
    session->chat()->setVisualPageURL(std::nullopt);
    EXPECT_TRUE(wanted());

    // An unknown mode with NONE has no action button. The title grows to 150 characters and the
    // message to 480, more than their one and two lines can hold at this width.
    CopilotDecision none = decision("SOMETHING", "NONE");
    none.userTitle = QStringLiteral("很长的标题").repeated(30);
    none.userMessage = QStringLiteral("这是一条很长很长的说明，").repeated(40);
    session->records()->setCopilotDecision(none);
    const QImage image = shot(QStringLiteral("copilot-long"));
    EXPECT_FALSE(item("CopilotAction")->isVisible()) << "no action for an unknown mode without one";
    EXPECT_TRUE(item("CopilotDismiss")->isVisible());
    QQuickItem *message = item("CopilotMessage");
    EXPECT_EQ(message->property("lineCount").toInt(), 2);
    EXPECT_TRUE(message->property("truncated").toBool());
    QQuickItem *title = item("CopilotTitle");
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
    EXPECT_TRUE(title->property("truncated").toBool());
    EXPECT_LT(banner->implicitHeight(), 80) << "never taller than a title and two lines";
}

/*
 * Checks the strip of question chips under a graded page and the switch for automatic grading, by
 * laying out the transcript view offscreen and clicking in it. Graded messages are put into the
 * chat state, the view is settled, and the chips are then found by object name within their
 * message. Clicks travel through the conversation actions to a loopback model, so the tests can
 * compare the question that was really sent.
 */
#include "../Actions/ActionsRig.h"
#include "ViewRig.h"

#include "Chat/ChatPlain.h"
#include "Drawer/TranscriptViewState.h"
#include "Records/ChatRole.h"
#include "Support/ChatRequests.h"
#include "Support/Printers.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

ChatMessage gradeSaid(ChatRole role, const QString &text)
{
    ChatMessage m;
    m.role = role;
    m.text = text;
    m.revealCount = AnswerReveal::characters(text);
    return m;
}

// The text is the same for every sheet; only the flag and the items decide what the strip shows.
ChatMessage graded(const QList<ChatPlain::GradeItem> &items)
{
    ChatMessage m = gradeSaid(ChatRole::Assistant, QStringLiteral("第1张批改：得分 60。第2题符号错了，第3题没写。"));
    m.gradeSheet = true;
    m.gradeItems = items;
    return m;
}

// Covers both ways a chip gets its number. "1" and "12" are used as they stand, while "2a", the
// empty label and "123" give way to their places, 3, 4 and 5. The verdicts mix known words, an
// unknown one and one already in Chinese.
const QList<ChatPlain::GradeItem> pageItems = {
    {QStringLiteral("1"), QStringLiteral("correct"), QStringLiteral("步骤完整")},
    {QStringLiteral("12"), QStringLiteral("wrong"), QStringLiteral("移项时 5 的符号没有变，应该是 3x = 15，再两边同除以 3")},
    {QStringLiteral("2a"), QStringLiteral("blank"), QString()},
    {QString(), QStringLiteral("smudged"), QStringLiteral("字迹太淡")},
    {QStringLiteral("123"), QStringLiteral("对"), QString()},
};

// The drawer's transcript on the conversation actions' rig, offscreen; grade follow-ups are
// asked of the rig's loopback model.
struct StripRig : ActionsRig {
    // The route is set before the view opens, so a follow-up already has an answer waiting when
    // the first chip is clicked.
    StripRig()
    {
        provider.route("POST", chatPath, HttpResponse::sse({sse(QString(150, u'改')), sseDone}));
        view.open(QStringLiteral("Drawer/TranscriptView.qml"), store.get(), QSize(420, 640));
        // Pins wait for the test; the view stays where the test puts it.
        view.property<TranscriptViewState>("view")->setDelay([](auto, auto, auto) {});
    }
    ViewRig view;
};

} // namespace

// Three messages with the same role and text but different flags or items are shown together, so
// each lookup has to stay inside its own bubble.
TEST(GradeStrip, OneChipPerGradedQuestionNumberedByItsLabelOrPlace)
{
    StripRig rig;
    const ChatMessage page = graded(pageItems);
    // Built anew and not copied from page, since a copy would carry the same id and the two
    // bubbles could not be told apart by it.
    const ChatMessage plain = [] {
        ChatMessage m = graded(pageItems);
        m.gradeSheet = false;
        return m;
    }();
    const ChatMessage emptySheet = graded({});
    rig.chat.setMessages({gradeSaid(ChatRole::User, QStringLiteral("请批改这一张。")), page, plain, emptySheet});
    rig.view.settle();

    struct Chip {
        const char *name;
        QString line; // number, verdict, note
    };
    const Chip chips[] = {
        {"GradeFollow-1", QStringLiteral("第1题 对 步骤完整")},
        {"GradeFollow-12", QStringLiteral("第12题 错 移项时")},
        {"GradeFollow-3", QStringLiteral("第3题 未作答")},
        {"GradeFollow-4", QStringLiteral("第4题 看不清 字迹太淡")},
        {"GradeFollow-5", QStringLiteral("第5题 对")},
    };
    QQuickItem *strip = rig.view.in(page, QStringLiteral("GradeStrip"));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    for (const Chip &c : chips) {
        SCOPED_TRACE(c.name);
        QQuickItem *chip = rig.view.in(page, QString::fromLatin1(c.name));
        ASSERT_NE(chip, nullptr);
        // Only the start is compared, because a long note may be cut: for question 12 the expected
        // line ends after the note's first words.
        EXPECT_TRUE(ViewRig::textsOf(chip).join(u' ').startsWith(c.line)) << ViewRig::textsOf(chip).join(u' ').toStdString();
        // The last text in a chip is its call to ask further, after the number, verdict and note.
        EXPECT_TRUE(ViewRig::textsOf(chip).endsWith(QStringLiteral("追问")));
        EXPECT_LE(chip->width(), strip->width()) << "a long note is cut off, the chip stays in the bubble";
    }
    EXPECT_EQ(rig.view.in(page, QStringLiteral("GradeAutoPages"))->property("text").toString(), QStringLiteral("自动多页批改"));

    // Without the sheet flag there is no grade area at all, whatever the items.
    EXPECT_FALSE(rig.view.in(plain, QStringLiteral("GradeStrip"))->isVisible());
    EXPECT_FALSE(rig.view.in(plain, QStringLiteral("GradeAutoPages"))->isVisible());
    // A sheet without items has only the switch.
    EXPECT_FALSE(rig.view.in(emptySheet, QStringLiteral("GradeStrip"))->isVisible());
    EXPECT_TRUE(rig.view.in(emptySheet, QStringLiteral("GradeAutoPages"))->isVisible());

    rig.view.reveal(rig.view.in(page, QStringLiteral("GradeStrip")));
    rig.view.shot(QStringLiteral("grade-strip"));
}

// Both items are labelled 7, so the label alone cannot say which one was clicked. The second is
// clicked twice: once while an answer runs, then when the chat is idle.
TEST(GradeStrip, AChipAsksAboutItsOwnQuestionUnlessAnAnswerRuns)
{
    StripRig rig;
    // Two chips with the same label stay apart: each asks about its own place.
    const QList<ChatPlain::GradeItem> twins = {
        {QStringLiteral("7"), QStringLiteral("wrong"), QStringLiteral("第一处")},
        {QStringLiteral("7"), QStringLiteral("blank"), QStringLiteral("第二处")},
    };
    const ChatMessage page = graded(twins);
    rig.chat.setMessages({gradeSaid(ChatRole::User, QStringLiteral("请批改这一张。")), page});
    rig.view.settle();
    // Chips are named by their number, so the twins share one object name and both have to be
    // collected.
    const QList<QQuickItem *> found = rig.view.allIn(page, QStringLiteral("GradeFollow-7"));
    // Stops here on a wrong count, because the second entry is used below.
    ASSERT_EQ(found.size(), 2);

    rig.chat.setSolving(true);
    rig.view.click(found[1]);
    EXPECT_EQ(rig.chatRequests(), 0) << "nothing is sent while an answer runs";
    rig.chat.setSolving(false);

    rig.view.click(found[1]);
    ASSERT_TRUE(runUntil([&] { return rig.chatRequests() == 1 && !rig.chat.solving(); }));
    const QString asked = userTextOf(rig.lastChat());
    // The place is counted from zero: the second chip asks with item 1 and index 1. The check
    // after it makes sure the first twin's question was not sent along.
    EXPECT_TRUE(asked.contains(ChatPlain::gradeFollowAsk(twins[1], 1))) << asked.toStdString();
    EXPECT_FALSE(asked.contains(ChatPlain::gradeFollowAsk(twins[0], 0))) << asked.toStdString();
}

// Two clicks on the same item, on and off again. State, label and status line are checked after
// each, since the label names what the next click will do and not the present state.
TEST(GradeStrip, TheSwitchFlipsAutomaticGradingAndSaysSo)
{
    StripRig rig;
    const ChatMessage page = graded(pageItems);
    rig.chat.setMessages({page});
    rig.view.settle();
    QQuickItem *toggle = rig.view.in(page, QStringLiteral("GradeAutoPages"));
    rig.view.click(toggle);
    EXPECT_TRUE(rig.chat.autoGradePages());
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("结束自动批改"));
    EXPECT_EQ(rig.chat.statusLine(), ChatActions::autoGradeOn);
    rig.view.click(toggle);
    EXPECT_FALSE(rig.chat.autoGradePages());
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("自动多页批改"));
    EXPECT_EQ(rig.chat.statusLine(), ChatActions::autoGradeOff);
}

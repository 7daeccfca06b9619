/*
 * Checks the small records behind the chat: how much of a message shows while it is being written,
 * how notices and roles behave, how a question box is labelled from its source, and the fixed
 * titles of the phone page. The reveal rules are a table, since they depend on role, text,
 * streaming and reveal count together. The tests work on plain values and need no session.
 */
#include "Records/ChatMessage.h"
#include "Records/PhonePageReport.h"
#include "Records/QuestionBox.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

// For an assistant or parent message the body is the first revealCount characters, and a count
// past the end shows the whole text. The cursor stays while the message streams or part of it is
// hidden, and the writing mark needs a streaming message with no text yet. A user message ignores
// both count and streaming.
TEST(ChatMessage, RevealTable)
{
    struct Case {
        const char *name;
        ChatRole role;
        QString text;
        bool streaming;
        qsizetype revealCount;
        ChatMessage::Reveal expected;
    };
    const QString ten = QStringLiteral("一二三四五六七八九十");
    // A thumb with a skin tone is one character however many code points it has.
    const QString emoji = QStringLiteral("好👍🏽吗");
    // The emoji text has three characters but four code points and six UTF-16 units. A count of 2
    // must therefore give the first character and the whole toned thumb, where counting in QString
    // units would cut the thumb in half.
    const Case cases[] = {
        {"streaming, nothing yet", ChatRole::Assistant, QString(), true, 0, {true, true, QString()}},
        {"part revealed", ChatRole::Assistant, ten, false, 4, {false, true, QStringLiteral("一二三四")}},
        {"all revealed", ChatRole::Assistant, ten, false, 10, {false, false, ten}},
        {"revealed past the end", ChatRole::Assistant, ten, false, 99, {false, false, ten}},
        {"still streaming when all shows", ChatRole::Assistant, ten, true, 10, {false, true, ten}},
        {"nothing revealed yet", ChatRole::Assistant, ten, false, 0, {false, true, QString()}},
        {"a user bubble shows whole", ChatRole::User, ten, true, 0, {false, false, ten}},
        {"an empty user bubble", ChatRole::User, QString(), true, 0, {false, false, QString()}},
        {"a parent bubble reveals like an answer", ChatRole::Parent, ten, false, 3, {false, true, QStringLiteral("一二三")}},
        {"several code points count once", ChatRole::Assistant, emoji, false, 2, {false, true, QStringLiteral("好👍🏽")}},
        {"the cursor goes at the last character", ChatRole::Assistant, emoji, false, 3, {false, false, emoji}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatMessage m;
        m.role = c.role;
        m.text = c.text;
        m.streaming = c.streaming;
        m.revealCount = c.revealCount;
        EXPECT_EQ(m.showsWriting(), c.expected.writing);
        EXPECT_EQ(m.showCursor(), c.expected.cursor);
        EXPECT_EQ(m.revealedBody(), c.expected.body);
    }
}

TEST(ChatMessage, ANoticeShowsAtOnce)
{
    const ChatMessage notice = ChatMessage::notice(ChatRole::Assistant, QStringLiteral("**已留**一张框题记录"));
    EXPECT_TRUE(notice.local);
    EXPECT_FALSE(notice.streaming);
    // The body goes through the same clean-up as plain chat text, so it is compared with the
    // cleaned text and not with the raw one that holds the asterisks.
    EXPECT_EQ(notice.revealedBody(), ChatPlain::sanitize(notice.text));
    EXPECT_FALSE(notice.showCursor());
    EXPECT_EQ(notice.image, std::nullopt);
    EXPECT_EQ(notice.boxID, std::nullopt);
    EXPECT_NE(notice.id, ChatMessage::notice(ChatRole::Assistant, notice.text).id) << "each bubble its own id";
}

TEST(ChatMessage, EqualityComparesEveryField)
{
    ChatMessage a;
    ChatMessage b = a;
    EXPECT_EQ(a, b);
    b.image = QByteArray();
    EXPECT_NE(a, b) << "an empty picture is not no picture";
    // Back to an equal copy, so that the grade items are the one difference the next check sees.
    b = a;
    b.gradeItems = {{QStringLiteral("1"), QStringLiteral("correct"), QString()}};
    EXPECT_NE(a, b);
    EXPECT_EQ(ChatRoles::fromString(QStringLiteral("parent")), ChatRole::Parent);
    // Role names are matched by exact case, and an unknown one gives no role instead of a default.
    EXPECT_EQ(ChatRoles::fromString(QStringLiteral("Parent")), std::nullopt);
    EXPECT_EQ(ChatRoles::toString(ChatRole::Assistant), QStringLiteral("assistant"));
}

TEST(QuestionBox, LabelledBySource)
{
    const QRectF rect(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(QuestionBox::make(rect, QStringLiteral("auto"), 3).label, QStringLiteral("第 3 题"));
    EXPECT_EQ(QuestionBox::make(rect, QStringLiteral("air")).label, QStringLiteral("空中框选题"));
    EXPECT_EQ(QuestionBox::make(rect, QStringLiteral("mouse")).label, QStringLiteral("手绘题框"));
    // This source gets the numbered label like "auto", and with no number passed it reads as
    // question 1.
    EXPECT_EQ(QuestionBox::make(rect, QStringLiteral("laser")).label, QStringLiteral("第 1 题"));
    const QuestionBox box = QuestionBox::make(rect, QStringLiteral("gesture"));
    QuestionBox other = box;
    // The copy keeps its rectangle, source and label, so the new id alone has to make the two
    // differ.
    other.id = QUuid::createUuid();
    EXPECT_NE(box, other) << "boxes are told apart by identity";
}

TEST(PhonePageReport, ButtonTitles)
{
    EXPECT_EQ(PhonePageReport::detectTitle(), QStringLiteral("先检测再连接"));
    EXPECT_EQ(PhonePageReport::connectOnlyTitle(), QStringLiteral("只连接"));
    EXPECT_EQ(PhonePageReport::cameraOnlyTitle(), QStringLiteral("只开镜头"));
}

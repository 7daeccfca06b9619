/*
 * Checks how a chat transcript becomes a history entry, first through the rules that take plain
 * lists, then through a real session that keeps history.json in its data root. In the session
 * tests a transcript is set on the chat, archive() files it into the published history, and the
 * disk is read after flush() or after the session has closed. The id in liveHistoryID ties these
 * steps together: while it names an entry in the list, filing rewrites that entry, otherwise a new
 * one goes to the front.
 */
#include "Drawer/ConversationArchive.h"

#include "Support/FileChecks.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

ChatMessage said(ChatRole role, const QString &text)
{
    ChatMessage m;
    m.role = role;
    m.text = text;
    return m;
}

ChatMessage pictured(const QString &text)
{
    // The text may be empty, which makes a question asked by picture alone. The length covers 2
    // escaped bytes plus the 8 letters of "question"; the second escape ends at q because q is not
    // a hex digit.
    ChatMessage m = said(ChatRole::User, text);
    m.image = QByteArray("\xff\xd8question", 10);
    return m;
}

HistoryItem entry(const QString &title, const QDateTime &at)
{
    HistoryItem h;
    // A fresh id per call, so two entries with the same title and time still differ when compared.
    h.id = QUuid::createUuid();
    h.title = title;
    h.at = at;
    return h;
}

// Counts 30 characters as a reader sees them: 10, the thumb, 10 and 9. The thumb is one character
// made of two code points, or four UTF-16 units, so QString::size() gives 33 and a cut by units
// would land elsewhere.
const QString thirty = QStringLiteral("一二三四五六七八九十👍🏽一二三四五六七八九十一二三四五六七八九");
const QDateTime morning(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);

}

TEST(ConversationArchiveRules, TitleAndBodyComeFromTheTranscript)
{
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        QString title;
        QString body;
    };
    // The title is the first user bubble's text with its spaces and line break kept, and a fixed
    // fallback when there is no such bubble. The body has one prefixed line per bubble, without a
    // trailing break. For the 30-character question the title keeps 10 + 1 + 13 = 24 characters
    // while the body keeps the whole text. An empty text with a picture is replaced by pictureOnly
    // in both; with words present the picture leaves no mark.
    const Case cases[] = {
        {"empty transcript", {}, QStringLiteral("一场对话"), QString()},
        {"no user bubble", {said(ChatRole::Assistant, QStringLiteral("你好"))}, QStringLiteral("一场对话"),
         QStringLiteral("zu：你好")},
        {"title from the first user bubble further down",
         {said(ChatRole::Assistant, QStringLiteral("hi")), said(ChatRole::User, QStringLiteral("  题目\n二 ")),
          said(ChatRole::Parent, QStringLiteral("好")), said(ChatRole::User, QStringLiteral("later"))},
         QStringLiteral("  题目\n二 "), QStringLiteral("zu：hi\n你：  题目\n二 \n父母：好\n你：later")},
        {"30 characters give their first 24", {said(ChatRole::User, thirty)},
         QStringLiteral("一二三四五六七八九十👍🏽一二三四五六七八九十一二三"), QStringLiteral("你：") + thirty},
        {"a question asked as its picture alone", {pictured(QString()), said(ChatRole::Assistant, QStringLiteral("先想"))},
         ConversationArchive::pictureOnly, QStringLiteral("你：") + ConversationArchive::pictureOnly + QStringLiteral("\nzu：先想")},
        {"a picture with the pupil's words", {pictured(QStringLiteral("只讲第一题"))}, QStringLiteral("只讲第一题"),
         QStringLiteral("你：只讲第一题")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationArchive::title(c.messages), c.title);
        EXPECT_EQ(ConversationArchive::body(c.messages), c.body);
    }
}

TEST(ConversationArchiveRules, FortyEntriesAtMost)
{
    QList<HistoryItem> full;
    // Titles run from 0 at the front to 39 at the back, one second older per step, so the title of
    // the last survivor tells which entry was dropped.
    for (int i = 0; i < 40; ++i)
        full.append(entry(QString::number(i), morning.addSecs(-i)));
    const QList<ChatMessage> chat{said(ChatRole::User, QStringLiteral("new"))};
    std::optional<QUuid> live;
    // 40 entries plus the new one make 41, so "39" goes and "38" becomes the last. The call also
    // writes the new entry's id into live.
    QList<HistoryItem> history = ConversationArchive::filed(chat, full, live, morning);
    ASSERT_EQ(history.size(), 40);
    EXPECT_EQ(history[0].title, QStringLiteral("new"));
    EXPECT_EQ(history[39].title, QStringLiteral("38")); // the oldest fell off

    // Once the live entry has fallen off too, the next filing starts another.
    const QUuid first = *live;
    // Passes the list from before the first filing, which does not contain the id in live. The id
    // matches nothing, so the chat gets a second entry and live moves to it.
    history = ConversationArchive::filed(chat, full, live, morning);
    EXPECT_NE(history[0].id, first);
    EXPECT_EQ(*live, history[0].id);
}

// Filing through the session: its transcript, its history, its live entry and its data root.
class ConversationArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto config = kit.config();
        // The wall clock reads the fixture's now through this, so a test moves time by assigning
        // to it. The clock has to be in the config before the session opens.
        config.clock = Clock{[this] { return now; }, [] { return qint64(0); }};
        session = kit.open(config);
        archive = session->controller<ConversationArchive>();
        ASSERT_TRUE(archive);
    }
    void say(ChatRole role, const QString &text)
    {
        QList<ChatMessage> m = session->chat()->messages();
        m.append(said(role, text));
        // messages() is copied, extended and set back as a whole; appending to the local copy
        // alone would leave the chat unchanged.
        session->chat()->setMessages(m);
    }
    [[nodiscard]] QString file() const { return kit.root() + QStringLiteral("/history.json"); }
    // The file once every filing so far is written.
    [[nodiscard]] QJsonArray written() const
    {
        // Filing does not wait for the disk, so reading without this flush could see an older file
        // or none.
        archive->flush();
        return QJsonDocument::fromJson(bytesOf(file())).array();
    }
    [[nodiscard]] QList<HistoryItem> history() const { return session->records()->history(); }

    SessionKit kit;
    QDateTime now = morning;
    // Declared after the kit and therefore destroyed before it, while the data root it writes to
    // still exists.
    std::unique_ptr<SessionStore> session;
    ConversationArchive *archive = nullptr;
};

TEST_F(ConversationArchiveTest, OneConversationIsOneEntryAtTheFront)
{
    const HistoryItem older = entry(QStringLiteral("old"), morning.addDays(-1));
    session->records()->setHistory({older});
    say(ChatRole::User, QStringLiteral("q1"));
    for (int answer = 1; answer <= 3; ++answer) {
        say(ChatRole::Assistant, QStringLiteral("a%1").arg(answer));
        // Moves on before each filing, so the entry's time must follow the latest filing, three
        // minutes after the start, and not the first one.
        now = now.addSecs(60);
        archive->archive();
    }
    ASSERT_EQ(history().size(), 2);
    EXPECT_EQ(history()[0].id, *session->asks().liveHistoryID);
    EXPECT_EQ(history()[0].body, QStringLiteral("你：q1\nzu：a1\nzu：a2\nzu：a3"));
    EXPECT_EQ(history()[0].at, now);
    // The older entry is unchanged in all its compared fields: refiling touched the live entry
    // alone.
    EXPECT_EQ(history()[1], older);

    // On disk: newest first, upper-case id, seconds since 2001, compact, private.
    const QJsonArray onDisk = written();
    ASSERT_EQ(onDisk.size(), 2);
    const QJsonObject first = onDisk[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("id")).toString(), history()[0].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}$")).match(first.value(QStringLiteral("id")).toString()).hasMatch());
    // Unix time minus the Unix second at which 2001 began in UTC gives the stored number.
    EXPECT_DOUBLE_EQ(first.value(QStringLiteral("at")).toDouble(), double(now.toSecsSinceEpoch() - 978307200));
    EXPECT_EQ(first.value(QStringLiteral("title")).toString(), QStringLiteral("q1"));
    EXPECT_FALSE(bytesOf(file()).contains('\n'));
    EXPECT_EQ(modeOf(file()), 0600);

    // A new conversation (the live entry forgotten) files a new entry.
    session->asks().liveHistoryID.reset();
    session->chat()->setMessages({said(ChatRole::User, QStringLiteral("q2"))});
    archive->archive();
    ASSERT_EQ(history().size(), 3);
    EXPECT_EQ(history()[0].title, QStringLiteral("q2"));
    EXPECT_NE(history()[0].id, history()[1].id);
}

TEST_F(ConversationArchiveTest, AFailedWriteKeepsTheListAndTheNextOneWritesItWhole)
{
    // A folder where the file belongs: the write fails, the published list moves on.
    ASSERT_TRUE(QDir().mkpath(file() + QStringLiteral("/taken")));
    say(ChatRole::User, QStringLiteral("q1"));
    archive->archive();
    ASSERT_EQ(history().size(), 1);
    EXPECT_EQ(history()[0].title, QStringLiteral("q1"));
    archive->flush();
    // The folder is still there after the flush, which shows that the write really failed and did
    // not clear its way.
    EXPECT_TRUE(QFileInfo(file()).isDir());

    ASSERT_TRUE(QDir(file()).removeRecursively());
    say(ChatRole::Assistant, QStringLiteral("a"));
    archive->archive();
    // Still one entry: the failed write did not lose the live id, so the second filing extends the
    // same conversation.
    EXPECT_EQ(history().size(), 1);
    const QJsonArray onDisk = written();
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk[0].toObject().value(QStringLiteral("body")).toString(), QStringLiteral("你：q1\nzu：a"));
}

// A pupil quits right after a long answer was filed, many times over while it grew: the file
// holds the newest filing, whole, once the session is gone.
TEST_F(ConversationArchiveTest, TheNewestFilingIsOnDiskWholeOnceTheSessionCloses)
{
    say(ChatRole::User, QStringLiteral("解方程"));
    // An empty assistant bubble to grow into; the loop below replaces the text of the last
    // message.
    say(ChatRole::Assistant, QString());
    QString answer;
    for (int step = 1; step <= 30; ++step) {
        // Each step adds 1000 copies of a line, so the last body is about 680,000 characters long
        // and a write can still be under way when the next filing arrives.
        answer += QStringLiteral("第%1步：两边同时减去五，得到三x等于十五。\n").arg(step).repeated(1000);
        QList<ChatMessage> m = session->chat()->messages();
        m.last().text = answer;
        session->chat()->setMessages(m);
        archive->archive();
    }
    // Taken before the session goes, since the transcript goes with it.
    const QString body = ConversationArchive::body(session->chat()->messages());
    // No flush() comes first: closing the session has to finish the newest write by itself. The
    // archive pointer is cleared because its object belonged to the session.
    session.reset();
    archive = nullptr;

    const QJsonArray onDisk = QJsonDocument::fromJson(bytesOf(file())).array();
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk[0].toObject().value(QStringLiteral("body")).toString(), body);
    EXPECT_EQ(onDisk[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("解方程"));
}

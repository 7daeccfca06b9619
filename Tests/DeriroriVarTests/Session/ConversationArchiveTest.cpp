#include "Session/ConversationArchive.h"

#include "Support/FileChecks.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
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

const QString thirty = QStringLiteral("一二三四五六七八九十👍🏽一二三四五六七八九十一二三四五六七八九");

}

class ConversationArchiveTest : public ::testing::Test {
protected:
    QString file() const { return env.root() + QStringLiteral("/history.json"); }
    QJsonArray written() const { return QJsonDocument::fromJson(bytesOf(file())).array(); }

    TestEnvironment env;
    QDateTime now{QDate(2026, 12, 14), QTime(8, 0), Qt::UTC};
    ConversationArchive archive{env.root(), [this] { return now; }};
};

TEST_F(ConversationArchiveTest, TitleAndBodyComeFromTheTranscript)
{
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        QString title;
        QString body;
    };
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationArchive::title(c.messages), c.title);
        EXPECT_EQ(ConversationArchive::body(c.messages), c.body);
    }
}

TEST_F(ConversationArchiveTest, OneConversationIsOneEntryAtTheFront)
{
    HistoryItem older;
    older.id = QUuid::createUuid();
    older.title = QStringLiteral("old");
    older.at = now.addDays(-1);
    QList<HistoryItem> history{older};
    QList<ChatMessage> chat{said(ChatRole::User, QStringLiteral("q1"))};
    for (int answer = 1; answer <= 3; ++answer) {
        chat.append(said(ChatRole::Assistant, QStringLiteral("a%1").arg(answer)));
        now = now.addSecs(60);
        history = archive.file(chat, history);
    }
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].id, *archive.liveID());
    EXPECT_EQ(history[0].body, QStringLiteral("你：q1\nzu：a1\nzu：a2\nzu：a3"));
    EXPECT_EQ(history[0].at, now);
    EXPECT_EQ(history[1], older);

    // On disk: newest first, upper-case id, seconds since 2001, compact, private.
    const QJsonArray onDisk = written();
    ASSERT_EQ(onDisk.size(), 2);
    const QJsonObject first = onDisk[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("id")).toString(), history[0].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}$")).match(first.value(QStringLiteral("id")).toString()).hasMatch());
    EXPECT_DOUBLE_EQ(first.value(QStringLiteral("at")).toDouble(), double(now.toSecsSinceEpoch() - 978307200));
    EXPECT_EQ(first.value(QStringLiteral("title")).toString(), QStringLiteral("q1"));
    EXPECT_FALSE(bytesOf(file()).contains('\n'));
    EXPECT_EQ(modeOf(file()), 0600);

    // A new conversation begins a new entry.
    archive.startNew();
    history = archive.file({said(ChatRole::User, QStringLiteral("q2"))}, history);
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0].title, QStringLiteral("q2"));
    EXPECT_NE(history[0].id, history[1].id);
}

TEST_F(ConversationArchiveTest, FortyEntriesAtMost)
{
    QList<HistoryItem> full;
    for (int i = 0; i < 40; ++i) {
        HistoryItem h;
        h.id = QUuid::createUuid();
        h.title = QString::number(i);
        h.at = now.addSecs(-i);
        full.append(h);
    }
    const QList<ChatMessage> chat{said(ChatRole::User, QStringLiteral("new"))};
    QList<HistoryItem> history = archive.file(chat, full);
    ASSERT_EQ(history.size(), 40);
    EXPECT_EQ(history[0].title, QStringLiteral("new"));
    EXPECT_EQ(history[39].title, QStringLiteral("38")); // the oldest fell off
    EXPECT_EQ(written().size(), 40);

    // Once the live entry has fallen off too, the next filing starts another.
    const QUuid live = *archive.liveID();
    history = archive.file(chat, full);
    EXPECT_NE(history[0].id, live);
    EXPECT_EQ(*archive.liveID(), history[0].id);
}

TEST_F(ConversationArchiveTest, AFailedWriteKeepsTheListAndTheNextOneWritesItWhole)
{
    // The data root is taken by a plain file, so nothing can be written below it.
    const QString blocked = env.writeFile(QStringLiteral("blocked"), "x");
    ConversationArchive stuck(blocked, [this] { return now; });
    QList<HistoryItem> history = stuck.file({said(ChatRole::User, QStringLiteral("q1"))}, {});
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].title, QStringLiteral("q1"));
    EXPECT_EQ(bytesOf(blocked), QByteArray("x"));

    ASSERT_TRUE(QFile::remove(blocked));
    history = stuck.file({said(ChatRole::User, QStringLiteral("q1")), said(ChatRole::Assistant, QStringLiteral("a"))},
                         history);
    EXPECT_EQ(history.size(), 1);
    const QJsonArray onDisk = QJsonDocument::fromJson(bytesOf(blocked + QStringLiteral("/history.json"))).array();
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk[0].toObject().value(QStringLiteral("body")).toString(), QStringLiteral("你：q1\nzu：a"));
}

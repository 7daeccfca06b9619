/*
 * Pins down how TranscriptModel turns a session's chat into list rows, and above all which change
 * signals it sends on the way. The tests give the model a session, set or edit the messages of its
 * chat state, and then read the rows through their roles and the signals through Changes or a
 * QSignalSpy. Those recorders are made after the starting list is set, so that they hear the step
 * under test and not its preparation. Rows are matched by message id, so a copied message keeps
 * its row while a new one gets its own.
 */
#include "../Ask/AskRig.h"

#include "Ask/AnswerReveal.h"
#include "Chat/ChatPlain.h"
#include "Drawer/TranscriptModel.h"
#include "Session/VoiceState.h"
#include "Support/Printers.h"
#include "TranscriptKit.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Gives a plain white picture as JPEG bytes, the form in which a message carries its image; the
// size is what the tests care about, not the content.
QByteArray jpeg(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return bytes;
}

// Every change the model announced, in order, as short words: "insert 0-1", "remove 2-2",
// "data 1-1", "reset"; heard until it goes.
struct Changes {
    explicit Changes(TranscriptModel &model)
    {
        // The lambdas capture this, so they are bound to context: when it is destroyed Qt drops
        // the connections, and a model that outlives the recorder cannot write into a dead list.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context, [this](const QModelIndex &, int a, int b) {
            seen << QStringLiteral("insert %1-%2").arg(a).arg(b);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context, [this](const QModelIndex &, int a, int b) {
            seen << QStringLiteral("remove %1-%2").arg(a).arg(b);
        });
        // The roles that dataChanged carries are left out here; the test that cares about them
        // uses a QSignalSpy.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context, [this](const QModelIndex &a, const QModelIndex &b) {
            seen << QStringLiteral("data %1-%2").arg(a.row()).arg(b.row());
        });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [this] { seen << QStringLiteral("reset"); });
    }
    QObject context;
    QStringList seen;
};

QVariant role(const TranscriptModel &model, int row, TranscriptModel::Role r)
{
    return model.data(model.index(row), r);
}

}

TEST(TranscriptModel, AStreamedAnswerInsertsTwoRowsAndThenChangesOnlyItsOwn)
{
    AskRig rig;
    TranscriptModel model;
    // The tester listens to the model's signals and checks its consistency at each change; in
    // Fatal mode a broken insert or remove aborts the run at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSession(rig.store.get());
    // These two finished bubbles take rows 0 and 1 before the recorder exists, so the question
    // asked below lands in row 2 and its answer in row 3.
    rig.chat.setMessages({said(ChatRole::User, QStringLiteral("上一题")), said(ChatRole::Assistant, QStringLiteral("上一题的讲解。"))});
    Changes changes(model);

    // The third piece is one sentence six times over, long enough that the reveal needs a good
    // number of ticks and so gives many data changes to check.
    const QStringList pieces{QStringLiteral("先看已知条件，"), QStringLiteral("再列方程。"),
                             QStringLiteral("我们先看已知条件：三角形的两条直角边分别是 3 和 4。").repeated(6)};
    rig.provider.route("POST", "/v1/chat/completions",
                       HttpResponse::sse({sse(pieces[0]), sse(pieces[1]), sse(pieces[2]), "data: [DONE]\n\n"}, 20));
    AskRequest request;
    request.user = QStringLiteral("3x+5=20 怎么解？");
    rig.ask(request);
    rig.revealAll();

    ASSERT_EQ(model.rowCount(), 4);
    // The question and the answer bubble each come in as one insert at the end; every later
    // change (each piece, each reveal tick, the settling) names the answer's row alone.
    ASSERT_GE(changes.seen.size(), 4);
    EXPECT_EQ(changes.seen.filter(QStringLiteral("insert")), (QStringList{"insert 2-2", "insert 3-3"}));
    EXPECT_TRUE(changes.seen.filter(QStringLiteral("remove")).isEmpty());
    EXPECT_FALSE(changes.seen.contains(QStringLiteral("reset")));
    const QStringList data = changes.seen.filter(QStringLiteral("data"));
    EXPECT_GT(data.size(), 3);
    // Comparing the two counts shows that no data change named another row or a range wider than
    // the answer's.
    EXPECT_EQ(data.size(), data.count(QStringLiteral("data 3-3"))) << changes.seen.join(u',').toStdString();

    const QString whole = pieces.join(QString());
    // The shown text is the joined pieces, sanitized first and with fractions glued after,
    // whatever cuts the stream made.
    EXPECT_EQ(role(model, 3, TranscriptModel::BodyRole).toString(), ChatPlain::glueFractions(ChatPlain::sanitize(whole)));
    EXPECT_FALSE(role(model, 3, TranscriptModel::CursorRole).toBool());
    EXPECT_EQ(role(model, 2, TranscriptModel::SpeakerRole).toString(), QStringLiteral("user"));
}

TEST(TranscriptModel, ARevealTickChangesOneRowAndItsShownText)
{
    SessionKit kit;
    auto session = kit.open();
    TranscriptModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSession(session.get());
    ChatMessage answer = said(ChatRole::Assistant, QStringLiteral("一二三四五"));
    // said() reveals the whole text, so the count is put back to 0: the answer has arrived but
    // none of it shows yet.
    answer.revealCount = 0;
    answer.streaming = true;
    session->chat()->setMessages({said(ChatRole::User, QStringLiteral("题")), answer, said(ChatRole::Parent, QStringLiteral("导师"))});
    EXPECT_TRUE(role(model, 1, TranscriptModel::CursorRole).toBool());
    EXPECT_EQ(role(model, 1, TranscriptModel::BodyRole).toString(), QString());
    EXPECT_FALSE(role(model, 1, TranscriptModel::WritingRole).toBool()) << "text waits: no placeholder";

    Changes changes(model);
    QSignalSpy mark(&model, &TranscriptModel::markChanged);
    // A reveal tick is imitated by moving the count from 0 to 2, which must show the first two of
    // the five characters and touch no other row.
    session->chat()->editMessage(1, [](ChatMessage &m) { m.revealCount = 2; });
    EXPECT_EQ(changes.seen, QStringList{QStringLiteral("data 1-1")});
    EXPECT_EQ(mark.count(), 1);
    EXPECT_EQ(role(model, 1, TranscriptModel::BodyRole).toString(), QStringLiteral("一二"));
    // The sum is 2 revealed characters, 1 for streaming and 2 for the tutor's bubble, 5 in all;
    // the pupil's question adds nothing.
    EXPECT_EQ(model.mark(false, true).replyMark, 2 + 1 + 2) << "revealed answer, streaming, the tutor's two";
}

TEST(TranscriptModel, AChangedRowNamesOnlyTheRolesThatMoved)
{
    using R = TranscriptModel::Role;
    SessionKit kit;
    auto session = kit.open();
    TranscriptModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSession(session.get());
    // Two starting points: an answer of five characters with one showing, and a streaming reply
    // without any text, which shows the writing placeholder.
    ChatMessage answer = said(ChatRole::Assistant, QStringLiteral("一二三四五"));
    answer.streaming = true;
    answer.revealCount = 1;
    ChatMessage empty;
    empty.role = ChatRole::Assistant;
    empty.streaming = true;

    struct Case {
        const char *name;
        ChatMessage start;
        std::function<void(ChatMessage &)> edit;
        // Write the expected roles in ascending order of their enum values, as the reported ones
        // are sorted before the comparison. An empty list stands for no signal at all.
        QList<int> roles;
    };
    const Case cases[] = {
        {"a reveal tick moves the shown text alone", answer, [](ChatMessage &m) { m.revealCount = 3; }, {R::BodyRole}},
        {"the last character of a finished answer", answer,
         [](ChatMessage &m) {
             // The count goes from 1 to 5 as the stream ends, so the text, the cursor and the
             // streaming flag move in one signal rather than three.
             m.streaming = false;
             m.revealCount = 5;
         },
         {R::BodyRole, R::CursorRole, R::StreamingRole}},
        {"a piece longer than what shows changes nothing shown", answer,
         [](ChatMessage &m) { m.text += QStringLiteral("六七"); }, {}},
        {"the first piece ends the writing placeholder", empty, [](ChatMessage &m) { m.text = QStringLiteral("一"); },
         {R::WritingRole}},
        {"a question picture", said(ChatRole::User, QStringLiteral("题")),
         [](ChatMessage &m) { m.image = jpeg(40, 20); }, {R::HasPictureRole, R::PictureRole, R::PictureSizeRole}},
        {"a drawing and a lesson page", answer,
         [](ChatMessage &m) {
             m.svg = QStringLiteral("<svg/>");
             m.pageURL = QStringLiteral("https://example.com/p");
         },
         {R::HasDrawingRole, R::DrawingRole, R::PageUrlRole}},
        {"a graded page", answer,
         [](ChatMessage &m) {
             m.gradeSheet = true;
             m.gradeItems = {{QStringLiteral("1"), QStringLiteral("correct"), QString()}};
         },
         {R::GradeSheetRole, R::GradeChipsRole}},
        {"an answer that failed for good", said(ChatRole::Assistant, QStringLiteral("好")),
         [](ChatMessage &m) {
             // No failure flag is set here, just the text and its count, so the two button roles
             // must follow from the wording of the line itself.
             m.text = ChatPlain::unavailableLine(QStringLiteral("模型甲"), QStringLiteral("HTTP 500"), 0);
             m.revealCount = AnswerReveal::characters(m.text);
         },
         {R::BodyRole, R::CanRetryRole, R::OffersModelSettingsRole}},
        {"a model tag", answer, [](ChatMessage &m) { m.modelTag = QStringLiteral("own-model"); }, {R::ModelTagRole}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh list with the message under test in row 1, and the spy
        // comes after it so that setting up is not counted.
        session->chat()->setMessages({said(ChatRole::User, QStringLiteral("上一题")), c.start});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        session->chat()->editMessage(1, c.edit);
        // The count must be 0 here: in Qt a dataChanged with an empty role list means that every
        // role may have changed, which is the opposite of what this case wants.
        if (c.roles.isEmpty()) {
            EXPECT_EQ(changed.count(), 0);
            continue;
        }
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
        EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
        QList<int> roles = changed[0][2].value<QList<int>>();
        // The order in which the model lists the roles is not part of what is tested.
        std::sort(roles.begin(), roles.end());
        EXPECT_EQ(roles, c.roles);
    }
}

TEST(TranscriptModel, AReplacedListIsDiffedByIdentifier)
{
    SessionKit kit;
    auto session = kit.open();
    TranscriptModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSession(session.get());
    // The lambdas below get copies of this list, and copies keep their ids; that is what lets the
    // model tell a changed bubble from a new one.
    const QList<ChatMessage> four{said(ChatRole::User, QStringLiteral("一")), said(ChatRole::Assistant, QStringLiteral("二")),
                                  said(ChatRole::User, QStringLiteral("三")), said(ChatRole::Assistant, QStringLiteral("四"))};
    session->chat()->setMessages(four);

    struct Case {
        const char *name;
        std::function<QList<ChatMessage>(QList<ChatMessage>)> next;
        QStringList changes;
    };
    // Neighbouring rows go in one signal, so the pair gives "remove 1-2" and not two removals. The
    // replaced last bubble has another id, so it is removed and inserted again instead of being
    // reported as changed data.
    const Case cases[] = {
        {"a middle pair removed (a false touch)", [](QList<ChatMessage> m) { m.remove(1, 2); return m; },
         {"remove 1-2"}},
        {"one bubble appended", [](QList<ChatMessage> m) { m.append(said(ChatRole::User, QStringLiteral("五"))); return m; },
         {"insert 4-4"}},
        {"one text changed in place", [](QList<ChatMessage> m) { m[2].text = QStringLiteral("三？"); return m; },
         {"data 2-2"}},
        {"a new conversation", [](QList<ChatMessage>) { return QList<ChatMessage>(); }, {"remove 0-3"}},
        {"the last bubble replaced by another", [](QList<ChatMessage> m) { m.last() = said(ChatRole::Parent, QStringLiteral("新")); return m; },
         {"remove 3-3", "insert 3-3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the four rows whatever the previous case left, before the recorder listens.
        session->chat()->setMessages(four);
        Changes changes(model);
        // Called once and kept: a bubble appended inside the lambda brings its own id, and the
        // rows are compared with that id below.
        const QList<ChatMessage> next = c.next(four);
        session->chat()->setMessages(next);
        EXPECT_EQ(changes.seen, c.changes);
        // Has to stop the test on a mismatch, as the loop reads one row for each expected message.
        ASSERT_EQ(model.rowCount(), next.size());
        for (int row = 0; row < next.size(); ++row) {
            EXPECT_EQ(role(model, row, TranscriptModel::MessageIdRole).toString(), next[row].id.toString(QUuid::WithoutBraces));
            // The question changed in place still has a reveal count of 1 but is expected whole,
            // "三？": the count does not cut a pupil's bubble.
            EXPECT_EQ(role(model, row, TranscriptModel::BodyRole).toString(), ChatPlain::sanitize(next[row].text));
        }
    }
}

TEST(TranscriptModel, EachRoleShowsWhatItsBubbleOffers)
{
    SessionKit kit;
    auto session = kit.open();
    TranscriptModel model;
    model.setSession(session.get());

    ChatMessage question = said(ChatRole::User, QStringLiteral("这题怎么做？"));
    question.image = jpeg(800, 300);
    ChatMessage broken = said(ChatRole::User, QStringLiteral("坏图"));
    // The bytes are there but no picture can be read from them, so the row must report that it has
    // none.
    broken.image = QByteArray("not a picture");
    ChatMessage answer = said(ChatRole::Assistant, QStringLiteral("先看已知。"));
    answer.modelTag = QStringLiteral("own-model");
    ChatMessage failed = said(ChatRole::Assistant, ChatPlain::unavailableLine(QStringLiteral("模型甲"), QStringLiteral("HTTP 500"), 0));
    ChatMessage streamingFailure = failed;
    // The copy would share the id of the failure before it, and rows are told apart by id.
    streamingFailure.id = QUuid::createUuid();
    // The same words as the finished failure; while the bubble streams they must not bring up the
    // retry or settings buttons yet.
    streamingFailure.streaming = true;
    ChatMessage notice = ChatMessage::notice(ChatRole::Assistant, ChatPlain::noKeyLine);
    notice.modelTag = QStringLiteral("hidden");
    ChatMessage tutor = said(ChatRole::Parent, QStringLiteral("答案是 5。"));
    ChatMessage writing;
    writing.role = ChatRole::Assistant;
    writing.streaming = true;
    session->chat()->setMessages({question, broken, answer, failed, streamingFailure, notice, tutor, writing});

    struct Case {
        const char *name;
        int row;
        QString label;
        QString tag;
        // Flags left out of a table row are false, so each case names just the offers it expects.
        bool picture = false;
        bool retry = false;
        bool settings = false;
        bool writing = false;
    };
    // The row numbers follow the order of the list passed to setMessages above.
    const Case cases[] = {
        {"a question with its picture", 0, QStringLiteral("你"), {}, true},
        {"a picture that does not decode", 1, QStringLiteral("你"), {}},
        {"an answer with its model", 2, QStringLiteral("zu AI 伴学导师"), QStringLiteral("own-model")},
        {"a failure naming another model", 3, QStringLiteral("zu AI 伴学导师"), {}, false, true, true},
        {"a failure still streaming", 4, QStringLiteral("zu AI 伴学导师"), {}},
        // No key: a retry cannot mend it, the settings page that holds the key can.
        {"a local notice hides its tag", 5, QStringLiteral("zu AI 伴学导师"), {}, false, false, true},
        {"a tutor's answer", 6, QStringLiteral("导师授权"), {}},
        {"nothing written yet", 7, QStringLiteral("zu AI 伴学导师"), {}, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(role(model, c.row, TranscriptModel::RoleLabelRole).toString(), c.label);
        EXPECT_EQ(role(model, c.row, TranscriptModel::ModelTagRole).toString(), c.tag);
        EXPECT_EQ(role(model, c.row, TranscriptModel::HasPictureRole).toBool(), c.picture);
        EXPECT_EQ(role(model, c.row, TranscriptModel::CanRetryRole).toBool(), c.retry);
        EXPECT_EQ(role(model, c.row, TranscriptModel::OffersModelSettingsRole).toBool(), c.settings);
        EXPECT_EQ(role(model, c.row, TranscriptModel::WritingRole).toBool(), c.writing);
    }
    // Pictures are kept at thumbnail size, never at their full size.
    EXPECT_EQ(role(model, 0, TranscriptModel::PictureSizeRole).toSize(), QSize(520, 195));
}

TEST(TranscriptModel, ReadingAndFollowingChangeOnlyTheRowsConcerned)
{
    SessionKit kit;
    auto session = kit.open();
    TranscriptModel model;
    model.setSession(session.get());
    const QList<ChatMessage> three{said(ChatRole::Assistant, QStringLiteral("一")), said(ChatRole::Assistant, QStringLiteral("二")),
                                   said(ChatRole::Assistant, QStringLiteral("三"))};
    session->chat()->setMessages(three);

    Changes changes(model);
    // The id alone says which bubble would be read; the row counts as being read once the speaking
    // flag is set as well.
    session->voice()->setSpeakingID(three[1].id);
    EXPECT_TRUE(changes.seen.isEmpty()) << "not speaking yet";
    session->voice()->setSpeaking(true);
    EXPECT_EQ(changes.seen, QStringList{QStringLiteral("data 1-1")});
    EXPECT_TRUE(role(model, 1, TranscriptModel::ReadingRole).toBool());
    session->voice()->setSpeakingID(three[2].id);
    // The list still holds the entry from the step before. Moving the reading on adds two: row 1
    // loses its mark first, then row 2 gets it.
    EXPECT_EQ(changes.seen, (QStringList{"data 1-1", "data 1-1", "data 2-2"}));
    EXPECT_FALSE(role(model, 1, TranscriptModel::ReadingRole).toBool());

    // Cleared so that following is judged by its own signals; nothing was followed before, so one
    // row changes and not two.
    changes.seen.clear();
    session->chat()->setFollowID(three[0].id);
    EXPECT_EQ(changes.seen, QStringList{QStringLiteral("data 0-0")});
    EXPECT_TRUE(role(model, 0, TranscriptModel::FollowedRole).toBool());
    EXPECT_FALSE(role(model, 2, TranscriptModel::FollowedRole).toBool());
}

TEST(TranscriptModel, AReplacedListChangesTheMarkOnceWhateverItTouched)
{
    SessionKit kit;
    auto session = kit.open();
    TranscriptModel model;
    model.setSession(session.get());
    QList<ChatMessage> two{said(ChatRole::Assistant, QStringLiteral("一二三")), said(ChatRole::Assistant, QStringLiteral("四五六"))};
    // Both answers start with one character showing, which leaves room for their counts to grow in
    // the replaced list.
    two[0].revealCount = 1;
    two[1].revealCount = 1;
    session->chat()->setMessages(two);
    QSignalSpy mark(&model, &TranscriptModel::markChanged);
    two[0].revealCount = 2;
    two[1].revealCount = 3;
    two.append(said(ChatRole::User, QStringLiteral("再问")));
    // This one call changes two rows and inserts a third, yet the view should be told a single
    // time, since each markChanged may make it scroll.
    session->chat()->setMessages(two);
    EXPECT_EQ(mark.count(), 1);
    // 2 + 3 revealed characters make 5; the appended question counts in the number of bubbles but
    // not in this mark.
    EXPECT_EQ(model.mark(false, false).replyMark, 5);
    EXPECT_EQ(model.mark(false, false).count, 3);
}

// Questions held at the last quit come back by the thousand: the rows come in slices over turns
// of the event loop, the newest first, so the drawer's end is right at once and the window
// answers between them; changes meanwhile land, and the rows end as the list is, in order.
TEST(TranscriptModel, ThousandsAtOnceComeInSlicesTheNewestFirstAndEndInOrder)
{
    SessionKit kit;
    auto session = kit.open();
    TranscriptModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSession(session.get());
    ChatState &chat = *session->chat();
    const QList<ChatMessage> before{said(ChatRole::User, QStringLiteral("上一题")), said(ChatRole::Assistant, QStringLiteral("上一题的讲解。"))};
    chat.setMessages(before);
    constexpr int held = 5000;
    QList<ChatMessage> all = before;
    // With the two earlier bubbles and the closing line the list has 2 + 5000 + 1 = 5003 messages.
    for (int n = 1; n <= held; ++n)
        all.append(said(ChatRole::User, QStringLiteral("第%1题：长方形的周长是多少？").arg(n)));
    all.append(said(ChatRole::Assistant, QStringLiteral("钥匙串还没有回应，问题先留着。")));

    struct Case {
        const char *name;
        // Done with the list after the first slice came in; the list the rows must end as.
        std::function<QList<ChatMessage>(QList<ChatMessage>)> meanwhile;
    };
    const Case cases[] = {
        {"nothing else happens", [](QList<ChatMessage> m) { return m; }},
        {"the first held question is sent and its line changes",
         [&chat](QList<ChatMessage> m) {
             // Index 2 is the first held question, right after the two earlier bubbles. As the
             // newest rows come first, its row is still waiting, so this takes away a message that
             // has no row yet.
             m.removeAt(2);
             // The last message already has its row from the first slice, so this change must
             // reach a row on screen while older ones are still coming in.
             m.last().text = QStringLiteral("正在发送留着的问题…");
             chat.setMessages(m);
             return m;
         }},
        {"a new conversation", [&chat](QList<ChatMessage>) {
             // Empties the list with most rows still waiting; the slices left over must not bring
             // any of them back.
             chat.setMessages({});
             return QList<ChatMessage>();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chat.setMessages(before);
        // The case before may have left thousands of rows, so the two starting rows are waited for
        // before anything is recorded.
        ASSERT_TRUE(runUntil([&] { return model.rowCount() == before.size(); }, 10000));
        Changes changes(model);
        QSignalSpy mark(&model, &TranscriptModel::markChanged);
        chat.setMessages(all);
        // No event loop turn has run since setMessages, so what stands here is the first slice
        // alone.
        ASSERT_LT(model.rowCount(), all.size()) << "all at once";
        EXPECT_EQ(role(model, model.rowCount() - 1, TranscriptModel::MessageIdRole).toString(),
                  all.last().id.toString(QUuid::WithoutBraces))
            << "the newest row first";
        // The slice went in behind the earlier bubbles; the rows still missing belong between this
        // one and the slice.
        EXPECT_EQ(role(model, 1, TranscriptModel::MessageIdRole).toString(), before[1].id.toString(QUuid::WithoutBraces));
        EXPECT_EQ(mark.count(), 1) << "the view goes to the end with the first slice";

        const QList<ChatMessage> end = c.meanwhile(all);
        ASSERT_TRUE(runUntil([&] { return model.rowCount() == end.size(); }, 30000)) << model.rowCount();
        (void)runUntil([] { return false; }, 50);
        // Asked again after a further 50 ms of event loop, to catch a slice that arrives after the
        // count was already right.
        ASSERT_EQ(model.rowCount(), end.size());
        for (int row = 0; row < end.size(); ++row) {
            ASSERT_EQ(role(model, row, TranscriptModel::MessageIdRole).toString(), end[row].id.toString(QUuid::WithoutBraces))
                << "row " << row;
        }
        if (!end.isEmpty()) {
            // In the second case this is the line rewritten halfway, so it also proves that the
            // change was not overwritten by a later slice.
            EXPECT_EQ(model.plainText(end.last().id), ChatPlain::sanitize(end.last().text));
        }
        EXPECT_EQ(model.mark(false, false).count, end.size());
        // True for the undisturbed case alone: the other two end with 5002 and 0 messages against
        // 5003.
        if (end.size() == all.size()) {
            // At least three inserts prove that the rows came in slices, while the mark moved just
            // twice, with the first slice and with the last.
            EXPECT_GT(changes.seen.filter(QStringLiteral("insert")).size(), 2);
            EXPECT_EQ(mark.count(), 2) << "older rows coming in between the first slice and the last leave the view alone";
        }
    }
}

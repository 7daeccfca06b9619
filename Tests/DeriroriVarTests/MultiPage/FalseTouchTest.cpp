/*
 * Marks questions as false touches and checks what leaves the session and what is kept on disk as
 * a sample. Each test fills a MarkRig's chat and hands with bubbles, boxes or a staged crop, calls
 * markFalseTouch or markPendingFalseTouch once, then reads back the stores, the sample folder and
 * the trace. Two tests compare the sample's JSON whole with a fixture, so the ids, box fractions
 * and clock times they set belong together with those fixture files.
 */
#include "CaptureRig.h"

#include "Ask/AnswerReveal.h"
#include "Capture/FalseTouch.h"
#include "Chat/ChatPlain.h"
#include "Support/Printers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QUuid questionID("{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}");
const QUuid boxID("{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}");
// The JPEG start and end markers around plain text: enough to compare byte for byte, but not a
// picture that decodes.
const QByteArray crop = "\xFF\xD8 the question crop \xFF\xD9";
const QString doneLine = QStringLiteral("已删掉这张题图，并记下这次误触。");

QJsonObject jsonFile(const QString &path)
{
    // A file that cannot be opened gives an empty object, so a missing sample shows up as a failed
    // comparison with its fixture.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject fixture(const char *name)
{
    return jsonFile(QStringLiteral(VOZE_TEST_DATA_DIR "/") + QLatin1String(name));
}

ChatMessage bubble(ChatRole role, const QString &text, bool streaming = false)
{
    ChatMessage m;
    m.role = role;
    m.text = text;
    m.streaming = streaming;
    // The bubble starts as fully shown: "先算面积" gets a revealCount of 4.
    m.revealCount = text.size();
    return m;
}

// A session on the test's clock with its watch folder in the throwaway data root.
struct MarkRig : CaptureRig {
    MarkRig()
    {
        marks = store->controller<FalseTouch>();
        // The base class has already opened the session, but its clock reads now at each call, so
        // the new time still reaches it.
        now = QDateTime(QDate(2026, 3, 14), QTime(8, 30, 5), Qt::UTC);
    }
    [[nodiscard]] QString folder() const { return kit.root() + QStringLiteral("/VornFires"); }
    [[nodiscard]] QStringList samples() const
    {
        // Sorting by name makes the list comparable: "ft0001-crop.jpg" comes before "ft0001.json"
        // because '-' sorts before '.'. A missing folder gives an empty list.
        return QDir(folder()).entryList(QDir::Files, QDir::Name);
    }
    [[nodiscard]] QStringList markTrace() const { return traceLines(kit.env).filter(QStringLiteral("status false touch")); }
    FalseTouch *marks = nullptr;
};

} // namespace

TEST(FalseTouch, TheBubbleSampleIsKeptInShanghaiTime)
{
    MarkRig rig;
    ChatMessage question = bubble(ChatRole::User, QStringLiteral("这题怎么做？"));
    question.id = questionID;
    question.image = crop;
    question.boxID = boxID;
    rig.store->chat()->setMessages({question, bubble(ChatRole::Assistant, QStringLiteral("先看已知条件。"))});
    // These fractions are exact in binary (0.125 is 1/8, 0.375 is 3/8), so the numbers can be
    // compared with the fixture without a tolerance.
    rig.store->hands()->setBoxes({QuestionBox{boxID, QRectF(0.25, 0.125, 0.5, 0.375), QStringLiteral("gesture"), {}}});

    rig.marks->markFalseTouch(questionID);

    EXPECT_EQ(rig.samples(), (QStringList{"ft0001-crop.jpg", "ft0001.json"}));
    EXPECT_EQ(jsonFile(rig.folder() + "/ft0001.json"), fixture("ft0001-bubble.json"));
    QFile kept(rig.folder() + "/ft0001-crop.jpg");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), crop);
    EXPECT_EQ(rig.status(), doneLine);
    EXPECT_EQ(rig.markTrace(), QStringList{"status false touch bubble id=6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"});
}

TEST(FalseTouch, MarkingABubbleRemovesWhatTheFalseTriggerMade)
{
    // Q1 (box 1) answered by A1; Q2 (box 2) answered by A2, which is still being written.
    enum Bubble { Q1, A1, Q2, A2 };
    // The Bubble values double as indexes into messages below, which must keep the order Q1, A1,
    // Q2, A2. The cases use designated initialisers, so they have to name the fields in the order
    // declared here.
    struct Case {
        const char *name;
        Bubble marked;
        QList<Bubble> left;
        QString a2Text = QStringLiteral("先算面积");
        bool a1Blank = false;
        bool box1Gone = false;    // the box was removed before the mark
        bool noBoxOnQ1 = false;
        // The bubble whose id is set as the followed one. The follow is expected to end only where
        // that bubble is itself removed.
        Bubble follow = A1;
        bool followKept = true;
        QList<int> boxesLeft;     // 1 and 2
        QString a2After;          // when A2 stays: its text after the mark
    };
    const QString stopped = ChatPlain::stoppedLine;
    const Case cases[] = {
        {.name = "a complete answer stays; a newer one being written is stopped, keeping its text",
         .marked = Q1, .left = {A1, Q2, A2}, .boxesLeft = {2}, .a2After = QStringLiteral("先算面积\n\n") + stopped},
        {.name = "a newer answer with nothing written yet reads as stopped", .marked = Q1, .left = {A1, Q2, A2},
         .a2Text = QStringLiteral("  "), .boxesLeft = {2}, .a2After = stopped},
        {.name = "the answer being written goes with its question", .marked = Q2, .left = {Q1, A1},
         .follow = A2, .followKept = false, .boxesLeft = {1}},
        {.name = "a blank answer goes with its question", .marked = Q1, .left = {Q2, A2}, .a1Blank = true,
         .follow = A1, .followKept = false, .boxesLeft = {2}, .a2After = QStringLiteral("先算面积\n\n") + stopped},
        {.name = "a question without a box leaves every box", .marked = Q1, .left = {A1, Q2, A2}, .noBoxOnQ1 = true,
         .boxesLeft = {1, 2}, .a2After = QStringLiteral("先算面积\n\n") + stopped},
        {.name = "a box already gone: only the bubbles go", .marked = Q1, .left = {A1, Q2, A2}, .box1Gone = true,
         .boxesLeft = {2}, .a2After = QStringLiteral("先算面积\n\n") + stopped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarkRig rig;
        const QuestionBox box1 = QuestionBox::make(QRectF(0.1, 0.1, 0.3, 0.2), QStringLiteral("gesture"));
        const QuestionBox box2 = QuestionBox::make(QRectF(0.5, 0.5, 0.3, 0.2), QStringLiteral("gesture"));
        QList<ChatMessage> messages{bubble(ChatRole::User, QStringLiteral("第一题")),
                                    bubble(ChatRole::Assistant, c.a1Blank ? QString() : QStringLiteral("答案是 8。")),
                                    bubble(ChatRole::User, QStringLiteral("第二题")),
                                    bubble(ChatRole::Assistant, c.a2Text, true)};
        // Only Q1 carries an image, which is why a crop is expected in the sample just when Q1 is
        // marked.
        messages[Q1].image = crop;
        if (!c.noBoxOnQ1)
            messages[Q1].boxID = box1.id;
        messages[Q2].boxID = box2.id;
        // The test's own list keeps all four bubbles after the mark, so the ids of removed ones
        // can still be looked up in it.
        rig.store->chat()->setMessages(messages);
        rig.store->chat()->setSolving(true);
        rig.store->chat()->setFollowID(messages[c.follow].id);
        rig.store->chat()->setChatShot(ChatShotPreview(crop));
        // With box1Gone, Q1 still carries the id of a box that is no longer in the list.
        rig.store->hands()->setBoxes(c.box1Gone ? QList<QuestionBox>{box2} : QList<QuestionBox>{box1, box2});
        rig.store->hands()->setSelected(box1.id);
        const QUuid generation = rig.store->asks().askGeneration;

        rig.marks->markFalseTouch(messages[c.marked].id);

        QList<QUuid> left;
        for (const ChatMessage &m : rig.store->chat()->messages())
            left.append(m.id);
        QList<QUuid> expected;
        for (Bubble b : c.left)
            expected.append(messages[b].id);
        EXPECT_EQ(left, expected);
        EXPECT_FALSE(rig.store->chat()->solving()) << "the running answer is abandoned";
        // The generation must change whichever question is marked: marking Q1 also gives up the
        // ask that is writing A2.
        EXPECT_NE(rig.store->asks().askGeneration, generation);
        for (const ChatMessage &m : rig.store->chat()->messages())
            EXPECT_FALSE(m.streaming);
        if (c.left.contains(A2)) {
            // A2 was the last bubble and removal keeps the order, so it is still the last one when
            // it stays.
            const ChatMessage &a2 = rig.store->chat()->messages().last();
            EXPECT_EQ(a2.text, c.a2After);
            EXPECT_EQ(a2.revealCount, AnswerReveal::characters(c.a2After)) << "shown whole at once";
        }
        if (c.left.contains(A1)) {
            // The position in left is the position after the removal: with Q1 marked, A1 moves to
            // 0; with Q2 marked, it stays at 1.
            EXPECT_EQ(rig.store->chat()->messages()[c.left.indexOf(A1)], messages[A1]) << "untouched";
        }
        EXPECT_EQ(rig.store->chat()->followID().has_value(), c.followKept);

        QList<int> boxesLeft;
        for (const QuestionBox &b : rig.store->hands()->boxes())
            boxesLeft.append(b.id == box1.id ? 1 : 2);
        EXPECT_EQ(boxesLeft, c.boxesLeft);
        // box1 is selected in each case, and the selection should clear only if this mark removed
        // box1. When Q2 is marked, Q1 has no box or box1 was already gone, the selection stays as
        // it was.
        const bool box1Removed = !c.boxesLeft.contains(1) && !c.box1Gone;
        EXPECT_EQ(rig.store->hands()->selected().has_value(), !box1Removed);
        EXPECT_FALSE(rig.store->chat()->chatShot().has_value());
        EXPECT_EQ(rig.status(), doneLine);

        // Each case has a rig with its own data root, so the numbering starts again at ft0001.
        const QJsonObject sample = jsonFile(rig.folder() + "/ft0001.json");
        const QJsonObject payload = sample.value("payload").toObject();
        // The sample describes a box only if the marked question names one that is still in the
        // list. A stale id on Q1 leaves out box_id as well as the coordinates.
        const bool withBox = (c.marked == Q1 && !c.noBoxOnQ1 && !c.box1Gone) || c.marked == Q2;
        EXPECT_EQ(payload.contains("box_id"), withBox);
        EXPECT_EQ(payload.contains("x"), withBox);
        EXPECT_EQ(sample.contains("crop"), c.marked == Q1);
    }
}

TEST(FalseTouch, AnUnknownBubbleChangesNothing)
{
    MarkRig rig;
    const QList<ChatMessage> messages{bubble(ChatRole::User, QStringLiteral("第一题")),
                                      bubble(ChatRole::Assistant, QStringLiteral("在写"), true)};
    rig.store->chat()->setMessages(messages);
    rig.store->chat()->setSolving(true);
    // An id that matches no bubble must leave the running answer streaming and write neither a
    // sample nor a trace line.
    rig.marks->markFalseTouch(QUuid::createUuid());
    EXPECT_EQ(rig.store->chat()->messages(), messages);
    EXPECT_TRUE(rig.store->chat()->solving());
    EXPECT_EQ(rig.status(), QStringLiteral("空闲"));
    EXPECT_TRUE(rig.samples().isEmpty());
    EXPECT_TRUE(rig.markTrace().isEmpty());
}

TEST(FalseTouch, ASampleThatCannotBeWrittenIsNotReportedAsKept)
{
    MarkRig rig;
    // A file where the folder should be.
    QFile blocker(rig.folder());
    // Opening for writing creates an empty file at the folder's path, so no folder can be made
    // there.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ChatMessage question = bubble(ChatRole::User, QStringLiteral("第一题"));
    rig.store->chat()->setMessages({question});
    rig.marks->markFalseTouch(question.id);
    EXPECT_TRUE(rig.store->chat()->messages().isEmpty()) << "the removal goes on";
    // The status must not claim that the mark was recorded, although the bubble is gone and the
    // trace line is still written.
    EXPECT_EQ(rig.status(), QStringLiteral("空闲"));
    EXPECT_EQ(rig.markTrace().size(), 1);
}

TEST(FalseTouch, TheStagedCropIsKeptAndDiscarded)
{
    struct Case {
        const char *name;
        bool ready;
    };
    for (const Case c : {Case{"a ready crop", true}, Case{"a crop still being prepared", false}}) {
        SCOPED_TRACE(c.name);
        MarkRig rig;
        // 23:59:59 UTC on 14 March is 07:59:59 on 15 March in Shanghai, so the two zones differ in
        // the day as well as the hour.
        rig.now = QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59), Qt::UTC);
        PendingShotState pending = rig.store->chat()->pendingShot();
        // begin() gives the number under which a crop may be staged. In the second case nothing is
        // staged, which leaves the shot in preparation when the mark comes.
        const qint64 generation = pending.begin();
        if (c.ready) {
            ASSERT_TRUE(pending.stage(generation, crop));
        }
        rig.store->chat()->setPendingShot(pending);
        const QuestionBox other = QuestionBox::make(QRectF(0.6, 0.6, 0.2, 0.2), QStringLiteral("mouse"));
        rig.store->hands()->setBoxes({QuestionBox{boxID, QRectF(0.25, 0.125, 0.5, 0.375), QStringLiteral("gesture"), {}}, other});
        rig.store->hands()->setSelected(boxID);
        rig.store->chat()->setChatShot(ChatShotPreview(crop));

        rig.marks->markPendingFalseTouch();

        // One fixture serves both cases; the crop's file name is added only where there were bytes
        // to keep.
        QJsonObject expected = fixture("ft0001-pending.json");
        if (c.ready)
            expected.insert("crop", "ft0001-crop.jpg");
        EXPECT_EQ(jsonFile(rig.folder() + "/ft0001.json"), expected);
        // A copy, so trying stage() on it below does not change the session.
        PendingShotState after = rig.store->chat()->pendingShot();
        EXPECT_TRUE(after.jpeg.isEmpty());
        EXPECT_FALSE(after.preparing);
        EXPECT_TRUE(after.withheld);
        // The mark moves the generation on by one, so a crop that arrives late with the old number
        // no longer matches and stage() returns false.
        EXPECT_EQ(after.generation, generation + 1);
        EXPECT_FALSE(after.stage(generation, crop)) << "the crop on its way is refused";
        // Only the selected box goes; the one drawn with the mouse stays.
        EXPECT_EQ(rig.store->hands()->boxes(), QList<QuestionBox>{other});
        EXPECT_FALSE(rig.store->hands()->selected().has_value());
        EXPECT_FALSE(rig.store->chat()->chatShot().has_value());
        EXPECT_EQ(rig.status(), doneLine);
        EXPECT_EQ(rig.markTrace(), QStringList{"status false touch pending"});
    }
}

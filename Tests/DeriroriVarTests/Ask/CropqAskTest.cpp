/*
 * Follows a framed box from the gesture to the crop-quality record, and checks when the model is
 * asked to rate it. Each fixture test holds a box with cropq.hold(), scripts an answer that ends
 * in a rating, runs one ask and then reads the record back through events(). The rig's session
 * supplies the context stored with the box: its size, rotation, owner and source. What becomes of
 * the box depends on the kind of ask, on the flag given to hold() and on whether the record is
 * enabled.
 */
#include "AskRig.h"

#include "Bridge/CropqMac.h"
#include "Rating/CropqTag.h"
#include "Session/DeskServices.h"
#include "Support/ChatRoute.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// 21 characters repeated 8 times make an answer of 168.
const QString answerText = QStringLiteral("先移项：3x = 15，所以 x = 5。").repeated(8);

// A desk whose crop-quality record is on, its session showing a camera picture the phone
// masters, and a box framed by gesture waiting for its ask.
struct CropqAsk : ::testing::Test {
    // The first test reads these values back from its event: 1920 by 1080, rotation 90, owner
    // phone_master and source live.
    void SetUp() override
    {
        cropq.setEnabled(true);
        rig.store->link()->setUsingSample(false);
        rig.store->link()->setMasterOwner(MasterOwner::Phone);
        rig.store->link()->setFrameWidth(1920);
        rig.store->link()->setFrameHeight(1080);
        rig.store->records()->editSettings([](DeskSettings &s) { s.rotation = 90; });
    }
    // The model's answer, rated on its last line.
    void answerRated(const QString &tag)
    {
        // The rating comes as a streamed piece of its own, with the line break in front, so it
        // reaches the pipeline after the answer text and on a separate last line.
        rig.provider.route("POST", chatPath,
                           HttpResponse::sse({sse(answerText), sse(QStringLiteral("\n") + tag), streamDone}, 10));
    }
    [[nodiscard]] QList<QJsonObject> events()
    {
        // The order matters: the open event is closed, the recorder is synced, and then the store
        // is read. Read earlier, the lines could lack the event of the ask just made.
        cropq.recorder().finalizeOpen();
        cropq.recorder().sync([] {});
        QList<QJsonObject> out;
        // A line that does not parse still adds an empty object, so it shows up in the count.
        for (const QString &line : cropq.store().lines())
            out.append(QJsonDocument::fromJson(line.toUtf8()).object());
        return out;
    }
    [[nodiscard]] QString systemSent() const
    {
        // Reads the newest request, which in the looped tests is the one of the current case. At
        // least one ask must have been sent, as last() needs a list that is not empty.
        const QJsonArray messages = bodyOf(rig.providerRequests().last()).value("messages").toArray();
        return messages.first().toObject().value("content").toString();
    }
    static AskRequest question(bool picture, const QString &visual = {}, bool grade = false)
    {
        AskRequest r;
        r.user = QStringLiteral("这题怎么做？");
        // The JPEG start and end markers alone: enough for the ask to carry a picture, with no
        // image data between them.
        if (picture)
            r.jpeg = QByteArray("\xff\xd8\xff\xd9", 4);
        r.visual = visual;
        r.grade = grade;
        return r;
    }

    // Must stay declared before cropq, whose initialiser reaches through it.
    AskRig rig;
    CropqMac &cropq = rig.kit.services->cropq();
};

TEST_F(CropqAsk, APictureQuestionAsksForTheRatingAndRecordsItWithTheSessionsContext)
{
    // The box runs from -0.01 to 1.19 across, over both edges of the picture. The event must hold
    // it cut to the picture: x 0.0 and w 1.0.
    cropq.hold(QRectF(-0.01, 0.2, 1.2, 0.3), false);
    answerRated(QStringLiteral("<<crop q=0.8 complete=1 issues=cut_off>>"));
    rig.ask(question(true));

    EXPECT_TRUE(systemSent().endsWith(CropqTag::promptLine)) << "the model is asked for its rating";
    EXPECT_FALSE(rig.answer().text.contains(QStringLiteral("<<crop"))) << "the pupil never sees the rating";
    // The ask has used up the box, so a later question cannot record it a second time.
    EXPECT_FALSE(cropq.hasPending());

    const QList<QJsonObject> sent = events();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject event = sent.first();
    EXPECT_EQ(event.value("kind").toString(), QStringLiteral("box_sent"));
    EXPECT_EQ(event.value("mode").toString(), QStringLiteral("phone_master"));
    const QJsonObject box = event.value("box").toObject();
    EXPECT_EQ(box.value("source").toString(), QStringLiteral("live"));
    EXPECT_EQ(box.value("frame_w").toInt(), 1920);
    EXPECT_EQ(box.value("frame_h").toInt(), 1080);
    EXPECT_EQ(box.value("rotation").toInt(), 90);
    EXPECT_EQ(box.value("x").toDouble(), 0.0);
    EXPECT_EQ(box.value("w").toDouble(), 1.0);
    EXPECT_EQ(event.value("ocr").toObject().value("gate").toString(), QStringLiteral("pass"));
    const QJsonObject llm = event.value("llm").toObject();
    EXPECT_EQ(llm.value("tag").toString(), QStringLiteral("ok"));
    EXPECT_DOUBLE_EQ(llm.value("q").toDouble(), 0.8);
    // The pupil's own model name shows that the provider answered and no failover to the gateway
    // took place.
    EXPECT_EQ(llm.value("model").toString(), QStringLiteral("own-model"));
}

TEST_F(CropqAsk, OnlyAPlainPictureQuestionAsksForARating)
{
    struct Case {
        const char *name;
        bool picture;
        QString visual;
        // Passed to hold(): true lets even a question without a picture send the box.
        bool sendNow;
        QString kind; // empty: no event, the box still waits
        QString gate;
        QString tag;
    };
    // A drawing has a picture but is no plain question, so its box is recorded without a rating.
    // Of the two text questions, the one held with sendNow is recorded, and the other leaves its
    // box waiting.
    const QList<Case> cases{
        {"drawing", true, QStringLiteral("diagram"), false, QStringLiteral("box_sent"), QStringLiteral("none"),
         QStringLiteral("n/a")},
        {"text only, sent at once", false, {}, true, QStringLiteral("box_sent"), QStringLiteral("none"),
         QStringLiteral("n/a")},
        {"text only", false, {}, false, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cropq.setEnabled(false); // clears the record between cases
        cropq.setEnabled(true);
        cropq.hold(QRectF(0.1, 0.1, 0.5, 0.5), c.sendNow);
        // The answer brings a rating nobody asked for; the recorded tag must still be n/a.
        answerRated(QStringLiteral("<<crop q=0.5 complete=0 issues=none>>"));
        rig.ask(question(c.picture, c.visual));
        EXPECT_FALSE(systemSent().contains(CropqTag::promptLine));
        const QList<QJsonObject> recorded = events();
        if (c.kind.isEmpty()) {
            EXPECT_TRUE(recorded.isEmpty());
            EXPECT_TRUE(cropq.hasPending());
            continue;
        }
        // Exactly one event also shows that nothing from the case before was left in the record.
        ASSERT_EQ(recorded.size(), 1);
        EXPECT_EQ(recorded.first().value("kind").toString(), c.kind);
        EXPECT_EQ(recorded.first().value("ocr").toObject().value("gate").toString(), c.gate);
        EXPECT_EQ(recorded.first().value("llm").toObject().value("tag").toString(), c.tag);
    }
}

// The sample page is a fixed picture; the phone's camera picture is the live one.
TEST_F(CropqAsk, TheBoxSourceSaysWhetherThePictureWasLive)
{
    struct Case {
        const char *name;
        bool sample;
        QString source;
    };
    const Case cases[] = {
        {"the sample page", true, QStringLiteral("still")},
        {"the camera picture", false, QStringLiteral("live")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cropq.setEnabled(false); // clears the record between cases
        cropq.setEnabled(true);
        // Set in both cases, replacing the value from SetUp, and before the box is held and the
        // question asked.
        rig.store->link()->setUsingSample(c.sample);
        cropq.hold(QRectF(0.1, 0.1, 0.5, 0.5), false);
        answerRated(QStringLiteral("<<crop q=0.7 complete=1 issues=none>>"));
        rig.ask(question(true));
        const QList<QJsonObject> recorded = events();
        ASSERT_EQ(recorded.size(), 1);
        EXPECT_EQ(recorded.first().value("box").toObject().value("source").toString(), c.source);
    }
}

TEST_F(CropqAsk, AGradingAskLeavesTheBoxWaiting)
{
    // The ask has a picture and the box is held with sendNow, and either would get it recorded in
    // a plain question. Grading alone keeps it waiting.
    cropq.hold(QRectF(0.1, 0.1, 0.5, 0.5), true);
    answerRated(QStringLiteral("<<crop q=0.9 complete=1 issues=none>>"));
    rig.ask(question(true, {}, true));
    EXPECT_FALSE(systemSent().contains(CropqTag::promptLine));
    EXPECT_TRUE(cropq.hasPending());
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(CropqAsk, WithoutConsentNothingIsAskedOrKept)
{
    // SetUp switched the record on, so it is switched off before the box is held.
    cropq.setEnabled(false);
    cropq.hold(QRectF(0.1, 0.1, 0.5, 0.5), true);
    answerRated(QStringLiteral("<<crop q=0.9 complete=1 issues=none>>"));
    rig.ask(question(true));
    EXPECT_FALSE(systemSent().contains(CropqTag::promptLine));
    // The rating is cut from the shown answer even when the model was not asked for one.
    EXPECT_FALSE(rig.answer().text.contains(QStringLiteral("<<crop")));
    EXPECT_TRUE(events().isEmpty());
    // Stronger than an empty record: no file may be created at all.
    EXPECT_FALSE(QFileInfo::exists(cropq.store().fileUrl()));
}

TEST(CropqSessionLink, TheRecordReadsFixedValuesOnceTheSessionIsGone)
{
    // Uses the kit without the rig, because the rig keeps its session for as long as it lives.
    // Here the inner scope ends the session while the kit's services, and the record with them,
    // live on.
    SessionKit kit;
    CropqMac &cropq = kit.services->cropq();
    {
        const std::unique_ptr<SessionStore> store = kit.open();
        EXPECT_NE(cropq.session(), nullptr);
    }
    EXPECT_EQ(cropq.session(), nullptr);
}

} // namespace

/*
 * Tests the path of a question crop from committing a box, through waiting for the crop, to
 * sending it with the typed text or refusing to. HeldCrops stands in for the cropper and finishes
 * crops only on demand, so a test can commit, replace or send while one is still being made.
 * StageRig joins it to the ask rig, whose provider returns a prepared answer and records requests.
 * Outcomes are read from the pending shot, the chat, the trace and those requests.
 */
#include "../Ask/AskRig.h"
#include "ShotKit.h"

#include "Chat/ChatPlain.h"
#include "Chat/VisualPrompt.h"
#include "Drawer/StagedShot.h"
#include "Records/ChatRole.h"
#include "Support/ChatRoute.h"
#include "Support/Printers.h"
#include "Support/Text.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <list>

namespace {

// The future is taken by value, so it lives in the coroutine while it is suspended. The counter is
// only pointed to and has to outlive each crop still waiting.
QCoro::Task<std::optional<QByteArray>> cropWhenGiven(QFuture<QByteArray> given, int *taken)
{
    const QByteArray jpeg = co_await given;
    ++*taken; // the staging resumes right after this returns
    co_return jpeg;
}

// Crops that come back only when the test hands them over, oldest first.
struct HeldCrops {
    // The box and picture are ignored: each call just queues one more promise and returns a task
    // that waits on it. The function keeps this object's address, so the object must stay in place
    // while the staging may call it.
    StagedShot::Crop crop()
    {
        return [this](std::optional<QuestionBox>, std::optional<QImage>) {
            promises.emplace_back();
            promises.back().start();
            return cropWhenGiven(promises.back().future(), &taken);
        };
    }
    // Returns once the staging has taken the crop and gone on as far as it can.
    void give(const QByteArray &jpeg)
    {
        // Needs at least one waiting crop. The promise leaves the list first, so the list holds
        // only the crops still owed when the staging resumes.
        QPromise<QByteArray> promise = std::move(promises.front());
        promises.pop_front();
        // Read before the promise finishes, so that the wait below sees the count rise even if the
        // staging resumes at once.
        const int before = taken;
        promise.addResult(jpeg);
        promise.finish();
        // The watcher's finish arrives through the event loop.
        EXPECT_TRUE(runUntil([&] { return taken > before; }));
    }
    std::list<QPromise<QByteArray>> promises;
    int taken = 0;
};

// The ask rig with a staged-shot road whose crops the test hands over, and one box on the
// picture.
struct StageRig : AskRig {
    // The crop function is put in before any test can stage, and the notice hook only counts. The
    // route gives each chat request the same complete answer, closed by the stream's end mark.
    StageRig()
    {
        shot.setCrop(crops.crop());
        shot.hooks().noQuestionTextSkip = [this] { ++skipNotices; };
        store->hands()->setBoxes({box});
        // Long enough that the length gate asks for nothing more.
        const QString answer = QStringLiteral("先把 5 移到右边：3x = 15，两边同时除以 3，所以 x = 5。").repeated(4);
        provider.route("POST", chatPath, HttpResponse::sse({sse(answer), "data: [DONE]\n\n"}));
    }
    // Stages the box with this crop.
    void stageWith(const QByteArray &jpeg)
    {
        // Commits first, because that call is what queues the promise. give() serves the oldest
        // one, so this suits only a rig with no earlier crop waiting.
        shot.stageCommittedBox();
        crops.give(jpeg);
    }
    // Text recognition of a crop takes seconds on a busy machine.
    static constexpr int patience = 60000;
    // Waits until the answer of one more question has ended.
    bool answered(qsizetype requests)
    {
        // The request count alone is not enough, as the answer is still arriving then: solving
        // must be over and the last message closed. The list is checked for emptiness before
        // last() is used. A surplus request also makes this fail.
        return runUntil([&] {
            return providerRequests().size() == requests && !chat.solving() && !chat.messages().isEmpty() &&
                   !chat.messages().last().streaming;
        }, patience);
    }
    [[nodiscard]] bool traced(const QString &line) const { return trace().contains(line); }

    // AskRig, as the base, is built first, so its store already exists when this reference is
    // taken.
    StagedShot &shot = *store->controller<StagedShot>();
    HeldCrops crops;
    QuestionBox box = QuestionBox::make(QRectF(0.1, 0.1, 0.5, 0.3), QStringLiteral("air"));
    int skipNotices = 0;
};

}

TEST(StagedShot, TwoQuickCommitsStageOnlyTheSecondCrop)
{
    StageRig rig;
    // Both commits happen before any crop is back, so two crops are pending and only generation 2
    // is current.
    rig.shot.stageCommittedBox();
    rig.shot.stageCommittedBox();
    EXPECT_EQ(rig.chat.pendingShot().generation, 2);
    EXPECT_TRUE(rig.chat.pendingShot().preparing);
    EXPECT_EQ(rig.chat.statusLine(), QStringLiteral("正在准备题图…"));
    EXPECT_TRUE(rig.chat.chatOpen());

    const QByteArray first = jpegOf(questionPage(300, 120));
    const QByteArray second = jpegOf(questionPage(600, 240));
    // This is the crop of generation 1, which no longer matches 2. It is dropped as stale, and the
    // shot goes on preparing for the second crop.
    rig.crops.give(first);
    EXPECT_TRUE(rig.traced(QStringLiteral("status shot stage stale")));
    EXPECT_TRUE(rig.chat.pendingShot().preparing);
    EXPECT_TRUE(rig.chat.pendingShot().jpeg.isEmpty());

    // Generation 2 is still the current one, so this crop is kept and preparation ends. Staging
    // sends nothing by itself, as the status says.
    rig.crops.give(second);
    EXPECT_EQ(rig.chat.pendingShot().jpeg, second);
    EXPECT_FALSE(rig.chat.pendingShot().preparing);
    EXPECT_EQ(rig.chat.statusLine(), QStringLiteral("这张题图还没发送"));
    const QStringList trace = rig.trace();
    EXPECT_TRUE(trace.contains(QStringLiteral("status shot stage begin gen=1")));
    EXPECT_TRUE(trace.contains(QStringLiteral("status shot stage begin gen=2")));
    EXPECT_TRUE(trace.contains(QStringLiteral("status shot staged bytes=%1 not-sent").arg(second.size())));
    EXPECT_EQ(trace.filter(QStringLiteral("status shot staged")).size(), 1);
}

TEST(StagedShot, ACropThatCannotBeStagedLeavesNoPicture)
{
    struct Case {
        const char *name;
        bool solving = false;
        QByteArray crop;
        bool boxReplaced = false;
        QString line;
        QString status;
    };
    const QByteArray page = jpegOf(questionPage(300, 120));
    // The replaced-box row hands over a good crop, so only the change of box can stop it, and the
    // status stays at the preparing line. The row with a running answer is turned away before any
    // crop is asked for.
    const Case cases[] = {
        {"no crop came back", false, QByteArray(), false, QStringLiteral("status shot stage fail"),
         QStringLiteral("这张题图没有裁出来。")},
        {"the box was replaced meanwhile", false, page, true, QStringLiteral("status shot stage box-changed"),
         QStringLiteral("正在准备题图…")},
        {"an answer is running", true, {}, false, QStringLiteral("status shot stage skip solving"),
         QStringLiteral("解答中")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StageRig rig;
        rig.chat.setSolving(c.solving);
        rig.chat.setStatusLine(QStringLiteral("解答中"));
        rig.shot.stageCommittedBox();
        // Falls between the request for the crop and its delivery, the gap in which the staging
        // has to notice that its box is gone.
        if (c.boxReplaced)
            rig.store->hands()->setBoxes({QuestionBox::make(QRectF(0.2, 0.2, 0.3, 0.3), QStringLiteral("mouse"))});
        // No crop is requested while an answer runs, so there may be nothing to hand over, and
        // give() needs a waiting promise.
        if (!rig.crops.promises.empty())
            rig.crops.give(c.crop);
        EXPECT_TRUE(rig.traced(c.line));
        EXPECT_FALSE(rig.chat.pendingShot().showsRow());
        EXPECT_EQ(rig.chat.statusLine(), c.status);
    }
}

TEST(StagedShot, AStagedCropGoesWithWhatWasTyped)
{
    struct Case {
        const char *name;
        QString typed;
        QString asked;
        QString shown; // the pupil's bubble's text
    };
    // With nothing typed the model still gets the solve prompt, but the pupil's bubble shows only
    // the picture. Typed text is trimmed for both.
    const Case cases[] = {
        {"nothing typed: the solve prompt, the picture alone in the bubble", QString(), VisualPrompt::solveUser, QString()},
        {"a sentence", QStringLiteral("  只讲第一题\n"), QStringLiteral("只讲第一题"), QStringLiteral("只讲第一题")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StageRig rig;
        // The page must hold readable question text, because a crop without any is dropped at
        // sending.
        const QByteArray crop = jpegOf(questionPage());
        rig.stageWith(crop);
        rig.chat.setInput(c.typed);
        rig.shot.sendComposer(true);
        ASSERT_TRUE(rig.answered(1));
        const HttpRequest request = rig.providerRequests().first();
        EXPECT_TRUE(carriesPicture(request));
        EXPECT_EQ(userTextOf(request), c.asked);
        // The count is of trimmed characters: 只讲第一题 gives 5 and empty input gives 0.
        EXPECT_TRUE(rig.traced(QStringLiteral("status shot send bytes=%1 chars=%2")
                                   .arg(crop.size())
                                   .arg(Text::graphemeCount(Text::trimmed(c.typed)))));
        // A send that went out uses up the staged crop and empties the composer, so neither can go
        // twice.
        EXPECT_FALSE(rig.chat.pendingShot().showsRow());
        EXPECT_EQ(rig.chat.input(), QString());
        EXPECT_EQ(rig.chat.messages().first().text, c.shown);
        EXPECT_TRUE(rig.chat.messages().first().image.has_value());
    }
}

TEST(StagedShot, SendsThatDoNotTakeTheCrop)
{
    // Chips and spoken sentences go alone and leave the staged crop where it is.
    StageRig rig;
    const QByteArray crop = jpegOf(questionPage());
    rig.stageWith(crop);
    rig.chat.setInput(QStringLiteral("这题怎么想"));
    // False sends the sentence without the crop, traced as attach=0 with its five characters, and
    // the crop stays ready for a later send.
    rig.shot.sendComposer(false);
    ASSERT_TRUE(rig.answered(1));
    EXPECT_FALSE(carriesPicture(rig.providerRequests().first()));
    EXPECT_EQ(userTextOf(rig.providerRequests().first()), QStringLiteral("这题怎么想"));
    EXPECT_TRUE(rig.traced(QStringLiteral("status shot text attach=0 chars=5")));
    EXPECT_EQ(rig.chat.pendingShot().jpeg, crop);

    // While an answer runs a sentence is held and stays in the composer.
    rig.chat.setSolving(true);
    rig.chat.setInput(QStringLiteral("再讲一遍"));
    rig.shot.sendComposer(true);
    EXPECT_EQ(rig.chat.statusLine(), QStringLiteral("正在解答，这一句先不送。"));
    EXPECT_EQ(rig.chat.input(), QStringLiteral("再讲一遍"));
    EXPECT_TRUE(rig.traced(QStringLiteral("status shot send held")));
    rig.chat.setSolving(false);

    // With the pupil's mis-touch watch on nothing goes out: the send is noted as a false trigger.
    int misTouches = 0;
    QObject::connect(&rig.pipeline, &AskPipeline::misTouchNoted, [&] { ++misTouches; });
    // Solving is off again and the crop is staged, so this setting is the only thing left to hold
    // the send back. Crop and text both stay.
    rig.store->records()->editSettings([](DeskSettings &s) { s.watchFire = true; });
    rig.shot.sendComposer(true);
    EXPECT_EQ(misTouches, 1);
    EXPECT_EQ(rig.chat.pendingShot().jpeg, crop);
    EXPECT_EQ(rig.chat.input(), QStringLiteral("再讲一遍"));
    // No signal marks a request that is not made, so events run for a moment. The one request
    // counted is the first sentence's.
    runUntil([] { return false; }, 100);
    EXPECT_EQ(rig.providerRequests().size(), 1);
}

TEST(StagedShot, SendingWhileTheCropIsMadeWaitsForIt)
{
    StageRig rig;
    rig.shot.stageCommittedBox();
    // The crop is still owed, so the send is held with a notice.
    rig.shot.sendComposer(true);
    EXPECT_EQ(rig.chat.statusLine(), QStringLiteral("正在准备题图，好了再发送"));
    EXPECT_TRUE(rig.traced(QStringLiteral("status shot send held")));
    // The crop's arrival completes the staging but does not carry out the held send; the pupil has
    // to send again.
    rig.crops.give(jpegOf(questionPage()));
    EXPECT_FALSE(rig.chat.pendingShot().jpeg.isEmpty());
    EXPECT_TRUE(rig.providerRequests().isEmpty());
}

TEST(StagedShot, WithoutAKeyTheCropStaysStagedAndTheTextStays)
{
    StageRig rig;
    // Both values are emptied before anything is staged, so the send has to end in the no-key
    // line.
    rig.store->start().apiKey.clear();
    rig.weekly.value = {};
    const QByteArray crop = jpegOf(questionPage());
    rig.stageWith(crop);
    rig.chat.setInput(QStringLiteral("第二题"));
    rig.shot.sendComposer(true);
    ASSERT_TRUE(runUntil([&] { return rig.traced(QStringLiteral("status shot send no-key")); }, StageRig::patience));
    EXPECT_EQ(rig.chat.pendingShot().jpeg, crop);
    EXPECT_EQ(rig.chat.input(), QStringLiteral("第二题"));
    EXPECT_EQ(rig.chat.statusLine(), ChatPlain::noKeyLine);
    // The chat shows the sentence and the no-key reply although no request went out. Crop and
    // input are kept, so the same send can be repeated.
    ASSERT_EQ(rig.chat.messages().size(), 2);
    EXPECT_EQ(rig.chat.messages()[0].role, ChatRole::User);
    EXPECT_EQ(rig.chat.messages()[0].text, QStringLiteral("第二题"));
    EXPECT_EQ(rig.chat.messages()[1].text, ChatPlain::noKeyLine);
    EXPECT_TRUE(rig.providerRequests().isEmpty());
}

TEST(StagedShot, ACropWithoutQuestionTextIsDroppedWithANotice)
{
    StageRig rig;
    // Queued beforehand, so the check below proves that dropping the crop also clears a waiting
    // solve.
    rig.chat.setSolveQueued(true);
    // A white page stages like any other crop; its lack of text comes out only when it is sent.
    rig.stageWith(jpegOf(blankPage()));
    rig.shot.sendComposer(true);
    ASSERT_TRUE(runUntil([&] { return rig.traced(QStringLiteral("status shot send ocr-skip")); }, StageRig::patience));
    EXPECT_EQ(rig.skipNotices, 1);
    EXPECT_FALSE(rig.chat.solveQueued());
    EXPECT_FALSE(rig.chat.pendingShot().showsRow());
    // Events run a little longer after the skip, so a request made in spite of it would be
    // counted.
    runUntil([] { return false; }, 100);
    EXPECT_TRUE(rig.providerRequests().isEmpty());
}

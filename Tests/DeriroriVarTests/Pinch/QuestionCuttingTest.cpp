/*
 * Checks how a model's reply becomes auto boxes on the hands state, and when a cut stops before or
 * after asking. Most tests build a fresh rig, set up the picture and setting, script the
 * provider's reply, and run finishCut to its end. They then compare the boxes, the paper outline,
 * the request count and the trace line the cut left. The reply parser is tested alone first, and
 * the last test covers scheduling without running a cut.
 */
#include "PinchRig.h"

#include "Capture/GradeNotices.h"
#include "Capture/PaperHints.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Keeps the order of the list, which lets callers match the n-th auto box with the n-th expected
// rectangle and its number.
QList<QuestionBox> autoBoxes(const QList<QuestionBox> &boxes)
{
    QList<QuestionBox> out;
    for (const QuestionBox &box : boxes) {
        if (box.source == QLatin1String("auto"))
            out << box;
    }
    return out;
}

// A cut needs the setting, a frame and a key; the rig already supplies the key, so these two steps
// complete the set.
void cutOn(PinchRig &rig)
{
    rig.store->records()->editSettings([](DeskSettings &s) { s.autoCut = true; });
    rig.showLivePicture(PinchPictures::textPage({1280, 720}));
}

}

TEST(QuestionCutting, ReplyShapes)
{
    struct Case {
        const char *name;
        QByteArray reply;
        // nullopt means the reply could not be read, while an empty list is a valid answer that
        // finds no question. The two must stay apart, because an empty answer clears earlier auto
        // boxes and an unreadable one leaves them.
        std::optional<QList<QRectF>> rects;
    };
    // One bad value refuses the whole reply: the text "0.5" in the second object also costs the
    // good first box. A missing y is milder and gives the rectangle 0.1, 0, 0.3, 0.1.
    const Case cases[] = {
        {"empty array", "[]", QList<QRectF>{}},
        {"two boxes", R"([{"x":0.1,"y":0.2,"w":0.3,"h":0.1},{"x":0.5,"y":0.6,"w":0.2,"h":0.2}])",
         QList<QRectF>{{0.1, 0.2, 0.3, 0.1}, {0.5, 0.6, 0.2, 0.2}}},
        {"a missing key counts as 0", R"([{"x":0.1,"w":0.3,"h":0.1}])", QList<QRectF>{{0.1, 0, 0.3, 0.1}}},
        {"fenced", "```json\n[{\"x\":0.1,\"y\":0.2,\"w\":0.3,\"h\":0.1}]\n```", std::nullopt},
        {"a text value anywhere", R"([{"x":0.1,"y":0.2,"w":0.3,"h":0.1},{"x":"0.5","y":0.6,"w":0.2,"h":0.2}])",
         std::nullopt},
        {"a top-level object", R"({"boxes":[]})", std::nullopt},
        {"an array of numbers", "[1,2]", std::nullopt},
        {"prose", "第一题在左上角", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuestionCutting::parseReply(c.reply), c.rects);
    }
}

TEST(QuestionCutting, TheModelsBoxesBecomeNumberedAutoBoxes)
{
    struct Case {
        const char *name;
        QString reply;
        QList<QRectF> expected; // auto boxes after the cut
        // When true, expected is not read, and the earlier box must still be the only one.
        bool unchanged = false;
    };
    // In the size case the first box is 0.04 wide and goes despite its height of 0.5; the second,
    // 0.05 by 0.031, stays. It becomes 第 1 题 although it came second, so numbers are given after
    // the filter.
    const Case cases[] = {
        {"an empty answer removes the earlier auto boxes", QStringLiteral("[]"), {}},
        {"too narrow is dropped, just high enough is kept",
         QStringLiteral(R"([{"x":0.1,"y":0.2,"w":0.04,"h":0.5},{"x":0.1,"y":0.2,"w":0.05,"h":0.031}])"),
         {QRectF(0.1, 0.2, 0.05, 0.031)}},
        {"a fenced answer changes nothing",
         QStringLiteral("```json\n[{\"x\":0.1,\"y\":0.2,\"w\":0.3,\"h\":0.1}]\n```"), {}, true},
        {"prose changes nothing", QStringLiteral("我看到两道题。"), {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinchRig rig;
        cutOn(rig);
        HandsState &hands = *rig.store->hands();
        // The earlier box and an outline derived from it stand in place before the cut, so the
        // test can tell replaced state from state that was never set.
        const QuestionBox earlier = QuestionBox::make({0.5, 0.5, 0.3, 0.3}, QStringLiteral("auto"), 1);
        hands.setBoxes({earlier});
        hands.setPaperQuad(PaperHints::unionExpanded({earlier.rect}, PaperHints::autoUnionExpand));
        rig.provider.route("POST", "/v1/chat/completions", answerWith(c.reply));
        runTask(rig.cutting->finishCut(), patienceMs);
        ASSERT_EQ(rig.asks().size(), 1);
        EXPECT_TRUE(carriesPicture(rig.asks().first()));
        EXPECT_EQ(userTextOf(rig.asks().first()), QuestionCutting::userText);
        EXPECT_TRUE(rig.trace().contains(QStringLiteral("cut finish")));
        if (c.unchanged) {
            EXPECT_EQ(hands.boxes(), (QList<QuestionBox>{earlier}));
            continue;
        }
        const QList<QuestionBox> cut = autoBoxes(hands.boxes());
        ASSERT_EQ(cut.size(), c.expected.size());
        for (int i = 0; i < cut.size(); ++i) {
            EXPECT_EQ(cut[i].rect, c.expected[i]);
            EXPECT_EQ(cut[i].label, QStringLiteral("第 %1 题").arg(i + 1));
        }
        // The outline follows the new boxes, also when there are none: it must equal what
        // unionExpanded gives for that same list.
        EXPECT_EQ(hands.paperQuad(), PaperHints::unionExpanded(c.expected, PaperHints::autoUnionExpand));
    }
}

TEST(QuestionCutting, DrawnBoxesKeepTheirPlaceAndALiveOutlineWithinRangeStays)
{
    struct Case {
        const char *name;
        double liveConfidence;
        bool kept;
    };
    const Case cases[] = {{"0.92 is a live outline", 0.92, true}, {"0.93 is not", 0.93, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinchRig rig;
        cutOn(rig);
        HandsState &hands = *rig.store->hands();
        // The mouse box starts behind the auto box and ends at index 0: the old auto box is
        // removed, and the new ones are appended after what remains. Its presence does not shift
        // their numbers, which still start at 1.
        const QuestionBox mouse = QuestionBox::make({0.4, 0.4, 0.2, 0.2}, QStringLiteral("mouse"));
        hands.setBoxes({QuestionBox::make({0.5, 0.5, 0.3, 0.3}, QStringLiteral("auto"), 1), mouse});
        // The outline differs from a union of the boxes, so equality after the cut shows it was
        // left alone. At 0.93 it is replaced, and the new one carries autoUnionConfidence.
        PaperQuad live = PaperQuad::axisAligned(0.05);
        live.confidence = c.liveConfidence;
        hands.setPaperQuad(live);
        rig.provider.route("POST", "/v1/chat/completions",
                           answerWith(QStringLiteral(R"([{"x":0.1,"y":0.1,"w":0.3,"h":0.2},{"x":0.1,"y":0.5,"w":0.3,"h":0.2}])")));
        runTask(rig.cutting->finishCut(), patienceMs);
        const QList<QuestionBox> boxes = hands.boxes();
        ASSERT_EQ(boxes.size(), 3);
        EXPECT_EQ(boxes[0], mouse);
        EXPECT_EQ(boxes[1].label, QStringLiteral("第 1 题"));
        EXPECT_EQ(boxes[2].label, QStringLiteral("第 2 题"));
        EXPECT_EQ(hands.paperQuad() == live, c.kept);
        if (!c.kept) {
            EXPECT_DOUBLE_EQ(hands.paperQuad()->confidence, PaperHints::autoUnionConfidence);
        }
    }
}

TEST(QuestionCutting, CutsThatStopEarly)
{
    struct Case {
        const char *name;
        std::function<void(PinchRig &)> setUp;
        QString line; // the trace line the cut ends with
        // True only where the cut is stopped after the model has answered; the other cases must
        // end with no request sent.
        bool asked = false;
    };
    const Case cases[] = {
        {"no picture", [](PinchRig &r) { r.store->records()->editSettings([](DeskSettings &s) { s.autoCut = true; }); },
         QStringLiteral("cut idle key=1 on=1 frame=0")},
        {"setting off", [](PinchRig &r) { r.showLivePicture(PinchPictures::textPage({1280, 720})); },
         QStringLiteral("cut idle key=1 on=0 frame=1")},
        {"a page without text",
         [](PinchRig &r) {
             r.store->records()->editSettings([](DeskSettings &s) { s.autoCut = true; });
             r.showLivePicture(PinchPictures::filled({1280, 720}, Qt::white));
         },
         QStringLiteral("ocr skip clear-box")},
        {"a page without text under another notice",
         [](PinchRig &r) {
             r.store->records()->editSettings([](DeskSettings &s) { s.autoCut = true; });
             r.showLivePicture(PinchPictures::filled({1280, 720}, Qt::white));
             // The same blank page as in the case before, but with a notice already up, which
             // changes the closing line from clear-box to covered.
             r.store->chat()->setGradeNotice(QStringLiteral("正在批改这一张"));
         },
         QStringLiteral("ocr skip covered")},
        {"the pupil is drawing a box",
         [](PinchRig &r) {
             cutOn(r);
             // A draft does not hold back the request: the model is asked once, and its box is
             // then dropped because the pupil is still drawing.
             r.store->hands()->setDraft(QRectF(0.2, 0.2, 0.3, 0.3));
         },
         QStringLiteral("cut skip while drawing"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinchRig rig;
        c.setUp(rig);
        // The provider offers a box that would be kept, so an empty result comes from the stopped
        // cut and not from the reply.
        rig.provider.route("POST", "/v1/chat/completions",
                           answerWith(QStringLiteral(R"([{"x":0.1,"y":0.1,"w":0.3,"h":0.2}])")));
        runTask(rig.cutting->finishCut(), patienceMs);
        EXPECT_EQ(rig.trace().last(), c.line);
        EXPECT_EQ(rig.asks().size(), c.asked ? 1 : 0);
        EXPECT_TRUE(autoBoxes(rig.store->hands()->boxes()).isEmpty());
    }
}

TEST(QuestionCutting, OneModelCallAtATimeAndALateAnswerForAStoppedCutIsDropped)
{
    PinchRig rig;
    cutOn(rig);
    // The model answers only when the test lets it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    HttpResponse slow = answerWith(QStringLiteral(R"([{"x":0.1,"y":0.1,"w":0.3,"h":0.2}])"));
    slow.kind = HttpResponse::Kind::Stream;
    // The ping goes in first and pushes the former first chunk to index 1, where the gate is then
    // set. An SSE line that starts with a colon carries no data, so the stream is open but no
    // answer has come.
    slow.chunks.prepend({": ping\n\n", 0});
    slow.chunks[1].sendWhen = [release] { return release->load(); };
    rig.provider.route("POST", "/v1/chat/completions", slow);
    bool firstDone = false;
    // Started without waiting, unlike runTask, so the test can act while this cut is in flight.
    // Waiting for the first request makes sure it has reached the model before the second cut
    // begins.
    QCoro::connect(rig.cutting->finishCut(), rig.cutting, [&] { firstDone = true; });
    ASSERT_TRUE(runUntil([&] { return rig.asks().size() == 1; }, patienceMs));

    // The next cut comes while the model still works: no second call.
    runTask(rig.cutting->finishCut(), patienceMs);
    EXPECT_EQ(rig.trace().last(), QStringLiteral("cut skip busy"));
    EXPECT_EQ(rig.asks().size(), 1);

    // The pupil switches cutting off before the answer is in: its boxes never land.
    rig.store->records()->editSettings([](DeskSettings &s) { s.autoCut = false; });
    // Released only after the setting is off; the other way round, the answer could land while
    // cutting was still allowed.
    release->store(true);
    ASSERT_TRUE(runUntil([&] { return firstDone; }, patienceMs));
    EXPECT_EQ(rig.trace().last(), QStringLiteral("cut drop stale on=0"));
    EXPECT_TRUE(autoBoxes(rig.store->hands()->boxes()).isEmpty());
}

TEST(QuestionCutting, TurningTheSettingOnSchedulesACut)
{
    PinchRig rig;
    // Without a frame nothing stays pending, which is why the next call with a picture reports a
    // plain schedule and not busy.
    rig.cutting->noteAutoCutChange(true);
    EXPECT_EQ(rig.trace(QStringLiteral("cut ")), QStringList{QStringLiteral("cut schedule no-frame")});
    rig.showLivePicture(PinchPictures::textPage({640, 360}));
    rig.cutting->noteAutoCutChange(false);
    EXPECT_EQ(rig.trace(QStringLiteral("cut ")).size(), 1) << "turning it off does nothing";
    // Two calls back to back: the first schedules a cut, and the second finds it still outstanding
    // and adds no other.
    rig.cutting->noteAutoCutChange(true);
    rig.cutting->noteAutoCutChange(true);
    EXPECT_EQ(rig.trace(QStringLiteral("cut ")),
              (QStringList{QStringLiteral("cut schedule no-frame"), QStringLiteral("cut schedule"),
                           QStringLiteral("cut schedule busy")}));
}

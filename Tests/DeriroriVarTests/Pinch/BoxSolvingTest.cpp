/*
 * Follows a boxed question from solveSelected to the request that goes out, on a PinchRig session.
 * A test puts a picture and a box on the board, starts a solve, then either delivers the phone's
 * still or runs the waiting delays to reach the time limit; which of the two comes first decides
 * whether a picture goes along. The outcome is read from the requests, the chat state, the link's
 * note and the trace. Much of it arrives later through the event loop, so it is awaited before
 * anything is compared.
 */
#include "PinchRig.h"

#include "Bridge/CropqMac.h"
#include "Capture/GradeNotices.h"
#include "Capture/QuestionStill.h"
#include "Chat/VisualPrompt.h"
#include "Dialog/ImportImageRules.h"
#include "Session/DeskServices.h"
#include "Speech/DialogSkillsControl.h"
#include "Support/CablePhone.h"
#include "Support/Printers.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

// In fractions of the picture: on the 1280 by 720 page the box starts at (128, 72) and measures
// 768 by 360.
const QRectF questionRect(0.1, 0.1, 0.6, 0.5);

// A live picture on the board, upright, with a gesture box over the question.
void liveBoardWithBox(PinchRig &rig)
{
    // Comes before the picture and the box, so that neither is placed under another rotation.
    rig.store->records()->editSettings([](DeskSettings &s) { s.rotation = 0; });
    rig.showLivePicture(PinchPictures::textPage({1280, 720}));
    // addBox also selects the new box, and the selected box is what solveSelected works on.
    rig.intake->addBox(questionRect, QStringLiteral("air"));
}

// The phone's still reply, as the transport hands it to the session.
void phoneAnswers(PinchRig &rig, const QByteArray &jpeg, bool fallback = false)
{
    // fallback marks a preview sent in place of a real still.
    Q_EMIT rig.store->events().stillArrived(jpeg, fallback);
}

// Waits for the status line that reports a crop without question text, and gives false when
// patienceMs runs out first.
bool skipped(PinchRig &rig)
{
    return runUntil([&] { return rig.store->chat()->statusLine() == GradeNotices::noQuestionText; }, patienceMs);
}

}

TEST(BoxSolving, ThePhonesStillDecidesWhatGoesWithTheQuestion)
{
    struct Case {
        const char *name;
        // Plays the phone's part, after the solve has asked for its still.
        std::function<void(PinchRig &)> phone;
        bool picture;
        QString note; // empty: not checked
    };
    // The still has the same 16:9 shape as the 1280 by 720 live picture, so the box's fractions
    // fall on the same part of it.
    const QByteArray page = PinchPictures::jpegOf(PinchPictures::textPage({4032, 2268}));
    const Case cases[] = {
        {"a still of the printed question", [&](PinchRig &r) { phoneAnswers(r, page); }, true},
        {"a preview passed off as a still", [&](PinchRig &r) { phoneAnswers(r, page, true); }, false,
         QuestionStill::badNote},
        {"an empty reply", [](PinchRig &r) { phoneAnswers(r, {}); }, false, QuestionStill::missingNote},
        {"a dark still",
         [](PinchRig &r) { phoneAnswers(r, PinchPictures::jpegOf(PinchPictures::filled({4032, 2268}, Qt::black))); },
         false, QuestionStill::badNote},
        {"no reply within the limit", [](PinchRig &r) { r.delays.runAll(); }, false, QuestionStill::timeoutNote},
        {"a reply after the limit",
         [&](PinchRig &r) {
             // The limit passes first, so the question leaves without a picture, and the page that
             // follows must not change that or the note.
             r.delays.runAll();
             phoneAnswers(r, page);
         },
         false, QuestionStill::timeoutNote},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinchRig rig;
        liveBoardWithBox(rig);
        rig.solving->solveSelected(VisualPrompt::solveUser);
        // Checked before the phone has answered: solveSelected itself queues the solve, opens the
        // drawer and requests the still.
        EXPECT_TRUE(rig.store->chat()->solveQueued());
        EXPECT_TRUE(rig.store->chat()->chatOpen());
        EXPECT_TRUE(rig.trace().contains(QStringLiteral("still_ask")));
        c.phone(rig);
        ASSERT_TRUE(rig.asked(1));
        // Runs the remaining delays and queued events before counting, so that a second question
        // set off by the time limit would be seen.
        rig.delays.runAll();
        QCoreApplication::processEvents();
        ASSERT_EQ(rig.asks().size(), 1);
        EXPECT_EQ(carriesPicture(rig.asks().first()), c.picture);
        EXPECT_EQ(userTextOf(rig.asks().first()), VisualPrompt::solveUser);
        // The flag was set when the solve began and has to be clear again in every case, with or
        // without a picture; a solve left queued would look as if it were still waiting.
        EXPECT_FALSE(rig.store->chat()->solveQueued());
        if (!c.note.isEmpty()) {
            EXPECT_EQ(rig.store->link()->stillNote(), c.note);
        }
        EXPECT_EQ(rig.trace(QStringLiteral("solve queue")).size(), 1);
    }
}

// A boxed question goes out with the desk's own request, which asks the tutor not to give the
// answer: the tip after the answer takes no wish of the pupil's from it.
TEST(BoxSolving, TheTipAfterABoxedQuestionTakesNoWishFromTheDesksRequest)
{
    PinchRig rig;
    DialogSkillsControl &skills = *rig.store->controller<DialogSkillsControl>();
    // The skills control gets a settings file under this rig's own root. The path is captured by
    // value, because the factory may be called after this statement has ended.
    skills.setDefaults([path = rig.kit.env.root() + QStringLiteral("/skills.ini")] {
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    });
    // A fixed pick makes the choice of tip repeatable.
    skills.setPicker([](qint64) { return qint64(0); });
    rig.store->records()->editSettings([](DeskSettings &s) { s.accountToken = QStringLiteral("token-of-the-pupil"); });
    liveBoardWithBox(rig);
    rig.solving->solveSelected(VisualPrompt::solveUser);
    phoneAnswers(rig, PinchPictures::jpegOf(PinchPictures::textPage({4032, 2268})));
    ASSERT_TRUE(rig.asked(1));
    // The tip follows the answer, so seeing the question go out is not enough; it needs a wait of
    // its own.
    ASSERT_TRUE(runUntil([&] { return skills.pendingTip().has_value(); }, patienceMs));
    const DialogSkills::Tip tip = *skills.pendingTip();
    // Both the id's prefix and the text are checked, so a tip with the wish's wording under
    // another id would be caught too.
    EXPECT_FALSE(tip.id.startsWith(u"want-")) << tip.id.toStdString() << ": " << tip.text.toStdString();
    EXPECT_FALSE(tip.text.contains(QStringLiteral("最终答案要导师授权"))) << tip.text.toStdString();
    EXPECT_EQ(rig.store->chat()->messages().last().text, tip.text) << "the tip is the newest bubble";
}

TEST(BoxSolving, ACropWithoutQuestionTextIsSkippedAndItsGestureBoxRemoved)
{
    PinchRig rig;
    liveBoardWithBox(rig);
    CropqMac &record = rig.kit.services->cropq();
    record.setEnabled(true);
    // Without a crop held beforehand, hasPending would be false from the start and the check after
    // the skip would prove nothing.
    record.hold(questionRect, true);
    rig.store->chat()->setPendingShot({3, false, QByteArray("jpeg"), false});
    rig.solving->solveSelected(VisualPrompt::solveUser);
    // A white page is accepted as a still, unlike the black one in the table above, but holds no
    // text. That leads to the skip and not to a question without a picture.
    phoneAnswers(rig, PinchPictures::jpegOf(PinchPictures::filled({4032, 2268}, Qt::white)));
    ASSERT_TRUE(skipped(rig));
    EXPECT_EQ(rig.store->chat()->gradeNotice(), GradeNotices::noQuestionText);
    EXPECT_FALSE(rig.store->chat()->solveQueued());
    EXPECT_TRUE(rig.store->hands()->boxes().isEmpty());
    EXPECT_FALSE(rig.store->hands()->selected());
    // The staged shot has moved from generation 3 to 4 and lost its picture, so work begun for
    // generation 3 no longer matches the current one.
    EXPECT_EQ(rig.store->chat()->pendingShot(), (PendingShotState{4, false, QByteArray(), true}));
    EXPECT_FALSE(record.hasPending()) << "the crop-quality record notes the rejected crop";
    EXPECT_TRUE(rig.trace().contains(QStringLiteral("ocr skip clear-box")));
    // Lets queued calls run first, so that a question still on its way would be counted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.asks().isEmpty());

    // The next crop that passes clears the notice.
    rig.intake->addBox(questionRect, QStringLiteral("air"));
    rig.solving->solveSelected(VisualPrompt::solveUser);
    EXPECT_TRUE(rig.store->chat()->gradeNotice().isEmpty()) << "a solve starts without the old notice";
    // Put back by hand, because solveSelected has just cleared it. Only so can the last check show
    // that a passing crop clears the notice by itself.
    rig.store->chat()->setGradeNotice(GradeNotices::noQuestionText);
    phoneAnswers(rig, PinchPictures::jpegOf(PinchPictures::textPage({4032, 2268})));
    ASSERT_TRUE(rig.asked(1));
    EXPECT_TRUE(rig.store->chat()->gradeNotice().isEmpty());
}

TEST(BoxSolving, TheSkipRemovesOnlyBoxesThePupilDrew)
{
    struct Case {
        const char *name;
        QString source;
        int label; // 0: the source's own label
        bool removed;
    };
    const Case cases[] = {
        {"gesture box", QStringLiteral("air"), 0, true},
        {"mouse box", QStringLiteral("mouse"), 0, true},
        {"cut box", QStringLiteral("auto"), 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinchRig rig;
        HandsState &hands = *rig.store->hands();
        // A cut box that is not selected, which has to survive the skip in every case.
        const QuestionBox other = QuestionBox::make({0.6, 0.6, 0.2, 0.2}, QStringLiteral("auto"), 1);
        const QuestionBox box = QuestionBox::make(questionRect, c.source, c.label ? std::optional<int>(c.label) : std::nullopt);
        hands.setBoxes({other, box});
        hands.setSelected(box.id);
        // Calls the skip directly, without a phone or a crop, so that the selected box's source
        // alone decides what is removed.
        rig.solving->showNoQuestionTextSkip();
        // contains compares whole boxes, so a cut box must not only stay but stay unchanged.
        EXPECT_EQ(hands.boxes().contains(box), !c.removed);
        EXPECT_TRUE(hands.boxes().contains(other));
        // The selection goes together with the box it names; when the box stays, so does the
        // selection.
        EXPECT_EQ(hands.selected().has_value(), !c.removed);
        EXPECT_EQ(rig.store->chat()->statusLine(), GradeNotices::noQuestionText);
    }
}

TEST(BoxSolving, OnlyTheNewestSolveAsks)
{
    struct Case {
        const char *name;
        std::function<void(PinchRig &)> between;
        int asks;
    };
    // In the first case the second solve takes over the right to ask, so one question remains of
    // two solves. In the second the solve is retired and no other follows, so nothing may be
    // asked.
    const Case cases[] = {
        {"two solves in quick succession", [](PinchRig &r) { r.solving->solveSelected(VisualPrompt::solveUser); }, 1},
        {"a new gesture draft while the still is on its way", [](PinchRig &r) { r.store->retireImageSolve(); }, 0},
    };
    const QByteArray page = PinchPictures::jpegOf(PinchPictures::textPage({4032, 2268}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinchRig rig;
        liveBoardWithBox(rig);
        rig.solving->solveSelected(VisualPrompt::solveUser);
        c.between(rig);
        phoneAnswers(rig, page);
        rig.delays.runAll(); // the older request ends at its limit
        if (c.asks > 0) {
            ASSERT_TRUE(rig.asked(c.asks));
        } else {
            // The retired solve's still is cut all the same; once it is, the solve has its
            // chance to ask (a few queued calls later) and must not.
            ASSERT_TRUE(runUntil([&] { return !rig.trace(QStringLiteral("crop_dump")).isEmpty(); }, patienceMs));
            // The condition is never true, so this just runs the event loop for 300 ms and gives a
            // wrongly sent question time to appear.
            runUntil([] { return false; }, 300);
            EXPECT_FALSE(rig.store->chat()->solving());
        }
        EXPECT_EQ(rig.asks().size(), c.asks);
        EXPECT_FALSE(rig.store->chat()->solveQueued());
    }
}

TEST(BoxSolving, MisTouchRecordingKeepsASampleInsteadOfAsking)
{
    PinchRig rig;
    liveBoardWithBox(rig);
    // With watchFire on, a solve is recorded as a mis-touch and goes no further: no still is
    // requested and the drawer stays closed.
    rig.store->records()->editSettings([](DeskSettings &s) { s.watchFire = true; });
    // An old notice is set so that the test can see it cleared on this path too.
    rig.store->chat()->setGradeNotice(QStringLiteral("这一张没有批改完"));
    // Remembered to show that recording also takes a new token, although it requests no still.
    const QUuid before = rig.store->asks().imageSolveToken;
    rig.solving->solveSelected(VisualPrompt::solveUser);
    EXPECT_EQ(rig.misTouches(), 1);
    EXPECT_NE(rig.store->asks().imageSolveToken, before);
    EXPECT_FALSE(rig.store->chat()->chatOpen());
    EXPECT_FALSE(rig.store->chat()->solveQueued());
    EXPECT_TRUE(rig.store->chat()->gradeNotice().isEmpty());
    EXPECT_FALSE(rig.trace().contains(QStringLiteral("still_ask")));
}

TEST(BoxSolving, AnImportedPictureIsSolvedWithItsOwnPrompt)
{
    PinchRig rig;
    const QImage imported = PinchPictures::textPage({1200, 900});
    // There is no live picture and no box here; the solve has to take its picture from the
    // imported frame.
    rig.store->link()->setStaticImportActive(true);
    rig.store->picture().staticImportFrame = imported;
    // Set only so that the test can see the solve clear it.
    rig.store->chat()->setFollowID(QUuid::createUuid());
    rig.solving->solveSelected(ImportImageRules::solvePrompt);
    EXPECT_FALSE(rig.store->chat()->followID());
    EXPECT_EQ(rig.store->chat()->statusLine(), ImportImageRules::started);
    // The prompt is spelled out here, so changing the solvePrompt constant alone would make this
    // line fail.
    EXPECT_TRUE(rig.trace().contains(QStringLiteral("import_solve prompt=请解这道题，给出答案。")));
    ASSERT_TRUE(rig.asked(1));
    EXPECT_TRUE(carriesPicture(rig.asks().first()));
    EXPECT_EQ(userTextOf(rig.asks().first()), ImportImageRules::solvePrompt);
    EXPECT_FALSE(rig.trace().contains(QStringLiteral("still_ask"))) << "the phone is not asked";
}

// The whole road over the cable: the box's still request goes out on the phone's control
// channel, the phone answers with a photographed page, and the crop goes with the question.
TEST(BoxSolving, TheCablePhonesStillGoesWithTheQuestion)
{
    // Built before the rig, which takes a plain pointer to its usb. As the earlier local it is
    // also destroyed after the rig, so the pointer stays valid for the rig's whole life.
    CablePhone cable(PinchPictures::jpegOf(PinchPictures::textPage({4032, 2268})), {4032, 2268});
    FakePhone &phone = cable.phone;
    PinchRig rig(cable.usb.get());
    rig.store->boot(QStringLiteral("launch"));
    // The control channel has to be open before the solve starts, because the still request
    // travels over it.
    ASSERT_TRUE(runUntil([&] { return phone.channels().openControl() == 1; }, patienceMs));
    liveBoardWithBox(rig);
    rig.solving->solveSelected(VisualPrompt::solveUser);
    ASSERT_TRUE(rig.asked(1));
    EXPECT_TRUE(phone.channels().controlLines().contains(R"({"op":"still"})"));
    EXPECT_TRUE(carriesPicture(rig.asks().first()));
    // No delay is run by hand in this test, so the picture has to come from the phone's own reply.
    EXPECT_FALSE(rig.trace().contains(QStringLiteral("still_timeout")));
}

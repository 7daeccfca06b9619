/*
 * Exercises the state of one crop waiting beside the message box, and the decisions taken when the
 * user sends text or presses a chip. Each begin hands out a generation number, and stage, fail and
 * restore take effect only when they quote the right one, which keeps late results out. Removing a
 * crop leaves a hold that keeps the live crop off the next message. The decisions work on the same
 * state and may change it, so the tables compare the state afterwards as well as the result.
 */
#include "Composer/PendingShotSend.h"
#include "Composer/PendingShotState.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {
// The tests only compare these bytes for equality, but they must not be empty, since stage refuses
// an empty crop.
const QByteArray crop = QByteArray::fromHex("ffd8ffe000104a464946");

PendingShotState preparing()
{
    PendingShotState s;
    s.begin();
    return s;
}
PendingShotState ready()
{
    PendingShotState s;
    const qint64 g = s.begin();
    // The crop is accepted because it quotes the number begin has just returned.
    EXPECT_TRUE(s.stage(g, crop));
    return s;
}
PendingShotState withheld()
{
    PendingShotState s = ready();
    // Removing a staged crop is what sets the hold; a bare PendingShotState has none.
    s.remove();
    return s;
}
}

TEST(PendingShotState, TextsFollowTheSituation)
{
    PendingShotState idle;
    EXPECT_FALSE(idle.showsRow());
    EXPECT_EQ(idle.placeholder(), QStringLiteral("向 AI 导师提问... (Enter 发送)"));

    const PendingShotState p = preparing();
    EXPECT_TRUE(p.showsRow());
    EXPECT_EQ(p.caption(), QStringLiteral("正在准备题图…"));
    EXPECT_EQ(p.placeholder(), QStringLiteral("正在准备题图，好了再发送"));

    const PendingShotState r = ready();
    EXPECT_TRUE(r.showsRow());
    EXPECT_EQ(r.caption(), QStringLiteral("这张题图还没发送"));
    EXPECT_EQ(r.placeholder(), QStringLiteral("写一句，或直接发送这张题图"));
    EXPECT_DOUBLE_EQ(PendingShotState::fillRed, 0.047058823529411764);
}

TEST(PendingShotState, LateResultsOfOlderAttemptsAreDropped)
{
    PendingShotState s;
    const qint64 first = s.begin();
    const qint64 second = s.begin();
    EXPECT_EQ(second, first + 1);
    // The second begin made the first number stale, so neither a crop nor a failure quoting it may
    // end the attempt still running.
    EXPECT_FALSE(s.stage(first, crop));
    s.fail(first);
    EXPECT_TRUE(s.preparing);

    // removed while preparing: the crop that arrives later is refused and the hold stays
    s.remove();
    // The whole state is copied so that the refused crop can be shown to change no field, not just
    // to return false.
    const PendingShotState afterRemove = s;
    EXPECT_FALSE(s.stage(second, crop));
    EXPECT_EQ(s, afterRemove);
    EXPECT_TRUE(s.withheld);
}

TEST(PendingShotState, EmptyCropIsRefusedAndFailClears)
{
    PendingShotState s;
    const qint64 g = s.begin();
    // Refusing an empty crop does not end the attempt: preparing stays true until fail is called
    // with the same number. Failing then clears the state but keeps the generation, so numbers are
    // not reused.
    EXPECT_FALSE(s.stage(g, {}));
    EXPECT_TRUE(s.preparing);
    s.fail(g);
    EXPECT_EQ(s, (PendingShotState{g, false, {}, false}));
}

TEST(PendingShotState, WithheldHoldIsSpentOnce)
{
    PendingShotState s = withheld();
    // Asking is not a plain read: the first call spends the hold, so the second one answers false.
    // A staged crop blocks for as long as it is there, however often it is asked.
    EXPECT_TRUE(s.liveCropBlocked());
    EXPECT_FALSE(s.liveCropBlocked());
    EXPECT_TRUE(preparing().liveCropBlocked());
    PendingShotState r = ready();
    EXPECT_TRUE(r.liveCropBlocked());
    EXPECT_TRUE(r.liveCropBlocked());
}

TEST(PendingShotState, RestoreAfterTakeOnlyOnceAndOnlyForThatTake)
{
    PendingShotState s = ready();
    const PendingShotState::Taken taken = s.take();
    EXPECT_EQ(taken.jpeg, crop);
    // A failed send can put its crop back once. The second attempt is refused, so one take cannot
    // restore twice.
    EXPECT_TRUE(s.restore(taken.generation, taken.jpeg));
    EXPECT_EQ(s.jpeg, crop);
    EXPECT_FALSE(s.restore(taken.generation, taken.jpeg));

    PendingShotState t = ready();
    const PendingShotState::Taken again = t.take();
    t.begin(); // a newer attempt in between
    EXPECT_FALSE(t.restore(again.generation, again.jpeg));
    // A fresh state has had no take, so even its own current generation does not make a restore
    // valid.
    t = PendingShotState();
    EXPECT_FALSE(t.restore(t.generation, {}));
}

TEST(PendingShotSend, Decide)
{
    const QString solvingHold = PendingShotState::holdSolving;
    const QString preparingHold = PendingShotState::holdPreparing;
    struct Case {
        const char *name;
        PendingShotState state;
        QString text;
        bool solving = false;
        ComposerSend expected;
        std::optional<PendingShotState> after = {}; // unchanged when absent
    };
    const PendingShotState r = ready();
    // Solving is checked first and holds if there is text, a crop or one in preparation; with none
    // of these the press is ignored. Preparing holds next, even for text. A ready crop goes out
    // with the trimmed text, or alone, and moves the generation on by one, the number the send
    // carries too. Plain text comes last, and its flag is false when a hold was spent, so no live
    // crop is attached.
    const Case cases[] = {
        {"solving, text", PendingShotState(), "问", true, ComposerSend::hold(solvingHold)},
        {"solving, preparing, blank", preparing(), " ", true, ComposerSend::hold(solvingHold)},
        {"solving, crop ready, blank", r, "", true, ComposerSend::hold(solvingHold)},
        {"solving, nothing", PendingShotState(), "\n", true, ComposerSend::ignore()},
        {"preparing, text", preparing(), "这题", false, ComposerSend::hold(preparingHold)},
        {"preparing, blank", preparing(), "", false, ComposerSend::hold(preparingHold)},
        {"ready, blanks send the crop alone", r, "  \n", false, ComposerSend::staged(crop, "", r.generation + 1),
         PendingShotState{r.generation + 1, false, {}, false}},
        {"ready, text goes with the crop", r, " 第二问 ", false, ComposerSend::staged(crop, "第二问", r.generation + 1),
         PendingShotState{r.generation + 1, false, {}, false}},
        {"idle, blank", PendingShotState(), "\t", false, ComposerSend::ignore()},
        {"idle, text", PendingShotState(), " 你好 ", false, ComposerSend::sendText("你好", true)},
        {"withheld, text spends the hold", withheld(), "你好", false, ComposerSend::sendText("你好", false),
         PendingShotState{withheld().generation, false, {}, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Work on a copy, because decide may change the state and the case's own is needed for the
        // comparison below.
        PendingShotState s = c.state;
        EXPECT_EQ(PendingShotSend::decide(s, c.text, c.solving), c.expected);
        EXPECT_EQ(s, c.after.value_or(c.state));
    }
}

TEST(PendingShotSend, ChipsNeverTakeTheCrop)
{
    const QString solvingHold = PendingShotState::holdSolving;
    struct Case {
        const char *name;
        PendingShotState state;
        QString text;
        bool solving = false;
        ComposerSend expected;
        bool withheldAfter = false;
    };
    // Unlike the send button, a chip with blank text is ignored even while solving or with a crop
    // ready. A chip with text leaves the staged crop where it is and goes without a live one, yet
    // it does spend a hold.
    const Case cases[] = {
        {"solving, blank", PendingShotState(), " ", true, ComposerSend::ignore()},
        {"solving, text", ready(), "讲讲", true, ComposerSend::hold(solvingHold)},
        {"blank", ready(), "", false, ComposerSend::ignore()},
        {"crop ready: no live crop, crop stays", ready(), "讲讲", false, ComposerSend::sendText("讲讲", false)},
        {"idle", PendingShotState(), "讲讲", false, ComposerSend::sendText("讲讲", true)},
        {"withheld", withheld(), "讲讲", false, ComposerSend::sendText("讲讲", false)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PendingShotState s = c.state;
        EXPECT_EQ(PendingShotSend::decideChip(s, c.text, c.solving), c.expected);
        EXPECT_EQ(s.jpeg, c.state.jpeg);
        EXPECT_EQ(s.generation, c.state.generation);
        EXPECT_EQ(s.withheld, c.withheldAfter);
    }
}

TEST(PendingShotSend, AfterRemovingTheNextTextGoesWithoutLiveCropTheOneAfterMayAttach)
{
    PendingShotState s = withheld();
    EXPECT_EQ(PendingShotSend::decide(s, "一", false), ComposerSend::sendText("一", false));
    EXPECT_EQ(PendingShotSend::decide(s, "二", false), ComposerSend::sendText("二", true));
}

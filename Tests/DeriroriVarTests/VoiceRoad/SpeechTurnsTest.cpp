/*
 * Turn-taking between a desk that reads aloud and a desk that listens, run with neither sound nor
 * microphone. Each test builds a fresh VoiceDesk and starts a reading through ReadAloud; the
 * reading then ends through the fake voice, or SpeechTurns steps in. Finish reports are queued, so
 * settle() must run before their outcome is checked, and later looks at the voice come only when
 * the test advances the desk's timeline. Results are read from the status line, the session's
 * voice and speech state, and the trace.
 */
#include "Support/RunTask.h"
#include "Support/Printers.h"
#include "VoiceDesk.h"

#include <gtest/gtest.h>

namespace {

// The microphone's engine as the turn-taking sees it: what was called, in order.
struct FakeMic {
    QStringList calls;
    bool running = false;
    // The closures are matched to MicSeam by position, so their order here matters. They hold a
    // pointer to this object, which must stay in place for as long as the seam can be called.
    MicSeam seam()
    {
        return {[this] { calls << "stopMicUnsent"; },
                [this] { return running; },
                [this] {
                    calls << "stopEngine";
                    // Cleared so that a later question whether the engine runs is answered as a
                    // stopped engine would.
                    running = false;
                },
                [this] { calls << "removeTap"; },
                [this] { calls << "endRecognition"; },
                [this] { calls << "rebuild"; }};
    }
};

} // namespace

TEST(ReadingFinish, TheDeskVoicesEndRestoresOrWaitsForTheSoundToStop)
{
    struct Case {
        const char *name;
        bool ranToEnd;
        bool stillSounding;
        double quietAfter; // seconds after the report when the sound stops; < 0: never
        QString status;
        bool speaking;
        QStringList traced;
    };
    // The trace of a reading that ran to its end; the 3 is what FakeVoice::chunkCount() returns.
    const QString restored1 = "status speak onFinish restore finished=1 chunks=3";
    // The expected traces fix when the voice is looked at again. Sound that stops at 0.05 s is
    // gone by the first look; sound that stops at 0.15 s is still there at the first and gone by
    // the second. In the last row both looks find sound, the desk gives up, and the reading line
    // and the speaking state stay.
    const Case cases[] = {
        {"ended and quiet", true, false, 0, ReadAloud::finishedLine, false, {restored1}},
        // Only the pupil stops a reading, and no finish comes then: one that ends short failed.
        {"cut short", false, false, 0, ReadAloud::failedLine, false, {"status speak onFinish restore finished=0 chunks=3"}},
        {"quiet by the first look", true, true, 0.05, ReadAloud::finishedLine, false,
         {"status speak onFinish defer still-speaking finished=1", restored1}},
        {"quiet by the second look", true, true, 0.15, ReadAloud::finishedLine, false,
         {"status speak onFinish defer still-speaking finished=1", "status speak onFinish defer still-speaking retry2 finished=1",
          restored1}},
        {"never quiet", true, true, -1, ReadAloud::readingLine, true,
         {"status speak onFinish defer still-speaking finished=1", "status speak onFinish defer still-speaking retry2 finished=1",
          "status speak onFinish give-up still-speaking"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VoiceDesk desk;
        desk.reading->speak(QStringLiteral("读一句。"));
        ASSERT_TRUE(desk.speaking());
        // The held output must be there before the reading ends, or the later check that it was
        // let go would pass without proving anything.
        ASSERT_TRUE(runUntil([&] { return desk.session->speech().speechOutputHeld.has_value(); }))
            << "the speaker the sound server named, asked off the main thread";
        desk.voice->end(c.ranToEnd, c.stillSounding);
        // Runs the queued report first, so that quietAfter counts from the moment the desk heard
        // of the end.
        VoiceDesk::settle();
        if (c.quietAfter >= 0) {
            desk.time.advance(c.quietAfter);
            desk.voice->speaking = false;
        }
        // Long enough for both looks and the giving up; afterwards no timer may be left waiting.
        desk.time.advance(1);
        EXPECT_EQ(desk.status(), c.status);
        EXPECT_EQ(desk.speaking(), c.speaking);
        EXPECT_EQ(desk.session->speech().speechOutputHeld.has_value(), c.speaking);
        EXPECT_EQ(desk.trace("onFinish"), c.traced);
        EXPECT_EQ(desk.time.waiting(), 0);
    }
}

// An older reading can come back in two ways: through its deferred look at the voice, and through
// its finish callback called once more. Neither may touch what came after it.
TEST(ReadingFinish, ALateFinishOfAnOlderReadingChangesNothing)
{
    VoiceDesk desk;
    desk.reading->speak(QStringLiteral("第一句。"));
    // Copied now, because end() empties the voice's own callback and the next start() replaces it.
    SpeechEngine::Finish first = desk.voice->finish;
    desk.voice->end(true, true);
    VoiceDesk::settle(); // deferred: the sound is still playing
    desk.reading->speak(QStringLiteral("第二句。"));
    ASSERT_EQ(desk.status(), ReadAloud::readingLine);
    desk.time.advance(1);
    EXPECT_TRUE(desk.speaking()) << "the first reading's recheck found a newer token";
    EXPECT_EQ(desk.status(), ReadAloud::readingLine);

    desk.reading->stopSpeaking();
    ASSERT_EQ(desk.status(), ReadAloud::stoppedLine);
    // A line from elsewhere, set after the stop, so that a late finish writing any status of its
    // own would show.
    desk.session->chat()->setStatusLine(QStringLiteral("手机播放完成"));
    first(true);
    VoiceDesk::settle();
    EXPECT_EQ(desk.status(), "手机播放完成");
    EXPECT_TRUE(desk.trace("onFinish restore").isEmpty());
}

TEST(ListenTurns, ListeningStopsTheReadingAndItsLateFinish)
{
    VoiceDesk desk;
    desk.turns->stopSpeechForListen();
    EXPECT_TRUE(desk.trace("stop for listen").isEmpty()) << "nothing read, nothing stopped";

    desk.reading->speak(QStringLiteral("正在读答案。"));
    // Kept before the stop, since release() empties the voice's callback.
    SpeechEngine::Finish late = desk.voice->finish;
    desk.turns->stopSpeechForListen();
    EXPECT_FALSE(desk.speaking());
    EXPECT_FALSE(desk.voice->speaking);
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine);
    EXPECT_EQ(desk.trace("stop for listen"), QStringList{"status speak stop for listen"});
    // A report of false would put up the failed line if it still counted, as the "cut short" case
    // shows; the stopped line staying proves it was dropped.
    late(false);
    VoiceDesk::settle();
    EXPECT_EQ(desk.status(), ReadAloud::stoppedLine);
    EXPECT_TRUE(desk.trace("onFinish restore").isEmpty());
}

TEST(ListenTurns, AReadingEndsTheListeningTurnAndRebuildsAUsedEngine)
{
    struct Case {
        const char *name;
        bool listening = false;
        bool pending = false;
        QString trigger = {};
        bool used = false;
        bool tap = false;
        bool running = false;
        QStringList calls = {};
    };
    // Each row sets what the turn left behind and lists the calls expected in order. A held
    // trigger or listening stops the microphone unsent, a tap is removed and a running engine
    // stopped. A used engine is then rebuilt; an unused one that still had a tap or was running
    // has its recognition ended instead. The held key shows the full order: stopMicUnsent,
    // removeTap, stopEngine, rebuild.
    const Case cases[] = {
        {.name = "idle and unused"},
        {.name = "a held key", .trigger = "key", .used = true, .tap = true, .running = true,
         .calls = {"stopMicUnsent", "removeTap", "stopEngine", "rebuild"}},
        {.name = "a pending click", .pending = true, .trigger = "click", .calls = {"stopMicUnsent"}},
        {.name = "listening", .listening = true, .used = true, .calls = {"stopMicUnsent", "rebuild"}},
        {.name = "used before, idle now", .used = true, .calls = {"rebuild"}},
        {.name = "still tapped", .tap = true, .calls = {"removeTap", "endRecognition"}},
        {.name = "still running", .running = true, .calls = {"stopEngine", "endRecognition"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VoiceDesk desk;
        FakeMic mic;
        mic.running = c.running;
        desk.turns->setMic(mic.seam());
        desk.session->voice()->setListening(c.listening);
        desk.session->voice()->setVoicePending(c.pending);
        auto &speech = desk.session->speech();
        speech.voiceTrigger = c.trigger;
        speech.dictationEngineUsed = c.used;
        speech.tapInstalled = c.tap;
        desk.reading->speak(QStringLiteral("读答案。"));
        EXPECT_EQ(mic.calls, c.calls);
        // Cleared with the rebuild, so the next reading does not rebuild again for the same use.
        EXPECT_FALSE(speech.dictationEngineUsed);
        // Whatever had to be torn down, the text still reached the voice, and just once.
        EXPECT_EQ(desk.voice->texts.size(), 1);
    }
}

// No setMic() here, so no FakeMic stands behind the turn; the listening flag and the trigger must
// be cleared all the same, and the reading must go on.
TEST(ListenTurns, WithoutAMicrophoneFeatureTheTurnStillEndsUnsent)
{
    VoiceDesk desk;
    desk.session->voice()->setListening(true);
    desk.session->speech().voiceTrigger = QStringLiteral("key");
    desk.reading->speak(QStringLiteral("读答案。"));
    EXPECT_FALSE(desk.session->voice()->listening());
    EXPECT_TRUE(desk.session->speech().voiceTrigger.isEmpty());
    EXPECT_TRUE(desk.speaking());
}

TEST(ListenTurns, TheBargeInIsOnlyTracedWhileTheDeskReads)
{
    struct Case {
        const char *name;
        QString tts;
        bool listening;
        int lines;
    };
    const Case cases[] = {
        {"the desk reads, nobody listens", "computer", false, 1},
        {"someone listens", "computer", true, 0},
        {"the phone reads", "phone", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VoiceDesk desk;
        desk.reading->speak(QStringLiteral("读答案。"));
        // Starting the reading may trace the same line, so only what is added after this point
        // counts.
        const qsizetype before = desk.trace("energy barge skip echo-guard").size();
        // The route and the listening flag change only after speak(): the reading has to begin at
        // the desk, and starting it would have ended a listening turn set earlier.
        desk.settings([&c](DeskSettings &s) { s.ttsRoute = c.tts; });
        desk.session->voice()->setListening(c.listening);
        const QUuid arm = desk.session->speech().bargeArmToken;
        desk.turns->restoreEnergyBargeIfStillSpeaking();
        EXPECT_EQ(desk.trace("energy barge skip echo-guard").size() - before, c.lines);
        EXPECT_EQ(desk.session->speech().bargeArmToken, arm) << "nothing is armed";
    }
}

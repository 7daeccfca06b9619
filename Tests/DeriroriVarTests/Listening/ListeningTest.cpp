/*
 * Follows a microphone turn from the click to its end: refusals before a microphone is made,
 * failures on opening it, recognised text, recogniser errors, and permissions answered late. Each
 * test or table row builds its own ListenKit, clicks, and compares the status line, the trace and
 * the turn's state with what is expected. Checks placed directly after a click cover what the desk
 * does within that call; what comes from the feeder, a recognition task or the gateway is waited
 * for with runUntil or let through with processEvents.
 */
#include "ListenKit.h"

#include "Chat/HintBook.h"
#include "Drawer/DrawerActions.h"
#include "Speech/PermissionControl.h"
#include "Speech/PreparedVoice.h"
#include "Support/LoopbackHttpServer.h"
#include "VoiceRoute/VoiceCascade.h"

#include <gtest/gtest.h>

namespace {

using Edit = std::function<void(DeskSettings &)>;

} // namespace

// Each row changes one setting that rules out this computer's microphone or recognition. The
// refusal must come before the microphone factory is called, and must leave no pending or
// listening turn behind.
TEST(Listening, RefusedRoutesKeepTheMicrophoneShut)
{
    struct Case {
        const char *name;
        Edit edit;
        QString status;
        QString trace; // the last line; empty: no refusal line
        // Left out in the rows whose refusal ends the turn completely, where the trigger has to be
        // empty again.
        QString triggerAfter = {};
    };
    const Case cases[] = {
        {"microphone off", [](DeskSettings &s) { s.micEnabled = false; }, VoiceCascade::captureClosed,
         "status mic blocked"},
        {"no recognition chosen", [](DeskSettings &s) { s.asrRoute = "none"; }, VoiceCascade::captureNoRecognizer,
         "status mic blocked"},
        {"cloud recognition", [](DeskSettings &s) { s.asrRoute = "cloud"; }, VoiceCascade::cloudASRRefuse,
         "status mic cloud refused"},
        {"the phone's microphone", [](DeskSettings &s) { s.audioInput = "phone"; }, VoiceCascade::phoneInputRefuse,
         "status mic phone-input refused"},
        // The phone listens instead; the release ends its listening, so the trigger stays.
        {"the phone's dictation", [](DeskSettings &s) { s.asrRoute = "phone"; }, VoiceCascade::phoneASRRefuse,
         "status mic phone refused engine=0", "click"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListenKit k;
        k.open();
        // Comes after open(), since the edit goes through the session's records.
        k.settings(c.edit);
        k.click();
        EXPECT_EQ(k.status(), c.status);
        // With an empty trace the index is -1 and value() gives an empty string, so the row fails
        // on the comparison instead of crashing.
        EXPECT_EQ(k.trace().value(k.trace().size() - 1), c.trace);
        EXPECT_EQ(k.session->speech().voiceTrigger, c.triggerAfter);
        EXPECT_FALSE(k.session->voice()->listening());
        EXPECT_FALSE(k.session->voice()->voicePending());
        EXPECT_EQ(k.lastMic(), nullptr) << "no microphone was made";
    }
}

// Covers who gets the blame when a permission stands in the way. A refusal on one side settles the
// matter: with recognition denied and the microphone not yet asked, the turn ends at once instead
// of waiting for an answer. A computer without a microphone gets its own message, as no permission
// would help there.
TEST(Listening, RefusedPermissionsNameWhatIsMissing)
{
    struct Case {
        const char *name;
        DeskAuth speech;
        DeskAuth microphone;
        QString status;
        QString trace;
    };
    const Case cases[] = {
        {"microphone denied", DeskAuth::Authorized, DeskAuth::Denied, "没有麦克风权限",
         "status mic blocked speech=3 audio=2"},
        {"recognition restricted", DeskAuth::Restricted, DeskAuth::Authorized, "没有语音识别权限",
         "status mic blocked speech=1 audio=3"},
        {"recognition denied, microphone not asked", DeskAuth::Denied, DeskAuth::NotDetermined, "没有语音识别权限",
         "status mic blocked speech=2 audio=0"},
        {"no microphone at all: no permission is blamed", DeskAuth::Authorized, DeskAuth::Missing, "没有找到麦克风",
         "status mic blocked speech=3 audio=5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListenKit k;
        k.open();
        // Both states are written over after open(), so the rows do not depend on what the
        // computer running the test permits.
        k.session->start().speechAuth = c.speech;
        k.session->start().microphoneAuth = c.microphone;
        k.click();
        EXPECT_EQ(k.status(), c.status);
        // Two lines in this order: the states the click found, then the refusal repeating them.
        // For the restricted row that is "status mic auth speech=1 audio=3" followed by "status
        // mic blocked speech=1 audio=3".
        EXPECT_EQ(k.trace().filter("status mic "),
                  (QStringList{QString("status mic auth speech=%1 audio=%2").arg(int(c.speech)).arg(int(c.microphone)),
                               c.trace}));
        EXPECT_TRUE(k.session->speech().voiceTrigger.isEmpty());
        EXPECT_FALSE(k.session->voice()->voicePending());
        EXPECT_EQ(k.lastMic(), nullptr);
    }
}

// The kit leaves the catalogue off by default, so no other engine can take the turn over. The
// recogniser's own explanation stays readable through recognizerProblem().
TEST(Listening, WithoutARecogniserOrAnotherEngineTheDeskSaysSo)
{
    ListenKit k;
    k.recognizer->available = false;
    k.open();
    k.click();
    EXPECT_EQ(k.status(), "这台电脑的听写不可用");
    EXPECT_EQ(k.trace().last(), "status mic unavailable");
    EXPECT_TRUE(k.session->speech().voiceTrigger.isEmpty());
    EXPECT_EQ(k.lastMic(), nullptr);
    EXPECT_EQ(k.listening->recognizerProblem(), "没有模型");
}

// Here the permissions pass and a recognition task exists before the microphone fails, so the desk
// has something to undo: the task must be cancelled and the trigger cleared.
TEST(Listening, TheMicrophoneThatDoesNotOpenEndsTheTurn)
{
    struct Case {
        const char *name;
        WavMicSource::Options mic;
        QString trace;
    };
    const Case cases[] = {
        {"no usable format", {QByteArray(4096, '\0'), true, AudioFormat{0, 0}}, "status mic bad-format rate=0 ch=0"},
        {"the device refuses", {QByteArray(4096, '\0'), true, AudioFormat{16000, 1}, "the audio input could not be opened"},
         "status mic start-fail the audio input could not be opened"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListenKit k;
        // The factory copies these options when the click makes the microphone, so they have to be
        // in place by then.
        k.mic = c.mic;
        k.open();
        k.click();
        EXPECT_EQ(k.status(), "麦克风没有打开");
        EXPECT_EQ(k.trace().last(), c.trace);
        EXPECT_FALSE(k.session->voice()->listening());
        EXPECT_TRUE(k.session->speech().voiceTrigger.isEmpty());
        // Exactly one task: the failure to open must not be answered with a second recognition.
        ASSERT_EQ(k.recognizer->tasks.size(), 1);
        EXPECT_TRUE(k.task()->cancelled) << "the recognition made for the turn is dropped";
    }
}

// The plain successful turn: audio flows, a partial text and then a final one appear, and the
// second click sends the text and closes everything.
TEST(Listening, ATurnShowsWhatIsRecognisedAndSendsIt)
{
    ListenKit k;
    k.mic.pcm = spokenPcm(QStringLiteral("三加四等于几"));
    // 16,000 bytes are half a second of sound. When either tool fails the PCM is empty, and the
    // test stops here instead of at a puzzling check further down.
    ASSERT_GT(k.mic.pcm.size(), 16000) << "espeak-ng and sox make the speech";
    k.open();
    k.click();
    ASSERT_TRUE(k.session->voice()->listening());
    EXPECT_EQ(k.status(), HintBook::listenSubtitle);
    EXPECT_EQ(k.session->voice()->voiceCardTitle(), HintBook::listenTitle);
    EXPECT_EQ(k.trace("status mic "), (QStringList{"status mic auth speech=3 audio=3", "status mic asrMode=sentence partial=1",
                                                   "status mic listening=1"}));
    ASSERT_EQ(k.recognizer->tasks.size(), 1);
    // Held in a variable so that later checks keep looking at this turn's task, whatever is
    // started after it.
    auto task = k.task();
    // Every buffer reaches the recognition, the capture and the level.
    ASSERT_TRUE(runUntil([&] { return k.lastMic()->fedAll(); }));
    // Comparable only once the feeder has finished; before that both counts are still moving.
    EXPECT_EQ(task->buffers, k.lastMic()->delivered());
    // The tap received 4,096 bytes of floats per buffer, but the capture grows by 2,048, which is
    // 1,024 frames at 16 bits. Ten buffers would make 20,480 bytes.
    EXPECT_EQ(k.kit.services->route().capturedBytes(), qsizetype(k.lastMic()->delivered()) * 2048);
    EXPECT_GT(k.listening->voiceLevelPeak(), 0.05f);

    // The spaces around the text must go: the subtitle is compared without them, and the trace
    // counts 3 characters, not 5.
    task->say(QStringLiteral(" 三加四 "));
    ASSERT_TRUE(runUntil([&] { return k.session->voice()->voiceSubtitle() == "三加四"; }));
    // A final text replaces the partial one instead of being added to it; the box holds 6
    // characters, not 9.
    task->say(QStringLiteral("三加四等于几"), true);
    ASSERT_TRUE(runUntil([&] { return k.session->chat()->input() == "三加四等于几"; }));
    EXPECT_EQ(k.listening->voiceDraft(), "三加四等于几");
    EXPECT_EQ(k.trace("status stt "), (QStringList{"status stt partial chars=3", "status stt final chars=6"}));

    k.click(); // the button again: the text goes
    EXPECT_FALSE(k.session->voice()->listening());
    EXPECT_TRUE(task->cancelled);
    EXPECT_FALSE(k.lastMic()->isRunning());
    EXPECT_EQ(k.trace("voice send"), QStringList{"status voice send chars=6 text=三加四等于几"});
    // The stop line may be written after the click has returned, so it is waited for.
    ASSERT_TRUE(runUntil([&] { return !k.trace("status mic stop").isEmpty(); }));
    const QString stop = k.trace("status mic stop").first();
    EXPECT_TRUE(stop.startsWith("status mic stop send=0 was=1 chars=6 level_max=0.")) << stop.toStdString();
    // Together with the prefix above, this asks for a peak that is below one but not zero, without
    // fixing a number that depends on the synthesised voice.
    EXPECT_NE(stop, "status mic stop send=0 was=1 chars=6 level_max=0.000");
    EXPECT_EQ(k.listening->voiceDraft(), "") << "the draft belonged to the turn that ended";
}

// The level is worked out from float samples alone. Integer buffers still reach the recognition,
// but the peak stays exactly zero, also in the stop line.
TEST(Listening, IntegerAudioGivesNoLevel)
{
    ListenKit k;
    k.mic.pcm = spokenPcm(QStringLiteral("你好"));
    k.mic.floats = false;
    k.open();
    k.click();
    ASSERT_TRUE(runUntil([&] { return k.lastMic() && k.lastMic()->fedAll(); }));
    EXPECT_GT(k.task()->buffers, 0);
    EXPECT_EQ(k.listening->voiceLevelPeak(), 0.0f);
    k.click();
    ASSERT_TRUE(runUntil([&] { return !k.trace("status mic stop").isEmpty(); }));
    // No characters, since the scripted recogniser was never told to say anything.
    EXPECT_EQ(k.trace("status mic stop").first(), "status mic stop send=0 was=1 chars=0 level_max=0.000");
}

// Texts can arrive out of order or after their turn. Each call below is wrong in one respect, so a
// failure shows which check let it through.
TEST(Listening, LateAndStaleTextsChangeNothing)
{
    ListenKit k;
    k.open();
    // The ended turn's sentence is not asked: only what the late text does is watched.
    QObject::disconnect(k.session->controller<DrawerActions>(), &DrawerActions::preparedVoiceSendRequested,
                        k.session->controller<PreparedVoice>(), nullptr);
    k.click();
    ASSERT_TRUE(k.session->voice()->listening());
    const qint64 turn = k.session->speech().voiceGeneration;
    Listening &l = *k.listening;

    // The last two arguments are the turn and the text's number within it. The 9 is higher than
    // what follows, yet it must neither show nor count: number 3 of the current turn is still
    // accepted next.
    l.applyVoicePartial("上一轮的话", false, turn - 1, 9);
    EXPECT_EQ(k.session->voice()->voiceSubtitle(), HintBook::listenSubtitle) << "an older turn's text";
    l.applyVoicePartial("新的话", false, turn, 3);
    l.applyVoicePartial("旧的话", false, turn, 2);
    EXPECT_EQ(k.session->voice()->voiceSubtitle(), "新的话") << "a text older than the one shown";
    // Right turn and a newer number, so nothing but the text itself can keep it out, even with
    // spaces around it.
    l.applyVoicePartial(" 正在听… ", false, turn, 4);
    EXPECT_EQ(k.session->chat()->input(), "新的话") << "the placeholder is never taken for speech";

    // A result the recogniser sends just after the turn ended finds the draft box moved on.
    auto task = k.task();
    k.click();
    EXPECT_FALSE(k.session->voice()->listening());
    // Read after the click, because ending the turn may itself change the box; the late text is
    // measured against that state.
    const QString input = k.session->chat()->input();
    // Called directly because say() would keep quiet for a cancelled task. This is the result that
    // was already on its way when the turn ended.
    task->onResult(QStringLiteral("迟到的话"), true);
    // Lets anything the callback queued run; without it the checks below could pass merely because
    // nothing had happened yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(k.session->chat()->input(), input);
    EXPECT_NE(k.session->voice()->voiceSubtitle(), "迟到的话");
    EXPECT_EQ(l.voiceDraft(), "");
}

// Two steps of recovery: the first error, with no text heard, starts a second recognition task in
// the same turn; the second error sends the captured audio to the gateway for transcription.
TEST(Listening, RecogniserErrorsRetryOnceThenTheCaptureIsTranscribed)
{
    LoopbackHttpServer gateway;
    gateway.route("POST", "/v1/audio/transcriptions", HttpResponse::json(200, R"({"text":"三加四等于几"})"));
    ListenKit k;
    k.kit.env.set("RODAZA_GATEWAY_BASE", gateway.baseUrl() + QStringLiteral("/v1"));
    // The fallback request needs an address and a key, and both are in place before the session
    // opens. The authorization header checked further down carries this key.
    ASSERT_TRUE(runTask(k.kit.services->weeklyKey().remember(QStringLiteral("sk-week-7781"),
                                                           QDateTime::currentDateTimeUtc().addDays(7),
                                                           QStringLiteral("ok"), gateway.baseUrl() + "/v1")));
    k.mic.pcm = spokenPcm(QStringLiteral("三加四等于几"));
    k.open();
    k.click();
    // The recording has to be complete before the errors come, as the fallback works from what was
    // captured.
    ASSERT_TRUE(runUntil([&] { return k.lastMic() && k.lastMic()->fedAll(); }));
    // Kept to show that the retry moves the epoch on, which is how a replaced task's callbacks are
    // told from the current one's.
    const qint64 epoch = k.session->speech().voiceTaskEpoch;

    auto first = k.task();
    first->fail();
    ASSERT_TRUE(runUntil([&] { return k.recognizer->tasks.size() == 2; }));
    EXPECT_TRUE(first->cancelled);
    EXPECT_EQ(k.trace("status stt "), QStringList{"status stt retry"});
    EXPECT_GT(k.session->speech().voiceTaskEpoch, epoch);

    // Calling the callback directly gets past the cancelled flag, so the epoch check is what has
    // to stop it. Were it accepted, it would count as the second error and start the fallback
    // early.
    first->onError(); // the replaced task's late error: its epoch is gone
    QCoreApplication::processEvents();
    EXPECT_EQ(k.recognizer->tasks.size(), 2);

    // Now the newest task, the retry, fails as well.
    k.task()->fail();
    ASSERT_TRUE(runUntil([&] { return k.session->chat()->input() == "三加四等于几"; }));
    EXPECT_EQ(k.trace("status stt "), (QStringList{"status stt retry", "status stt error"}));
    ASSERT_EQ(gateway.requests().size(), 1);
    EXPECT_EQ(gateway.requests().first().header("authorization"), "Bearer sk-week-7781");

    // One more error from the same second task must add neither a request nor a trace line.
    k.task()->fail();
    QCoreApplication::processEvents();
    EXPECT_EQ(gateway.requests().size(), 1) << "the fallback runs once per attempt";
    EXPECT_EQ(k.trace("status stt ").size(), 2);
}

// The counterpart to the retry: once a text has been heard, an error starts no new task, so the
// words already shown are kept.
TEST(Listening, AnErrorAfterTextChangesNothing)
{
    ListenKit k;
    k.open();
    k.click();
    auto task = k.task();
    task->say(QStringLiteral("一"));
    // The text must have been applied before the error comes, or the error would meet a turn that
    // has heard nothing and be retried.
    ASSERT_TRUE(runUntil([&] { return k.session->voice()->voiceSubtitle() == "一"; }));
    task->fail();
    QCoreApplication::processEvents();
    EXPECT_EQ(k.recognizer->tasks.size(), 1);
    EXPECT_TRUE(k.trace("status stt retry").isEmpty());
}

namespace {

// Permissions nobody was asked for yet; the answers wait until the test gives them.
class AskingProbe final : public DeskAuthProbe {
public:
    [[nodiscard]] DeskAuth microphone(bool) override { return answered ? DeskAuth::Authorized : DeskAuth::NotDetermined; }
    [[nodiscard]] DeskAuth speech() override { return answered ? DeskAuth::Authorized : DeskAuth::NotDetermined; }
    [[nodiscard]] DeskAuth camera(const QString &) override { return DeskAuth::NotDetermined; }
    // Both kinds of request go into one list, so its size tells how many permissions the click
    // asked for.
    void requestMicrophone(std::function<void()> done) override { waiting.push_back(std::move(done)); }
    void requestSpeech(std::function<void()> done) override { waiting.push_back(std::move(done)); }
    // The platform answers, on a thread of its own.
    void answer()
    {
        // Set before the callbacks run, so one that queries the probe again already finds the
        // permission given.
        answered = true;
        for (auto &done : waiting)
            std::thread(done).join();
        waiting.clear();
    }
    bool answered = false;
    std::vector<std::function<void()>> waiting;
};

} // namespace

// Both rows start alike, with a click that leaves the turn pending on two questions. A second
// click before the answers gives the turn up, and the answers may then only be noted; without it
// they must lead on to listening.
TEST(Listening, PermissionAnswersAfterTheReleaseOpenNothing)
{
    struct Case {
        const char *name;
        bool releaseFirst;
    };
    const Case cases[] = {{"released before the answers", true}, {"held until the answers", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListenKit k;
        k.open();
        auto probe = std::make_shared<AskingProbe>();
        k.session->controller<PermissionControl>()->setProbe(probe);
        // Set by hand to agree with the probe, since open() ran before the probe was put in.
        k.session->start().speechAuth = DeskAuth::NotDetermined;
        k.session->start().microphoneAuth = DeskAuth::NotDetermined;
        k.click();
        EXPECT_TRUE(k.session->voice()->voicePending());
        EXPECT_EQ(probe->waiting.size(), 2u) << "both are asked";
        if (c.releaseFirst)
            k.click();
        probe->answer();
        if (c.releaseFirst) {
            // The answers are still taken in, as speech=3 audio=3 shows, but dropped=1 marks that
            // the turn they were meant for is over.
            ASSERT_TRUE(runUntil([&] { return !k.trace("mic auth late").isEmpty(); }));
            EXPECT_EQ(k.trace("mic auth late"), QStringList{"status mic auth late speech=3 audio=3 dropped=1"});
            EXPECT_EQ(k.lastMic(), nullptr) << "no recording";
            EXPECT_FALSE(k.session->voice()->voicePending());
        } else {
            // No second click is needed: the answers alone take the pending turn to listening, and
            // no late line is written.
            ASSERT_TRUE(runUntil([&] { return k.session->voice()->listening(); }));
            EXPECT_TRUE(k.trace("mic auth late").isEmpty());
            EXPECT_FALSE(k.session->voice()->voicePending());
        }
    }
}

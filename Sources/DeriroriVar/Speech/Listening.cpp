/*
 * Runs the computer's side of a spoken turn, from the request for the microphone to words in the
 * chat input. startMic checks settings and authorisations, asking for undecided ones;
 * beginRecognition then picks an engine, opens the microphone and installs the tap, which feeds
 * TapTargets on the capture thread. Text from the local recogniser and the gateway stream returns
 * through applyVoicePartial on the main thread. A turn is known by its generation: steps resuming
 * after a wait compare it with voiceGeneration in the shared session state and give up when a
 * newer turn has begun.
 */
#include "Listening.h"

#include "Chat/HintBook.h"
#include "Clients/CapabilityRoute.h"
#include "Drawer/DrawerActions.h"
#include "Drawer/StagedShot.h"
#include "Phone/PhonePadActions.h"
#include "Platform/DeskAuthProbe.h"
#include "Services/CapabilityHub.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Session/SessionRoutines.h"
#include "Speech/PermissionControl.h"
#include "Speech/SpeechTurns.h"
#include "Speech/VoiceRoute.h"
#include "Support/MainThread.h"
#include "Support/Text.h"
#include "Transport/ControlMessages.h"
#include "Voice/LocalRecognizer.h"
#include "Voice/R2T2Live.h"
#include "Voice/VoiceModelTab.h"
#include "VoiceRoute/VoiceCascade.h"
#include "VoiceRoute/VoiceTranscript.h"

#include <QAudioBuffer>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <atomic>

namespace {

Q_LOGGING_CATEGORY(lcListen, "voze.listening")

const QString keyTrigger = QStringLiteral("key");
const QString clickTrigger = QStringLiteral("click");
const QString computerRoute = QStringLiteral("computer");
const QString phoneRoute = QStringLiteral("phone");
// Shown both when no capture format is found and when the start itself fails; the trace line tells
// the two apart.
const QString micShut = QStringLiteral("麦克风没有打开");

using AskTrace::trace;

// A turn that ended before its microphone was live leaves this trace and no status line, since
// nothing went wrong for the user.
void traceDropped()
{
    trace(QStringLiteral("mic begin dropped"));
}

// The traces carry the enum's number, so reordering DeskAuth changes the meaning of these lines.
int authCode(DeskAuth auth)
{
    return int(auth);
}

// Expects at least one of the two not to be Authorized. An absent microphone wins over everything;
// otherwise the microphone is blamed only when speech is Authorized, so with both refused the line
// names speech recognition.
QString blockedLine(DeskAuth speech, DeskAuth microphone)
{
    if (microphone == DeskAuth::Missing)
        return QStringLiteral("没有找到麦克风");
    return speech == DeskAuth::Authorized ? QStringLiteral("没有麦克风权限") : QStringLiteral("没有语音识别权限");
}

// A talk refused for want of a microphone: the board's line may tell how to mend it now.
void noteTried(SessionStore &s, DeskAuth microphone)
{
    if (microphone != DeskAuth::Missing)
        return;
    if (auto *permissions = s.controller<PermissionControl>())
        permissions->noteMicrophoneTried();
}

} // namespace

// What the tap needs on the capture thread. It is shared: the tap's closure holds its own
// reference, so a buffer arriving late still finds these fields alive.
struct Listening::TapTargets {
    std::mutex lock; // guards recognition
    std::shared_ptr<RecognitionTask> recognition;
    VoiceLevelBox level;
    std::atomic<R2T2Live *> live = nullptr; // outlives the tap: the engine stops before it goes
    CapabilityRoute *route = nullptr; // the desk's services outlive the session

    // On the capture thread, in this order: the recognition, the level, the gateway stream,
    // the capture buffer.
    void tap(const QAudioBuffer &buffer)
    {
        // The task is copied under the lock and fed outside it, so a slow append does not hold up
        // setRecognition on the main thread. The copy also keeps the task alive for this buffer,
        // which means append may still come once after the task was cancelled.
        std::shared_ptr<RecognitionTask> feeding;
        {
            const std::lock_guard hold(lock);
            feeding = recognition;
        }
        if (feeding)
            feeding->append(buffer);
        level.note(buffer);
        // Loaded once, so that the test and the push use the same pointer even if the main thread
        // stores another in between.
        if (R2T2Live *stream = live.load())
            stream->push(buffer);
        if (route)
            route->noteMicBuffer(buffer);
    }

    void setRecognition(std::shared_ptr<RecognitionTask> task)
    {
        const std::lock_guard hold(lock);
        recognition = std::move(task);
    }
};

Listening::Listening(SessionStore &store)
    : SessionController(store), m_micFactory([] { return std::make_unique<MicCapture>(); }),
      m_targets(std::make_shared<TapTargets>())
{
    // Set before any tap exists and not changed here afterwards, which is why the capture thread
    // may read it without the lock.
    m_targets->route = &store.services().route();
    loadRecognizer();
    connect(&store.events(), &SessionEvents::prepareVoiceAttemptRequested, this, &Listening::prepareVoiceAttempt);
    if (auto *drawer = store.controller<DrawerActions>()) {
        connect(drawer, &DrawerActions::micStartRequested, this, &Listening::startMic);
        drawer->setVoiceDraft([this] { return voiceDraft(); });
    }
    if (auto *staged = store.controller<StagedShot>()) {
        StagedShotHooks &hooks = staged->hooks();
        hooks.voiceDraft = [this] { return voiceDraft(); };
        hooks.voiceLevelPeak = [this] { return double(voiceLevelPeak()); };
        // Moving to the next attempt clears the draft for the new generation first, then takes
        // down the engine still serving the last one.
        hooks.nextVoiceAttempt = [this](qint64 generation) {
            prepareVoiceAttempt(generation);
            if (auto *speech = turns())
                speech->tearDownMicEngine();
        };
        // Filled in only when nobody has set the hook yet; one given earlier stays in force. The
        // same goes for cancelPendingVoice below.
        if (!hooks.finishVoice)
            hooks.finishVoice = [this](bool send) {
                // The this-> is needed: inside the constructor the parameter store hides the
                // method of that name.
                if (auto *drawer = this->store().controller<DrawerActions>())
                    drawer->finishVoice(send);
            };
        if (!hooks.cancelPendingVoice)
            hooks.cancelPendingVoice = [this](bool proof) {
                if (auto *pad = this->store().controller<PhonePadActions>())
                    pad->cancelPendingVoice(proof);
            };
    }
}

Listening::~Listening()
{
    // The tap and the recogniser's thread reach parts of other features: both end here.
    if (m_engine) {
        m_engine->removeTap();
        m_engine->stop();
    }
    endRecognition();
    // The store is taking its features down: only a guarded pointer is safe to look at.
    if (m_turns)
        m_turns->setMic({});
}

void Listening::bootStep(BootStep step)
{
    if (step != BootStep::VideoSource)
        return;
    // The settings window's voice cards (and through them the lab badge) ask whether this
    // computer can listen.
    const QPointer<Listening> self(this);
    // The answer is asked for later, perhaps after this object has gone; the guarded pointer then
    // turns it into false.
    if (auto *route = store().controller<VoiceRoute>())
        route->setRecognizerAvailable([self] { return self && self->recognizerAvailable(); });
}

// Without a model folder the recogniser is built at once, on the spot. With one, loading goes to
// another thread and m_recognizer stays null until the result is handed back.
void Listening::loadRecognizer()
{
    LocalRecognizer::Options options;
    options.modelFolder = LocalRecognizer::modelFolder(store().root());
    options.runtimeFolder = LocalRecognizer::runtimeFolder(store().env());
    if (!LocalRecognizer::hasModel(options.modelFolder)) {
        // Nothing to read: it only says where the model belongs.
        m_recognizer = LocalRecognizer::load(options);
        return;
    }
    // Reading a model takes a while; until it is read this computer does not listen itself.
    runOffMain(
        this, [options] { return LocalRecognizer::load(options); },
        [this](std::shared_ptr<LocalRecognizer> loaded) {
            // A recogniser handed in through setRecognizer while the model was being read wins;
            // the loaded one is then let go.
            if (!m_recognizerGiven)
                m_recognizer = std::move(loaded);
        });
}

// Finds SpeechTurns when it is needed and, the first time it is there, gives it the microphone
// seam. Later calls skip the wiring because m_turns is set. Returns null while there is no such
// controller, so callers test the result.
SpeechTurns *Listening::turns()
{
    auto *speech = store().controller<SpeechTurns>();
    if (speech && !m_turns) {
        m_turns = speech;
        m_targets->live = &speech->live();
        // These functions hold a bare this, so the destructor has to replace them with an empty
        // seam. Several test m_engine because the engine is built only on first use.
        MicSeam seam;
        seam.stopMicUnsent = [this] {
            if (auto *staged = store().controller<StagedShot>())
                QCoro::connect(staged->stopMic(false, std::nullopt), this, [] {});
        };
        seam.running = [this] { return m_engine && m_engine->isRunning(); };
        seam.stopEngine = [this] {
            if (m_engine)
                m_engine->stop();
        };
        seam.removeTap = [this] {
            if (m_engine)
                m_engine->removeTap();
        };
        seam.endRecognition = [this] { endRecognition(); };
        // Destroys the engine in use and puts a new one in its place. A beginRecognition waiting
        // for the old one notices by comparing addresses.
        seam.rebuild = [this] { m_engine = m_micFactory(); };
        speech->setMic(std::move(seam));
    }
    return speech;
}

void Listening::stopEnergyBarge()
{
    if (auto *speech = turns())
        speech->stopEnergyBarge();
}

// Counterpart of stopEnergyBarge, for starts that give up at a point where the barge may already
// have been stopped.
void Listening::restoreEnergyBarge()
{
    if (auto *speech = turns())
        speech->restoreEnergyBargeIfStillSpeaking();
}

// Builds the engine on first use. The reference is good only until the seam's rebuild or
// setMicFactory replaces the engine, so code that waits while holding it must compare it with
// m_engine before touching it again.
MicSource &Listening::engine()
{
    if (!m_engine)
        m_engine = m_micFactory();
    return *m_engine;
}

// The engine made by the former factory is silenced and dropped; the next call of engine() builds
// one with the new factory.
void Listening::setMicFactory(MicFactory factory)
{
    m_micFactory = std::move(factory);
    if (m_engine) {
        m_engine->removeTap();
        m_engine->stop();
    }
    m_engine.reset();
}

// Null is allowed and leaves this computer without recognition of its own, because the flag keeps
// a model still loading from filling the gap.
void Listening::setRecognizer(std::shared_ptr<SpeechRecognizer> recognizer)
{
    m_recognizerGiven = true;
    m_recognizer = std::move(recognizer);
}

bool Listening::recognizerAvailable() const
{
    return m_recognizer && m_recognizer->isAvailable();
}

// There is no recogniser to ask while its model is still being read, so that case has a line of
// its own.
QString Listening::recognizerProblem() const
{
    if (!m_recognizer)
        return QStringLiteral("这台电脑的中文语音识别还没有准备好");
    return m_recognizer->problem();
}

// Covers the recogniser and the speech authorisation only; the microphone's authorisation is
// checked by startMic and continueAfterPermissions.
bool Listening::recognizerReady() const
{
    return recognizerAvailable() && store().start().speechAuth == DeskAuth::Authorized;
}

QString Listening::voiceDraft() const
{
    return m_draft->text(store().speech().voiceGeneration);
}

float Listening::voiceLevelPeak() const
{
    return m_targets->level.stored();
}

// True while a key or click started the turn and nothing has cleared the trigger. refuse() clears
// it, so a step still waiting finds the turn over.
bool Listening::triggerHolds() const
{
    const QString &trigger = store().speech().voiceTrigger;
    return trigger == keyTrigger || trigger == clickTrigger;
}

// Both parts are needed. A start made for generation 7 that resumes when voiceGeneration is 8 gets
// false even though the key is down again, because that press belongs to turn 8.
bool Listening::holds(qint64 generation) const
{
    return generation == store().speech().voiceGeneration && triggerHolds();
}

// Sets the per-turn counters to zero: applyVoicePartial then takes any serial from 1 up, the next
// partial counts as the first, and noteVoiceTaskError has its one retry again. beginRecognition
// calls this a second time once the microphone is live.
void Listening::prepareVoiceAttempt(qint64 generation)
{
    SessionPlain::Speech &speech = store().speech();
    m_draft->reset(generation);
    speech.voiceDraftSerial = 0;
    speech.voiceProofPartial = 0;
    speech.voiceProofFinal = 0;
    speech.voiceProofAt = SessionPlain::distantPast();
    speech.voiceSttErrorNoted = false;
    speech.voiceSttRetried = false;
    store().voice()->setVoiceSubtitle(HintBook::listenSubtitle);
}

// Ends the turn with a line for the user. Used alone where the energy barge has not been stopped
// yet; failStart adds its return.
void Listening::refuse(const QString &line)
{
    SessionPlain::Speech &speech = store().speech();
    store().chat()->setStatusLine(line);
    speech.voiceTrigger.clear();
    store().voice()->setVoicePending(false);
}

void Listening::failStart(const QString &line, const QString &traceLine)
{
    refuse(line);
    trace(traceLine);
    restoreEnergyBarge();
}

// Decides who listens and whether it is allowed. The generation is read once here and handed to
// each later step, so that a step resuming late can tell that its turn is over.
void Listening::startMic()
{
    SessionStore &s = store();
    SessionPlain::Speech &speech = s.speech();
    VoiceState &voice = *s.voice();
    const DeskSettings &settings = s.records()->settings();
    const qint64 generation = speech.voiceGeneration;
    prepareVoiceAttempt(generation);

    const VoiceCascade::MacMicOpen open = VoiceCascade::macMicOpen(settings.micEnabled, settings.asrRoute, settings.audioInput,
                                                                   VoiceRoute::xfyunKeysReady(settings));
    if (!open.computer) {
        if (settings.asrRoute == phoneRoute && settings.micEnabled) {
            // The phone listens; the trigger stays so that the release ends its listening.
            s.stream().send(ControlMessages::listen(true));
            voice.setListening(false);
            voice.setVoicePending(false);
        } else {
            speech.voiceTrigger.clear();
            voice.setVoicePending(false);
            voice.setListening(false);
        }
        s.chat()->setStatusLine(open.text);
        if (open.trace)
            trace(*open.trace);
        return;
    }

    const DeskAuth recognition = s.start().speechAuth;
    const DeskAuth microphone = s.start().microphoneAuth;
    trace(QStringLiteral("mic auth speech=%1 audio=%2").arg(authCode(recognition)).arg(authCode(microphone)));
    // The coroutine goes on by itself: the empty continuation means nothing waits for its end, and
    // it reports through the session state.
    if (recognition == DeskAuth::Authorized && microphone == DeskAuth::Authorized) {
        QCoro::connect(beginRecognition(generation), this, [] {});
        return;
    }
    // A refusal or an absent microphone ends the turn here. Questions are put to the platform only
    // when neither applies.
    if (DeskPermissions::turnedOff(recognition) || DeskPermissions::turnedOff(microphone)
        || microphone == DeskAuth::Missing) {
        refuse(blockedLine(recognition, microphone));
        noteTried(s, microphone);
        trace(QStringLiteral("mic blocked speech=%1 audio=%2").arg(authCode(recognition)).arg(authCode(microphone)));
        return;
    }

    // Not asked yet: ask, and go on when both answers are in.
    voice.setVoicePending(true);
    voice.setVoiceCardTitle(HintBook::listenTitle);
    stopEnergyBarge();
    if (auto *speechTurns = turns())
        speechTurns->stopSpeechForListen();
    // Stopping the speech can change the turn, so it is looked at again. With a newer generation
    // the pending mark belongs to that turn and stays; with the same generation and no trigger it
    // is cleared just below.
    if (speech.voiceGeneration != generation) {
        traceDropped();
        restoreEnergyBarge();
        return;
    }
    if (!triggerHolds()) {
        voice.setVoicePending(false);
        traceDropped();
        restoreEnergyBarge();
        return;
    }
    auto *permissions = s.controller<PermissionControl>();
    const QPointer<QObject> guard(this);
    const bool askSpeech = recognition == DeskAuth::NotDetermined && permissions;
    const bool askMicrophone = microphone == DeskAuth::NotDetermined && permissions;
    // Both questions are counted before either is asked, so an immediate first answer cannot pass
    // for the last. With both undecided it starts at 2: the first answer makes 1, the second 0,
    // and only then does the turn go on. The count is atomic and the next step is posted to the
    // main thread, so an answer may come on any thread.
    auto left = std::make_shared<std::atomic<int>>(int(askSpeech) + int(askMicrophone));
    auto answered = [left, guard, generation] {
        if (--*left == 0)
            postToMain(guard, [guard, generation] {
                static_cast<Listening *>(guard.data())->continueAfterPermissions(generation);
            });
    };
    if (*left == 0) {
        // Nothing the platform can be asked: go on with what is known.
        *left = 1;
        answered();
        return;
    }
    if (askSpeech)
        permissions->probe().requestSpeech(answered);
    if (askMicrophone)
        permissions->probe().requestMicrophone(answered);
}

// Takes up the turn once the questions are answered. That may take long, so the authorisations,
// the turn and the settings are all read anew instead of being carried over from startMic.
void Listening::continueAfterPermissions(qint64 generation)
{
    SessionStore &s = store();
    SessionPlain::Speech &speech = s.speech();
    VoiceState &voice = *s.voice();
    // Must come before the two reads below, which would otherwise see the values from before the
    // questions.
    if (auto *permissions = s.controller<PermissionControl>())
        permissions->refreshPermissions();
    const DeskAuth recognition = s.start().speechAuth;
    const DeskAuth microphone = s.start().microphoneAuth;
    if (speech.voiceGeneration != generation || !triggerHolds()) {
        if (!triggerHolds())
            voice.setVoicePending(false);
        trace(QStringLiteral("mic auth late speech=%1 audio=%2 dropped=1").arg(authCode(recognition)).arg(authCode(microphone)));
        restoreEnergyBarge();
        return;
    }
    const DeskSettings &settings = s.records()->settings();
    // The settings may have been changed while the questions were open; the turn goes on only if
    // this computer is still the one to listen.
    if (settings.micEnabled && settings.asrRoute == computerRoute && settings.audioInput != phoneRoute) {
        if (recognition == DeskAuth::Authorized && microphone == DeskAuth::Authorized) {
            QCoro::connect(beginRecognition(generation), this, [] {});
            return;
        }
        // At least one authorisation is not given here, as blockedLine expects. failStart is used
        // instead of refuse because startMic has already stopped the energy barge.
        failStart(blockedLine(recognition, microphone),
                  QStringLiteral("mic blocked speech=%1 audio=%2").arg(authCode(recognition)).arg(authCode(microphone)));
        noteTried(s, microphone);
        return;
    }
    speech.voiceTrigger.clear();
    voice.setVoicePending(false);
    trace(QStringLiteral("mic auth late route dropped"));
    restoreEnergyBarge();
}

// Opens the microphone in a fixed order: choose the engine, arm the local task, install the tap,
// start, then mark the turn live. There are three waits, and after each one self is tested before
// anything else, since this object may have gone and the references taken at the top with it.
QCoro::Task<> Listening::beginRecognition(qint64 generation)
{
    QPointer self(this);
    SessionStore &s = store();
    SessionPlain::Speech &speech = s.speech();
    VoiceState &voice = *s.voice();
    CapabilityRoute &route = s.services().route();
    if (generation != speech.voiceGeneration) {
        traceDropped();
        restoreEnergyBarge();
        co_return;
    }
    if (!triggerHolds()) {
        voice.setVoicePending(false);
        traceDropped();
        restoreEnergyBarge();
        co_return;
    }

    const bool localReady = recognizerReady();
    const bool hub = CapabilityHub::enabled();
    bool elsewhere = false;
    if (hub) {
        const CapabilityRoute::SpeechChoice choice = co_await route.speechChoice(CapabilityKind::Asr, localReady);
        if (!self)
            co_return;
        // The catalogue is read from disk: the turn may have ended meanwhile.
        if (!holds(generation)) {
            // The pending mark is cleared only when no newer turn has begun; otherwise it is that
            // turn's.
            if (generation == speech.voiceGeneration)
                voice.setVoicePending(false);
            traceDropped();
            restoreEnergyBarge();
            co_return;
        }
        elsewhere = choice.kind != CapabilityRoute::SpeechChoice::Kind::Local;
    }
    // With the hub off elsewhere stays false, so the turn needs the local recogniser to be ready.
    if (!elsewhere && !localReady) {
        qCInfo(lcListen).noquote() << "local recognition unavailable:" << recognizerProblem();
        failStart(QStringLiteral("这台电脑的听写不可用"), QStringLiteral("mic unavailable"));
        co_return;
    }

    // Every turn keeps its audio for a later transcription.
    route.startCapture();
    stopEnergyBarge();
    dropRecognition();
    const DeskSettings &settings = s.records()->settings();
    const bool partial = VoiceTranscript::keepHypothesis(VoiceAsrModes::parse(settings.asrMode));
    trace(QStringLiteral("mic asrMode=%1 partial=%2").arg(settings.asrMode).arg(partial ? 1 : 0));
    // This computer's recognition exists before the microphone runs, so it hears the first
    // buffer; another engine drops it again once the turn is live.
    const bool gateway = hub ? elsewhere : VoiceModelTab::isR2T2(settings.asrRoute);
    if (!gateway)
        armRecognitionTask(generation);

    MicSource &mic = engine();
    speech.dictationEngineUsed = true;
    const std::optional<AudioFormat> format = SessionRoutines::prepareDictationFormat(mic);
    if (!format) {
        // The local task was armed before the format was known, so it has to be taken back here.
        dropRecognition();
        failStart(micShut, QStringLiteral("mic bad-format rate=0 ch=0"));
        co_return;
    }
    // A tap left from an earlier turn goes before the new one is installed.
    if (speech.tapInstalled)
        mic.removeTap();
    m_targets->level.reset();
    // Set again for each turn, because turns() stores it only when it first wires the seam.
    if (auto *speechTurns = turns())
        m_targets->live = &speechTurns->live();
    mic.installTap([targets = m_targets](const QAudioBuffer &buffer) { targets->tap(buffer); });
    speech.tapInstalled = true;
    if (auto *speechTurns = turns())
        speechTurns->stopSpeechForListen();

    // Stopping the speech may have ended the turn; better to find out before the device is opened.
    if (!holds(generation)) {
        dropMicStart(generation);
        co_return;
    }
    // The sound server answers on the capture thread; a stopped one holds only this turn.
    const std::optional<QString> failed = co_await mic.startAwaited();
    if (!self)
        co_return;
    // The engine was replaced during the wait, so mic may refer to a destroyed object. Only its
    // address is compared, and this test has to stay ahead of the uses of mic below.
    if (m_engine.get() != &mic) {
        dropMicStart(generation);
        co_return;
    }
    // A turn that ended while the microphone opened is simply dropped.
    if (failed && holds(generation)) {
        mic.removeTap();
        speech.tapInstalled = false;
        dropRecognition();
        voice.setListening(false);
        failStart(micShut, QStringLiteral("mic start-fail ") + *failed);
        co_return;
    }
    if (!holds(generation)) {
        dropMicStart(generation);
        co_return;
    }
    voice.setListening(true);
    s.retireImageSolve();
    voice.setVoicePending(false);
    voice.setVoiceCardTitle(HintBook::listenTitle);
    s.chat()->setStatusLine(HintBook::listenSubtitle);
    voice.setVoiceSubtitle(HintBook::listenSubtitle);
    // Serials and proof counts gathered while the microphone was opening start again from zero.
    prepareVoiceAttempt(generation);
    trace(QStringLiteral("mic listening=1"));

    // A local turn is complete at this point: its task has been fed since the first buffer.
    if (!gateway)
        co_return;
    dropRecognition();
    // Asked here even when the hub is off, in which case the question above was skipped and
    // asrRoute alone chose the gateway.
    const CapabilityRoute::SpeechChoice other = co_await route.speechChoice(CapabilityKind::Asr, false);
    // Only the generation counts here, not the trigger: a key let go during this wait does not
    // keep the endpoint from being armed.
    if (!self || generation != store().speech().voiceGeneration)
        co_return;
    if (other.kind == CapabilityRoute::SpeechChoice::Kind::Personal) {
        route.armPersonal(other.endpoint);
        co_return;
    }
    // Clears an endpoint armed by an earlier turn before the gateway stream takes this one.
    route.armPersonal(std::nullopt);
    auto *speechTurns = turns();
    if (!speechTurns)
        co_return;
    const QPointer<Listening> guard(this);
    R2T2Live::OnPartial onPartial = [guard, generation](const QString &text, bool final, qint64 serial) {
        if (guard)
            guard->applyVoicePartial(text, final, generation, serial);
    };
    QCoro::connect(speechTurns->live().begin(generation, std::move(onPartial)), this, [] {});
}

// Winds up a start that was overtaken while opening. If turn 7 was starting and 8 is now current,
// the engine is torn down and listening goes off, but the pending mark is left to turn 8.
void Listening::dropMicStart(qint64 generation)
{
    SessionPlain::Speech &speech = store().speech();
    VoiceState &voice = *store().voice();
    if (generation != speech.voiceGeneration || !triggerHolds()) {
        if (auto *speechTurns = turns())
            speechTurns->tearDownMicEngine();
        voice.setListening(false);
        if (generation == speech.voiceGeneration)
            voice.setVoicePending(false);
    }
    traceDropped();
    restoreEnergyBarge();
}

// The tap is cut off first, so no further buffer picks up the task while it is being cancelled.
void Listening::dropRecognition()
{
    m_targets->setRecognition(nullptr);
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

// Like dropRecognition, but the task is told that its audio has ended before it is cancelled.
void Listening::endRecognition()
{
    m_targets->setRecognition(nullptr);
    if (m_task) {
        m_task->endAudio();
        m_task->cancel();
    }
    m_task.reset();
}

void Listening::armRecognitionTask(qint64 generation)
{
    if (!m_recognizer || !m_recognizer->isAvailable())
        return;
    SessionPlain::Speech &speech = store().speech();
    // Numbers the tasks within and across turns, so that an error from a replaced task can be told
    // from one of the current task.
    const qint64 epoch = ++speech.voiceTaskEpoch;
    // One guard for both callbacks, looked at on the main thread only.
    const auto guard = std::make_shared<const QPointer<QObject>>(this);
    // The callbacks hold the draft itself and not this object, so a result arriving off the main
    // thread can be written without touching Listening.
    auto draft = m_draft;
    SpeechRecognizer::OnResult onResult = [draft, guard, generation](const QString &text, bool final) {
        const QString recognized = VoiceTranscript::recognized(text, {});
        if (recognized.isEmpty())
            return;
        // Written at once, so the draft is up to date before the main thread gets round to showing
        // it. Without a positive serial nothing is posted.
        const qint64 serial = draft->write(recognized, generation);
        if (serial > 0)
            postToMain(*guard, [guard, recognized, final, generation, serial] {
                static_cast<Listening *>(guard->data())->applyVoicePartial(recognized, final, generation, serial);
            });
    };
    SpeechRecognizer::OnError onError = [guard, generation, epoch] {
        postToMain(*guard, [guard, generation, epoch] {
            static_cast<Listening *>(guard->data())->noteVoiceTaskError(generation, epoch);
        });
    };
    std::shared_ptr<RecognitionTask> task = m_recognizer->start(std::move(onResult), std::move(onError));
    if (m_task)
        m_task->cancel();
    // Two references to one task: this one is for cancelling it, the one in the targets for
    // feeding it.
    m_task = task;
    m_targets->setRecognition(std::move(task));
}

void Listening::applyVoicePartial(const QString &text, bool isFinal, qint64 generation, qint64 serial)
{
    SessionStore &s = store();
    SessionPlain::Speech &speech = s.speech();
    VoiceState &voice = *s.voice();
    // Posted results can arrive late or out of order. After serial 5 a late 4 is dropped, while 5
    // itself may come again.
    if (generation != speech.voiceGeneration || serial < 1 || serial < speech.voiceDraftSerial)
        return;
    // Text that comes after the key was let go is still taken as long as the turn is listening or
    // pending.
    if (!voice.listening() && !voice.voicePending() && !triggerHolds())
        return;
    speech.voiceDraftSerial = serial;
    const QString subtitle = VoiceTranscript::subtitle(text);
    // A subtitle equal to the listening hint carries no words, and the hint must not end up in the
    // chat input.
    if (subtitle == HintBook::listenSubtitle)
        return;
    voice.setVoiceSubtitle(subtitle);
    s.chat()->setInput(subtitle);

    const QDateTime now = s.clock().now();
    // Before the first noted partial there is no time to measure from, so the gap is taken as 1.0
    // second. Afterwards it is the real one: 100 ms after the last noted partial gives 0.1.
    const double since = speech.voiceProofPartial > 0 ? speech.voiceProofAt.msecsTo(now) / 1000.0 : 1.0;
    const auto proof = VoiceTranscript::liveProof(isFinal, int(Text::graphemeCount(subtitle)), int(speech.voiceProofPartial),
                                                  int(speech.voiceProofFinal), since, 0.25);
    if (!proof)
        return;
    // A final result leaves voiceProofAt alone; that time belongs to the partials.
    if (isFinal) {
        speech.voiceProofFinal = proof->final;
    } else {
        speech.voiceProofPartial = proof->partial;
        speech.voiceProofAt = now;
    }
    trace(proof->line);
}

void Listening::noteVoiceTaskError(qint64 generation, qint64 epoch)
{
    SessionStore &s = store();
    SessionPlain::Speech &speech = s.speech();
    // An error counts only for the current task of a listening turn that has produced nothing so
    // far. Once there are proof counts or draft text, the words already heard are kept and the
    // error is ignored.
    if (epoch != speech.voiceTaskEpoch || generation != speech.voiceGeneration || !s.voice()->listening()
        || speech.voiceProofPartial != 0 || speech.voiceProofFinal != 0 || !Text::trimmed(m_draft->text(generation)).isEmpty())
        return;
    if (!speech.voiceSttRetried) {
        speech.voiceSttRetried = true;
        trace(QStringLiteral("stt retry"));
        if (holds(generation)) {
            // Raised before the drop, so an error set off by the cancelling is already out of
            // date, even if no new task can be armed. If task 4 fails, this makes 5 and arming
            // makes 6.
            speech.voiceTaskEpoch += 1;
            dropRecognition();
            armRecognitionTask(generation);
        }
        return;
    }
    if (speech.voiceSttErrorNoted)
        return;
    // The second error of a turn leads to the fallback, and this mark keeps further ones from
    // starting it again.
    speech.voiceSttErrorNoted = true;
    trace(QStringLiteral("stt error"));
    QCoro::connect(takeFallbackTranscript(generation), this, [] {});
}

// Last resort when the local recogniser failed twice: has the audio kept since startCapture
// transcribed. The result is picked up from the route's pendingTranscript.
QCoro::Task<> Listening::takeFallbackTranscript(qint64 generation)
{
    QPointer self(this);
    CapabilityRoute &route = store().services().route();
    co_await route.fallbackCapturedASR(int(generation));
    if (!self)
        co_return;
    if (route.pendingTranscript && !route.pendingTranscript->isEmpty()) {
        const QString text = *route.pendingTranscript;
        // Copied out and cleared, so the same transcript is not taken a second time. An absent or
        // empty one leaves the chat input as it was.
        route.pendingTranscript.reset();
        store().chat()->setInput(text);
    }
}

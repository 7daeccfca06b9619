/*
 * Reads answers aloud and decides which voice does it: the phone, a gateway, or the desk's own
 * reader. speak starts speakRouted, which checks the settings and picks the road; readOnDesk then
 * runs the local reader and may fall back to the gateway. Requests overlap because starting
 * involves waits, so m_serial guards routing, speechToken guards a desk reading, and m_start
 * guards the "starting" flag. A stop renews all three, and older work notices the change after its
 * wait. Speaking state and status lines are kept in the session store.
 */
#include "ReadAloud.h"

#include "Ask/AnswerGatePrompts.h"
#include "Ask/AskPipeline.h"
#include "Chat/ChatPlain.h"
#include "PhoneLink/PhoneSpeechFallback.h"
#include "Services/CapabilityHub.h"
#include "Services/MacSpeechPlan.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Speech/SpeechTurns.h"
#include "Support/Text.h"
#include "Voice/QtSpeechEngines.h"
#include "Voice/SpeakerOutput.h"
#include "Voice/SpeechRates.h"
#include "Voice/SpeechWait.h"
#include "Voice/SpeechReader.h"
#include "Voice/VoiceModelTab.h"
#include "VoiceRoute/VoiceCascade.h"

#include <QJsonObject>
#include <QPointer>

#include <cmath>

namespace {

using AskTrace::chars;
using AskTrace::trace;

// Only writes a trace line. Letting go of the held output is done by resetting speechOutputHeld
// beside each call.
void traceOutputLeave()
{
    trace(QStringLiteral("audio out leave (no HDMI restore, no keep-lock)"));
}

// Both names are compared with two separate settings, ttsRoute and speakerRoute; "phone" in either
// one sends an unforced reading to the phone.
const QString phoneRoute = QStringLiteral("phone");
const QString computerRoute = QStringLiteral("computer");

} // namespace

ReadAloud::ReadAloud(SessionStore &store)
    : SessionController(store)
    , m_reader(&store.services().reader())
    , m_output(&store.services().speakerOutput())
{
    // The roads that ask for reading already exist when this feature is made.
    if (auto *ask = store.controller<AskPipeline>()) {
        connect(ask, &AskPipeline::speakRequested, this,
                [this](const QString &text, const QUuid &id, bool force) { speak(text, id, force); });
        connect(ask, &AskPipeline::stopSpeakingRequested, this, &ReadAloud::stopSpeaking);
    }
    if (auto *gate = store.controller<AnswerGatePrompts>())
        connect(gate, &AnswerGatePrompts::speakRequested, this,
                [this](const QString &text, const QUuid &id, bool force) { speak(text, id, force); });
    // Runs on every settings change, so turning on automatic reading later still prepares the
    // reader; m_prepared keeps it to one time.
    connect(store.records(), &RecordsState::settingsChanged, this, &ReadAloud::prepareIfReading);
    // In a turn of its own: whoever made the session may still swap the reader in.
    QMetaObject::invokeMethod(this, &ReadAloud::prepareIfReading, Qt::QueuedConnection);
}

void ReadAloud::prepareIfReading()
{
    const DeskSettings settings = store().records()->settings();
    // Only a desk that reads every answer aloud here meets the sound server or the speech
    // service before it is asked to read.
    const bool reads = settings.alwaysRead && !settings.muted && settings.speakerEnabled && settings.ttsRoute == computerRoute
        && settings.speakerRoute != phoneRoute;
    // Returning here leaves m_prepared false, so a later change of settings gets another chance.
    if (m_prepared || !reads)
        return;
    // Set before the wait begins, so a settings change during preparation does not start a second
    // one.
    m_prepared = true;
    QCoro::connect(m_reader->prepare(), this, [](const QString &engine) {
        trace(QStringLiteral("speak prepared engine=") + (engine.isEmpty() ? QStringLiteral("none") : engine));
    });
}

// A part left null falls back to the desk's own service, so m_reader and m_output are always
// assigned afresh here.
void ReadAloud::setParts(const ReadAloudParts &parts)
{
    m_parts = parts;
    m_reader = parts.reader ? parts.reader : &store().services().reader();
    m_output = parts.output ? parts.output : &store().services().speakerOutput();
}

double ReadAloud::storedRate(double rate)
{
    if (!std::isfinite(rate))
        return 1.5;
    return std::round(std::clamp(rate, 0.65, 2.0) * 100.0) / 100.0;
}

// Each call takes a new serial, which makes an older one still choosing its road give up, and a
// new start number, which ties the starting flag to this call.
void ReadAloud::speak(const QString &text, const std::optional<QUuid> &messageID, bool forceComputer)
{
    const quint64 serial = ++m_serial;
    const quint64 start = ++m_start;
    m_startingID = messageID;
    setStarting(true);
    QCoro::connect(speakRouted(Text::trimmed(ChatPlain::sanitize(text)), messageID, forceComputer, serial), this,
                   [this, start] {
                       // If a newer reading began meanwhile, the flag belongs to that one and must
                       // stay set.
                       if (m_start == start)
                           endStart();
                   });
}

// Checks run from the strongest refusal to the choice of road: empty text, mute, blocked playback,
// phone, capability hub, gateway, then the desk. The parameters are taken by value because the
// coroutine outlives its caller's arguments.
QCoro::Task<> ReadAloud::speakRouted(QString reading, std::optional<QUuid> messageID, bool forceComputer, quint64 serial)
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    const DeskSettings settings = s.records()->settings();
    if (reading.isEmpty()) {
        chat.setStatusLine(nothingToRead);
        afterSpeak();
        co_return;
    }
    if (settings.muted) {
        // The stop may write its own stopped line, so the mute line has to come after it.
        stopSpeaking();
        chat.setStatusLine(mutedLine);
        afterSpeak();
        co_return;
    }
    if (const auto block = VoiceCascade::playbackBlock(settings.speakerEnabled, settings.ttsRoute)) {
        haltMacSpeech();
        chat.setStatusLine(*block);
        afterSpeak();
        co_return;
    }
    bool local = false;
    // A forced reading skips the choice of road and goes to the desk, but mute and a playback
    // block above still apply to it.
    if (!forceComputer) {
        if (settings.ttsRoute == phoneRoute || settings.speakerRoute == phoneRoute) {
            releaseDictation();
            toPhone(reading, messageID);
            afterSpeak();
            co_return;
        }
        if (CapabilityHub::enabled()) {
            QPointer self(this);
            const auto choice = co_await s.services().route().speechChoice(CapabilityKind::Tts,
                                                                           CapabilityRoute::ttsLocalReady());
            if (!self || m_serial != serial) // a newer reading or a stop came meanwhile
                co_return;
            // Any choice but Local goes to the gateway. Local skips the two route checks below and
            // later allows readOnDesk to try the gateway if the desk fails.
            if (choice.kind != CapabilityRoute::SpeechChoice::Kind::Local) {
                releaseDictation();
                toGateway(reading, messageID, false);
                afterSpeak();
                co_return;
            }
            local = true;
        }
        if (!local && VoiceModelTab::isZaruz(settings.ttsRoute)) {
            releaseDictation();
            toGateway(reading, messageID, false);
            afterSpeak();
            co_return;
        }
        // A route that is neither phone, gateway nor computer has no voice to use, so running
        // speech is halted and the user is told.
        if (!local && settings.ttsRoute != computerRoute) {
            haltMacSpeech();
            chat.setStatusLine(VoiceCascade::playbackNoVoice);
            afterSpeak();
            co_return;
        }
    }
    co_await readOnDesk(reading, messageID, local);
}

// From here speechToken, not the serial, tells whether this reading is still the current one.
// local is true only when the capability hub chose the desk.
QCoro::Task<> ReadAloud::readOnDesk(QString reading, std::optional<QUuid> messageID, bool local)
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    VoiceState &voice = *s.voice();
    auto &speech = s.speech();
    const DeskSettings settings = s.records()->settings();
    if (settings.speakerRoute != computerRoute)
        trace(QStringLiteral("speak computer override speaker=") + settings.speakerRoute + QStringLiteral("->computer"));
    chat.setStatusLine(readingLine);
    releaseDictation();
    // Must come before the token is set: silenceDesk writes a token of its own and would otherwise
    // make this reading look replaced. It leaves the starting flag alone, so the reading still
    // shows as starting.
    silenceDesk();
    const QUuid token = QUuid::createUuid();
    speech.speechToken = token;
    speech.phoneSpeakID.reset();
    m_reader->setOnFinish({});
    chat.setStatusLine(readingLine); // the halt must not leave another text
    QPointer self(this);
    // A stop or a newer reading while this one waited: it ends here, quietly.
    const auto replaced = [&self, &speech, token] { return !self || speech.speechToken != token; };
    // Copied to a local so that the work off the main thread does not reach through this object.
    SpeakerOutput *output = m_output;
    if (!speech.speechOutputHeld) {
        // Only the desk's own output is sent to the speaker; the default output stays. The sound
        // server is asked off the main thread, and the reading does not wait for its answer:
        // the engines find the speaker themselves.
        SpeechWait<std::optional<AudioSink>> pushed;
        SpeechWork::start<std::optional<AudioSink>>([output] { return output->pushBuiltInForSpeech(); }, pushed);
        // The outer optional is empty when the time limit passes, the inner one when no speaker
        // was given; both leave nothing held.
        QCoro::connect(pushed.until(outputLimit), this, [self, token](const std::optional<std::optional<AudioSink>> &sink) {
            if (!self || !sink || !*sink || self->store().speech().speechToken != token)
                return;
            // The answer can arrive after the reading has ended; recording it then would leave an
            // output marked as held with nobody speaking.
            if (self->store().voice()->speaking() || self->m_reader->isSpeaking())
                self->store().speech().speechOutputHeld = (*sink)->index;
        });
    } else {
        QtSpeechEngines::reselect([output] { return output->ensureBuiltInStillSelected(QtSpeechEngines::streamNames()); });
    }
    SpeechStart start = co_await m_reader->speak(reading, settings.readRate);
    if (!self)
        co_return;
    // The speaking state now belongs to whoever replaced this reading, so it is left untouched.
    if (replaced()) {
        afterSpeak();
        co_return;
    }
    // A busy reader is stopped and tried once more. A second Busy is handled as a failure below.
    if (start == SpeechStart::Busy) {
        m_reader->stop();
        start = co_await m_reader->speak(reading, settings.readRate);
        if (!self)
            co_return;
        if (replaced()) {
            afterSpeak();
            co_return;
        }
    }
    // The state passes from starting to speaking here. The finish handler carries this reading's
    // token, so a late report from it cannot end a newer reading.
    if (start == SpeechStart::Started) {
        setStarting(false);
        voice.setSpeaking(true);
        voice.setSpeakingID(messageID);
        chat.setStatusLine(readingLine);
        trace(QStringLiteral("energy barge skip echo-guard"));
        m_reader->setOnFinish([self, token](bool ranToEnd) {
            // Handled in a turn of its own: the reader may report from inside its own calls.
            QMetaObject::invokeMethod(
                self.data(),
                [self, token, ranToEnd] {
                    if (self)
                        self->finished(token, ranToEnd, 0);
                },
                Qt::QueuedConnection);
        });
        trace(QStringLiteral("speak start chars=") + chars(reading) + QStringLiteral(" chunks=")
              + QString::number(m_reader->lastChunkCount()) + QStringLiteral(" rate=")
              + QString::asprintf("%.2f", settings.readRate) + QStringLiteral(" muted=0 engine=") + m_reader->engine());
        afterSpeak();
        co_return;
    }
    // From here on the desk did not start; either the gateway takes over or a status line gives
    // the reason.
    speech.speechOutputHeld.reset();
    traceOutputLeave();
    // Only a desk voice chosen by the hub may fall back. With a forced reading or the plain
    // computer route local is false, and the failure is reported directly.
    if (local) {
        const QString itemId = co_await s.services().route().speechItemId(CapabilityKind::Tts);
        if (!self)
            co_return;
        // The speech item lookup is another wait, so the token is compared again before anything
        // is handed over.
        if (speech.speechToken != token) { // a stop or a newer reading came meanwhile
            afterSpeak();
            co_return;
        }
        if (MacSpeechPlan::allowsGatewayFallback(itemId)) {
            const bool answers = co_await gatewayCanRead();
            if (!self)
                co_return;
            if (speech.speechToken != token) {
                afterSpeak();
                co_return;
            }
            if (answers) {
                // The stand-in's lines name why the desk's own voice did not read.
                m_fallbackWhy = start == SpeechStart::NoChineseVoice ? QStringLiteral("没有中文语音")
                    : start == SpeechStart::Busy                     ? QStringLiteral("朗读正忙")
                    : m_reader->gaveUp()                              ? QStringLiteral("朗读没有回应")
                                                                      : QStringLiteral("朗读没有开始");
                // The reason is filled in just before this call and cleared right after, so a
                // later gateway reading does not carry it. The last argument asks for the system
                // voice.
                toGateway(reading, messageID, true);
                m_fallbackWhy.clear();
                afterSpeak();
                co_return;
            }
        }
    }
    voice.setSpeaking(false);
    voice.setSpeakingID(std::nullopt);
    // Nothing could be heard here whatever the voices: said before any reason but a give-up.
    if (start != SpeechStart::Busy && !m_reader->gaveUp() && m_reader->unheard()) {
        chat.setStatusLine(unheardLine(m_reader->unheardWhy()));
        trace(QStringLiteral("speak fail chars=") + chars(reading) + QStringLiteral(" reason=no-output"));
        afterSpeak();
        co_return;
    }
    switch (start) {
    case SpeechStart::NoChineseVoice:
        chat.setStatusLine(noVoiceLine);
        trace(QStringLiteral("speak fail chars=") + chars(reading) + QStringLiteral(" reason=no-zh"));
        break;
    case SpeechStart::Busy:
        // The reader was still busy after the retry; stopping it leaves no old speech running
        // behind the busy line.
        m_reader->stop();
        chat.setStatusLine(busyLine);
        trace(QStringLiteral("speak fail chars=") + chars(reading) + QStringLiteral(" reason=busy"));
        break;
    default:
        // The engines did not answer in time: said so, rather than that nothing could read.
        chat.setStatusLine(m_reader->gaveUp() ? noAnswerLine : failedLine);
        trace(QStringLiteral("speak fail chars=") + chars(reading) + QStringLiteral(" rate=")
              + QString::number(settings.readRate));
        break;
    }
    afterSpeak();
}

// With a phone handler set, the whole reading is left to it. Without one, desk speech is halted
// first and then the missing link is reported.
void ReadAloud::toPhone(const QString &reading, const std::optional<QUuid> &messageID)
{
    if (m_phone) {
        m_phone(reading, messageID);
        return;
    }
    haltMacSpeech();
    store().chat()->setStatusLine(PhoneSpeechFallback::phoneNoLinkStatus);
}

// The rate is read from the settings at the moment of handing over, not from the copy made when
// routing began. Without a handler the reading ends with a no-voice line.
void ReadAloud::toGateway(const QString &reading, const std::optional<QUuid> &messageID, bool forceSystem)
{
    if (m_gateway) {
        m_gateway(reading, store().records()->settings().readRate, messageID, forceSystem);
        return;
    }
    haltMacSpeech();
    store().chat()->setStatusLine(VoiceCascade::playbackNoVoice);
}

// Stops whichever voice is reading. Both flags are worked out first because the halt clears the
// speaking state and phoneSpeakID they depend on.
void ReadAloud::stopSpeaking()
{
    SessionStore &s = store();
    auto &speech = s.speech();
    const bool wasReading = readingUnderWay() || m_reader->isSpeaking();
    const bool phone = s.records()->settings().ttsRoute == phoneRoute || speech.phoneSpeakID.has_value();
    // The desk's own voice and the cloud clip stop as in a halt; the phone is told apart.
    haltMacSpeech();
    if (phone) {
        // An empty text stops the phone's reading.
        s.stream().send(QJsonObject{{QStringLiteral("op"), QStringLiteral("speak")}, {QStringLiteral("text"), QString()}});
        if (m_silencePhone)
            m_silencePhone();
    }
    // Stopping when nothing was being read leaves the current status line in place.
    if (wasReading)
        s.chat()->setStatusLine(stoppedLine);
}

// silenceDesk plus the end of any start. readOnDesk calls silenceDesk alone, because its own start
// must go on.
void ReadAloud::haltMacSpeech()
{
    silenceDesk();
    endStart();
}

// Raising the number makes the completion of an earlier speak call find a mismatch and leave the
// flag alone.
void ReadAloud::endStart()
{
    ++m_start;
    setStarting(false);
}

void ReadAloud::setStarting(bool starting)
{
    // Signals only a real change: a second speak while the first is still starting sets true over
    // true and emits nothing.
    if (std::exchange(m_starting, starting) != starting)
        Q_EMIT readingStartingChanged();
}

// Covers the wait before sound as well as the sound itself, so a reading can be stopped before it
// is heard.
bool ReadAloud::readingUnderWay() const
{
    return m_starting || store().voice()->speaking();
}

// Ends all reading on this side without writing a status line, so callers can set their own. The
// new serial stops a reading that is still choosing its road; the new token stops one that waits
// on the reader or its finish.
void ReadAloud::silenceDesk()
{
    ++m_serial;
    SessionStore &s = store();
    auto &speech = s.speech();
    stopBarge();
    speech.speechToken = QUuid::createUuid();
    speech.phoneSpeakID.reset();
    // Cleared before the stop so that stopping does not come back as a finished or failed reading.
    m_reader->setOnFinish({});
    m_reader->stop();
    if (m_stopCloud)
        m_stopCloud();
    s.voice()->setSpeaking(false);
    s.voice()->setSpeakingID(std::nullopt);
    speech.speechOutputHeld.reset();
    traceOutputLeave();
}

// One press starts a bubble and a second press stops it. Pressing B while A is read stops A and
// then reads B.
void ReadAloud::toggleRead(const QUuid &id, const QString &text)
{
    SessionStore &s = store();
    VoiceState &voice = *s.voice();
    std::optional<QString> speakable;
    const QList<ChatMessage> &messages = s.chat()->messages();
    // The stored message is preferred to the passed text because it knows whether it is still
    // streaming and how much is revealed. An id not in the chat falls back to the text, treated as
    // complete.
    const auto found = std::find_if(messages.cbegin(), messages.cend(), [&id](const ChatMessage &m) { return m.id == id; });
    if (found != messages.cend())
        speakable = ChatPlain::speakableReply(found->text, found->streaming, found->revealedBody());
    else
        speakable = ChatPlain::speakableReply(text, false, text);
    if (!speakable || Text::trimmed(*speakable).isEmpty()) {
        if (readingUnderWay())
            stopSpeaking();
        // Written after the stop, whose own line it replaces.
        s.chat()->setStatusLine(nothingToRead);
        return;
    }
    if (s.records()->settings().muted) {
        stopSpeaking();
        s.chat()->setStatusLine(mutedLine);
        return;
    }
    // While sound is playing, speakingID names the bubble. Before that only m_startingID does, so
    // a second press during the wait also cancels.
    const bool readsThisBubble = voice.speaking() ? voice.speakingID() == id : m_starting && m_startingID == id;
    if (readsThisBubble) {
        stopSpeaking();
        s.chat()->setStatusLine(stoppedLine);
        return;
    }
    if (readingUnderWay())
        stopSpeaking();
    trace(QStringLiteral("chat speak chars=") + chars(*speakable));
    speak(*speakable, id, false);
}

void ReadAloud::toggleReadBubble(const QString &id, const QString &text)
{
    // Text that is not a valid id becomes a null QUuid; if no message has that id, the passed text
    // is read.
    toggleRead(QUuid::fromString(id), text);
}

// The setting is flipped first and then read back, so the branch follows the new value. Muting
// also ends the current reading; unmuting does not resume it.
void ReadAloud::toggleMute()
{
    SessionStore &s = store();
    s.records()->editSettings([](DeskSettings &settings) { settings.muted = !settings.muted; });
    if (s.records()->settings().muted) {
        stopSpeaking();
        s.chat()->setStatusLine(mutedLine);
    } else {
        s.chat()->setStatusLine(unmutedLine);
    }
    QCoro::connect(s.saveSettings(), this, [](bool) {});
}

// The clamped value goes both into the settings and into the status line, so the user sees the
// rate really used. A desk reading under way was started from its own copy of the settings and is
// not changed here.
void ReadAloud::setReadRate(double rate)
{
    SessionStore &s = store();
    const double stored = storedRate(rate);
    s.records()->editSettings([stored](DeskSettings &settings) { settings.readRate = stored; });
    QCoro::connect(s.saveSettings(), this, [](bool) {});
    s.chat()->setStatusLine(QStringLiteral("语速 ") + SpeechRates::title(stored));
}

// Closes a desk reading once the reader is really silent. look counts the checks: 0 at the report,
// 1 about 80 ms later, 2 about 280 ms after the report, with no further check after that.
void ReadAloud::finished(const QUuid &token, bool ranToEnd, int look)
{
    // A stop or a newer reading has changed the token, perhaps between two checks, and the state
    // is no longer this reading's.
    if (store().speech().speechToken != token)
        return;
    if (!m_reader->isSpeaking()) {
        restoreAfterReading(ranToEnd);
        return;
    }
    const QString n = ranToEnd ? QStringLiteral("1") : QStringLiteral("0");
    if (look == 2) {
        trace(QStringLiteral("speak onFinish give-up still-speaking"));
        return;
    }
    // The sound may lag the report: look again after 80 ms, then after 200 ms more.
    trace(look == 0 ? QStringLiteral("speak onFinish defer still-speaking finished=") + n
                    : QStringLiteral("speak onFinish defer still-speaking retry2 finished=") + n);
    QPointer self(this);
    m_parts.after(look == 0 ? finishRecheck : finishLastCheck, this, [self, token, ranToEnd, look] {
        if (self)
            self->finished(token, ranToEnd, look + 1);
    });
}

// Lets go of the output and clears the speaking state before choosing the closing line. For a
// short ending, having no audible output is asked about before a give-up.
void ReadAloud::restoreAfterReading(bool ranToEnd)
{
    SessionStore &s = store();
    stopBarge();
    trace(QStringLiteral("speak onFinish restore finished=") + (ranToEnd ? u'1' : u'0') + QStringLiteral(" chunks=")
          + QString::number(m_reader->lastChunkCount()));
    s.speech().speechOutputHeld.reset();
    traceOutputLeave();
    s.voice()->setSpeaking(false);
    s.voice()->setSpeakingID(std::nullopt);
    // Only the pupil stops a reading (and no finish comes then): one that ends short failed.
    if (ranToEnd)
        s.chat()->setStatusLine(finishedLine);
    else if (m_reader->unheard())
        s.chat()->setStatusLine(unheardLine(m_reader->unheardWhy()));
    else
        s.chat()->setStatusLine(m_reader->gaveUp() ? noAnswerLine : failedLine);
}

// A short reason for use inside another text, where unheardLine gives a whole status line. No
// yields an empty string.
QString ReadAloud::unheardReason(Unheard why)
{
    switch (why) {
    case Unheard::No:
        break;
    case Unheard::NoOutput:
        return QStringLiteral("没有找到扬声器");
    case Unheard::Silent:
        return QStringLiteral("没有声音输出");
    case Unheard::Muted:
        return QStringLiteral("扬声器静音了");
    }
    return {};
}

// No has no line of its own and gives the general failure line, so the result always has something
// to show.
QString ReadAloud::unheardLine(Unheard why)
{
    switch (why) {
    case Unheard::No:
        break;
    case Unheard::NoOutput:
        return noSpeakerLine;
    case Unheard::Silent:
        return silentLine;
    case Unheard::Muted:
        return mutedSpeakerLine;
    }
    return failedLine;
}

// Tells whether the gateway could stand in for the desk: the desk must have an audible output, and
// the system voice's endpoint must exist and hold a key.
QCoro::Task<bool> ReadAloud::gatewayCanRead()
{
    // Its clip plays on the same outputs the desk found none of.
    if (m_reader->unheard()) {
        trace(QStringLiteral("speak fallback skip reason=no-output"));
        co_return false;
    }
    const QString systemVoice = QStringLiteral("system:tts");
    const std::optional<CapabilityRoute::Endpoint> endpoint =
        co_await store().services().route().endpoint(CapabilityKind::Tts, systemVoice);
    // A missing endpoint and one with an empty key count the same.
    const bool keyed = endpoint && !endpoint->key.isEmpty();
    if (!keyed)
        trace(QStringLiteral("speak fallback skip reason=no-key"));
    co_return keyed;
}

// Called before a reading is handed to the phone, the gateway or the desk. SpeechTurns is looked
// up at each call, and without it nothing happens.
void ReadAloud::releaseDictation()
{
    if (auto *turns = store().controller<SpeechTurns>())
        turns->releaseDictationBeforeSpeech();
}

void ReadAloud::stopBarge()
{
    if (auto *turns = store().controller<SpeechTurns>())
        turns->stopEnergyBarge();
}

// Runs when an attempt to read has been settled, whether refused, handed over, failed or started;
// for a desk reading that is when sound begins, not when it ends.
void ReadAloud::afterSpeak()
{
    if (m_afterSpeak)
        m_afterSpeak();
}

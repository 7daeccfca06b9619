/*
 * Has the phone read a text aloud, first through an HTTP request on a worker thread, then through
 * a speak message on the session stream if that request fails or is answered with "pcm". Each
 * reading gets its own token in the shared speech state; the coroutine and the send callback
 * compare it after waiting and drop out once another has replaced it. phoneReading marks a reading
 * as running, and fallBackFromPhoneSpeech takes that state down again. ReadAloud and PhoneControl
 * reach this code through the callbacks the constructor hands them.
 */
#include "PhoneSpeech.h"

#include "Phone/PhoneControl.h"
#include "PhoneLink/PhoneSpeechFallback.h"
#include "PhoneLink/PhoneSpeechHTTP.h"
#include "Platform/TraceText.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Speech/ReadAloud.h"
#include "Support/Json.h"
#include "Support/Text.h"
#include "Transport/ControlExchange.h"
#include "Voice/SpeechReader.h"

#include <QJsonObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

using AskTrace::chars;
using AskTrace::trace;

QString newSpeakID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The phone has already said it started or finished.
bool phoneAcknowledged(const QString &line)
{
    // The status line itself is the evidence. sentLine matches none of these texts, so the line
    // set just before a send does not count as an answer from the phone, while httpLine does by
    // its beginning.
    return line == QStringLiteral("手机播放中…") || line == QStringLiteral("手机播放完成")
           || line.startsWith(QStringLiteral("手机原声"));
}

const QString phoneRoute = QStringLiteral("phone");

} // namespace

PhoneSpeech::PhoneSpeech(SessionStore &store) : SessionController(store)
{
    // With two threads a silence request need not queue behind one speak request, which may take
    // up to 8 seconds.
    m_workers.setMaxThreadCount(2);
    m_dial = [&store]() -> int {
        USBMux *usb = store.stream().usb();
        return usb ? ControlExchange::dialUSB(*usb, PhoneSpeechHTTP::port()) : -1;
    };
    // The callbacks are handed over only to controllers the store already has at this point, so
    // both must be registered before this one.
    if (auto *reading = store.controller<ReadAloud>()) {
        reading->setPhoneRoad([this](const QString &text, const std::optional<QUuid> &id) { deliverPhoneSpeech(text, id); });
        reading->setPhoneSilencer([this] { silencePhone(); });
    }
    if (auto *control = store.controller<PhoneControl>())
        control->offerSpeechFallback([this](const QString &ack) { fallBackFromPhoneSpeech(ack); });
}

PhoneSpeech::~PhoneSpeech()
{
    // A request still running may be dialling through the store, which m_dial refers to, so it has
    // to end first.
    m_workers.waitForDone();
}

PhoneSpeechClient PhoneSpeech::client() const
{
    return PhoneSpeechClient({store().stream().sessionLink(), m_dial});
}

bool PhoneSpeech::phoneChosen() const
{
    const DeskSettings &settings = store().records()->settings();
    // Either setting is enough: speakerRoute "phone" chooses the phone even when ttsRoute names
    // something else.
    return settings.ttsRoute == phoneRoute || settings.speakerRoute == phoneRoute;
}

// The result goes into trace lines only; it does not hold back a reading.
QString PhoneSpeech::gate() const
{
    if (!phoneChosen())
        return QStringLiteral("skip");
    const auto *reading = store().controller<ReadAloud>();
    return reading && reading->reader().isSpeaking() ? QStringLiteral("FAIL computer_tts_audible_while_phone_route")
                                                     : QStringLiteral("OK phone_route computer_silent");
}

void PhoneSpeech::deliverPhoneSpeech(const QString &text, const std::optional<QUuid> &messageID)
{
    SessionStore &s = store();
    // The desk's voice is halted first, so the gate traced below is read after the stop.
    if (auto *reading = s.controller<ReadAloud>())
        reading->haltMacSpeech();
    auto &speech = s.speech();
    const QUuid token = QUuid::createUuid();
    // Replacing the token makes an earlier reading still in flight give up at its next check. The
    // text is kept beside it because the fallback is handed only the ack.
    speech.speechToken = token;
    speech.phoneFallbackText = text;
    speech.phoneFallbackMessage = messageID;
    trace(QStringLiteral("speak phone gate=") + gate() + QStringLiteral(" chars=") + chars(text));
    QCoro::connect(deliver(text, messageID, token), this, [] {});
}

// The parameters are values because the coroutine goes on after its caller has returned, when
// references to the caller's text could dangle.
QCoro::Task<> PhoneSpeech::deliver(QString text, std::optional<QUuid> messageID, QUuid token)
{
    const double rate = store().records()->settings().readRate;
    const PhoneSpeechClient phone = client();
    QPointer self(this);
    ++m_underWay;
    const auto ask = [phone, text, rate] { return phone.speak(text, rate, speakTimeoutSec); };
    QFuture<PhoneSpeechClient::Result> asked = QtConcurrent::run(&m_workers, ask);
    const PhoneSpeechClient::Result result = co_await asked;
    // This object may be gone after the wait, so the pointer is tested before any member is
    // touched.
    if (!self)
        co_return;
    // Counted down before the token check, so that a superseded request leaves the count too.
    --m_underWay;
    SessionStore &s = store();
    // A stop or a newer reading while the phone was asked: this reading is over.
    if (s.speech().speechToken != token)
        co_return;
    const QString fallback = Json::string(result.object, QStringLiteral("fallback")).value_or(QString());
    // An answer can be ok and still not mean the phone is reading: ok without "fallback" ends
    // here, ok with "pcm" goes on to the control channel like a failure.
    if (result.ok && fallback != QStringLiteral("pcm")) {
        (void)phoneReading(token, messageID, httpLine);
        const QString engine = Json::string(result.object, QStringLiteral("engine")).value_or(QStringLiteral("phone-native"));
        trace(QStringLiteral("speak phone http=1 chars=") + chars(text) + QStringLiteral(" engine=") + TraceText::clean(engine));
        co_return;
    }
    trace(QStringLiteral("speak phone http=0 err=") + TraceText::clean(result.error));
    if (!s.stream().controlUp()) {
        trace(QStringLiteral("speak phone chars=") + chars(text) + QStringLiteral(" link=0"));
        fallBackFromPhoneSpeech(QStringLiteral("nolink"));
        co_return;
    }
    // The id must exist before the send, since the message carries it and the callback compares
    // it.
    const QString id = phoneReading(token, messageID, sentLine);
    const QString n = chars(text);
    const QJsonObject message{{QStringLiteral("op"), QStringLiteral("speak")},
                              {QStringLiteral("text"), Text::graphemePrefix(Text::trimmed(text), PhoneSpeechClient::maxSpokenChars)},
                              {QStringLiteral("rate"), rate},
                              {QStringLiteral("id"), id}};
    s.stream().send(message, [self, token, id, n](bool sent) {
        if (!self)
            return;
        SessionStore &now = self->store();
        // The token alone is not enough: fallBackFromPhoneSpeech clears the id but does not itself
        // replace the token, so the id is what drops a send result arriving after the reading was
        // ended.
        if (now.speech().speechToken != token || now.speech().phoneSpeakID != id)
            return;
        if (sent) {
            trace(QStringLiteral("speak phone chars=") + n + QStringLiteral(" link=1 send=1"));
        } else if (phoneAcknowledged(now.chat()->statusLine())) {
            trace(QStringLiteral("speak phone chars=") + n + QStringLiteral(" send=0 after-ack"));
        } else {
            trace(QStringLiteral("speak phone chars=") + n + QStringLiteral(" send=0"));
            self->fallBackFromPhoneSpeech(QStringLiteral("send"));
        }
    });
}

QString PhoneSpeech::phoneReading(const QUuid &token, const std::optional<QUuid> &messageID, const QString &line)
{
    SessionStore &s = store();
    const QString id = newSpeakID();
    s.speech().phoneSpeakID = id;
    s.voice()->setSpeaking(true);
    s.voice()->setSpeakingID(messageID);
    s.chat()->setStatusLine(line);
    // Armed last, when the id it is to watch is already in the speech state.
    if (auto *control = s.controller<PhoneControl>())
        control->armPhoneSpeakWatch(token, id);
    return id;
}

void PhoneSpeech::fallBackFromPhoneSpeech(const QString &ack)
{
    SessionStore &s = store();
    auto &speech = s.speech();
    // Text and id are taken out before the state is cleared. A second call then finds no id and
    // sends no second stop message.
    const QString text = speech.phoneFallbackText;
    const std::optional<QString> id = speech.phoneSpeakID;
    speech.phoneSpeakID.reset();
    speech.phoneFallbackText.clear();
    speech.phoneFallbackMessage.reset();
    // A speak message with empty text is sent as the stop, and only if a reading had been given an
    // id; after "nolink" from a fresh delivery there may be none.
    if (id && !id->isEmpty())
        s.stream().send(QJsonObject{{QStringLiteral("op"), QStringLiteral("speak")}, {QStringLiteral("text"), QString()}});
    // The HTTP service is silenced as well, since the reading may have been started by either
    // road.
    silencePhone();
    if (auto *reading = s.controller<ReadAloud>())
        reading->haltMacSpeech();
    const bool phoneNative = phoneChosen();
    const bool allowMac = PhoneSpeechFallback::useMacVoice(ack, text, phoneNative);
    trace(QStringLiteral("speak phone fail ack=") + ack + QStringLiteral(" phoneNative=") + (phoneNative ? u'1' : u'0')
          + QStringLiteral(" allowMac=") + (allowMac ? u'1' : u'0') + QStringLiteral(" gate=") + gate()
          + QStringLiteral(" chars=") + chars(text));
    s.voice()->setSpeaking(false);
    s.voice()->setSpeakingID(std::nullopt);
    // allowMac only chooses the status line; nothing here starts the desk's voice.
    if (allowMac)
        s.chat()->setStatusLine(failLine);
    else if (ack == QStringLiteral("nolink"))
        s.chat()->setStatusLine(PhoneSpeechFallback::phoneNoLinkStatus);
    else
        s.chat()->setStatusLine(PhoneSpeechFallback::phoneFailStatus);
}

// The client is copied into the worker's task, so the request does not use this object. If both
// workers are busy it waits its turn in the pool.
void PhoneSpeech::silencePhone()
{
    const PhoneSpeechClient phone = client();
    (void)QtConcurrent::run(&m_workers, [phone] {
        (void)phone.exchange(PhoneSpeechHTTP::get(QStringLiteral("/speech/silence")), silenceTimeoutSec);
    });
}

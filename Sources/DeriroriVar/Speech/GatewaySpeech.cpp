/*
 * Gets speech as a sound clip from a service and plays it on the desk's speaker, for chat text
 * read aloud and for the cues of animation pages. A read-aloud is a coroutine on the main thread:
 * it finds an endpoint, fetches the clip and plays it, and compares the shared speech token after
 * the longer waits, so that an overtaken reading gives up quietly. A cue blocks the thread that
 * asked for it on semaphores while the steps run on the main thread, and may be read by a local
 * reader instead. Both threads meet in a Cue for each reading and one CueDesk, each with its own
 * lock.
 */
#include "GatewaySpeech.h"

#include "Services/CapabilityHub.h"
#include "Services/SharedDefaults.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Speech/ReadAloud.h"
#include "Support/MainThread.h"
#include "Voice/ClipPlayer.h"
#include "Voice/PulsePlayback.h"
#include "Voice/SpeakerOutput.h"
#include "Voice/SpeechWait.h"
#include "Voice/SpeechReader.h"
#include "Voice/VoiceModelTab.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <mutex>

namespace {

using AskTrace::chars;
using AskTrace::trace;

// The item a forced system reading asks for, whatever the catalogue has selected.
const QString systemTts = QStringLiteral("system:tts");
// An answer read aloud in one clip stays far below this.
constexpr qint64 clipCap = 64 * 1024 * 1024;
// The sound server names the speaker within its own limits (about 2 s each for the speaker
// look-up and the sink query); past this the clip is not played.
constexpr std::chrono::milliseconds sinkLimit{6000};

} // namespace

// One cue's state, held by shared pointers on both threads, so a step that ends after the waiting
// thread gave up still has somewhere to write. The fields below the lock are read and written
// under it.
struct GatewaySpeech::Cue {
    QSemaphore done;     // each step on the main thread reports here
    QSemaphore finished; // the desk's reading of the cue ended
    std::mutex lock;
    // Tells a route that arrived from the default one, which a timeout would leave behind.
    bool routed = false;
    CueRoute route;
    std::optional<CapabilityProbes::SpeakOutcome> outcome;
    bool started = false;
};

// The page thread's way to the feature: the guard is looked at only on the main thread, and
// a feature that goes releases every cue still waiting.
struct GatewaySpeech::CueDesk {
    std::mutex lock;
    QPointer<QObject> guard;
    GatewaySpeech *owner = nullptr; // used on the main thread only, behind the guard
    GatewaySpeechParts parts;
    // Weak, so the list does not keep finished cues alive; speakCue clears the expired ones when
    // it adds its own.
    std::vector<std::weak_ptr<Cue>> live;
    // Set under the lock by the destructor. A cue has therefore either joined the list in time to
    // be released, or it sees this flag and returns at once.
    bool gone = false;
};

GatewaySpeech::GatewaySpeech(SessionStore &store)
    : SessionController(store), m_player(std::make_unique<ClipPlayer>()), m_cueDesk(std::make_shared<CueDesk>())
{
    m_cueDesk->guard = this;
    m_cueDesk->owner = this;
    connect(m_player.get(), &ClipPlayer::ended, this, &GatewaySpeech::clipEnded);
    setParts({});
    if (auto *reading = store.controller<ReadAloud>()) {
        reading->setGatewayRoad([this](const QString &text, double rate, const std::optional<QUuid> &id, bool force) {
            start(text, rate, id, force);
        });
        reading->setCloudStop([this] { stopClip(); });
    }
    // The closure holds the CueDesk and not this, because it is called from a page's thread and
    // must still have something valid to look at once this feature has gone.
    store.pages().setSpeaker([desk = m_cueDesk](const QString &text) { return speakCue(desk, text); });
}

// Each cue waits on done at most twice, for the route and then for the clip or the local start, so
// two permits free it wherever it stands; finished is waited for once. A thread woken early on
// done finds no route, outcome or start recorded and returns false.
GatewaySpeech::~GatewaySpeech()
{
    const std::lock_guard lock(m_cueDesk->lock);
    m_cueDesk->gone = true;
    for (const auto &weak : m_cueDesk->live) {
        if (const auto cue = weak.lock()) {
            cue->done.release(2);
            cue->finished.release();
        }
    }
}

// Fills in the wait, sleep and reader that were left out; the constructor passes none. One copy
// serves the main thread, the other lies under the desk's lock for the page threads. A cue copies
// its parts when it begins, so a changed wait or sleep reaches only later cues.
void GatewaySpeech::setParts(GatewaySpeechParts parts)
{
    if (!parts.wait)
        parts.wait = [](QSemaphore &semaphore, std::chrono::milliseconds limit) {
            return semaphore.tryAcquire(1, int(limit.count()));
        };
    if (!parts.sleep)
        parts.sleep = [](std::chrono::milliseconds how) { QThread::msleep(quint64(how.count())); };
    SessionStore &s = store();
    // The capture refers to the store itself and not to the local name, so it stays valid after
    // this function returns, for as long as the store lives.
    if (!parts.cueReader)
        parts.cueReader = [&s] { return SpeechReader::desktop(s.services().speakerOutput()); };
    const std::lock_guard lock(m_cueDesk->lock);
    m_parts = parts;
    m_cueDesk->parts = std::move(parts);
}

// A check given through the parts wins over the one CapabilityRoute makes.
bool GatewaySpeech::localReady() const
{
    return m_parts.localReady ? m_parts.localReady() : CapabilityRoute::ttsLocalReady();
}

// The speaking marks are cleared with the message, so no bubble goes on showing as being read.
// After waiting for a clip, callers compare the token first, since the marks may by then belong to
// a newer reading.
void GatewaySpeech::failed(const QString &line)
{
    store().voice()->setSpeaking(false);
    store().voice()->setSpeakingID(std::nullopt);
    store().chat()->setStatusLine(line);
}

// The result tells whether the clip was started, not whether it played out; the end comes through
// clipEnded. Each call takes a new serial, so of two calls that overlap only the later one reaches
// the player.
QCoro::Task<bool> GatewaySpeech::play(QByteArray clip)
{
    m_reading.reset();
    const quint64 serial = ++m_clipSerial;
    if (!ClipPlayer::duration(clip))
        co_return false;
    // The clip goes to the computer's own speaker; the default output stays as it is. The
    // sound server is asked on the speech road's workers, never here.
    QPointer self(this);
    SpeakerOutput *output = &store().services().speakerOutput();
    // Captures the output and not this, because it runs on a worker and can still be running when
    // this feature goes.
    std::function<QString()> findSink = [output] { return PulsePlayback::sinkFor(output->ensureBuiltInStillSelected()); };
    const std::optional<QString> sink = co_await SpeechWork::run<QString>(std::move(findSink), sinkLimit);
    // Gives up when the feature has gone, when a later clip or a stop has raised the serial, or
    // when no sink was named within the limit.
    if (!self || serial != m_clipSerial || !sink)
        co_return false;
    co_return m_player->playOn(clip, *sink);
}

bool GatewaySpeech::clipPlaying() const
{
    return m_player->isPlaying();
}

// Raising the serial also stops a clip that is still waiting for its sink in play(). The reading
// is cleared before the player stops, so an end reported because of the stop changes no marks.
void GatewaySpeech::stopClip()
{
    m_reading.reset();
    ++m_clipSerial;
    m_player->stop();
}

// Must come after play(), which clears m_reading. The token and the exact line are kept so that
// clipEnded can tell whether both are still this reading's.
void GatewaySpeech::playing(const QUuid &token, const QString &line)
{
    m_reading = {token, line};
    store().chat()->setStatusLine(line);
}

// The clip of a read-aloud played out or its output failed: the reading is over, unless a
// newer speech or a stop took over since.
void GatewaySpeech::clipEnded()
{
    // Taken out at once, so one end is handled once. A cue's clip sets no reading, and its end
    // therefore leaves the marks alone.
    const auto reading = std::exchange(m_reading, std::nullopt);
    SessionStore &s = store();
    if (!reading || s.speech().speechToken != reading->first)
        return;
    s.voice()->setSpeaking(false);
    s.voice()->setSpeakingID(std::nullopt);
    // Only this reading's own line is wiped; a message put up since then stays.
    if (s.chat()->statusLine() == reading->second)
        s.chat()->setStatusLine(QString());
}

void GatewaySpeech::start(const QString &text, double rate, const std::optional<QUuid> &messageID, bool forceSystem)
{
    const auto *reading = store().controller<ReadAloud>();
    // Read before the task begins to wait, so the reason belongs to this reading even if another
    // one changes it meanwhile. It stays empty for a reading that stands in for nothing.
    const QString why = forceSystem && reading ? reading->fallbackWhy() : QString();
    QCoro::connect(startTask(text, rate, messageID, forceSystem, why), this, [] {});
}

// With the reason 没有声音, the line 系统朗读中 becomes 系统朗读中（电脑没有声音）; with an empty reason it stays as it
// is.
QString GatewaySpeech::standingIn(const QString &line, const QString &why)
{
    return why.isEmpty() ? line : line + QStringLiteral("（电脑") + why + QStringLiteral("）");
}

// Names both failures in one line: why the computer's reading fell out, then that the system's did
// too. The detail follows a colon, and without one the sentence is simply closed.
QString GatewaySpeech::failedStandingIn(const QString &why, const QString &detail)
{
    return ReadAloud::failedLine + why + QStringLiteral("。系统朗读也没有读出来")
        + (detail.isEmpty() ? QStringLiteral("。") : QStringLiteral("：") + detail);
}

// Finds the endpoint for the chosen speech. When local reading is chosen and ready, *local is set
// and no endpoint comes back. The flag is only ever set to true, so the caller must start it at
// false and keep it alive until the task ends.
QCoro::Task<std::optional<CapabilityRoute::Endpoint>> GatewaySpeech::catalogueEndpoint(bool *local)
{
    CapabilityRoute &route = store().services().route();
    const bool ready = localReady();
    const CapabilityRoute::SpeechChoice first = co_await route.speechChoice(CapabilityKind::Tts, ready);
    if (first.kind == CapabilityRoute::SpeechChoice::Kind::Local) {
        *local = true;
        co_return std::nullopt;
    }
    // Asked again as if local reading were not ready. If the answer is local even so, the choice
    // cannot be read out here, and the system endpoint takes its place.
    const CapabilityRoute::SpeechChoice choice = co_await route.speechChoice(CapabilityKind::Tts, false);
    if (choice.kind == CapabilityRoute::SpeechChoice::Kind::Local) {
        const CapabilityRoute::Endpoint system = co_await route.systemEndpoint(CapabilityKind::Tts);
        co_return system;
    }
    CapabilityRoute::Endpoint endpoint = choice.endpoint;
    if (endpoint.base.isEmpty())
        endpoint.key.clear(); // nowhere to send it: counts as no key
    co_return endpoint;
}

// With the hub switched off the reading takes the direct road. On the hub road self guards against
// the feature going during a wait, and the token against a newer reading or a stop. A lost token
// means returning without touching the marks, which then belong to someone else.
QCoro::Task<> GatewaySpeech::startTask(QString text, double rate, std::optional<QUuid> messageID, bool forceSystem,
                                       QString why)
{
    if (!CapabilityHub::enabled()) {
        co_await startDirect(text, rate, messageID);
        co_return;
    }
    QPointer self(this);
    std::optional<CapabilityRoute::Endpoint> endpoint;
    if (forceSystem) {
        endpoint = co_await store().services().route().endpoint(CapabilityKind::Tts, systemTts);
        if (!self)
            co_return;
    } else {
        bool local = false;
        endpoint = co_await catalogueEndpoint(&local);
        if (!self)
            co_return;
        // This road plays fetched clips only, so a choice of local reading ends here with a line
        // that says so.
        if (local) {
            failed(QStringLiteral("当前选用本机朗读"));
            trace(QStringLiteral("verorezari skip local-tts-ready"));
            co_return;
        }
    }
    if (!endpoint || endpoint->key.isEmpty()) {
        failed(why.isEmpty() ? noKeyLine : failedStandingIn(why, noKeyLine));
        trace(QStringLiteral("verorezari skip no-key hub"));
        co_return;
    }
    SessionStore &s = store();
    const QUuid token = QUuid::createUuid();
    // Writing the token takes the speech over: an earlier reading that is still waiting finds
    // another token and stops.
    s.speech().speechToken = token;
    s.voice()->setSpeaking(true);
    s.voice()->setSpeakingID(messageID);
    s.chat()->setStatusLine(standingIn(QStringLiteral("系统朗读中"), why));
    trace(QStringLiteral("hub tts start chars=") + chars(text) + QStringLiteral(" model=") + endpoint->model);
    ++m_underWay;
    const CapabilityProbes::SpeakOutcome outcome = co_await s.services().probes().speak(text, *endpoint);
    if (!self)
        co_return;
    // Lowered before the token is compared, so an overtaken reading does not leave the count
    // raised.
    --m_underWay;
    if (s.speech().speechToken != token)
        co_return;
    if (const auto *error = std::get_if<CapError>(&outcome)) {
        failed(why.isEmpty() ? error->messageZh : failedStandingIn(why, error->messageZh));
        trace(QStringLiteral("hub tts fail ") + error->code);
        co_return;
    }
    const QByteArray &clip = std::get<QByteArray>(outcome);
    const bool played = co_await play(clip);
    if (!self)
        co_return;
    if (s.speech().speechToken != token)
        co_return;
    if (!played) {
        failed(why.isEmpty() ? QStringLiteral("系统朗读没有读出来") : failedStandingIn(why, QString()));
        trace(QStringLiteral("hub tts fail empty"));
        co_return;
    }
    playing(token, standingIn(QStringLiteral("系统朗读播放中"), why));
    trace(QStringLiteral("hub tts play bytes=") + QString::number(clip.size()));
}

// The road without the hub: the weekly key, the gateway's address and one POST whose reply body is
// the clip itself. The token is handled as in startTask.
QCoro::Task<> GatewaySpeech::startDirect(QString text, double rate, std::optional<QUuid> messageID)
{
    SessionStore &s = store();
    QPointer self(this);
    const WeeklyKeyPeek week = co_await s.services().weeklyKey().peek();
    if (!self)
        co_return;
    if (!week.valid || week.key.isEmpty()) {
        failed(noKeyLine);
        trace(QStringLiteral("verorezari skip no-key"));
        co_return;
    }
    const QUrl address(VoiceModelTab::speechURL(SharedDefaults::systemGatewayBase(s.env())));
    // An address without a host, or with a scheme other than http and https, is turned away before
    // a request holding the key is built.
    if (!address.isValid() || address.host().isEmpty()
        || (address.scheme() != QStringLiteral("https") && address.scheme() != QStringLiteral("http"))) {
        s.chat()->setStatusLine(QStringLiteral("VerorEzari 地址无效"));
        co_return;
    }
    const QUuid token = QUuid::createUuid();
    s.speech().speechToken = token;
    s.voice()->setSpeaking(true);
    s.voice()->setSpeakingID(messageID);
    s.chat()->setStatusLine(QStringLiteral("VerorEzari 朗读中"));
    const QString model = SharedDefaults::defaultTTSModel();
    trace(QStringLiteral("verorezari start chars=") + chars(text) + QStringLiteral(" model=") + model);
    HttpClient::Request request;
    request.method = "POST";
    request.url = address;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + week.key.toUtf8()}};
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("model"), model},
                                             {QStringLiteral("input"), text},
                                             {QStringLiteral("voice"), QStringLiteral("clone")},
                                             {QStringLiteral("speed"), rate},
                                             {QStringLiteral("response_format"), QStringLiteral("wav")}})
                       .toJson(QJsonDocument::Compact);
    request.timeoutMs = speechTimeoutMs;
    // Limits the reply to 64 * 1024 * 1024 = 67,108,864 bytes, so an endless body cannot fill the
    // memory.
    request.bodyCap = clipCap;
    request.carriesSecret = true;
    ++m_underWay;
    const HttpClient::Outcome outcome = co_await s.services().http().send(std::move(request));
    if (!self)
        co_return;
    --m_underWay;
    if (s.speech().speechToken != token)
        co_return;
    // The status is not looked at: an error reply is no playable clip.
    bool played = false;
    // An empty body leaves played false and so ends in the same failure line as a clip that cannot
    // be played.
    if (!outcome.body.isEmpty())
        played = co_await play(outcome.body);
    if (!self)
        co_return;
    if (s.speech().speechToken != token)
        co_return;
    if (!played) {
        failed(QStringLiteral("VerorEzari 没有读出来"));
        trace(QStringLiteral("verorezari fail"));
        co_return;
    }
    playing(token, QStringLiteral("VerorEzari 播放中"));
    trace(QStringLiteral("verorezari play bytes=") + QString::number(outcome.body.size()));
}

// Runs on the main thread for a waiting cue. With the hub off only the item is filled in; with it
// on, the endpoint comes from the same choice that read-aloud uses.
QCoro::Task<GatewaySpeech::CueRoute> GatewaySpeech::cueRoute()
{
    QPointer self(this);
    const QString item = co_await store().services().route().speechItemId(CapabilityKind::Tts);
    if (!self)
        co_return CueRoute{};
    CueRoute route{item};
    if (CapabilityHub::enabled()) {
        bool local = false;
        route.endpoint = co_await catalogueEndpoint(&local);
        if (!self)
            co_return CueRoute{};
        // True even when no endpoint came back, as long as local reading was not chosen; speakCue
        // reports that case as no-key.
        route.cloud = !local;
    }
    co_return route;
}

// After the wait only the cue is touched and no member, so no check of self is needed, and the cue
// is held by value to outlive the wait. The outcome is stored before the release, so the woken
// thread finds it.
QCoro::Task<> GatewaySpeech::cueFetch(std::shared_ptr<Cue> cue, QString text, CapabilityRoute::Endpoint endpoint)
{
    const CapabilityProbes::SpeakOutcome outcome = co_await store().services().probes().speak(text, endpoint);
    {
        const std::lock_guard lock(cue->lock);
        cue->outcome = outcome;
    }
    cue->done.release();
}

// Runs on the main thread and reports twice: done once it is known whether the reading started,
// and finished when it has ended.
void GatewaySpeech::cueLocal(const std::shared_ptr<Cue> &cue, const QString &text, const QString &item)
{
    // Kept from the start on: its start does not hold the main thread, and it answers later.
    m_cueReaders.push_back(m_parts.cueReader());
    // The vector owns the reader through a unique pointer, so this address stays the same when the
    // vector grows, and it serves to find the entry again.
    SpeechReader *reader = m_cueReaders.back().get();
    QPointer self(this);
    const auto drop = [self, reader] {
        // Not from inside the reader's own calls.
        QMetaObject::invokeMethod(
            self.data(),
            [self, reader] {
                // A drop can be posted both by the finish and by a failed start; when no entry
                // matches, nothing is removed.
                if (self)
                    std::erase_if(self->m_cueReaders, [reader](const auto &r) { return r.get() == reader; });
            },
            Qt::QueuedConnection);
    };
    // The reported result is not used: however the reading ended, the waiting thread must be let
    // go.
    reader->setOnFinish([cue, drop](bool) {
        cue->finished.release();
        drop();
    });
    QCoro::connect(reader->speak(text, 1.0), this, [cue, item, reader, drop](SpeechStart start) {
        trace(QStringLiteral("anim tts local item=") + item + QStringLiteral(" engine=") + reader->engine()
              + QStringLiteral(" start=") + SpeechStarts::toString(start));
        // A reader that started has to live until its finish handler drops it, or it would be
        // destroyed while still reading. One that did not start is dropped right away.
        if (start == SpeechStart::Started) {
            const std::lock_guard lock(cue->lock);
            cue->started = true;
        } else {
            drop();
        }
        cue->done.release();
    });
}

bool GatewaySpeech::speakForAnimationCue(const QString &text)
{
    return speakCue(m_cueDesk, text);
}

// Blocks the calling thread until the cue should have been heard. It must not be called on the
// main thread, because the steps it waits for are posted there and could not run while it waits.
bool GatewaySpeech::speakCue(const std::shared_ptr<CueDesk> &desk, const QString &text)
{
    auto cue = std::make_shared<Cue>();
    QPointer<QObject> guard;
    GatewaySpeechParts parts;
    {
        const std::lock_guard lock(desk->lock);
        if (desk->gone)
            return false;
        std::erase_if(desk->live, [](const auto &weak) { return weak.expired(); });
        desk->live.push_back(cue);
        guard = desk->guard;
        parts = desk->parts;
    }
    GatewaySpeech *owner = desk->owner;
    postToMain(guard, [owner, cue] {
        QCoro::connect(owner->cueRoute(), owner, [cue](const CueRoute &route) {
            {
                const std::lock_guard lock(cue->lock);
                cue->route = route;
                cue->routed = true;
            }
            cue->done.release();
        });
    });
    (void)parts.wait(cue->done, cueFetchLimit);
    CueRoute route;
    {
        const std::lock_guard lock(cue->lock);
        // A permit on done can also come from the destructor, so this flag and not the result of
        // the wait tells whether a route arrived.
        if (!cue->routed)
            return false;
        route = cue->route;
    }
    const QString item = route.item;
    trace(QStringLiteral("anim tts start item=") + item + QStringLiteral(" chars=") + chars(text));
    if (route.cloud) {
        if (!route.endpoint || route.endpoint->key.isEmpty()) {
            trace(QStringLiteral("anim tts fail item=") + item + QStringLiteral(" reason=no-key"));
            return false;
        }
        const CapabilityRoute::Endpoint endpoint = *route.endpoint;
        postToMain(guard, [owner, cue, text, endpoint] { QCoro::connect(owner->cueFetch(cue, text, endpoint), owner, [] {}); });
        (void)parts.wait(cue->done, cueFetchLimit);
        std::optional<CapabilityProbes::SpeakOutcome> outcome;
        {
            const std::lock_guard lock(cue->lock);
            outcome = cue->outcome;
        }
        // Still empty after a timeout, or when the feature went while the clip was being fetched.
        if (!outcome)
            return false;
        if (const auto *error = std::get_if<CapError>(&*outcome)) {
            trace(QStringLiteral("anim tts fail item=") + item + QStringLiteral(" code=") + error->code);
            return false;
        }
        const QByteArray clip = std::get<QByteArray>(*outcome);
        const auto seconds = ClipPlayer::duration(clip);
        if (!seconds) {
            trace(QStringLiteral("anim tts fail item=") + item + QStringLiteral(" reason=empty"));
            return false;
        }
        // The result of play() is not waited for; the calling thread goes by the clip's length
        // instead.
        postToMain(guard, [owner, clip] { (void)owner->play(clip); });
        trace(QStringLiteral("anim tts play item=") + item + QStringLiteral(" bytes=") + QString::number(clip.size()));
        // A clip of 2.5 s gives 2500 ms, which is then held between the floor and the limit, so a
        // very short clip still takes a moment and a very long one cannot block the page without
        // end.
        const auto playing = std::chrono::milliseconds(qint64(*seconds * 1000));
        parts.sleep(std::clamp(playing, cuePlayFloor, cuePlayLimit));
        return true;
    }
    postToMain(guard, [owner, cue, text, item] { owner->cueLocal(cue, text, item); });
    (void)parts.wait(cue->done, cueLocalLimit);
    bool started = false;
    {
        const std::lock_guard lock(cue->lock);
        // Stays false both when the reader could not start and when it did not answer in time.
        started = cue->started;
    }
    // A started reading is waited for, at most the limit; a longer one goes on by itself.
    if (started)
        (void)parts.wait(cue->finished, cueLocalLimit);
    // True means that the reading started, not that it was heard to its end.
    return started;
}

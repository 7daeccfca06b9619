#include "AskPipeline.h"

#include "Account/ModelKeyActions.h"
#include "Ask/AnswerReveal.h"
#include "Ask/NoKeyLine.h"
#include "Capture/GradeNotices.h"
#include "Chat/FollowContext.h"
#include "Chat/PromptLock.h"
#include "Chat/TutorLength.h"
#include "Records/ChatRole.h"
#include "Records/DeskFiles.h"
#include "Services/SharedDefaults.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/MainThread.h"
#include "Support/Text.h"
#include "Voice/ModelKeyAvailability.h"
#include "Voice/SpeechReader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

using AskTrace::flag;
using AskTrace::trace;

bool isPageKind(const QString &visual)
{
    return visual == QLatin1String("animate") || visual == QLatin1String("diagram");
}
}

// What the restore read, on the saver's thread: every question at once, the file untouched
// unless nothing in it could be used.
struct AskPipeline::HeldRead {
    QList<Held> held;
    // The bubbles that stand for them, their texts sanitised ahead, so that the drawer takes
    // thousands at once.
    QList<ChatMessage> bubbles;
    bool left = false; // an unusable file that could not be moved stays where it is
};

AskPipeline::AskPipeline(SessionStore &store)
    : SessionController(store)
    , m_reveal(*store.chat())
    , m_weekly(&store.services().weeklyKey())
{
    // A quitting desk reads and bills nothing more.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            // A held question under way stays held (the file has it) and none follows.
            m_quitting = true;
            abandonAsk();
        });
    // The keyring answers again: the loads of what it held back start as it tells them, so a
    // turn later each one that runs is counted and the held question waits for the last.
    store.services().secrets().whenAnswering(this, [this] {
        QTimer::singleShot(0, this, [this] { askHeldIfSettled(); });
    });
    // The weekly key the held questions may need is fetched once the token has come.
    connect(&store.services().weeklyPrefetch(), &SystemFallbackPrefetch::runEnded, this,
            [this] { QTimer::singleShot(0, this, [this] { askHeldIfSettled(); }); });
    // A cancel of the keyring's prompt is the pupil's answer: the desk says what is missing and
    // asks no more until the pupil asks a question.
    store.services().secrets().whenWithheld(this, [this] {
        ChatState &chat = *this->store().chat();
        const QString line = m_held.isEmpty() ? keyringCancelledLine : keyringCancelledHeldLine;
        chat.setStatusLine(line);
        if (!m_heldNotice.isNull())
            editBubble(m_heldNotice, [&line](ChatMessage &m) {
                m.text = line;
                m.revealCount = AnswerReveal::characters(line);
            });
    });
}

AskPipeline::LateLoad::LateLoad(AskPipeline *ask)
    : m_ask(ask)
{
    if (m_ask)
        ++m_ask->m_lateLoads;
}

AskPipeline::LateLoad::~LateLoad()
{
    if (!m_ask)
        return;
    --m_ask->m_lateLoads;
    // A turn later: a load that ended at once must not send the question before the loads the
    // same answer starts after it have begun.
    QTimer::singleShot(0, m_ask.data(), [ask = m_ask] {
        if (ask)
            ask->askHeldIfSettled();
    });
}

AskPipeline::~AskPipeline()
{
    store().asks().askGeneration = QUuid::createUuid();
    stopRequest();
    keepHeld();
}

void AskPipeline::keepHeld()
{
    // Gone before the restore's result came: what it read goes back to the file before the
    // questions held meanwhile, once the read (a regular file of bounded size) is done.
    if (m_restoring && m_saveAfterRestore) {
        m_heldSave.flush();
        if (const std::shared_ptr<HeldRead> read = std::exchange(m_heldRead, nullptr)) {
            m_restoring = false;
            m_heldLeft = read->left;
            m_held = read->held + m_held;
            saveHeld();
        }
    }
    m_heldSave.flush();
}

void AskPipeline::stopRequest()
{
    if (const std::shared_ptr<HttpClient::Stopper> call = std::exchange(m_call, nullptr))
        call->stop();
}

ModelClient &AskPipeline::models() const
{
    return m_models ? *m_models : store().services().models();
}

bool AskPipeline::current(const Answer &answer) const
{
    return store().asks().askGeneration == answer.token;
}

std::optional<qsizetype> AskPipeline::rowOf(const QUuid &id) const
{
    const QList<ChatMessage> &messages = store().chat()->messages();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].id == id)
            return i;
    }
    return std::nullopt;
}

void AskPipeline::editBubble(const QUuid &id, const std::function<void(ChatMessage &)> &edit)
{
    const auto row = rowOf(id);
    if (!row)
        return;
    // A streamed piece changes its one bubble where it stands; an edit that changes nothing
    // tells no one.
    ChatMessage edited = store().chat()->messages()[*row];
    edit(edited);
    if (edited == store().chat()->messages()[*row])
        return;
    store().chat()->editMessage(*row, [&edited](ChatMessage &m) { m = std::move(edited); });
}

std::optional<QuestionBox> AskPipeline::currentBox() const
{
    const QList<QuestionBox> &boxes = store().hands()->boxes();
    if (const auto selected = store().hands()->selected()) {
        for (const QuestionBox &box : boxes) {
            if (box.id == *selected)
                return box;
        }
    }
    if (boxes.isEmpty())
        return std::nullopt;
    return boxes.last();
}

void AskPipeline::stopSpeechForAsk()
{
    // A reading still starting counts too: the reader says so.
    if (!store().voice()->speaking() && !store().services().reader().isSpeaking() && !store().speech().phoneSpeakID)
        return;
    Q_EMIT stopSpeakingRequested();
    trace(QStringLiteral("speak stop for ask"));
}

void AskPipeline::putBack(const std::optional<QString> &text)
{
    if (!text)
        return;
    const QString given = Text::trimmed(*text);
    if (given.isEmpty() || !Text::trimmed(store().chat()->input()).isEmpty())
        return;
    store().chat()->setInput(given);
}

void AskPipeline::ensureChatOpen(const QString &reason)
{
    ChatState &chat = *store().chat();
    if (chat.chatOpen())
        return;
    chat.setChatOpen(true);
    trace(QStringLiteral("chat open reason=") + reason);
}

void AskPipeline::dropSolveQueue()
{
    store().chat()->setSolveQueued(false);
}

void AskPipeline::noteNoKeyAsk(const QString &user, const std::optional<QByteArray> &picture)
{
    ChatState &chat = *store().chat();
    const QString line = NoKeyLine::now(store());
    chat.setStatusLine(line);
    const QString question = Text::trimmed(user);
    QList<ChatMessage> next = chat.messages();
    // A boxed question is its picture: it stays in the transcript above the line, as asked.
    if (!question.isEmpty() || (picture && !picture->isEmpty())) {
        ChatMessage asked = ChatMessage::notice(ChatRole::User, question);
        asked.image = picture;
        next.append(asked);
    }
    ChatMessage told = ChatMessage::notice(ChatRole::Assistant, line);
    told.failureLine = true;
    next.append(told);
    chat.setMessages(next);
    ensureChatOpen(QStringLiteral("ask-nokey"));
    trace(QStringLiteral("chat no-key user=%1 retryable=%2")
              .arg(Text::graphemeCount(question))
              .arg(flag(ChatPlain::retryHelps(line))));
}

QString AskPipeline::keyringWaitLineFor(const SecretStore &secrets)
{
    if (secrets.withheld())
        return keyringAskAgainLine;
    switch (secrets.unknownAs()) {
    case SecretStore::Unknown::Erring:
        return keyringErringWaitLine;
    case SecretStore::Unknown::Unreached:
        return keyringUnreachedWaitLine;
    case SecretStore::Unknown::Waiting:
        break;
    }
    return keyringWaitLine;
}

void AskPipeline::holdForKeyring(const AskRequest &request)
{
    ChatState &chat = *store().chat();
    SecretStore &secrets = store().services().secrets();
    const bool cancelled = secrets.withheld();
    const QString line = keyringWaitLineFor(secrets);
    QList<ChatMessage> next = chat.messages();
    // One notice, after the newest held question.
    next.removeIf([this](const ChatMessage &m) { return !m_heldNotice.isNull() && m.id == m_heldNotice; });
    Held held{request, {}};
    const QString question = Text::trimmed(request.user);
    if (!question.isEmpty()) {
        ChatMessage asked = ChatMessage::notice(ChatRole::User, question);
        asked.image = request.jpeg;
        held.question = asked.id;
        next.append(asked);
    }
    const ChatMessage waiting = ChatMessage::notice(ChatRole::Assistant, line);
    m_heldNotice = waiting.id;
    next.append(waiting);
    chat.setMessages(next);
    chat.setStatusLine(line);
    m_held.append(held);
    saveHeld();
    ensureChatOpen(QStringLiteral("ask-keyring"));
    trace(QStringLiteral("chat keyring-wait user=%1 picture=%2 held=%3")
              .arg(Text::graphemeCount(question))
              .arg(flag(request.jpeg.has_value()))
              .arg(m_held.size()));
    Q_EMIT archiveRequested();
    // The pupil asked for what the keyring holds: after a cancel it prompts once more.
    if (cancelled)
        secrets.askForPupil();
}

void AskPipeline::bootStep(BootStep step)
{
    if (step == BootStep::KeyLoad)
        restoreHeld();
}

namespace {

QJsonObject heldJson(const AskRequest &r)
{
    QJsonObject q{{QStringLiteral("user"), r.user}, {QStringLiteral("visual"), r.visual}};
    if (r.modelUser)
        q.insert(QStringLiteral("modelUser"), *r.modelUser);
    if (r.restoreText)
        q.insert(QStringLiteral("restoreText"), *r.restoreText);
    if (r.jpeg)
        q.insert(QStringLiteral("picture"), QString::fromLatin1(r.jpeg->toBase64()));
    if (r.grade)
        q.insert(QStringLiteral("grade"), true);
    if (r.deskWords)
        q.insert(QStringLiteral("deskWords"), true);
    return q;
}

// A question as the file keeps it; none when it holds neither words nor a picture.
std::optional<AskRequest> heldRequest(const QJsonObject &q)
{
    AskRequest request;
    request.user = q.value(QStringLiteral("user")).toString();
    request.visual = q.value(QStringLiteral("visual")).toString();
    if (q.contains(QStringLiteral("modelUser")))
        request.modelUser = q.value(QStringLiteral("modelUser")).toString();
    if (q.contains(QStringLiteral("restoreText")))
        request.restoreText = q.value(QStringLiteral("restoreText")).toString();
    const QByteArray picture = QByteArray::fromBase64(q.value(QStringLiteral("picture")).toString().toLatin1());
    if (!picture.isEmpty())
        request.jpeg = picture;
    request.grade = q.value(QStringLiteral("grade")).toBool();
    request.deskWords = q.value(QStringLiteral("deskWords")).toBool();
    if (Text::trimmed(request.user).isEmpty() && !request.jpeg)
        return std::nullopt;
    return request;
}

}


AskPipeline::HeldRead AskPipeline::readHeld(const QString &path, const QDateTime &now)
{
    HeldRead out;
    if (!Files::present(path))
        return out;
    // Anything but a readable regular file of sane size (a folder, a FIFO, a link to a device,
    // no right to read it) reads as nothing usable.
    const Files::ReadResult read = Files::readAll(path, heldFileCap);
    const std::optional<QJsonObject> object = read.ok ? Json::parseObject(read.bytes) : std::nullopt;
    const QJsonArray questions = object ? object->value(QStringLiteral("questions")).toArray() : QJsonArray();
    out.held.reserve(questions.size());
    // With room for the notice that follows them (see heldRestored).
    out.bubbles.reserve(questions.size() + 1);
    for (const QJsonValue &value : questions) {
        std::optional<AskRequest> request = heldRequest(value.toObject());
        if (!request)
            continue;
        Held held{std::move(*request), {}};
        const QString question = Text::trimmed(held.request.user);
        if (!question.isEmpty()) {
            ChatMessage asked = ChatMessage::notice(ChatRole::User, question);
            asked.image = held.request.jpeg;
            asked.plainAhead.made = std::make_shared<const PlainText>(PlainText::of(question));
            held.question = asked.id;
            out.bubbles.append(std::move(asked));
        }
        out.held.append(std::move(held));
    }
    // Nothing usable in it: kept aside as it was, like the other records.
    if (out.held.isEmpty() && (!questions.isEmpty() || !object))
        out.left = !DeskFiles::keepAside(path, now) && Files::present(path);
    return out;
}

void AskPipeline::saveHeld()
{
    // The file is read whole before it is written again; what was held meanwhile is saved
    // with what it held.
    if (m_restoring) {
        m_saveAfterRestore = true;
        return;
    }
    // An unreadable file that could not be moved aside is left as it is.
    if (m_heldLeft)
        return;
    const QString path = store().root() + u'/' + heldFileName;
    // Turned into JSON on the saver's thread: a long list takes a while.
    m_heldSave.save([path, held = m_held] {
        if (held.isEmpty()) {
            QFile::remove(path);
            return;
        }
        QJsonArray questions;
        for (const Held &h : held)
            questions.append(heldJson(h.request));
        const QByteArray bytes = Json::write(QJsonObject{{QStringLiteral("questions"), questions}});
        // The pupil's own questions: readable by the pupil alone.
        (void)Files::writeAtomically(path, bytes, Files::Privacy::Private);
    });
}

void AskPipeline::restoreHeld()
{
    if (m_restoring || m_restored)
        return;
    m_restoring = true;
    m_restored = true;
    const QString path = store().root() + u'/' + heldFileName;
    // Read, decoded and checked on the saver's thread, ahead of any save: a file of any size
    // holds up nothing, and no save reaches the file before all of it is read.
    QPointer self(this);
    auto read = std::make_shared<HeldRead>();
    m_heldRead = read;
    m_heldSave.save([path, now = store().clock().now(), self, read] {
        *read = readHeld(path, now);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read] {
                if (self && self->m_heldRead == read)
                    self->heldRestored(std::move(*read));
            },
            Qt::QueuedConnection);
    });
}

void AskPipeline::heldRestored(HeldRead read)
{
    m_restoring = false;
    m_heldRead.reset();
    m_heldLeft = read.left;
    const bool heldMeanwhile = std::exchange(m_saveAfterRestore, false);
    if (read.held.isEmpty()) {
        if (heldMeanwhile)
            saveHeld();
        return;
    }
    // All in one go, before any held since: they were asked first.
    ChatState &chat = *store().chat();
    SecretStore &secrets = store().services().secrets();
    const QString line = keyringWaitLineFor(secrets);
    QList<ChatMessage> next = chat.messages();
    next.removeIf([this](const ChatMessage &m) { return !m_heldNotice.isNull() && m.id == m_heldNotice; });
    // Into an empty drawer, the list read on the saver's thread is the drawer's: a new one
    // for thousands would first be laid out in memory here, on the main thread.
    if (next.isEmpty())
        next = std::move(read.bubbles);
    else
        next.append(std::move(read.bubbles));
    const ChatMessage waiting = ChatMessage::notice(ChatRole::Assistant, line);
    m_heldNotice = waiting.id;
    next.append(waiting);
    const qsizetype count = read.held.size();
    m_held = read.held + m_held;
    chat.setMessages(next);
    chat.setStatusLine(line);
    ensureChatOpen(QStringLiteral("ask-keyring"));
    trace(QStringLiteral("chat keyring-wait restored=%1").arg(count));
    Q_EMIT heldRestoredToDrawer();
    // The file holds them already; only what was held meanwhile is news.
    if (heldMeanwhile)
        saveHeld();
    // An unlocked keyring sends them once the start's loads have run.
    QTimer::singleShot(0, this, [this] { askHeldIfSettled(); });
}

void AskPipeline::askHeldIfSettled()
{
    if (m_held.isEmpty() || m_restoring || m_askingHeld || m_heldPaused || m_quitting || m_pupilAsks > 0
        || store().chat()->solving() || m_lateLoads > 0 || !store().services().secrets().answering()
        || store().services().weeklyPrefetch().isRunning())
        return;
    QCoro::connect(askHeld(), this, [] {});
}

bool AskPipeline::isHeldNotice(const QString &text)
{
    return text == keyringWaitLine || text == keyringAskAgainLine || text == keyringCancelledHeldLine
        || text == keyringCancelledLine || text == keyringErringWaitLine || text == keyringUnreachedWaitLine
        || text.startsWith(heldStoppedLine.section(u'：', 0, 0) + u'：');
}

void AskPipeline::showHeldLine(const QString &line)
{
    ChatState &chat = *store().chat();
    QList<ChatMessage> next = chat.messages();
    next.removeIf([this](const ChatMessage &m) { return !m_heldNotice.isNull() && m.id == m_heldNotice; });
    const ChatMessage notice = ChatMessage::notice(ChatRole::Assistant, line);
    m_heldNotice = notice.id;
    next.append(notice);
    chat.setMessages(next);
    chat.setStatusLine(line);
}

QCoro::Task<> AskPipeline::askHeld()
{
    QPointer self(this);
    m_askingHeld = true;
    Q_EMIT heldFlowChanged();
    ChatState &chat = *store().chat();
    {
        QList<ChatMessage> next = chat.messages();
        next.removeIf([this](const ChatMessage &m) { return !m_heldNotice.isNull() && m.id == m_heldNotice; });
        m_heldNotice = QUuid();
        chat.setMessages(next);
    }
    if (isHeldNotice(chat.statusLine()))
        chat.setStatusLine(QString());
    trace(QStringLiteral("chat keyring-wait over held=%1").arg(m_held.size()));
    // In the order they were asked, each once the one before has its answer. The pupil's own
    // ask, Stop and the quit come first: the question under way then stays held, and so do
    // one the keyring holds back again and one that cannot go now.
    while (!m_held.isEmpty() && !m_heldPaused && !m_quitting && m_pupilAsks == 0 && !chat.solving()) {
        const Held held = m_held.first();
        chat.setStatusLine(heldGoingLine.arg(m_held.size()));
        const Sent sent = co_await send(held.request, held.question);
        if (!self)
            co_return;
        if (sent != Sent::Told && sent != Sent::Answered)
            break;
        // Its answer, or why none came, is in the history: only now it leaves the file.
        const auto same = [&held](const Held &h) {
            return h.question == held.question && h.request.user == held.request.user && h.request.jpeg == held.request.jpeg;
        };
        if (const auto at = std::find_if(m_held.cbegin(), m_held.cend(), same); at != m_held.cend())
            m_held.erase(at);
        saveHeld();
        // A turn of the event loop between two: thousands that meet no key at once still leave
        // the window answering.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
    }
    m_askingHeld = false;
    if (m_held.isEmpty() && chat.statusLine().startsWith(heldGoingLine.section(u'（', 0, 0)))
        chat.setStatusLine(QString());
    Q_EMIT heldFlowChanged();
}

void AskPipeline::retireHeld()
{
    if (m_heldToken.isNull())
        return;
    ChatState &chat = *store().chat();
    if (store().asks().askGeneration == m_heldToken) {
        store().asks().askGeneration = QUuid::createUuid();
        stopRequest();
    }
    m_heldToken = QUuid();
    const QUuid answer = std::exchange(m_heldBubble, QUuid());
    const QUuid asked = std::exchange(m_heldAsked, QUuid());
    // Its answer goes; the question stands held where it stood.
    QList<ChatMessage> next = chat.messages();
    if (next.removeIf([&](const ChatMessage &m) { return m.id == answer || (!asked.isNull() && m.id == asked); }) > 0)
        chat.setMessages(next);
    trace(QStringLiteral("chat held again held=%1").arg(m_held.size()));
}

bool AskPipeline::stopHeld()
{
    if (m_quitting || m_held.isEmpty() || m_heldPaused || !store().services().secrets().answering())
        return false;
    retireHeld();
    m_heldPaused = true;
    showHeldLine(heldStoppedLine.arg(m_held.size()));
    trace(QStringLiteral("chat held stop held=%1").arg(m_held.size()));
    Q_EMIT heldFlowChanged();
    Q_EMIT archiveRequested();
    return true;
}

void AskPipeline::sendHeld()
{
    if (!m_heldPaused)
        return;
    m_heldPaused = false;
    ChatState &chat = *store().chat();
    QList<ChatMessage> next = chat.messages();
    if (next.removeIf([this](const ChatMessage &m) { return !m_heldNotice.isNull() && m.id == m_heldNotice; }) > 0)
        chat.setMessages(next);
    m_heldNotice = QUuid();
    if (isHeldNotice(chat.statusLine()))
        chat.setStatusLine(QString());
    trace(QStringLiteral("chat held send held=%1").arg(m_held.size()));
    Q_EMIT heldFlowChanged();
    askHeldIfSettled();
}

void AskPipeline::abandonAsk()
{
    retireHeld();
    SessionPlain::Chat &asks = store().asks();
    ChatState &chat = *store().chat();
    asks.askGeneration = QUuid::createUuid();
    asks.imageSolveToken = QUuid::createUuid();
    stopRequest();
    chat.setSolveQueued(false);
    chat.setSolving(false);
    chat.setSolvingVisual(QString());
    if (chat.gradeNotice() == GradeNotices::grading)
        chat.setGradeNotice(QString());
    QTimer::singleShot(0, this, [this] { askHeldIfSettled(); });
}

void AskPipeline::refuse(const AskRequest &request)
{
    if (request.grade)
        store().chat()->setGradeNotice(GradeNotices::failed);
    dropSolveQueue();
    putBack(request.restoreText);
}

QCoro::Task<bool> AskPipeline::canSend()
{
    const WeeklyKeyPeek peek = co_await m_weekly->peek();
    const CapabilityHub::Snapshot snapshot = co_await store().services().capabilityHub().snapshot();
    const auto found = snapshot.inEffect.find(CapabilityKind::Llm);
    const std::optional<CapabilityItem> llm = found == snapshot.inEffect.end() ? std::nullopt : found->second;
    if (ModelKeyAvailability::canSend(store().start().apiKey, peek.key, peek.valid, llm))
        co_return true;
    // A pasted key lives with its personal item, not in the desk's own key.
    if (!llm || llm->source != CapabilitySource::Personal)
        co_return false;
    const std::optional<CapabilityRoute::Endpoint> own =
        co_await store().services().route().personalEndpoint(llm->id, CapabilityKind::Llm);
    co_return own && !Text::trimmed(own->key).isEmpty();
}

namespace {

// The pupil's ask being set up: no held question starts meanwhile, and they go on after it.
class PupilTurn {
public:
    PupilTurn(int &count, QPointer<QObject> owner, std::function<void()> after)
        : m_count(count), m_owner(std::move(owner)), m_after(std::move(after))
    {
        ++m_count;
    }
    ~PupilTurn()
    {
        if (!m_owner)
            return;
        --m_count;
        QTimer::singleShot(0, m_owner.data(), m_after);
    }
    PupilTurn(const PupilTurn &) = delete;
    PupilTurn &operator=(const PupilTurn &) = delete;

private:
    int &m_count;
    QPointer<QObject> m_owner;
    std::function<void()> m_after;
};

}

QCoro::Task<> AskPipeline::ask(AskRequest request)
{
    (void)co_await send(std::move(request), std::nullopt);
}

QCoro::Task<AskPipeline::Sent> AskPipeline::send(AskRequest request, std::optional<QUuid> heldQuestion)
{
    QPointer self(this);
    ChatState &chat = *store().chat();
    const bool held = heldQuestion.has_value();
    if (held) {
        // Asked as it was then: no follow-up of the pupil's now, nothing back into the composer.
        request.restoreText.reset();
        request.contextAnchor.reset();
        request.ignoreFollow = true;
        request.keepFollow = true;
    }
    if (store().records()->settings().watchFire) {
        if (held)
            co_return Sent::Refused;
        if (request.grade)
            chat.setGradeNotice(QString());
        dropSolveQueue();
        Q_EMIT misTouchNoted();
        putBack(request.restoreText);
        co_return Sent::Refused;
    }
    if (chat.solving()) {
        if (!held)
            refuse(request);
        co_return Sent::Refused;
    }
    // The pupil comes first: a held answer under way gives way and is held again.
    std::optional<PupilTurn> turn;
    if (!held) {
        turn.emplace(m_pupilAsks, QPointer<QObject>(this), [self] {
            if (self)
                self->askHeldIfSettled();
        });
        retireHeld();
    }
    const auto heldGivesWay = [&] { return held && (m_pupilAsks > 0 || m_heldPaused || m_quitting); };
    stopSpeechForAsk();

    if (auto *keys = store().controller<ModelKeyActions>())
        co_await keys->waitForKey();
    if (!self)
        co_return Sent::Retired;
    if (chat.solving() || heldGivesWay()) {
        if (!held)
            refuse(request);
        co_return Sent::Refused;
    }
    const bool keyReady = store().records()->keyReady();
    bool sendable = false;
    if (keyReady) {
        const bool usable = co_await canSend();
        if (!self)
            co_return Sent::Retired;
        sendable = usable;
    }
    if (held && (chat.solving() || heldGivesWay()))
        co_return Sent::Refused;
    if (!sendable) {
        const bool keyringSilent = keyReady && !store().services().secrets().answering();
        if (held) {
            // Held back again: it keeps its place and the line says why.
            if (keyringSilent) {
                showHeldLine(store().services().secrets().withheld() ? keyringCancelledHeldLine
                                                                     : keyringWaitLineFor(store().services().secrets()));
                co_return Sent::Held;
            }
            if (!keyReady)
                co_return Sent::Refused;
            // No key: said under the question, and filed.
            const QString line = NoKeyLine::now(store());
            QList<ChatMessage> next = chat.messages();
            const auto at = std::find_if(next.begin(), next.end(),
                                         [&](const ChatMessage &m) { return !heldQuestion->isNull() && m.id == *heldQuestion; });
            if (at == next.end()) {
                noteNoKeyAsk(request.user, request.jpeg);
            } else {
                ChatMessage told = ChatMessage::notice(ChatRole::Assistant, line);
                told.failureLine = true;
                next.insert(at + 1, told);
                chat.setMessages(next);
                chat.setStatusLine(line);
                trace(QStringLiteral("chat no-key user=%1 retryable=%2")
                          .arg(Text::graphemeCount(Text::trimmed(request.user)))
                          .arg(flag(ChatPlain::retryHelps(line))));
            }
            Q_EMIT archiveRequested();
            co_return Sent::Told;
        }
        dropSolveQueue();
        if (request.grade)
            chat.setGradeNotice(GradeNotices::failed);
        // A keyring that has not answered may hold the key: the question waits for it.
        if (keyringSilent) {
            holdForKeyring(request);
            if (request.grade)
                putBack(request.restoreText);
            co_return Sent::Held;
        }
        if (keyReady) {
            noteNoKeyAsk(request.user, request.jpeg);
            if (request.grade)
                putBack(request.restoreText);
            co_return Sent::Told;
        }
        chat.setStatusLine(keyLoadingLine);
        if (!request.grade) {
            ChatMessage waiting;
            waiting.role = ChatRole::Assistant;
            waiting.text = keyLoadingLine;
            waiting.revealCount = AnswerReveal::characters(keyLoadingLine);
            QList<ChatMessage> next = chat.messages();
            next.append(waiting);
            chat.setMessages(next);
        }
        putBack(request.restoreText);
        ensureChatOpen(QStringLiteral("ask-nokey"));
        co_return Sent::Refused;
    }

    Answer answer;
    answer.token = QUuid::createUuid();
    answer.request = request;
    answer.key = store().start().apiKey;
    answer.held = held;
    store().asks().askGeneration = answer.token;
    if (held) {
        // Not the pupil's turn: the composer stays theirs, and the drawer opens only for them.
        m_heldToken = answer.token;
    } else {
        chat.setSolving(true);
        dropSolveQueue();
        chat.setSolvingVisual(request.grade ? QStringLiteral("grade") : request.visual);
        if (request.grade) {
            chat.setGradeNotice(GradeNotices::grading);
            chat.setStatusLine(GradeNotices::grading);
        } else if (request.visual == QLatin1String("animate")) {
            chat.setStatusLine(animatePlaceholder);
        } else if (request.visual == QLatin1String("diagram")) {
            chat.setStatusLine(diagramPlaceholder);
        } else if (request.visual == QLatin1String("socratic")) {
            chat.setStatusLine(QStringLiteral("问答中"));
        } else {
            chat.setStatusLine(QStringLiteral("解答中"));
        }
        ensureChatOpen(QStringLiteral("ask"));
    }

    answer.modelText = request.modelUser.value_or(request.user);
    QString shownUser = request.user;
    const std::optional<QUuid> anchor =
        request.ignoreFollow ? request.contextAnchor : (request.contextAnchor ? request.contextAnchor : chat.followID());
    if (anchor && rowOf(*anchor)) {
        QList<FollowContext::Turn> turns;
        qsizetype at = -1;
        for (const ChatMessage &m : chat.messages()) {
            if (m.local)
                continue;
            if (m.id == *anchor)
                at = turns.size();
            turns.append({ChatRoles::toString(m.role), m.text});
        }
        if (at >= 0) {
            answer.modelText = FollowContext::text(turns, at, answer.modelText);
            if (!request.modelUser)
                shownUser = answer.modelText;
        }
    }
    if (!request.keepFollow)
        chat.setFollowID(std::nullopt);

    // A held question is answered under its own bubble, where it was asked.
    const std::optional<qsizetype> heldRow = held && !heldQuestion->isNull() ? rowOf(*heldQuestion) : std::nullopt;
    QList<ChatMessage> next = chat.messages();
    if (!heldRow) {
        ChatMessage question;
        question.role = ChatRole::User;
        question.text = shownUser;
        question.image = request.jpeg;
        if (request.jpeg && !held) {
            if (const auto box = currentBox())
                question.boxID = box->id;
        }
        if (held)
            m_heldAsked = question.id;
        next.append(question);
        chat.setMessages(next);
    }

    if (request.jpeg && !request.jpeg->isEmpty() && !held) {
        store().picture().lastPaperPictureAt = store().clock().now();
        Q_EMIT chatShotRequested(request.jpeg, QString(), false);
    }

    if (request.grade || !(request.visual.isEmpty() || request.visual == QLatin1String("socratic"))) {
        answer.system = request.system;
    } else {
        answer.system = PromptLock::system(request.system);
        answer.tutorRule = true;
    }
    trace(QStringLiteral("chat send rule=%1 grade=%2 visual=%3")
              .arg(flag(TutorLength::containsRule(answer.system)), flag(request.grade), flag(!request.visual.isEmpty())));

    ChatMessage bubble;
    bubble.role = ChatRole::Assistant;
    bubble.streaming = true;
    bubble.gradeSheet = request.grade;
    bubble.modelTag = request.headerModel.value_or(QString());
    if (request.visual == QLatin1String("animate"))
        bubble.text = animatePlaceholder;
    else if (request.visual == QLatin1String("diagram"))
        bubble.text = diagramPlaceholder;
    bubble.revealCount = bubble.text.isEmpty() ? 0 : AnswerReveal::characters(bubble.text);
    answer.bubbleID = bubble.id;
    if (held)
        m_heldBubble = bubble.id;
    next = chat.messages();
    if (heldRow && *heldRow < next.size() && next[*heldRow].id == *heldQuestion)
        next.insert(*heldRow + 1, bubble);
    else
        next.append(bubble);
    chat.setMessages(next);
    m_reveal.armReveal();

    // The crop-quality record takes over the box framed for this question; the model is asked
    // for its hidden crop rating only when the record waits for one.
    const bool hasPicture = request.jpeg.has_value() || (request.extraJPEGs && !request.extraJPEGs->isEmpty());
    answer.score = !held && store().services().cropq().claim(hasPicture, request.grade, request.visual);
    const DeskSettings settings = store().records()->settings();
    const ModelClient::Reply reply =
        co_await pull(answer, settings.modelBase, settings.modelName, answer.key, answer.modelText, answer.score);
    if (!self)
        co_return Sent::Retired;
    co_await complete(answer, reply);
    if (!self)
        co_return Sent::Retired;
    co_return m_finished == answer.token ? Sent::Answered : Sent::Retired;
}

QCoro::Task<ModelClient::Reply> AskPipeline::pull(const Answer &answer, QString base, QString model, QString key,
                                                  QString modelText, bool score, bool intoBubble)
{
    const AskRequest &r = answer.request;
    const bool long_ = r.grade || isPageKind(r.visual);
    ModelClient::ChatRequest call;
    call.base = base;
    call.key = key;
    call.model = model;
    call.system = answer.system;
    call.user = modelText;
    call.jpeg = r.jpeg;
    call.jpegs = r.extraJPEGs;
    call.timeout = long_ ? longTimeout : plainTimeout;
    call.maxTokens = long_ ? longMaxTokens : SharedDefaults::replyMaxTokens();
    call.scoreCrop = score;
    call.headerModel = r.headerModel;
    QPointer self(this);
    const Answer held = answer;
    if (intoBubble) {
        call.onDelta = [self, held](const QString &text, const QString &reasoning) {
            if (self)
                self->onPiece(held, text, reasoning);
        };
    }
    const auto stopper = std::make_shared<HttpClient::Stopper>();
    call.stopper = stopper;
    stopRequest();
    m_call = stopper;
    const ModelClient::Reply reply = co_await models().chat(call);
    if (self && m_call == stopper)
        m_call.reset();
    if (self && intoBubble)
        co_await showLastPiece(held);
    co_return reply;
}

void AskPipeline::sanitizeNext()
{
    if (m_pieces.working || !m_pieces.waiting || !m_pieces.newest)
        return;
    m_pieces.waiting = false;
    m_pieces.working = true;
    // Sanitising a long answer takes far longer than a frame; the main thread only shows it.
    runOffMain(
        this, [piece = *m_pieces.newest] { return std::pair(piece, PlainText::of(piece.text)); },
        [this](const std::pair<Piece, PlainText> &made) {
            m_pieces.working = false;
            showPiece(made.first, made.second);
            sanitizeNext();
        });
}

void AskPipeline::showPiece(const Piece &piece, const PlainText &plain)
{
    if (piece.order <= m_pieces.shown)
        return;
    m_pieces.shown = piece.order;
    if (!current(piece.answer) || !rowOf(piece.answer.bubbleID))
        return;
    bool wasEmpty = false;
    editBubble(piece.answer.bubbleID, [&](ChatMessage &m) {
        wasEmpty = m.text.isEmpty();
        m.text = plain.raw;
        m.plainAhead.made = std::make_shared<const PlainText>(plain);
        m.reasoning = piece.reasoning;
        m.revealCount = std::min(m.revealCount, plain.characters);
    });
    m_reveal.armReveal();
    if (wasEmpty && !plain.raw.isEmpty()) {
        if (!piece.answer.held)
            ensureChatOpen(QStringLiteral("stream"));
        trace(QStringLiteral("chat stream chars=%1").arg(Text::graphemeCount(plain.raw)));
    }
}

QCoro::Task<> AskPipeline::showLastPiece(Answer answer)
{
    QPointer self(this);
    if (!m_pieces.newest || m_pieces.newest->answer.token != answer.token || m_pieces.newest->order <= m_pieces.shown)
        co_return;
    const Piece piece = *m_pieces.newest;
    m_pieces.waiting = false;
    const PlainText plain = co_await QtConcurrent::run(&PlainText::of, piece.text);
    if (!self)
        co_return;
    showPiece(piece, plain);
}

void AskPipeline::onPiece(const Answer &answer, const QString &text, const QString &reasoning)
{
    if (!current(answer) || !rowOf(answer.bubbleID))
        return;
    const QString visual = answer.request.visual;
    if (!isPageKind(visual)) {
        const quint64 order = m_pieces.newest ? m_pieces.newest->order + 1 : 1;
        m_pieces.newest = Piece{answer, text, reasoning, order};
        m_pieces.waiting = true;
        sanitizeNext();
        return;
    }
    const QString placeholder = visual == QLatin1String("animate") ? animatePlaceholder : diagramPlaceholder;
    const QString lower = reasoning.toLower();
    const bool markup = lower.contains(QLatin1String("<html")) || lower.contains(QLatin1String("<svg"))
        || lower.contains(QLatin1String("<!doctype"));
    editBubble(answer.bubbleID, [&](ChatMessage &m) {
        if (m.text != placeholder) {
            m.text = placeholder;
            m.revealCount = AnswerReveal::characters(placeholder);
        }
        if (!markup)
            m.reasoning = reasoning;
        m.streaming = true;
    });
}

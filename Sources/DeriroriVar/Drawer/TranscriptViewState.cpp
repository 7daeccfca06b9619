/*
 * Backs the chat transcript view: it holds the row model, tells the view when to scroll to the
 * end, and turns clicks on a bubble into calls on the session's controllers. Changes in the rows,
 * the solving flag and the open flag meet in one comparison of transcript marks, which decides
 * whether the view is pinned to its latest line again. A bubble passes its message identifier as
 * text, which is parsed and, where the message itself is needed, looked up in the model. Without a
 * session the getters fall back to plain defaults and the actions that need a controller do
 * nothing.
 */
#include "Drawer/TranscriptViewState.h"

#include "Ask/AnswerAgain.h"
#include "Capture/FalseTouch.h"
#include "Chat/ChatPlain.h"
#include "Dialog/DialogSkills.h"
#include "Drawer/ChatActions.h"
#include "Drawer/TranscriptModel.h"
#include "Gestures/ChatGestureScroll.h"
#include "Imaging/HandDetector.h"
#include "Lessons/ChatShotIO.h"
#include "Session/ChatState.h"
#include "Session/LinkState.h"
#include "Session/RecordsState.h"
#include "Session/SessionStore.h"
#include "Session/SheetsState.h"
#include "Shots/ShotActions.h"
#include "Shots/ShotSaving.h"
#include "Speech/ReadAloud.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// Text that is no UUID gives the null QUuid rather than an error, so callers that need the message
// test what the lookup returns.
QUuid idOf(const QString &messageId)
{
    return QUuid::fromString(messageId);
}

}

TranscriptViewState::TranscriptViewState(QObject *parent)
    : QObject(parent)
    , m_model(new TranscriptModel(this))
    , m_textScale(QSettings().value(DialogSkills::TextScale::key, 1.0).toDouble())
{
    connect(m_model, &TranscriptModel::markChanged, this, &TranscriptViewState::markMaybeChanged);
    // The returned state serves until the callback brings another; the hint depends on it, so each
    // callback announces the hint again.
    m_handModels = HandModels::follow(HandDetector::defaultModelFolder(), this, [this](HandModels::State found) {
        m_handModels = found;
        Q_EMIT emptyHintChanged();
    });
}

TranscriptViewState::~TranscriptViewState() = default;

QString TranscriptViewState::emptyHint() const
{
    // Hands are seen only in a picture that streams.
    const bool hands = m_handModels == HandModels::State::Ready && m_session && m_session->link()->streaming();
    // Without a session, ready hand models or a streaming link, the hint falls back to the mouse
    // wording.
    return hands ? ChatPlain::emptyHint : emptyHintMouse;
}

SessionStore *TranscriptViewState::session() const
{
    return m_session;
}

void TranscriptViewState::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    // The old session's connections go while m_session still points at it. A null signal and slot
    // cut everything bound to this object, lambdas included, since they were connected with this
    // as context.
    if (m_session) {
        disconnect(m_session->chat(), nullptr, this, nullptr);
        disconnect(m_session->records(), nullptr, this, nullptr);
        disconnect(m_session->link(), nullptr, this, nullptr);
    }
    // Set before the model gets its session: taking in the new rows can emit markChanged at once,
    // and markMaybeChanged then reads the solving and open flags through m_session.
    m_session = session;
    m_model->setSession(session);
    watch();
    Q_EMIT sessionChanged();
    Q_EMIT sessionFlagsChanged();
    Q_EMIT emptyHintChanged();
}

void TranscriptViewState::watch()
{
    if (!m_session)
        return;
    // Whether a picture streams, read when it starts or stops rather than on every frame.
    LinkState *link = m_session->link();
    for (const auto changed : {&LinkState::usingSampleChanged, &LinkState::staticImportActiveChanged,
                               &LinkState::pictureStaleChanged})
        connect(link, changed, this, &TranscriptViewState::emptyHintChanged);
    ChatState *chat = m_session->chat();
    // Solving feeds both a property and the mark, so its change has to reach both; the open flag
    // below touches the mark alone.
    connect(chat, &ChatState::solvingChanged, this, [this] {
        Q_EMIT sessionFlagsChanged();
        markMaybeChanged();
    });
    connect(chat, &ChatState::chatOpenChanged, this, &TranscriptViewState::markMaybeChanged);
    connect(chat, &ChatState::autoGradePagesChanged, this, &TranscriptViewState::sessionFlagsChanged);
    connect(chat, &ChatState::chatGestureScrollTokenChanged, this, &TranscriptViewState::gestureScrollWanted);
    connect(m_session->records(), &RecordsState::settingsChanged, this, &TranscriptViewState::sessionFlagsChanged);
}

void TranscriptViewState::setTextScale(double scale)
{
    // The raw value is kept and compared here; clamping waits until fontSize reads it.
    if (scale == m_textScale)
        return;
    m_textScale = scale;
    Q_EMIT textScaleChanged();
}

int TranscriptViewState::fontSize() const
{
    // A stored value that does not parse as a number arrives as 0 and is read as scale 1, as is a
    // negative one.
    const double scale = m_textScale > 0 ? m_textScale : 1;
    return int(std::lround(DialogSkills::TextScale::clamp(scale) * baseFontSize));
}

double TranscriptViewState::lineSpacing() const
{
    // Derived from the rounded, clamped font size, so the spacing stays in step with the text that
    // is drawn.
    return DialogSkills::TextScale::lineSpacing(fontSize());
}

bool TranscriptViewState::solving() const
{
    return m_session && m_session->chat()->solving();
}

bool TranscriptViewState::muted() const
{
    return m_session && m_session->records()->settings().muted;
}

bool TranscriptViewState::autoGradePages() const
{
    return m_session && m_session->chat()->autoGradePages();
}

ChatTranscriptMark TranscriptViewState::currentMark() const
{
    // The model sums up its rows only; the two flags come from the chat state and are joined to
    // that sum here.
    return m_model->mark(solving(), m_session && m_session->chat()->chatOpen());
}

void TranscriptViewState::appeared()
{
    // The present mark counts as seen before pinning, so a later change is measured from what the
    // view showed when it appeared.
    m_seenMark = currentMark();
    pinToLatest();
}

void TranscriptViewState::markMaybeChanged()
{
    const ChatTranscriptMark now = currentMark();
    if (now == m_seenMark)
        return;
    const auto reason = now.pinReason(m_seenMark);
    // Stored even when the change gives no reason to pin, otherwise the next comparison would
    // count this change a second time.
    m_seenMark = now;
    if (reason)
        pinToLatest();
}

void TranscriptViewState::pinToLatest()
{
    // Two scrolls share one ticket: one on the next turn of the event loop, one after the repin
    // delay to catch the end if it has moved since. A newer pin outdates both: with ticket 6
    // drawn, a step still waiting with ticket 5 does nothing.
    const qint64 ticket = ++m_followTicket;
    m_after(std::chrono::milliseconds(0), this, [this, ticket] { scrollStep(ticket); });
    m_after(repin, this, [this, ticket] { scrollStep(ticket); });
}

void TranscriptViewState::scrollStep(qint64 ticket)
{
    if (ticket == m_followTicket)
        Q_EMIT scrollToEnd();
}

double TranscriptViewState::gestureStep(double contentY, double span)
{
    if (!m_session)
        return contentY;
    const qint64 token = m_session->chat()->chatGestureScrollToken();
    if (token == m_gestureSeen)
        return contentY;
    // Marked as seen before the size checks, so a movement too small to act on is used up and not
    // tried again on the next call.
    m_gestureSeen = token;
    const double delta = m_session->chat()->chatGestureScrollDelta();
    // Written as negated comparisons so that a NaN span or delta also leaves the position alone.
    if (!(span > 1) || !(std::abs(delta) >= 0.002))
        return contentY;
    // The step is taken in fractions of the scrollable span and then turned back into an offset.
    const double target = ChatGestureScroll::nextFraction(ChatGestureScroll::fraction(contentY, span), delta);
    return ChatGestureScroll::originY(target, span);
}

QString TranscriptViewState::readTitle(bool reading, bool muted) const
{
    return ChatPlain::bubbleReadTitle(reading, muted, stopTitle, readAloudTitle);
}

// Null without a session, so callers test the pointer before use.
template <typename T>
T *TranscriptViewState::feature() const
{
    return m_session ? m_session->controller<T>() : nullptr;
}

void TranscriptViewState::copyPlain(const QString &messageId)
{
    const QUuid id = idOf(messageId);
    const QString text = m_model->plainText(id);
    if (text.isEmpty())
        return;
    // The clipboard needs a QGuiApplication; under a plain QCoreApplication that part is skipped
    // and the bubble is still marked as copied.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QClipboard *board = QGuiApplication::clipboard();
        board->clear();
        board->setText(text);
    }
    const qint64 stamp = ++m_copyStamp;
    m_copiedAt.insert(id, stamp);
    m_model->setCopied(id, true);
    // A second copy within the hold keeps its own full hold.
    m_after(ChatPlain::copiedHold, this, [this, id, stamp] {
        // Copying twice gives stamps 1 and 2: the first timer finds 2 and leaves the mark, the
        // second finds its own stamp and clears it.
        if (m_copiedAt.value(id) != stamp)
            return;
        m_copiedAt.remove(id);
        m_model->setCopied(id, false);
    });
}

void TranscriptViewState::toggleRead(const QString &messageId)
{
    const QUuid id = idOf(messageId);
    const ChatMessage *message = m_model->message(id);
    auto *read = feature<ReadAloud>();
    // Reading aloud gets the message's original text, whereas copying takes the sanitised one.
    if (message && read)
        read->toggleRead(id, message->text);
}

void TranscriptViewState::markFalseTouch(const QString &messageId)
{
    if (auto *falseTouch = feature<FalseTouch>())
        falseTouch->markFalseTouch(idOf(messageId));
}

void TranscriptViewState::openShot(const QString &messageId, bool actualSize)
{
    const ChatMessage *message = m_model->message(idOf(messageId));
    auto *shots = feature<ShotActions>();
    if (message && shots)
        shots->openChatShot(message->image, QString(), actualSize);
}

void TranscriptViewState::saveShot(const QString &messageId)
{
    const ChatMessage *message = m_model->message(idOf(messageId));
    auto *saving = feature<ShotSaving>();
    if (!message || !saving)
        return;
    // A message without a picture and one with empty picture bytes are treated alike: both end in
    // the status line.
    const QByteArray data = message->image.value_or(QByteArray());
    if (data.isEmpty())
        saving->flashShotStatus(ChatShotIO::emptyLine);
    else
        saving->presentShotSave(data);
}

void TranscriptViewState::openDrawing(const QString &messageId)
{
    const ChatMessage *message = m_model->message(idOf(messageId));
    auto *shots = feature<ShotActions>();
    if (message && shots)
        shots->openChatShot(std::nullopt, message->svg, false);
}

void TranscriptViewState::openPage(const QString &messageId)
{
    const ChatMessage *message = m_model->message(idOf(messageId));
    auto *shots = feature<ShotActions>();
    if (message && shots)
        shots->openVisualPage(message->pageURL);
}

void TranscriptViewState::retry()
{
    if (auto *actions = feature<ChatActions>())
        actions->retryLast();
}

void TranscriptViewState::openModelSettings()
{
    if (!m_session)
        return;
    // The tab is chosen before the settings are shown, so they come up with the model page already
    // selected.
    m_session->sheets()->setSettingsTab(modelTab);
    m_session->sheets()->setShowSettings(true);
}

void TranscriptViewState::follow(const QString &messageId)
{
    if (!m_session)
        return;
    // A notice of the desk's own (the tips after an answer) is nothing to ask about: its
    // follow-up button follows the reply above it, as the Q key does.
    const QList<ChatMessage> &messages = m_session->chat()->messages();
    const QUuid id = idOf(messageId);
    // Searched from the newest end, so stepping the iterator on moves to older messages. With a
    // question, a reply and a local notice in that order, following the notice lands on the reply.
    auto at = std::find_if(messages.crbegin(), messages.crend(), [&id](const ChatMessage &m) { return m.id == id; });
    while (at != messages.crend() && at->local)
        ++at;
    // If the walk ends at the user's own message or runs off the start of the list, the identifier
    // that was asked for is followed unchanged.
    const bool reply = at != messages.crend() && at->role != ChatRole::User;
    m_session->chat()->setFollowID(reply ? at->id : id);
}

void TranscriptViewState::continueStep(const QString &messageId)
{
    if (auto *actions = feature<ChatActions>())
        actions->continueStep(idOf(messageId));
}

void TranscriptViewState::requestAnswer(const QString &messageId)
{
    if (auto *actions = feature<ChatActions>())
        actions->requestBubbleAnswer(idOf(messageId));
}

void TranscriptViewState::switchModelRetry()
{
    if (auto *again = feature<AnswerAgain>())
        again->switchModelRetry();
}

void TranscriptViewState::followGrade(const QString &messageId, int index)
{
    const QUuid id = idOf(messageId);
    const ChatMessage *message = m_model->message(id);
    auto *actions = feature<ChatActions>();
    // The index comes from the view and may be out of date, so it is checked against the message
    // as held now: with three graded items, 0 to 2 pass.
    if (!message || !actions || index < 0 || index >= message->gradeItems.size())
        return;
    // A copy: sending the follow-up changes the rows the message is held in.
    const ChatPlain::GradeItem item = message->gradeItems[index];
    actions->followGradeItem(id, item, index);
}

void TranscriptViewState::toggleAutoGradePages()
{
    if (auto *actions = feature<ChatActions>())
        actions->toggleAutoGradePages();
}

// Compiled here, where the types its properties name are complete.
#include "moc_TranscriptViewState.cpp"

/*
 * Runs the pupil's actions on the conversation. Actions that ask the model read the composer and
 * the chat state first, fill a FollowUp or an AskRequest, and start a coroutine of FollowUpAsks or
 * AskPipeline through run. Retrying a worded question and following a graded item instead put
 * their text into the composer and emit composerSendRequested. stopSolving is the shared way to
 * end an answer, and newConversation builds on it. The session store holds the state they share,
 * and the other controllers are looked up there at each use.
 */
#include "ChatActions.h"

#include "Account/AccountControl.h"
#include "Ask/AnswerGatePrompts.h"
#include "Ask/AnswerReveal.h"
#include "Ask/AskPipeline.h"
#include "Ask/FollowUpAsks.h"
#include "Ask/GradeSheetAction.h"
#include "Ask/SystemPrompt.h"
#include "Capture/CropMath.h"
#include "Capture/GradeNotices.h"
#include "Capture/QuestionPicture.h"
#include "Chat/VisualPrompt.h"
#include "Drawer/ConversationArchive.h"
#include "Imaging/ImageWorkPictures.h"
#include "Lessons/AnimationCourse.h"
#include "Mentor/AnswerRecords.h"
#include "Records/ChatRole.h"
#include "Services/AccountGate.h"
#include "Services/SecretStore.h"
#include "Services/SharedDefaults.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Shots/ShotActions.h"
#include "Support/Text.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>

#include <algorithm>

namespace {

using AskTrace::flag;
using AskTrace::trace;

// QUuid prints lower-case hex in braces; this gives the bare upper-case form used in traces and as
// the answer request's ID.
QString upperID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Expects trimmed text and compares it whole, so an answer that merely contains a placeholder's
// words is still an answer.
bool isPlaceholder(const QString &trimmed)
{
    return trimmed == AskPipeline::animatePlaceholder || trimmed == AskPipeline::diagramPlaceholder
        || trimmed == ChatPlain::writing;
}

// A coroutine of its own with parameters by value: they are copied into its frame and stay valid
// across the await, whatever happens to the lambda that called it. Without a QuestionPicture there
// is no crop.
QCoro::Task<std::optional<QByteArray>> questionCrop(SessionStore *store, std::optional<QuestionBox> box)
{
    auto *picture = store->controller<QuestionPicture>();
    if (!picture)
        co_return std::nullopt;
    const std::optional<QByteArray> crop = co_await picture->questionJPEGKeepingText(box);
    co_return crop;
}

// Takes the note by value for the same reason as questionCrop; without a GradeSheetAction it
// finishes at once, having done nothing.
QCoro::Task<> gradePage(SessionStore *store, QString note)
{
    if (auto *grading = store->controller<GradeSheetAction>())
        co_await grading->gradeSheet(note);
}
}

ChatActions::ChatActions(SessionStore &store)
    : SessionController(store)
    , m_openURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    // The follow-ups fetch their crop and grade the page through the session's own parts.
    if (auto *follow = store.controller<FollowUpAsks>()) {
        SessionStore *s = &store;
        follow->setQuestionJPEG([s](std::optional<QuestionBox> box) { return questionCrop(s, box); });
        follow->setGradeSheet([s](QString note) { return gradePage(s, note); });
    }
    // Every ended answer files the conversation, as a stop and a new conversation do.
    auto *pipeline = store.controller<AskPipeline>();
    auto *archive = store.controller<ConversationArchive>();
    if (pipeline && archive) {
        connect(pipeline, &AskPipeline::archiveRequested, archive, &ConversationArchive::archive);
        connect(pipeline, &AskPipeline::heldRestoredToDrawer, archive, &ConversationArchive::resume);
    }
}

// QCoro tasks start eagerly, so a task has already run to its first suspension when it arrives
// here. The empty callback is bound to this object, but the coroutine is not cancelled when the
// object goes, which is why askForAnswer guards itself.
void ChatActions::run(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

// Walks back from the newest message and returns the first real answer, or an empty string when
// there is none. Trimming serves the comparisons only; the words returned keep their spacing.
QString ChatActions::lastExplainedReply(const QList<ChatMessage> &messages)
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        // The desk's own notices (the tips after an answer) and failure lines are no answers.
        if (it->role != ChatRole::Assistant || it->local || it->failureLine)
            continue;
        // Only the model's words are explained, never the line the desk put under them.
        const QString words = ChatPlain::modelWords(it->text);
        const QString t = Text::trimmed(words);
        if (t.isEmpty() || isPlaceholder(t) || t == ChatPlain::animateReady || t == ChatPlain::animateFailed
            || t == ChatPlain::animatePageFailed || t == ChatPlain::diagramFailed)
            continue;
        return words;
    }
    return {};
}

// A streamed "x = 2" becomes "x = 2", a blank line and the stop line. Text that is already the
// stop line alone is not given a second one.
QString ChatActions::stoppedText(const QString &streamed)
{
    const QString t = Text::trimmed(streamed);
    if (t.isEmpty() || isPlaceholder(t) || t == ChatPlain::stoppedLine)
        return ChatPlain::stoppedLine;
    return streamed + QStringLiteral("\n\n") + ChatPlain::stoppedLine;
}

// A true result also tells callers that both controllers exist, so explain and continueStep use
// their pointers unchecked after it.
bool ChatActions::mayAsk() const
{
    return !store().chat()->solving() && store().controller<FollowUpAsks>() && store().controller<AskPipeline>();
}

// The composer's words go along as extra wishes. They are read first but cleared only once the
// request is sure to go out, so a refusal leaves them in the composer.
void ChatActions::explain(const QString &kind, const QString &asked)
{
    ChatState &chat = *store().chat();
    const QString extra = Text::trimmed(chat.input());
    auto *follow = store().controller<FollowUpAsks>();
    auto *pipeline = store().controller<AskPipeline>();
    if (!mayAsk())
        return;
    if (kind == QLatin1String("grade")) {
        chat.setInput(QString());
        run(follow->grading({.extra = extra}));
        return;
    }
    if (kind == QLatin1String("socratic")) {
        chat.setInput(QString());
        pipeline->stopSpeechForAsk();
        FollowUp f;
        f.extra = extra;
        f.system = SystemPrompt::systemPrompt(store().records()->settings(), QSettings());
        f.box = pipeline->currentBox();
        run(follow->socratic(f));
        return;
    }
    const bool animate = kind == QLatin1String("animate");
    const QString reply = lastExplainedReply(chat.messages());
    // Either a reply to explain or words typed by the pupil is enough; only with neither is the
    // request turned down.
    if (reply.isEmpty() && extra.isEmpty()) {
        chat.setStatusLine(animate ? animateNeedsReply : diagramNeedsReply);
        return;
    }
    chat.setInput(QString());
    pipeline->stopSpeechForAsk();
    FollowUp f;
    f.extra = extra;
    f.base = reply;
    f.label = Text::trimmed(asked);
    if (f.label.isEmpty())
        f.label = animate ? QStringLiteral("动画讲解") : QStringLiteral("图示讲解");
    // Applies to a lesson only, and is settled by the store's clock at the moment of asking, not
    // when the lesson arrives.
    f.answerOpen = animate && store().parentPlain().parentFlow.grantAllowsAuto(store().clock().now());
    f.prompt = animate ? AnimationCourse::userPrompt(reply, extra, QStringLiteral("auto"))
                       : VisualPrompt::diagram(reply, extra);
    run(follow->visual(kind, f));
}

// Picks the reply to continue from in this order: the given anchor, the followed reply, the newest
// assistant bubble. With none of them the step is still asked, without an anchor.
void ChatActions::continueStep(const QUuid &anchorID)
{
    ChatState &chat = *store().chat();
    auto *follow = store().controller<FollowUpAsks>();
    auto *pipeline = store().controller<AskPipeline>();
    if (!mayAsk())
        return;
    const std::optional<QUuid> anchor = anchorID.isNull() ? std::nullopt : std::optional<QUuid>(anchorID);
    FollowUp f;
    // True when the pupil pointed at a reply, now or earlier. An anchor found by the search below
    // leaves it false and is not stored as the followed reply.
    f.keepFollow = chat.followID().has_value() || anchor.has_value();
    if (anchor)
        chat.setFollowID(anchor);
    f.anchor = anchor ? anchor : chat.followID();
    if (!f.anchor) {
        const QList<ChatMessage> &messages = chat.messages();
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->role == ChatRole::Assistant) {
                f.anchor = it->id;
                break;
            }
        }
    }
    f.extra = Text::trimmed(chat.input());
    chat.setInput(QString());
    pipeline->stopSpeechForAsk();
    f.box = pipeline->currentBox();
    f.system = SystemPrompt::systemPrompt(store().records()->settings(), QSettings());
    f.prompt = ChatPlain::continueRequest(f.extra);
    run(follow->nextStep(f));
}

void ChatActions::requestBubbleAnswer(const QUuid &messageID)
{
    run(askForAnswer(messageID));
}

// Seeds the account token, then either asks for what is missing, the keyring or a login, or shows
// the QR code and begins the grant. The ID is taken by value because the caller's reference may be
// gone after the await.
QCoro::Task<> ChatActions::askForAnswer(QUuid messageID)
{
    QPointer self(this);
    if (auto *account = store().controller<AccountControl>()) {
        co_await account->signIn().seedAccountTokenIfNeeded();
        // The object can be destroyed during the await, so nothing of it may be touched before
        // this check.
        if (!self)
            co_return;
    }
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    // Read after the await, so that a token stored by the seeding is seen.
    const DeskSettings settings = s.records()->settings();
    const QString base = AccountGate::h5AuthBase(s.env());
    if (Text::trimmed(settings.accountToken).isEmpty()) {
        // The sign-in is kept, its token in a keyring that has not answered: the keyring is
        // what is missing, not a login. After a cancel its prompt comes back once, for this.
        SecretStore &secrets = s.services().secrets();
        if (settings.signedIn && !secrets.answering()) {
            chat.setStatusLine(answerNeedsKeyring);
            trace(QStringLiteral("answer-gate keyring-wait id=%1").arg(upperID(messageID)));
            if (secrets.withheld())
                secrets.askForPupil();
            co_return;
        }
        const QString address = base + SharedDefaults::h5Path(QStringLiteral("login"), QStringLiteral("/login.html"));
        const QUrl url(address);
        // A bare path such as "/login.html" passes isValid but has neither scheme nor host, so it
        // is not handed to the browser.
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            m_openURL(url);
        chat.setStatusLine(answerNeedsLogin);
        trace(QStringLiteral("answer-gate unauth open-login id=%1 url=%2").arg(upperID(messageID), address));
        co_return;
    }
    QList<MentorAnswer::Turn> turns;
    for (const ChatMessage &m : chat.messages())
        turns.append({ChatRoles::toString(m.role), m.text, {}});
    // The question is drawn from the whole transcript; the bubble's ID serves as the request's ID,
    // shared by the QR code and the grant.
    const QString question = AnswerRecords::extractMentorQuestion(turns, mentorQuestionLimit);
    const QString account = AccountGate::maskedLoginID(settings.accountEmail, settings.accountToken, QString());
    const QString requestID = upperID(messageID);
    const std::optional<QByteArray> jpeg = answerPicture();

    auto *gate = s.controller<AnswerGatePrompts>();
    if (gate)
        gate->presentAnswerQR(requestID);
    chat.setStatusLine(AccountGate::answerQRMessage);
    trace(QStringLiteral("answer-gate qr id=%1 qLen=%2 imgBytes=%3 base=%4")
              .arg(requestID)
              .arg(Text::graphemeCount(question))
              .arg(jpeg ? jpeg->size() : 0)
              .arg(base));
    if (gate)
        gate->beginAnswerGrant(requestID, question, account, jpeg);
}

// Takes the imported still picture while one is active, else the link's current frame, and cuts it
// to the selected box with a margin. Without a box, or when the cut comes out null, the whole
// picture is used; nullopt means there is no picture or no encoding worked.
std::optional<QByteArray> ChatActions::answerPicture() const
{
    SessionStore &s = store();
    std::optional<QImage> picture =
        s.link()->staticImportActive() ? s.picture().staticImportFrame : s.link()->frame();
    if (!picture || picture->isNull())
        return std::nullopt;
    QImage cut = *picture;
    if (const auto box = s.controller<AskPipeline>() ? s.controller<AskPipeline>()->currentBox() : std::nullopt) {
        const QRect pixels = CropMath::pixelRect(picture->width(), picture->height(), CropMath::expanded(box->rect, 0.05));
        const QImage part = CropMath::crop(*picture, pixels);
        if (!part.isNull())
            cut = part;
    }
    // Encoded at 1.0 first; 0.95 is tried only when that gives nothing or empty bytes.
    if (auto best = ImageWork::jpeg(cut, 1.0); best && !best->isEmpty())
        return best;
    return ImageWork::jpeg(cut, 0.95);
}

// May be called with nothing running, as newConversation does: the request is still retired, but
// the status line and the archive are left alone.
void ChatActions::stopSolving()
{
    ChatState &chat = *store().chat();
    SessionPlain::Chat &asks = store().asks();
    // Held questions going out stop too, and stay held.
    if (auto *pipeline = store().controller<AskPipeline>())
        (void)pipeline->stopHeld();
    asks.askGeneration = QUuid::createUuid();
    // Retired first, so that nothing of the call lands once its connection is closed.
    if (auto *pipeline = store().controller<AskPipeline>())
        pipeline->stopRequest();
    if (chat.solveQueued()) {
        asks.imageSolveToken = QUuid::createUuid();
        chat.setSolveQueued(false);
    }
    // Read before the flag is cleared, since the early return below needs to know whether an
    // answer was running.
    const bool wasSolving = chat.solving();
    chat.setSolving(false);
    chat.setSolvingVisual(QString());
    // Only the notice of a grading in progress is removed; any other notice stays.
    if (chat.gradeNotice() == GradeNotices::grading)
        chat.setGradeNotice(QString());
    bool changed = false;
    QList<ChatMessage> next = chat.messages();
    // Works on a copy and writes it back only if a bubble was streaming, so a stop without one
    // does not replace the list.
    for (ChatMessage &m : next) {
        if (!m.streaming)
            continue;
        m.streaming = false;
        // The count comes from setting the new text, so it fits the stop line too and not just the
        // words streamed so far.
        m.revealCount = AnswerReveal::setText(m, stoppedText(m.text));
        changed = true;
    }
    if (changed)
        chat.setMessages(next);
    if (!wasSolving && !changed)
        return;
    chat.setStatusLine(stoppedStatus);
    trace(QStringLiteral("chat cancel"));
    if (auto *archive = store().controller<ConversationArchive>())
        archive->archive();
}

void ChatActions::stopSpeaking()
{
    // The reader listens to the ask road's stop request.
    if (auto *pipeline = store().controller<AskPipeline>())
        Q_EMIT pipeline->stopSpeakingRequested();
}

// Files the conversation while its messages are still there. If an answer was running, stopSolving
// files it again with the stop line in it, so both must come before the list is emptied. The
// status line is set last because stopSolving may have written its own.
void ChatActions::newConversation()
{
    ChatState &chat = *store().chat();
    if (!chat.messages().isEmpty()) {
        if (auto *archive = store().controller<ConversationArchive>())
            archive->archive();
    }
    stopSolving();
    stopSpeaking();
    chat.setMessages({});
    chat.setFollowID(std::nullopt);
    store().asks().liveHistoryID = std::nullopt;
    chat.setInput(QString());
    if (auto *shots = store().controller<ShotActions>()) {
        shots->closeVisualPage();
        shots->closeChatShot();
    }
    if (!chat.chatOpen())
        chat.setChatOpen(true);
    chat.setStatusLine(newConversationLine);
    trace(QStringLiteral("chat new messages=0 history=%1").arg(store().records()->history().size()));
}

// Sends the pupil's newest question again, whether it was words, a picture or both. A question
// with words goes through the composer with the staged picture allowed along; a picture alone goes
// straight to the pipeline.
void ChatActions::retryLast()
{
    ChatState &chat = *store().chat();
    if (chat.solving())
        return;
    const QList<ChatMessage> &messages = chat.messages();
    const ChatMessage *last = nullptr;
    for (auto it = messages.crbegin(); it != messages.crend() && !last; ++it) {
        if (it->role == ChatRole::User && (!Text::trimmed(it->text).isEmpty() || it->image))
            last = &*it;
    }
    if (!last) {
        chat.setStatusLine(nothingToRetry);
        trace(QStringLiteral("retry skip empty"));
        return;
    }
    // The search took a bubble with blank text only for its image, so the image is present here.
    if (Text::trimmed(last->text).isEmpty()) {
        // A question sent as its picture alone goes again with the picture and the desk's request.
        auto *pipeline = store().controller<AskPipeline>();
        if (!pipeline)
            return;
        AskRequest request;
        request.modelUser = VisualPrompt::solveUser;
        request.deskWords = true;
        request.jpeg = last->image;
        request.system = SystemPrompt::systemPrompt(store().records()->settings(), QSettings());
        trace(QStringLiteral("retry picture bytes=%1").arg(last->image->size()));
        run(pipeline->ask(std::move(request)));
        return;
    }
    // Copied because last points into the message list, which the send may change.
    const QString text = last->text;
    const QString typed = chat.input();
    chat.setInput(text);
    Q_EMIT composerSendRequested(true);
    // A refused send leaves the question in the composer, unless that would throw away words
    // the pupil had typed (the question itself stays in the transcript).
    if (chat.input().isEmpty() || !Text::trimmed(typed).isEmpty())
        chat.setInput(typed);
    trace(QStringLiteral("retry user chars=%1").arg(Text::graphemeCount(text)));
}

// Points the follow-up at the graded bubble before sending, so the question goes out with that
// context. It is ignored while an answer runs or when the bubble is no longer in the list.
void ChatActions::followGradeItem(const QUuid &messageID, const ChatPlain::GradeItem &item, qsizetype index)
{
    ChatState &chat = *store().chat();
    if (chat.solving()) {
        trace(QStringLiteral("grade follow busy"));
        return;
    }
    const QList<ChatMessage> &messages = chat.messages();
    const bool present = std::any_of(messages.cbegin(), messages.cend(),
                                     [&messageID](const ChatMessage &m) { return m.id == messageID; });
    if (!present) {
        trace(QStringLiteral("grade follow miss"));
        return;
    }
    chat.setFollowID(messageID);
    const QString prompt = ChatPlain::gradeFollowAsk(item, index);
    trace(QStringLiteral("grade follow n=%1 verdict=%2").arg(ChatPlain::gradeNumber(item, index), item.verdict));
    chat.setInput(prompt);
    // False keeps the staged picture out of this question.
    Q_EMIT composerSendRequested(false);
}

void ChatActions::toggleAutoGradePages()
{
    ChatState &chat = *store().chat();
    const bool on = !chat.autoGradePages();
    chat.setAutoGradePages(on);
    chat.setStatusLine(on ? autoGradeOn : autoGradeOff);
}

void ChatActions::removePendingShot()
{
    ChatState &chat = *store().chat();
    PendingShotState shot = chat.pendingShot();
    // A new number, say 5 after 4, means work begun for the removed picture no longer matches the
    // current state.
    shot.generation += 1;
    shot.preparing = false;
    shot.jpeg.clear();
    shot.withheld = true;
    chat.setPendingShot(shot);
    chat.setStatusLine(shotRemoved);
    store().services().cropq().abandonPending();
    trace(QStringLiteral("shot remove withheld=1 row=%1").arg(flag(shot.showsRow())));
}

// Copies the newest assistant bubble that still has text after sanitising, passing over blank ones
// and the desk's own notices.
void ChatActions::proveCopyLast()
{
    const QList<ChatMessage> &messages = store().chat()->messages();
    QString text;
    for (auto it = messages.crbegin(); it != messages.crend() && text.isEmpty(); ++it) {
        if (it->role == ChatRole::Assistant && !it->local)
            text = ChatPlain::sanitize(it->text);
    }
    if (text.isEmpty()) {
        trace(QStringLiteral("copy skip no-reply"));
        return;
    }
    QString back;
    // The clipboard needs a QGuiApplication. Without one the read-back stays empty, differs from
    // the text, and the copy is reported as failed.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QClipboard *board = QGuiApplication::clipboard();
        // Cleared first, so that an old clipboard with the same text cannot pass for a successful
        // copy.
        board->clear();
        board->setText(text);
        back = board->text();
    }
    store().chat()->setStatusLine(back == text ? copied : copyFailed);
    trace(QStringLiteral("copy match=%1 chars=%2").arg(flag(back == text)).arg(Text::graphemeCount(back)));
}

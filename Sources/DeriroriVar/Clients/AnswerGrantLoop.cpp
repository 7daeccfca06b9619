/*
 * Carries one tutor-approved answer from request to chat bubble. begin() snapshots the request and
 * starts run(), which submits it, polls for approval if the reply does not already grant it, and
 * hands over to reveal() for the model call and the bubble. Cancelling is cooperative: begin()
 * raises m_generation, and an older coroutine notices the mismatch when it resumes and stops. The
 * object may be destroyed during an await, so the coroutines hold a QPointer to it and test that
 * before touching a member. poll() and reveal() take the request by reference, which works because
 * run() owns it and awaits them both.
 */
#include "AnswerGrantLoop.h"

#include "Clients/MentorGrantHTTP.h"
#include "Clients/ModelClient.h"
#include "Mentor/AnswerRecords.h"
#include "Rating/CropqTag.h"
#include "Records/ChatRole.h"
#include "Services/AccountGate.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"
#include "Voice/VoiceLanguage.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

namespace {

const QString unboundStatus = QStringLiteral("unbound_mentor");
const QString authorizedStatus = QStringLiteral("authorized");

QCoro::Task<> realPause(std::chrono::milliseconds length)
{
    co_await QCoro::sleepFor(length);
}
}

AnswerGrantLoop::AnswerGrantLoop(AnswerGateDesk &desk, const HttpClient &http, ModelClient &models, Options options)
    : m_desk(desk)
    , m_http(http)
    , m_models(models)
    , m_options(std::move(options))
{
    // Calling an empty std::function throws, so poll() relies on this default being in place.
    if (!m_options.pause)
        m_options.pause = realPause;
}

void AnswerGrantLoop::begin(const QString &requestID, const QString &question, const QString &account,
                            const std::optional<QByteArray> &imageJPEG)
{
    const DeskSettings settings = m_desk.settings();
    // Raising the generation retires whatever request was current: if that one held 4, the counter
    // is now 5 and cancelled() turns true for it. Token and bind code are copied, so a settings
    // change during the wait does not alter this request.
    Request request{++m_generation, requestID, question, account, settings.accountToken, settings.answerBindCode,
                    imageJPEG};
    ++m_running;
    // With this as context the callback does not run once the object is destroyed. A retired
    // request still counts in m_running until its coroutine ends.
    QCoro::connect(run(std::move(request)), this, [this] {
        --m_running;
        Q_EMIT settled();
    });
}

QList<MentorAnswer::Turn> AnswerGrantLoop::turns() const
{
    // Tags are stripped here so that the submitted dialog and the duplicate checks in reveal() see
    // the same text.
    QList<MentorAnswer::Turn> out;
    for (const ChatMessage &message : m_desk.messages())
        out.append({ChatRoles::toString(message.role), CropqTag::stripComplete(message.text), message.answerKey});
    return out;
}

// Stricter than cancelled(): closing the QR sheet ends the wait too. reveal() cannot use it,
// because it closes the sheet itself.
bool AnswerGrantLoop::wanted(const Request &request) const
{
    return !cancelled(request) && m_desk.showsAnswerQR(request.requestID);
}

QCoro::Task<> AnswerGrantLoop::run(Request request)
{
    QPointer self(this);
    const QList<MentorAnswer::Turn> now = turns();
    // The record is written before the submit, whether or not the submit goes through.
    AnswerRecords::appendLineToRoots(AnswerRecords::answerRequestJSONLine(request.requestID, request.question,
                                                                          m_options.clock.now().toSecsSinceEpoch()),
                                     AnswerRecords::answerRequestsFile, m_options.dataRoot, m_options.homeRoot);
    const QJsonObject fields =
        MentorAnswer::submitFields(request.requestID, request.question, request.account, request.token,
                                   request.bindCode, MentorAnswer::dialogItems(now), request.imageJPEG);
    const QUrl url = MentorGrantHTTP::submitURL(m_options.env).value_or(QUrl());
    const AnswerQrWait::Reply reply = co_await MentorGrantHTTP::post(m_http, url, fields, request.token);
    if (!self || cancelled(request))
        co_return;

    if (reply.status == unboundStatus) {
        unbound(request, reply.message);
        co_return;
    }
    if (reply.status == authorizedStatus) {
        co_await reveal(request);
        co_return;
    }
    // An empty status leaves the status line as it was, but the polling below still goes ahead.
    if (!reply.status.isEmpty())
        m_desk.setStatusLine(MentorAnswer::waitingLine(reply.mentorName));

    const AnswerQrWait::Outcome outcome = co_await poll(request);
    if (!self || cancelled(request) || outcome != AnswerQrWait::Outcome::Authorized)
        co_return;
    co_await reveal(request);
}

// Ends the gate without polling. The service's own message is preferred to the fixed line, and the
// login page opens only if its address parses strictly and names a host.
void AnswerGrantLoop::unbound(const Request &request, const QString &message)
{
    m_desk.closeAnswerQR();
    m_desk.setStatusLine(message.isEmpty() ? MentorAnswer::unboundLine : message);
    const QUrl login(AccountGate::h5AuthLoginURL(m_options.env), QUrl::StrictMode);
    if (login.isValid() && !login.host().isEmpty())
        m_desk.openInBrowser(login);
    LiveProof::status(QStringLiteral("answer-gate unbound id=") + request.requestID);
}

QCoro::Task<AnswerQrWait::Outcome> AnswerGrantLoop::poll(const Request &request)
{
    QPointer self(this);
    // An unanswered wait is given up after a while rather than polling for ever.
    const qint64 rounds = qint64(AnswerQrWait::limitSeconds * 1000) / pollEvery.count();
    // With pollEvery at 1000 ms, a limit of 90 s would allow 90 rounds. Time spent in the status
    // requests comes on top, and a missing address or reply just uses up its round.
    for (qint64 round = 0; round < rounds; ++round) {
        if (!wanted(request))
            co_return AnswerQrWait::Outcome::Closed;
        co_await m_options.pause(pollEvery);
        if (!self || !wanted(request))
            co_return AnswerQrWait::Outcome::Closed;
        const auto url = MentorGrantHTTP::statusURL(request.requestID, m_options.env);
        if (!url)
            continue;
        const std::optional<AnswerQrWait::Reply> reply = co_await MentorGrantHTTP::status(m_http, *url, request.token);
        if (!self)
            co_return AnswerQrWait::Outcome::Closed;
        // An approval counts even if the sheet was closed while this request was out; run() then
        // checks only for cancellation.
        if (reply && reply->status == authorizedStatus)
            co_return AnswerQrWait::Outcome::Authorized;
    }
    LiveProof::status(QStringLiteral("answer-gate give-up id=") + request.requestID);
    co_return AnswerQrWait::Outcome::TimedOut;
}

QCoro::Task<> AnswerGrantLoop::reveal(const Request &request)
{
    QPointer self(this);
    m_desk.closeAnswerQR();
    m_desk.openChat();
    const QString key = MentorAnswer::key(request.question);
    // This is settled before the key or the solving flag is touched, so the early returns have
    // nothing to give back.
    switch (MentorAnswer::admit(turns(), request.question, m_done, m_inflight)) {
    case MentorAnswer::Admit::Already:
        m_desk.setStatusLine(MentorAnswer::alreadyInChat);
        LiveProof::status(QStringLiteral("answer-gate already key=") + QString::number(Text::graphemeCount(key)));
        co_return;
    case MentorAnswer::Admit::Inflight:
        m_desk.setStatusLine(MentorAnswer::writingNow);
        co_return;
    case MentorAnswer::Admit::Write:
        break;
    }

    m_desk.setStatusLine(MentorAnswer::revealing);
    m_inflight.insert(key);
    const bool wasSolving = m_desk.solving();
    m_desk.setSolving(true);
    // Every way out from here gives the key back and restores solving.
    const auto release = [&] {
        m_inflight.remove(key);
        m_desk.setSolving(wasSolving);
    };

    co_await m_desk.waitForKey();
    // release() works through this object, so it must not be called once the object is gone.
    if (!self)
        co_return;
    if (cancelled(request)) {
        release();
        co_return;
    }

    // Read only after the wait, so a model changed meanwhile is the one used, and apiKey() is
    // asked once waitForKey() has returned.
    const DeskSettings settings = m_desk.settings();
    ModelClient::ChatRequest ask;
    ask.base = settings.modelBase;
    ask.key = m_desk.apiKey();
    ask.model = settings.modelName;
    ask.system = VoiceLanguage::answerSystemText();
    ask.user = MentorAnswer::userPrompt(request.question);
    ask.jpeg = request.imageJPEG;
    ask.timeout = modelTimeout;
    // Nothing of the answer shows while it streams.
    const ModelClient::Reply reply = co_await m_models.chat(ask);
    if (!self)
        co_return;
    if (cancelled(request)) {
        release();
        co_return;
    }

    const QString text = Text::trimmed(reply.text);
    // An empty reply becomes a message built from the error and the model name; isFailed() then
    // judges the final text, whichever way it came about.
    const QString finalText = text.isEmpty()
        ? MentorAnswer::present(QString(), reply.error, MentorAnswer::vendor(settings.modelName), settings.modelName)
        : MentorAnswer::collapseRepeated(text);
    const bool failed = MentorAnswer::isFailed(finalText);
    if (!failed) {
        // The chat may have gained this answer while the model was working, so the check is
        // repeated. A failure text skips it and stays out of m_done, which leaves the question
        // open for another try.
        if (MentorAnswer::existing(turns(), request.question) || m_done.contains(key)) {
            m_desk.setStatusLine(MentorAnswer::alreadyInChat);
            release();
            co_return;
        }
        m_done.insert(key);
    }

    ChatMessage bubble;
    bubble.role = ChatRole::Parent;
    bubble.text = finalText;
    bubble.answerKey = failed ? QString() : key;
    m_desk.appendMessage(bubble);
    m_desk.openChat();
    m_desk.setStatusLine(failed ? finalText : MentorAnswer::revealing);
    LiveProof::status(QStringLiteral("answer-gate reveal failed=") + (failed ? u'1' : u'0') + QStringLiteral(" chars=")
                      + QString::number(Text::graphemeCount(finalText)));
    if (!failed && settings.alwaysRead && !settings.muted)
        m_desk.speak(finalText, bubble.id);
    release();
}

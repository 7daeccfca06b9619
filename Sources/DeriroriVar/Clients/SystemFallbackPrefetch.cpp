/*
 * Refreshes the weekly key through a chain of coroutines: kick() starts run(), run() loads the
 * account token and loops over fetch(), and fetch() ends in a successful outcome or in failed().
 * m_inflight is set by kick() and cleared where run() ends, so on the owner's thread it alone
 * keeps two runs apart. A co_await may resume after this object is gone; each coroutine therefore
 * takes a QPointer to it first and tests that before it touches a member again. The store judges
 * and keeps the key, while the code here builds the request and reads the reply.
 */
#include "Clients/SystemFallbackPrefetch.h"

#include "Chat/LLMDefaults.h"
#include "Clients/AccountSession.h"
#include "Clients/SystemFallbackStore.h"
#include "Services/SecretStore.h"
#include "Services/SharedDefaults.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QJsonObject>
#include <QUrl>

namespace {

const QString unavailable = QStringLiteral("unavailable");

HttpClient::Request credentialsRequest(const QUrl &url, const QString &deviceId, const QString &token,
                                       const QString &version, int timeoutMs)
{
    HttpClient::Request request;
    request.method = "POST";
    request.url = url;
    request.timeoutMs = timeoutMs;
    // The body holds the account token and the answer the key.
    request.carriesSecret = true;
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    request.headers.append({SystemFallbackPrefetch::deviceHeader.toLatin1(), deviceId.toUtf8()});
    // Without a token the header is left out, yet the body still carries accountToken as an empty
    // string.
    if (!token.isEmpty())
        request.headers.append({QByteArray("Authorization"), "Bearer " + token.toUtf8()});
    const QJsonObject body{
        {QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("clientIp"), QString()},
        {QStringLiteral("platform"), QStringLiteral("mac")},
        {QStringLiteral("appVersion"), version},
        {QStringLiteral("accountToken"), token},
    };
    request.body = Json::write(body);
    return request;
}

}

SystemFallbackPrefetch::SystemFallbackPrefetch(SystemFallbackStore &store, AccountSession &session,
                                               const HttpClient &http, QObject *parent)
    : SystemFallbackPrefetch(store, session, http, Setup{}, parent)
{
}

SystemFallbackPrefetch::SystemFallbackPrefetch(SystemFallbackStore &store, AccountSession &session,
                                               const HttpClient &http, Setup setup, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_session(session)
    , m_http(http)
    , m_setup(std::move(setup))
{
    m_session.secrets().whenAnswering(this, [this] {
        // The flag is cleared before kick(), so a run that is put off again can set it anew. The
        // kick is unforced: a stored key that is still valid ends that run without a request.
        if (std::exchange(m_awaitingToken, false))
            kick(std::exchange(m_awaitedFor, nullptr).data(), false);
    });
}

QString SystemFallbackPrefetch::traceLine(const Outcome &outcome)
{
    return QStringLiteral("status system-key prefetch status=") + outcome.status + QStringLiteral(" has=")
        + QString::number(outcome.has) + QStringLiteral(" len=") + QString::number(outcome.length) + u'\n';
}

void SystemFallbackPrefetch::kick(QObject *session, bool force)
{
    if (m_inflight) {
        // Several forced kicks collapse into one rerun. The last one that names a session decides
        // who hears of it; a null session leaves the earlier choice in place.
        if (force) {
            m_runAgain = true;
            if (session)
                m_rerunFor = session;
        }
        return;
    }
    // Must come before run(): a QCoro task starts executing at once and may clear the flag before
    // connect() returns. Set afterwards, it would stay true and block later kicks.
    m_inflight = true;
    QCoro::connect(run(force, QPointer<QObject>(session)), this, [] {});
}

QCoro::Task<> SystemFallbackPrefetch::run(bool force, QPointer<QObject> session)
{
    QPointer self(this);
    const AccountSession::Saved saved = co_await m_session.loadSession();
    if (!self)
        co_return;
    const QString token = saved.token;
    // A blank token alone does not put the run off. When the keyring answers, the fetch goes ahead
    // without one.
    if (Text::trimmed(token).isEmpty() && !m_session.secrets().answering()) {
        m_awaitingToken = true;
        if (session)
            m_awaitedFor = session;
        // The run that follows the keyring's answer stands in for a queued rerun. Left set, the
        // flag would make that run fetch a second time, forced.
        m_runAgain = false;
        m_rerunFor.clear();
        LiveProof::appendLocked(tokenWaitLine);
        m_inflight = false;
        Q_EMIT runEnded();
        co_return;
    }
    // Example: kick(a, false) is fetching when kick(b, true) and kick(nullptr, true) arrive. The
    // first outcome goes to a, then one forced fetch follows and its outcome goes to b.
    for (;;) {
        const Outcome outcome = co_await fetch(force, token);
        if (!self)
            co_return;
        if (session)
            Q_EMIT finished(outcome, force || outcome.network);
        LiveProof::appendLocked(traceLine(outcome));
        // A slot of finished() may have destroyed this object, so self is tested before m_runAgain
        // is read.
        if (!self || !m_runAgain)
            break;
        // A refresh asked for during the run: once more, forced, with the same token.
        m_runAgain = false;
        force = true;
        if (m_rerunFor)
            session = m_rerunFor;
        m_rerunFor.clear();
    }
    if (!self)
        co_return;
    // Cleared before the signal, so that a slot of runEnded() can kick a new run at once.
    m_inflight = false;
    Q_EMIT runEnded();
}

QCoro::Task<SystemFallbackPrefetch::Outcome> SystemFallbackPrefetch::failed(QString status)
{
    QPointer self(this);
    co_await m_store.noteFailure(status);
    if (!self)
        co_return Outcome{};
    // A failed fetch can still leave a usable key. With a valid key of 35 characters the outcome
    // keeps the failure word but has validLine, has=1 and len=35; otherwise both numbers are 0.
    const WeeklyKeyPeek now = co_await m_store.peek();
    if (now.valid)
        co_return Outcome{status, validLine, 1, Text::graphemeCount(now.key), true};
    co_return Outcome{status, LLMDefaults::chatMissing, 0, 0, true};
}

QCoro::Task<SystemFallbackPrefetch::Outcome> SystemFallbackPrefetch::fetch(bool force, QString token)
{
    QPointer self(this);
    const QString trimmed = Text::trimmed(token);
    // Comes before peek(), so that a key minted for another token or build is gone before its
    // validity could end the run early.
    co_await m_store.dropIfStale(trimmed, m_setup.build);
    if (!self)
        co_return Outcome{};
    const WeeklyKeyPeek before = co_await m_store.peek();
    if (!self)
        co_return Outcome{};
    if (before.valid && !force)
        co_return Outcome{QStringLiteral("ok"), validLine, 1, Text::graphemeCount(before.key), false};

    const QUrl url(SharedDefaults::systemCredentialsURL(m_setup.env));
    if (!url.isValid() || url.host().isEmpty()) {
        const Outcome outcome = co_await failed(unavailable);
        co_return outcome;
    }
    const HttpClient::Outcome reply =
        co_await m_http.send(credentialsRequest(url, m_store.deviceId(), trimmed, m_setup.version, m_setup.timeoutMs));
    if (!self)
        co_return Outcome{};
    // No status means that no HTTP answer came, which reads the same as an unusable address.
    if (!reply.status) {
        const Outcome outcome = co_await failed(unavailable);
        co_return outcome;
    }
    // A 200 alone is not success: the body must parse, apply() must accept it and the store must
    // take the key. If one of these fails, control falls through to failed() below with the word
    // for status 200.
    if (*reply.status == 200) {
        const std::optional<QJsonObject> json = Json::parseObject(reply.body);
        const QDateTime now = m_store.clock().now();
        const auto applied = json ? LLMDefaults::apply(*json, now, SharedDefaults::defaultLLMModel(),
                                                       SharedDefaults::systemGatewayBase(m_setup.env))
                                  : std::nullopt;
        if (applied) {
            const bool kept = co_await m_store.remember(applied->apiKey, applied->expiresAt,
                                                        QStringLiteral("refreshed"), applied->llmBase);
            if (!self)
                co_return Outcome{};
            if (kept) {
                // Stamped only once the key is kept. The next run's dropIfStale() compares against
                // this stamp and could otherwise take the new key for a stale one.
                m_store.stampMint(trimmed, m_setup.build);
                co_return Outcome{QStringLiteral("refreshed"), refreshedLine, 1, Text::graphemeCount(applied->apiKey),
                                  true};
            }
        }
    }
    const Outcome outcome = co_await failed(LLMDefaults::failureStatus(*reply.status));
    co_return outcome;
}

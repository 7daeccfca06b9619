/*
 * Builds the addresses of the answer gate's submit and status calls and sends them. gateBase picks
 * and vets the base, pinned writes it into a copy of the environment, and the account rules
 * compose the page from that copy. Without an acceptable base both address functions return
 * nullopt. The two calls share one request builder and one reply reader, but differ in how they
 * report a transport failure.
 */
#include "MentorGrantHTTP.h"

#include "Mentor/MentorAnswer.h"
#include "Services/AccountGate.h"
#include "Services/SharedDefaults.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"

#include <QHostAddress>

namespace MentorGrantHTTP {

namespace {

const QString baseVariable = QStringLiteral("RODAZA_H5_AUTH_BASE");

bool isLoopbackHost(const QString &host)
{
    // QHostAddress reads numeric addresses only and looks up no names, hence the separate
    // comparison for localhost.
    const QHostAddress address(host);
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
        || (!address.isNull() && address.isLoopback());
}

// The account rules compose the pages; pinning the base in their environment keeps the saved
// base file out of it.
std::optional<EnvMap> pinned(const EnvMap &env)
{
    const auto base = gateBase(env);
    if (!base)
        return std::nullopt;
    EnvMap out = env;
    out.insert(baseVariable, *base);
    return out;
}

std::optional<QUrl> parsed(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A relative reference can be a valid QUrl, so the host is checked as well.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

HttpClient::Request request(const QUrl &url, const QString &token, int timeoutMs)
{
    HttpClient::Request r = MentorAnswer::serviceRequest(url, token);
    r.timeoutMs = timeoutMs;
    // The body names the pupil and the bind code even when no token goes along.
    r.carriesSecret = true;
    return r;
}
}

std::optional<QString> gateBase(const EnvMap &env)
{
    const auto fromEnv = SharedDefaults::usableHTTPBase(env.value(baseVariable));
    // The default steps in only when the variable holds no usable base. A usable one that fails
    // the https or loopback test below gives nullopt, not the default.
    const auto base = fromEnv ? fromEnv : SharedDefaults::usableHTTPBase(SharedDefaults::h5DefaultBase());
    if (!base)
        return std::nullopt;
    const QUrl url(*base);
    if (url.scheme().toLower() == QStringLiteral("https") || isLoopbackHost(url.host()))
        return base;
    return std::nullopt;
}

std::optional<QUrl> submitURL(const EnvMap &env)
{
    const auto e = pinned(env);
    return e ? parsed(AccountGate::requestsSubmitURL(*e)) : std::nullopt;
}

std::optional<QUrl> statusURL(const QString &requestID, const EnvMap &env)
{
    const auto e = pinned(env);
    return e ? parsed(AccountGate::h5AuthStatusURL(requestID, *e)) : std::nullopt;
}

QCoro::Task<AnswerQrWait::Reply> post(const HttpClient &http, QUrl url, QJsonObject fields, QString token)
{
    if (url.isEmpty())
        co_return AnswerQrWait::Reply{};
    HttpClient::Request r = request(url, token, submitTimeoutMs);
    r.method = "POST";
    r.body = Json::write(fields);
    const HttpClient::Outcome outcome = co_await http.send(r);
    // A failed submit becomes an empty reply, so the caller handles one type.
    if (outcome.error != HttpClient::Error::None)
        co_return AnswerQrWait::Reply{};
    co_return AnswerQrWait::reply(outcome.body);
}

QCoro::Task<std::optional<AnswerQrWait::Reply>> status(const HttpClient &http, QUrl url, QString token)
{
    const HttpClient::Outcome outcome = co_await http.send(request(url, token, statusTimeoutMs));
    if (outcome.error != HttpClient::Error::None)
        co_return std::nullopt;
    co_return AnswerQrWait::reply(outcome.body);
}
}

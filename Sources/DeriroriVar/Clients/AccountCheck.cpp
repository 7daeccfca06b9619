/*
 * Checks a sign-in against the account service with one request per question. accepts sends the
 * token as bearer and judges by the status, while redeem posts a code and also needs a usable
 * token in the body. Both turn the status into a verdict through verdictOf and read the body with
 * readAnswer, and neither stores the result.
 */
#include "Clients/AccountCheck.h"

#include "Services/AccountGate.h"
#include "Services/AccountPrefsSync.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QUrl>

namespace {

// Keeps an unset variable (nothing) apart from one set to an empty text.
std::optional<QString> envItem(const EnvMap &env, const QString &name)
{
    const auto it = env.constFind(name);
    return it == env.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

}

AccountCheck::AccountCheck(const HttpClient &http, QString base, EnvMap env)
    : m_http(http)
    , m_base(std::move(base))
    , m_env(std::move(env))
{
}

QString AccountCheck::apiBase(const EnvMap &env)
{
    return AccountPrefsSync::trimSlash(AccountGate::apiHost(envItem(env, QStringLiteral("RODAZA_PUBLIC_URL")),
                                                            envItem(env, QStringLiteral("DUZAVA_PUBLIC_URL"))));
}

// The trailing slash goes in both cases, because redeemPath brings its own leading one.
QString AccountCheck::base() const
{
    return m_base.isEmpty() ? apiBase(m_env) : AccountPrefsSync::trimSlash(m_base);
}

// 204 is accepted and 401 refused; 302, 429, 503 or no status count as unreachable. 408 and 429
// speak of timing or load, so they must not condemn a token.
AccountCheck::Verdict AccountCheck::verdictOf(std::optional<int> status)
{
    if (!status)
        return Verdict::Unreachable;
    if (*status >= 200 && *status <= 299)
        return Verdict::Accepted;
    if (*status >= 400 && *status <= 499 && *status != 408 && *status != 429)
        return Verdict::Refused;
    return Verdict::Unreachable;
}

// When "data" is an object, only its members are read, and a token beside it is ignored. A body
// that is no JSON object gives empty texts. The verdict keeps its default, Unreachable, so the
// caller has to set it.
AccountCheck::Answer AccountCheck::readAnswer(const QByteArray &body)
{
    const QJsonObject top = Json::parseObject(body).value_or(QJsonObject());
    const QJsonObject fields = Json::object(top, QStringLiteral("data")).value_or(top);
    Answer answer;
    answer.token = Text::trimmed(Json::string(fields, QStringLiteral("token")).value_or(QString()));
    answer.email = Text::trimmed(Json::string(fields, QStringLiteral("email")).value_or(QString())).toLower();
    return answer;
}

QCoro::Task<AccountCheck::Answer> AccountCheck::accepts(QString token) const
{
    token = Text::trimmed(token);
    // An empty token is refused without a request.
    if (token.isEmpty())
        co_return Answer{Verdict::Refused};
    HttpClient::Request request;
    request.url = QUrl(base() + AccountPrefsSync::prefsPath);
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()}, {"Accept", "application/json"}};
    request.carriesSecret = true;
    request.timeoutMs = timeoutMs;
    request.bodyCap = 256 * 1024;
    const HttpClient::Outcome outcome = co_await m_http.send(std::move(request));
    Answer answer{verdictOf(outcome.status)};
    if (answer.verdict == Verdict::Accepted) {
        // The e-mail alone is taken from the body; the token returned is the trimmed one that was
        // asked about.
        answer.email = readAnswer(outcome.body).email;
        answer.token = token;
    }
    co_return answer;
}

QCoro::Task<AccountCheck::Answer> AccountCheck::redeem(QString code) const
{
    HttpClient::Request request;
    request.method = "POST";
    request.url = QUrl(base() + redeemPath);
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    request.body = Json::write(QJsonObject{{QStringLiteral("code"), code}});
    request.carriesSecret = true;
    request.timeoutMs = timeoutMs;
    request.bodyCap = 256 * 1024;
    const HttpClient::Outcome outcome = co_await m_http.send(std::move(request));
    Answer answer{verdictOf(outcome.status)};
    // A failed request ends here with token and e-mail empty.
    if (answer.verdict != Verdict::Accepted)
        co_return answer;
    // This overwrites the verdict from the status as well, so it is set anew below. A 200 without
    // a token therefore ends as Refused.
    answer = readAnswer(outcome.body);
    // A code stands for a real account; a placeholder token would sign nobody in.
    const bool usable = !answer.token.isEmpty() && !answer.token.startsWith(AccountGate::stubPrefix);
    answer.verdict = usable ? Verdict::Accepted : Verdict::Refused;
    // An unusable token is not handed on, though the e-mail stays in the answer.
    if (!usable)
        answer.token.clear();
    co_return answer;
}

#pragma once
#include "Support/Places.h"

#include <QString>

#include <qcoro/qcorotask.h>

class HttpClient;

// Asks the account service about a sign-in before the desk adopts it: whether it takes a
// token, and which token a six-digit code the pupil typed stands for. Requests carry the
// secret, so they go only over https or to this machine. Awaited on the caller's thread.
class AccountCheck {
public:
    // POST {"code": "123456"}; the answer names the account's token and e-mail.
    inline static const QString redeemPath = QStringLiteral("/v1/account/login-code");
    static constexpr int timeoutMs = 8000;

    enum class Verdict {
        Accepted,
        Refused,     // the service answered no (4xx other than 408 and 429, or no token given)
        Unreachable, // no answer, a time-out, a busy or failing service
    };
    struct Answer {
        Verdict verdict = Verdict::Unreachable;
        QString token; // trimmed; the one asked about, or the one a code stands for
        QString email; // as the service gives it, trimmed and lower-case; may be empty
        bool operator==(const Answer &) const = default;
    };

    // base: the account API base; empty for RODAZA_PUBLIC_URL, DUZAVA_PUBLIC_URL or the defaults.
    AccountCheck(const HttpClient &http, QString base = {}, EnvMap env = Places::processEnvironment());
    [[nodiscard]] QString base() const;
    // The account API base of env, without a trailing "/".
    [[nodiscard]] static QString apiBase(const EnvMap &env);

    // A 2xx answer to the account's choices request with the token as bearer accepts it.
    [[nodiscard]] QCoro::Task<Answer> accepts(QString token) const;
    // The token behind a six-digit code; Refused when the answer names none, or a "stub_" one.
    [[nodiscard]] QCoro::Task<Answer> redeem(QString code) const;

    // 2xx -> Accepted; 400-499 but 408 and 429 -> Refused; anything else (none) -> Unreachable.
    [[nodiscard]] static Verdict verdictOf(std::optional<int> status);
    // {"data":{"token":…,"email":…}} or the same members at the top; what is missing stays empty.
    [[nodiscard]] static Answer readAnswer(const QByteArray &body);

private:
    const HttpClient &m_http;
    QString m_base;
    EnvMap m_env;
};

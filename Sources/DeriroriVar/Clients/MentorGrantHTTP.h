#pragma once
#include "Mentor/AnswerQrWait.h"
#include "Support/Places.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

#include <qcoro/qcorotask.h>

class HttpClient;

// The answer gate's two requests to the service: the submit of one answer request and the
// status of it. Both carry the account token, so their base comes only from the environment or
// the built-in defaults (never from a file the user can write), and goes over https unless it
// is this machine.
namespace MentorGrantHTTP {
inline constexpr int submitTimeoutMs = 30000;
inline constexpr int statusTimeoutMs = 5000;

// RODAZA_H5_AUTH_BASE, else the client defaults' base; nullopt when that is plain http off
// loopback or no http(s) base at all.
[[nodiscard]] std::optional<QString> gateBase(const EnvMap &env);
[[nodiscard]] std::optional<QUrl> submitURL(const EnvMap &env);
// The identifier is percent-encoded into the query.
[[nodiscard]] std::optional<QUrl> statusURL(const QString &requestID, const EnvMap &env);

// Posts the fields as JSON; an empty address sends nothing. Any transport failure reads as three
// empty strings, and the HTTP status is not looked at.
[[nodiscard]] QCoro::Task<AnswerQrWait::Reply> post(const HttpClient &http, QUrl url, QJsonObject fields, QString token);
// nullopt when no whole answer came.
[[nodiscard]] QCoro::Task<std::optional<AnswerQrWait::Reply>> status(const HttpClient &http, QUrl url, QString token);
}

/*
 * Decides whether the desk takes the phone's sign-in, gives the phone its own or leaves both
 * alone, and builds and reads the "/session/login" messages for it. A pulled body runs through
 * parsePullPayload and acceptGrant to a Grant, whose token and issue time are the remote values
 * decide expects. enabled and carriesTokens are separate gates that none of the other functions
 * here consult, so the caller has to ask them. No state is kept between calls.
 */
#include "PeerLogin.h"

#include "PhoneLink/ModeMenuHTTP.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/Text.h"


namespace PeerLogin {

namespace {
const QString student = QStringLiteral("student");
}

QString toString(Action action)
{
    switch (action) {
    case Action::Take: return QStringLiteral("take");
    case Action::Push: return QStringLiteral("push");
    case Action::Noop: return QStringLiteral("noop");
    }
    return {};
}

std::optional<Action> actionFromString(const QString &text)
{
    // Searching through toString keeps the words in one place. The match is exact, so "Take" gives
    // nothing.
    for (const Action action : {Action::Take, Action::Push, Action::Noop}) {
        if (toString(action) == text)
            return action;
    }
    return std::nullopt;
}

std::optional<Grant> acceptGrant(const QJsonObject &object)
{
    QString role = Text::trimmed(Json::string(object, QStringLiteral("role")).value_or(QString())).toLower();
    // A missing or blank role counts as student; any other role is refused, so a Grant from here
    // has the role student.
    if (role.isEmpty())
        role = student;
    if (role != student)
        return std::nullopt;
    const QString token = Text::trimmed(Json::string(object, QStringLiteral("token")).value_or(QString()));
    const qsizetype length = Text::graphemeCount(token);
    // The length is that of the trimmed token: 8 and 512 pass, 7 and 513 do not.
    if (length < 8 || length > 512)
        return std::nullopt;
    // The token goes into a header line: a line break in it would forge another header.
    if (!HttpClient::isHeaderValue(token))
        return std::nullopt;
    const QString email = Text::trimmed(Json::string(object, QStringLiteral("email")).value_or(QString())).toLower();
    // A missing or negative time becomes 0, which decide treats as older than any recorded
    // sign-out.
    const qint64 issuedAt = Json::integer(object, QStringLiteral("issued_at")).value_or(0);
    return Grant{student, token, email, std::max<qint64>(0, issuedAt)};
}

std::optional<Grant> parsePullPayload(const std::optional<QByteArray> &body)
{
    if (!body || body->size() > maxPullBytes)
        return std::nullopt;
    const std::optional<QJsonObject> object = Json::parseObject(*body);
    // Without the key the body says nothing about the phone's state and must not read as signed
    // out.
    if (!object || !object->contains(QStringLiteral("signed_in")))
        return std::nullopt;
    // A sign-in with an unacceptable token comes back absent, not as Grant::empty(), so it is not
    // mistaken for a sign-out.
    if (Json::boolean(*object, QStringLiteral("signed_in")) == true)
        return acceptGrant(*object);
    return Grant::empty();
}

Action decide(const QString &localToken, const QString &remoteToken, qint64 holdAt, qint64 remoteIssued)
{
    const bool local = !Text::trimmed(localToken).isEmpty();
    const bool remote = !Text::trimmed(remoteToken).isEmpty();
    // The two tokens are not compared: when both sides are signed in, even differently, neither
    // replaces the other.
    if (local)
        return remote ? Action::Noop : Action::Push;
    if (!remote)
        return Action::Noop;
    // holdAt 0 means no sign-out to respect. With holdAt 100, a grant issued at 100 is left alone
    // and one issued at 101 is taken.
    if (holdAt > 0 && holdAt >= remoteIssued)
        return Action::Noop;
    return Action::Take;
}

bool isLoopbackHost(const QString &host)
{
    const QString h = Text::trimmed(host).toLower();
    return h == QStringLiteral("127.0.0.1") || h == QStringLiteral("localhost") || h == QStringLiteral("::1");
}

bool enabled(const EnvMap &env)
{
    // Unset reads as "1". Blanks around the value are ignored, so " 0 " turns it off, while
    // "false" leaves it on.
    return Text::trimmed(env.value(QStringLiteral("RODAZA_PEER_LOGIN"), QStringLiteral("1"))) != QStringLiteral("0");
}

bool carriesTokens(Route route, const QString &host)
{
    // The host matters for the adb forward alone. A value outside the enumerators falls through to
    // the refusal below.
    switch (route) {
    case Route::Usbmux: return true;
    case Route::AdbForward: return isLoopbackHost(host);
    case Route::Wifi: return false;
    }
    return false;
}

QByteArray pullRequest()
{
    return ModeMenuHTTP::get(QStringLiteral("/session/login"));
}

std::optional<QByteArray> pushRequest(const Grant &grant)
{
    if (Text::trimmed(grant.token).isEmpty())
        return std::nullopt;
    return ModeMenuHTTP::post(QStringLiteral("/session/login"), QJsonObject{{QStringLiteral("v"), 1},
                                                                            {QStringLiteral("role"), student},
                                                                            {QStringLiteral("token"), grant.token},
                                                                            {QStringLiteral("email"), grant.email},
                                                                            {QStringLiteral("issued_at"), grant.issuedAt}});
}

bool pushAccepted(const std::optional<QJsonObject> &reply)
{
    if (!reply)
        return false;
    // A reply without "ok" compares unequal to false and so counts as accepted.
    return Json::boolean(*reply, QStringLiteral("ok")) != false;
}

} // namespace PeerLogin

/*
 * Decides whether a phone connection is handed the user's model key and builds the line that
 * carries it. attempt() checks the switch, then route and host, then the key, and the first check
 * that fails becomes the traced reason. The gate keeps two flags under one mutex, and a claim
 * tests and sets in one step, so one of several competing callers gets the line. Only reset()
 * clears the flags, so it has to run for a new connection before that one can push.
 */
#include "Voice/ModelKeyPush.h"

#include "Support/Json.h"
#include "Support/Text.h"

void ModelKeyPushGate::reset()
{
    const std::lock_guard guard(m_lock);
    m_sent = false;
    m_skipLogged = false;
}

bool ModelKeyPushGate::alreadySent() const
{
    const std::lock_guard guard(m_lock);
    return m_sent;
}

bool ModelKeyPushGate::claimSend()
{
    const std::lock_guard guard(m_lock);
    if (m_sent)
        return false;
    m_sent = true;
    return true;
}

bool ModelKeyPushGate::claimSkipLog()
{
    const std::lock_guard guard(m_lock);
    // Once a push is claimed, a late caller can no longer trace a skip that would contradict it.
    if (m_sent || m_skipLogged)
        return false;
    m_skipLogged = true;
    return true;
}

namespace ModelKeyPush {

bool isEnabled(const EnvMap &env)
{
    const auto it = env.constFind(QStringLiteral("RODAZA_MODEL_KEY_PUSH"));
    return it == env.constEnd() || *it != QStringLiteral("0");
}

std::optional<QJsonObject> payload(const QString &key, const QString &base, const QString &model, bool overwrite)
{
    const QString k = Text::trimmed(key);
    if (k.isEmpty())
        return std::nullopt;
    QJsonObject message{{QStringLiteral("op"), QStringLiteral("model_key")}, {QStringLiteral("key"), k}};
    if (const QString b = Text::trimmed(base); !b.isEmpty())
        message.insert(QStringLiteral("base"), b);
    if (const QString m = Text::trimmed(model); !m.isEmpty())
        message.insert(QStringLiteral("model"), m);
    if (overwrite)
        message.insert(QStringLiteral("overwrite"), true);
    return message;
}

std::optional<QByteArray> jsonLine(const QString &key, const QString &base, const QString &model, bool overwrite)
{
    const auto message = payload(key, base, model, overwrite);
    if (!message)
        return std::nullopt;
    return Json::write(*message) + '\n';
}

QString sentLog()
{
    return QStringLiteral("model_key sent=1");
}

QString skipLog(const QString &reason)
{
    return QStringLiteral("model_key skip reason=") + reason;
}

bool carriesKey(PeerLogin::Route route, const QString &host)
{
    return PeerLogin::carriesTokens(route, host);
}

Attempt attempt(ModelKeyPushGate &gate, PeerLogin::Route route, const QString &host, const QString &key,
                const QString &base, const QString &model, const EnvMap &env)
{
    // An early exit only: another thread may still push between here and claimSend(), which has
    // the final say.
    if (gate.alreadySent())
        return {};
    QString reason;
    std::optional<QByteArray> line;
    // The line holding the key is built only after the switch and the route have passed.
    if (!isEnabled(env))
        reason = QStringLiteral("disabled");
    else if (!carriesKey(route, host))
        reason = QStringLiteral("wifi");
    else if (line = jsonLine(key, base, model); !line)
        reason = QStringLiteral("no_key");
    // A skip leaves m_sent false, so a later attempt on the same connection can still push, for
    // instance once a key has been entered.
    if (!reason.isEmpty())
        return {std::nullopt, gate.claimSkipLog() ? skipLog(reason) : QString()};
    // The claim stands from here on whether or not the caller manages to send the line.
    if (!gate.claimSend())
        return {};
    return {line, sentLog()};
}
}

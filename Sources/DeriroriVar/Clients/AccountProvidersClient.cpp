/*
 * Saves which model provider the pupil picked and tells the account service about it.
 * rememberSelection changes the local records under a lock, then queues the resulting changes and
 * returns without waiting for the network. A single send loop empties the queue, one request after
 * another, and reports refused tokens and the end of the queue by signal.
 */
#include "Clients/AccountProvidersClient.h"

#include "Clients/AccountCheck.h"
#include "Services/AccountGate.h"
#include "Services/AccountProvidersSync.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QPointer>
#include <QUrl>

AccountProvidersClient::AccountProvidersClient(AccountProvidersSync &providers, const HttpClient &http, EnvMap env,
                                               QObject *parent)
    : QObject(parent)
    , m_providers(providers)
    , m_http(http)
    , m_env(std::move(env))
{
}

// "enabled" is true even for a provider that loses the selection:
// {"enabled":true,"selected":false}.
QByteArray AccountProvidersClient::body(bool selected)
{
    return Json::write(QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("selected"), selected}});
}

QCoro::Task<bool> AccountProvidersClient::rememberSelection(QString ident, QString token)
{
    QPointer self(this);
    // The file is read, changed and written in one turn, and the changes queued in it too:
    // a later pick always works on the earlier one's result and is told after it.
    const AsyncLock::Hold turn = co_await m_picks.hold();
    if (!self)
        co_return false;
    AccountProvidersSync::Records records = co_await m_providers.load();
    if (!self)
        co_return false;
    const AccountProvidersSync::Selection selection = AccountProvidersSync::applySelection(records, ident);
    // An error from applySelection ends the pick before anything is saved or queued.
    if (selection.error)
        co_return false;
    const bool saved = co_await m_providers.save(records);
    Q_UNUSED(saved);
    if (!self)
        co_return true;

    token = Text::trimmed(token);
    // Without an account session the pick stays on this machine and still counts as done.
    if (!AccountGate::hasAccountSession(token) || selection.changes.isEmpty())
        co_return true;
    const QString base = AccountCheck::apiBase(m_env);
    for (const AccountProvidersSync::SelectionChange &change : selection.changes) {
        if (change.accountProviderId.isEmpty())
            continue;
        // Only the latest state of a provider is worth sending: if "selected" true is still queued
        // and false follows, the first is removed and false goes to the end. Token and base are
        // stored with the entry, so it goes out with the sign-in it was made under.
        m_pending.removeIf([&](const Push &p) { return p.accountProviderId == change.accountProviderId; });
        m_pending.append({change.accountProviderId, change.selected, token, base});
    }
    // A running loop picks up the new entries by itself; a second one would let requests overtake
    // each other.
    if (!m_sending && !m_pending.isEmpty())
        (void)send();
    co_return true;
}

// A request already on its way is not recalled, since send takes it off the list first.
void AccountProvidersClient::forgetPending()
{
    m_pending.clear();
}

QCoro::Task<> AccountProvidersClient::send()
{
    m_sending = true;
    QPointer self(this);
    while (!m_pending.isEmpty()) {
        // Taken out before the wait, so a newer change for the same provider is queued behind it
        // and sent afterwards.
        const Push push = m_pending.takeFirst();
        HttpClient::Request request;
        request.method = "PUT";
        request.url = QUrl(AccountProvidersSync::providerURL(push.base, push.accountProviderId));
        request.headers = {{"Accept", "application/json"},
                           {"Content-Type", "application/json"},
                           {"Authorization", "Bearer " + push.token.toUtf8()},
                           {"X-Protocol-Version", "1.0"},
                           {"X-Client-Platform", "mac"}};
        request.body = body(push.selected);
        request.timeoutMs = timeoutMs;
        request.carriesSecret = true;
        request.keepBody = false;
        // An entry whose address cannot be formed is dropped and the loop goes on.
        if (request.url.isValid()) {
            const HttpClient::Outcome outcome = co_await m_http.send(std::move(request));
            if (!self)
                co_return;
            // Nothing else of the account's answer changes anything here.
            if (outcome.status == 401 || outcome.status == 403)
                Q_EMIT tokenRefused(push.token);
        }
    }
    // Cleared before the signal, so a pick made in answer to allSent can start a new loop.
    m_sending = false;
    Q_EMIT allSent();
}

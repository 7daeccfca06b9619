#pragma once
#include "Support/AsyncLock.h"
#include "Support/Places.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

class AccountProvidersSync;
class HttpClient;

// A language model picked in the settings: saved as the selected entry of "providers.json",
// then told to the account, one PUT per account provider whose selection changed. Picks take
// turns, and what is still to be told about a provider is replaced by a later pick's word on
// it, so the account ends up holding the latest pick even when two come in quick succession.
// Nothing goes out for a blank or "stub_" token, and only over https or to this machine.
// Failed requests are dropped without a retry. Main thread; the client may go while it sends.
class AccountProvidersClient : public QObject {
    Q_OBJECT
public:
    static constexpr int timeoutMs = 12000;

    AccountProvidersClient(AccountProvidersSync &providers, const HttpClient &http,
                           EnvMap env = Places::processEnvironment(), QObject *parent = nullptr);

    // False, with nothing saved or sent, for an identifier the provider file does not know.
    QCoro::Task<bool> rememberSelection(QString ident, QString token);
    // Drops what is still to be sent (at sign-out).
    void forgetPending();
    [[nodiscard]] bool isSending() const { return m_sending; }

    // {"enabled":true,"selected":…}
    [[nodiscard]] static QByteArray body(bool selected);

Q_SIGNALS:
    void allSent(); // nothing left to send
    // The account service refused this token (401 or 403).
    void tokenRefused(const QString &token);

private:
    struct Push {
        QString accountProviderId;
        bool selected = false;
        QString token;
        QString base;
    };
    QCoro::Task<> send();

    AccountProvidersSync &m_providers;
    const HttpClient &m_http;
    const EnvMap m_env;
    AsyncLock m_picks;
    QList<Push> m_pending; // in the order to send
    bool m_sending = false;
};

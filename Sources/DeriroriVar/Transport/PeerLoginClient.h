#pragma once
#include "PhoneLink/PeerLogin.h"
#include "Support/Clock.h"
#include "Support/Places.h"
#include "Transport/AndroidReverse.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AccountSession;
class HttpClient;
class SessionLinkClient;
class USBMux;
struct DeskSettings;

// What the peer login client needs from its surroundings; tests swap each.
struct PeerLoginConfig {
    EnvMap env = Places::processEnvironment();
    Clock clock = Clock::system();
    // The adb side's published state; empty: no Android phone is ever served.
    std::function<AndroidReverse::State()> adbState;
    // Whether the account service takes a token the phone handed over. Empty: asked at the
    // account API with the token (a 2xx answer accepts it).
    std::function<QCoro::Task<bool>(QString token)> accountAccepts;
    QString accountBase; // empty: the configured account API
    double linkTimeoutSeconds = 2.0;
    int replyTimeoutMs = 800;
    quint16 controlPort = 0; // 0: the configured control port
    int everyMs = 3000;
};

// Keeps the desk's and the phone app's account sign-in in step over the phone's control
// port: every 3 s it pulls the phone's login and either takes it, pushes the desk's own, or
// leaves both alone. Tokens travel only to and from the phone being served, over the cable
// (usbmuxd, or an adb forward of a phone on the cable); a taken token is adopted only once
// the account service accepts it. A sign-out leaves a hold file, so an older phone login is
// never taken back. Exchanges run off the main thread; decisions and changes on it.
class PeerLoginClient : public QObject
{
    Q_OBJECT
public:
    using Config = PeerLoginConfig;
    inline static const QString holdFileName = QStringLiteral("peer_login_hold.json");

    PeerLoginClient(USBMux &usb, AccountSession &account, DeskSettings &settings, const HttpClient &http,
                    Config config = {}, QObject *parent = nullptr);

    // Set before start(); all on this object's thread.
    SessionLinkClient *link = nullptr;
    std::function<void()> saveSettings;
    std::function<void(const QString &line)> onStatus;
    std::function<void()> onTaken; // a phone login was adopted: fetch what depends on the account

    // Off for the run when RODAZA_PEER_LOGIN is "0"; else a pass now and every 3 s.
    void start();
    // One pass; does nothing while another runs.
    QCoro::Task<> syncPass();
    // After a local sign-in: clears the hold, saves the login with now as its issue time
    // and pushes it. A token of fewer than 8 or more than 512 characters is ignored.
    QCoro::Task<> noteLogin(QString token, QString email);

    // n <= 0 deletes every hold file; otherwise writes {"hold_at":n} into each hold folder.
    void writeHold(qint64 n) const;
    // The largest "hold_at" over the hold files; 0 when none holds a number.
    [[nodiscard]] qint64 readHold() const;
    // The service data root, ~/.rodaza, and RODAZA_ACCOUNT_SESSION's folder, each once.
    [[nodiscard]] QStringList holdPaths() const;

private:
    struct Pulled {
        PeerLogin::Grant grant;
    };
    // Blocking; any thread, and it reads nothing of this object, which may go meanwhile.
    // The reply's JSON object, or none.
    [[nodiscard]] static std::optional<QJsonObject> exchangeBlocking(SessionLinkClient *link, USBMux &usb,
                                                                     const Config &config, const QByteArray &request);
    QCoro::Task<std::optional<QJsonObject>> exchange(QByteArray request) const;
    // Whether a token may cross to or from the phone now.
    [[nodiscard]] bool cableRoute() const;
    QCoro::Task<std::optional<PeerLogin::Grant>> pull();
    QCoro::Task<bool> push(PeerLogin::Grant grant);
    QCoro::Task<> take(PeerLogin::Grant grant);
    QCoro::Task<bool> accepts(QString token) const;

    USBMux &m_usb;
    AccountSession &m_account;
    DeskSettings &m_settings;
    const HttpClient &m_http;
    const Config m_config;
    QTimer m_timer;
    bool m_busy = false;
};

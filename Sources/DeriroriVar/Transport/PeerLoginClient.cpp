/*
 * A timer starts passes that pull the phone's login, compare it with the desk's token and hold
 * time, and then push, take or leave things as they are. Each request blocks a pool thread, not
 * the caller: the session link is tried first, then a USB socket. The object can be destroyed
 * during a wait, so code that touches members afterwards checks a QPointer first. The hold files
 * carry a sign-out time from one pass to the next; a taken login and a local sign-in both clear
 * them. noteLogin() pushes outside the timed passes.
 */
#include "Transport/PeerLoginClient.h"

#include "Clients/AccountCheck.h"
#include "Clients/AccountSession.h"
#include "PhoneLink/ModeMenu.h"
#include "PhoneLink/ModeMenuHTTP.h"
#include "Records/DeskSettings.h"
#include "Support/Files.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"
#include "Support/WaitingPool.h"
#include "Transport/ControlExchange.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// Both ends are allowed: noteLogin() drops trimmed tokens of 7 or 513 characters and accepts 8 or
// 512.
constexpr qsizetype shortestToken = 8;
constexpr qsizetype longestToken = 512;

} // namespace

PeerLoginClient::PeerLoginClient(USBMux &usb, AccountSession &account, DeskSettings &settings, const HttpClient &http,
                                 Config config, QObject *parent)
    : QObject(parent), m_usb(usb), m_account(account), m_settings(settings), m_http(http), m_config(std::move(config))
{
    m_timer.setInterval(m_config.everyMs);
    // The timer fires whether or not the last pass has ended; m_busy turns the overlapping one
    // away.
    connect(&m_timer, &QTimer::timeout, this, [this] { QCoro::connect(syncPass(), this, [] {}); });
}

void PeerLoginClient::start()
{
    if (!PeerLogin::enabled(m_config.env))
        return;
    m_timer.start();
    // The timer's first shot comes a whole interval later, so the first pass is started by hand.
    QCoro::connect(syncPass(), this, [] {});
}

QCoro::Task<> PeerLoginClient::syncPass()
{
    if (!PeerLogin::enabled(m_config.env) || m_busy)
        co_return;
    m_busy = true;
    // Taken before the first wait, since afterwards even m_busy may be gone.
    QPointer self(this);
    const std::optional<PeerLogin::Grant> remote = co_await pull();
    if (!self)
        co_return;
    // No answer ends the pass undecided, while a signed-out phone yields an empty grant that still
    // goes to decide().
    if (remote) {
        const QString localToken = Text::trimmed(m_settings.accountToken);
        const SavedLogin saved = co_await m_account.loadSession();
        if (!self)
            co_return;
        // The saved issue time counts only if it belongs to the token in the settings; with
        // another token saved, the desk's login gets 0.
        const qint64 localIssued = saved.token == localToken ? saved.issuedAt : 0;
        const QString localEmail = Text::trimmed(m_settings.accountEmail).toLower();
        switch (PeerLogin::decide(localToken, remote->token, readHold(), remote->issuedAt)) {
        case PeerLogin::Action::Push:
            if (!localToken.isEmpty()) {
                const PeerLogin::Grant mine{QStringLiteral("student"), localToken, localEmail, localIssued};
                const bool pushed = co_await push(mine);
                // A failed push needs no handling here, as the next pass pulls and decides afresh.
                Q_UNUSED(pushed);
            }
            break;
        case PeerLogin::Action::Take:
            if (!remote->token.isEmpty())
                co_await take(*remote);
            break;
        case PeerLogin::Action::Noop:
            break;
        }
        if (!self)
            co_return;
    }
    m_busy = false;
}

// pull() and push() each ask again, because the served phone can change during the waits between
// them.
bool PeerLoginClient::cableRoute() const
{
    const AndroidReverse::State adb = m_config.adbState ? m_config.adbState() : AndroidReverse::State{};
    // A served Android phone is reached through its loopback forwards, which a phone on
    // wireless debugging reaches as well: only one on the cable may carry the token.
    if (adb.adbDeviceUp)
        return PeerLogin::carriesTokens(PeerLogin::Route::AdbForward, QStringLiteral("127.0.0.1"))
               && adb.servesCablePhone();
    return PeerLogin::carriesTokens(PeerLogin::Route::Usbmux, {});
}

std::optional<QJsonObject> PeerLoginClient::exchangeBlocking(SessionLinkClient *link, USBMux &usb,
                                                             const Config &config, const QByteArray &request)
{
    const ControlExchange::LinkOutcome viaLink = ControlExchange::viaLink(link, request, config.linkTimeoutSeconds);
    // Once the link was used, its result is final, even without a reply: the request is not sent
    // again over the socket.
    if (viaLink.used)
        return viaLink.reply ? ModeMenuHTTP::object(*viaLink.reply, true) : std::nullopt;
    const quint16 port = config.controlPort ? config.controlPort : ModeMenuHTTP::port();
    const auto reply = ControlExchange::onSocket(ControlExchange::dialUSB(usb, port), request, config.replyTimeoutMs,
                                                 PeerLogin::maxPullBytes * 4);
    return reply ? ModeMenuHTTP::object(*reply, true) : std::nullopt;
}

QCoro::Task<std::optional<QJsonObject>> PeerLoginClient::exchange(QByteArray request) const
{
    // The link and the usbmuxd client outlive the desk's clients; the timings are copied.
    Config timings;
    // Only the three values that exchangeBlocking() reads are copied; the environment and the
    // callbacks stay behind.
    timings.linkTimeoutSeconds = m_config.linkTimeoutSeconds;
    timings.replyTimeoutMs = m_config.replyTimeoutMs;
    timings.controlPort = m_config.controlPort;
    // The worker may outlive this object, so the capture holds the link pointer and the USB
    // reference themselves, never this.
    const auto blocking = [link = link, &usb = m_usb, timings, request] {
        return exchangeBlocking(link, usb, timings, request);
    };
    QFuture<std::optional<QJsonObject>> reply = QtConcurrent::run(&WaitingPool::shared(), blocking);
    co_return co_await reply;
}

QCoro::Task<std::optional<PeerLogin::Grant>> PeerLoginClient::pull()
{
    if (!cableRoute())
        co_return std::nullopt;
    const std::optional<QJsonObject> reply = co_await exchange(PeerLogin::pullRequest());
    // A reply without signed_in counts as no answer. {"signed_in":false} gives the empty grant,
    // and so does {"signed_in":1}, because only a JSON true matches.
    if (!reply || !reply->contains(QStringLiteral("signed_in")))
        co_return std::nullopt;
    if (reply->value(QStringLiteral("signed_in")) != QJsonValue(true))
        co_return PeerLogin::Grant::empty();
    co_return PeerLogin::acceptGrant(*reply); // a login the desk cannot use counts as no answer
}

QCoro::Task<bool> PeerLoginClient::push(PeerLogin::Grant grant)
{
    const std::optional<QByteArray> request = PeerLogin::pushRequest(grant);
    if (!request || !cableRoute())
        co_return false;
    const std::optional<QJsonObject> reply = co_await exchange(*request);
    // "miss" means no usable JSON object came back; "ok=0" means the phone answered but did not
    // accept the login.
    if (!reply) {
        LiveProof::status(QStringLiteral("peer-login push miss"));
        co_return false;
    }
    const bool ok = PeerLogin::pushAccepted(reply);
    LiveProof::status(QStringLiteral("peer-login push ok=") + (ok ? u'1' : u'0'));
    co_return ok;
}

QCoro::Task<> PeerLoginClient::take(PeerLogin::Grant grant)
{
    // Checked before and again after asking the service, which takes a while.
    const auto refused = [this, &grant] {
        const qint64 hold = readHold();
        // Equality blocks too: a hold of 1000 refuses logins issued at 999 or 1000 and lets 1001
        // through.
        if (hold > 0 && hold >= grant.issuedAt) {
            LiveProof::status(QStringLiteral("peer-login take-block hold=%1 issued=%2").arg(hold).arg(grant.issuedAt));
            return true;
        }
        const QString local = Text::trimmed(m_settings.accountToken);
        // A different token already on the desk wins; an empty or equal one does not stand in the
        // way.
        if (!local.isEmpty() && local != grant.token) {
            LiveProof::status(QStringLiteral("peer-login take-block local-live"));
            return true;
        }
        return false;
    };
    if (refused())
        co_return;
    QPointer self(this);
    const bool accepted = co_await accepts(grant.token);
    if (!self)
        co_return;
    if (!accepted) {
        LiveProof::status(QStringLiteral("peer-login take-block service"));
        co_return;
    }
    // The user may have signed in or out while the service was asked. Nothing waits between this
    // check and the token's assignment, so its result still holds there.
    if (refused())
        co_return;
    if (!grant.email.isEmpty() && grant.email.contains(u'@'))
        m_settings.accountEmail = grant.email;
    m_settings.accountToken = grant.token;
    m_settings.signedIn = !Text::trimmed(grant.token).isEmpty();
    if (onStatus)
        onStatus(QStringLiteral("已登录"));
    // Saved with the phone's issue time rather than the present, so the login keeps its age in
    // later comparisons.
    const auto kept = co_await m_account.saveSession(grant.token, m_settings.accountEmail, m_settings.answerBindCode,
                                                     grant.issuedAt);
    Q_UNUSED(kept);
    if (!self)
        co_return;
    if (saveSettings)
        saveSettings();
    // The login has passed the hold check, so the older hold has served its purpose.
    writeHold(0);
    LiveProof::status(QStringLiteral("peer-login take len=%1").arg(grant.token.size()));
    if (onTaken)
        onTaken();
}

QCoro::Task<bool> PeerLoginClient::accepts(QString token) const
{
    if (m_config.accountAccepts) {
        const bool ok = co_await m_config.accountAccepts(token);
        co_return ok;
    }
    const AccountCheck check(m_http, m_config.accountBase, m_config.env);
    const AccountCheck::Answer answer = co_await check.accepts(token);
    // Any verdict but Accepted refuses the token, so it is not adopted on an unclear answer.
    co_return answer.verdict == AccountCheck::Verdict::Accepted;
}

QCoro::Task<> PeerLoginClient::noteLogin(QString token, QString email)
{
    token = Text::trimmed(token);
    if (token.size() < shortestToken || token.size() > longestToken)
        co_return;
    writeHold(0);
    // Read once before the waits, so the saved session and the pushed grant carry the same issue
    // time.
    const qint64 now = m_config.clock.now().toSecsSinceEpoch();
    QPointer self(this);
    // Loaded for its bind code, which is passed on so that saving the new login keeps it.
    const SavedLogin saved = co_await m_account.loadSession();
    if (!self)
        co_return;
    const auto kept = co_await m_account.saveSession(token, email, saved.bindCode, now);
    Q_UNUSED(kept);
    if (!self)
        co_return;
    const PeerLogin::Grant mine{QStringLiteral("student"), token, Text::trimmed(email).toLower(), now};
    const bool pushed = co_await push(mine);
    Q_UNUSED(pushed);
}

QStringList PeerLoginClient::holdPaths() const
{
    QStringList folders{AccountSession::homeDirectory(m_config.env), Places::legacyRoot()};
    const QString sessionFile = Places::envValue(m_config.env, QStringLiteral("RODAZA_ACCOUNT_SESSION"));
    if (!sessionFile.isEmpty())
        folders.append(QFileInfo(sessionFile).absolutePath());
    QStringList seen;
    QStringList paths;
    for (const QString &folder : std::as_const(folders)) {
        // Folders are compared by absolute, cleaned path, so "/d/x/../y" and "/d/y" give one hold
        // file.
        const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()).toLower();
        if (seen.contains(key))
            continue;
        seen.append(key);
        paths.append(QDir(folder).filePath(holdFileName));
    }
    return paths;
}

void PeerLoginClient::writeHold(qint64 n) const
{
    const QStringList paths = holdPaths();
    for (const QString &path : paths) {
        if (n <= 0) {
            QFile::remove(path);
            continue;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        const bool written = Files::writeAtomically(path, QStringLiteral("{\"hold_at\":%1}").arg(n).toUtf8());
        Q_UNUSED(written); // a hold that cannot be written is no worse than none
    }
}

qint64 PeerLoginClient::readHold() const
{
    qint64 hold = 0;
    // A missing or unparsable file leaves the maximum alone: 1000, no file and 1200 give 1200.
    for (const QString &path : holdPaths()) {
        const auto object = Json::parseObject(Files::readText(path, 4096).value_or(QString()).toUtf8());
        if (object)
            hold = std::max(hold, ModeMenu::intValue(object->value(QStringLiteral("hold_at"))));
    }
    return std::max<qint64>(hold, 0);
}

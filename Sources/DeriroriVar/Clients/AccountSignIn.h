#pragma once
#include "Clients/AccountCheck.h"
#include "Support/AsyncLock.h"
#include "Support/Clock.h"
#include "Support/Places.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AccountSession;
struct DeskSettings;

// How the sign-in changes the settings record whose account fields it keeps: in one step, the
// owner notifying of the change (saving the record is the saveSettings hook).
using SettingsEdit = std::function<void(const std::function<void(DeskSettings &)> &change)>;

struct AccountSignInConfig {
    EnvMap env = Places::processEnvironment();
    Clock clock = Clock::system();
    int pollMs = 400;                 // how often the pending-link file is looked at
    qint64 nonceLifeSeconds = 30 * 60; // how long a login page's nonce vouches for a link
};

// What the sign-in tells the desk around it; each may stay empty.
struct AccountSignInHooks {
    std::function<void()> saveSettings;
    std::function<void(const QString &token, const QString &email)> noteLogin; // the phone's sign-in
    std::function<void()> kickPrefetch;                                        // the weekly key
    std::function<void()> signedOut; // account choices, weekly key, the phone-login hold
    std::function<void()> bringDeskForward;
    std::function<bool(const QUrl &)> openBrowser; // unset: the desktop's default browser
};

// The desk's account actions: the token at start, the web login page, a six-digit code typed
// in the settings, sign-in links (opened, handed over by another process through the
// pending-link file, or present at start) and signing out. They edit the given settings
// record, keep the account session files in step and report one status text each.
// A link signs in only when it carries the nonce of the login page this desk opened, or once
// the pupil confirmed the account it names; either way only with a token the account service
// accepts (a code is exchanged for one there). The page hands the nonce back as "nonce" in the
// query (a family-auth fragment is read whole as the token first). The same link is taken
// once per run. Tokens never reach the trace or a status text. Main thread; the session files
// outlive this object.
class AccountSignIn : public QObject {
    Q_OBJECT
    // Non-empty while a link waits for the pupil to confirm the account it names.
    Q_PROPERTY(QString heldAccount READ heldAccount NOTIFY heldAccountChanged)
public:
    using Config = AccountSignInConfig;
    inline static const QString signedInText = QStringLiteral("已登录");
    inline static const QString badCodeText = QStringLiteral("请输入 6 位数字验证码");
    inline static const QString codeRefusedText = QStringLiteral("验证码不对或已过期，请在登录页重新获取。");
    inline static const QString linkRefusedText = QStringLiteral("这个登录链接没有通过账号服务的核对，请回登录页重新登录。");
    inline static const QString unreachableText = QStringLiteral("暂时连不上账号服务，请稍后再试。");
    inline static const QString declinedText = QStringLiteral("已取消这次登录。");
    inline static const QString unnamedAccount = QStringLiteral("未写明邮箱的账号");

    AccountSignIn(SettingsEdit editSettings, AccountSession &session, AccountCheck check, Config config = {},
                  QObject *parent = nullptr);

    AccountSignInHooks hooks;

    // The desk's entry for links on its command line (xdg-open passes one): "rodaza:" links
    // wait in the pending-link file for the poll of whichever desk runs; the others ("vorn:",
    // which are never kept) come back for handleOpenURL.
    [[nodiscard]] static QStringList keepLinkArguments(const QStringList &arguments, const AccountSession &session);

    // At start: the saved login, else a token from the environment or the legacy file.
    QCoro::Task<> seedAccountTokenIfNeeded();
    // Opens the web login page with a fresh nonce; returns the page's address without it.
    QString openLoginPage();
    // False, with nothing changed, for a code that is not six digits or that the service refuses.
    QCoro::Task<bool> confirmCode(QString code);
    QCoro::Task<> logout();
    // Moves on at each sign-out.
    [[nodiscard]] qint64 signOuts() const { return m_generation; }
    // A link the system opened: kept for other processes, then applied. False when it is no
    // sign-in link of this desk.
    QCoro::Task<bool> handleOpenURL(QUrl url);
    // A pending link, else the saved login when the settings hold no other token.
    QCoro::Task<bool> adoptDesktopLogin();
    // (Re)starts looking at the pending-link file every pollMs.
    void startPendingPoll();
    // The pupil's answer about the held link.
    QCoro::Task<bool> confirmHeldLink();
    void declineHeldLink();

    [[nodiscard]] QString heldAccount() const { return m_held ? m_held->account : QString(); }
    // Of the last login page; for tests and the page's own hand-back.
    [[nodiscard]] QString issuedNonce() const { return m_nonce ? m_nonce->value : QString(); }

Q_SIGNALS:
    void statusLine(const QString &text);
    void heldAccountChanged();

private:
    enum class Kind { AuthCode, FamilyAuth, TypedCode };
    struct Candidate {
        Kind kind = Kind::AuthCode;
        QString token;    // as the link gives it; may be a "stub_" one
        QString bindCode; // six digits or empty
        QString email;    // the link's, as given
    };
    struct Held {
        Candidate candidate;
        AccountCheck::Answer answer;
        QString account;
        qint64 generation = 0;
    };
    struct Nonce {
        QString value;
        QDateTime issuedAt;
    };

    // True when the link was a sign-in link of this desk, whatever became of it.
    QCoro::Task<bool> applyLink(QUrl url);
    QCoro::Task<AccountCheck::Answer> verify(Candidate candidate) const;
    QCoro::Task<> adopt(Candidate candidate, AccountCheck::Answer answer);
    void refuse(Kind kind, AccountCheck::Verdict verdict);
    [[nodiscard]] bool takeNonce(const QString &given);
    [[nodiscard]] bool firstTime(const QUrl &url);
    QCoro::Task<> pollOnce();
    // Traces "status " + traceWords unless empty, then shows status unless empty.
    void report(const QString &status, const QString &traceWords);

    const SettingsEdit m_editSettings;
    AccountSession &m_session;
    const AccountCheck m_check;
    const Config m_config;
    std::optional<Held> m_held;
    std::optional<Nonce> m_nonce;
    QList<QByteArray> m_seen; // digests of the links taken this run, newest last
    qint64 m_generation = 0;  // moves on at sign-out, so a check that was under way is dropped
    AsyncLock m_links;
    QTimer m_poll;
    bool m_polling = false;
};

#pragma once
#include "Records/SavedLogin.h"
#include "Support/Clock.h"
#include "Support/Places.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

#include <qcoro/qcorotask.h>

class SecretStore;

// The sign-in on disk, found by every part of the desk, and the hand-over of a sign-in link
// between processes. Files: "account_session.json" (e-mail, bind code, issue time; its "token"
// stays empty), "family_token" (old releases' bare token) and "pending_auth_uri.txt", all
// 0600 in 0700 folders. The token itself lives in the keyring (AccountGate's entry); only
// while no keyring takes it does the first target's pair hold it, never the ".rodaza" mirror.
// A token found in a file moves into the keyring and leaves the files once stored.
// Awaited on the owner's thread; the owner keeps the object alive while its tasks run.
class AccountSession {
public:
    using Saved = SavedLogin;
    inline static const QString sessionFileName = QStringLiteral("account_session.json");
    inline static const QString pendingFileName = QStringLiteral("pending_auth_uri.txt");
    inline static const QString legacyFileName = QStringLiteral("family_token");

    // Where one login is written and read: the session file and its legacy token file.
    struct Target {
        QString session;
        QString legacy;
        bool operator==(const Target &) const = default;
    };
    enum class TokenKept { Keyring, PrivateFile, Nowhere };

    explicit AccountSession(SecretStore &secrets, EnvMap env = Places::processEnvironment(),
                            Clock clock = Clock::system());

    // RODAZA_HOME (trimmed; relative to the working folder) or <data home>/Rodaza. Not made.
    [[nodiscard]] static QString homeDirectory(const EnvMap &env);
    [[nodiscard]] QString homeDirectory() const { return homeDirectory(m_env); }
    // RODAZA_ACCOUNT_SESSION, RODAZA_PENDING_AUTH, RODAZA_FAMILY_TOKEN_FILE, else in the data home.
    [[nodiscard]] QString sessionPath() const;
    [[nodiscard]] QString pendingPath() const;
    [[nodiscard]] QString legacyTokenPath() const;
    // On while none of the four path variables is set (blank counts as unset).
    [[nodiscard]] bool productionMirror() const;
    // Mirror mode: the data home, then ~/.rodaza (one folder once); otherwise the override pair.
    [[nodiscard]] QList<Target> sessionTargets() const;

    // Stores a "rodaza://" link (one pair of surrounding quotes dropped) for a later taker;
    // anything else is ignored.
    void writePendingURI(const QString &uri) const;
    // Claims the stored link by renaming it first, so that of two takers only one applies it;
    // a claimed text that is no "rodaza://" link is consumed all the same.
    [[nodiscard]] std::optional<QString> takePendingURI() const;

    // Writes the login to every target; a blank token clears it instead, once the keyring has
    // answered (while it has not, the login stays as it is). Without an issue time the stored
    // one is kept for the same token, else now.
    [[nodiscard]] QCoro::Task<TokenKept> saveSession(QString token, QString email, QString bindCode,
                                                     std::optional<qint64> issuedAt);
    // Deletes the login everywhere, ~/.rodaza/family_token and the keyring entry included.
    // False when the keyring entry could not be removed.
    [[nodiscard]] QCoro::Task<bool> clearSession();
    // The best login over all targets: one with a token first, then the later issue time,
    // the earlier target on a tie. The empty login when there is none.
    [[nodiscard]] QCoro::Task<Saved> loadSession();

    struct Login {
        QString token;
        QString bindCode;
        bool operator==(const Login &) const = default;
    };
    // The token to store and the bind code: a trimmed token wins; a code of exactly six digits
    // alone gives the "stub_" token.
    [[nodiscard]] static Login resolveLogin(const QString &code, const QString &token);
    struct AuthCode {
        QString code;
        QString email;
        QString token;
        bool operator==(const AuthCode &) const = default;
    };
    // "rodaza://auth-code?code=…&email=…&token=…" (or "vorn:", or the route in the path; query
    // values win over fragment values); nullopt unless it yields a token.
    [[nodiscard]] static std::optional<AuthCode> parseAuthCodeURL(const QUrl &url);
    // The decimal digits of text as ASCII digits, in order, at most max: "１２-34" -> "1234".
    [[nodiscard]] static QString asciiDigits(const QString &text, qsizetype max = -1);
    [[nodiscard]] static const QSet<QString> &placeholderEmails();
    // Where the token lives; while it does not answer, a login without a token is unknown.
    [[nodiscard]] SecretStore &secrets() const { return m_secrets; }

private:
    struct Read;
    [[nodiscard]] static Read readPair(const Target &target);
    [[nodiscard]] QString overridePath(const char *name, const QString &fallbackName) const;

    SecretStore &m_secrets;
    EnvMap m_env;
    Clock m_clock;
};

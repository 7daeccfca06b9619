#include "Clients/AccountSession.h"

#include "Clients/SignInLinks.h"
#include "Records/DeskFiles.h"
#include "Services/AccountGate.h"
#include "Services/SecretStore.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <QUuid>

#include <cmath>

namespace {

const QString &service()
{
    return AccountGate::tokenService;
}

const QString &account()
{
    return AccountGate::tokenAccount;
}

// Trims, then drops one pair of surrounding double quotes: "\"rodaza://x\"" -> "rodaza://x".
QString unquoted(const QString &raw)
{
    QString text = Text::trimmed(raw);
    if (text.size() > 1 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

bool isSignInLink(const QString &text)
{
    return text.toLower().startsWith(QLatin1String("rodaza://"));
}

// No release writes a control character ("\u0000" in an e-mail) into the session file's texts.
bool hasControl(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QByteArray sessionJson(const SavedLogin &login)
{
    QJsonObject object{
        {QStringLiteral("bind_code"), login.bindCode},
        {QStringLiteral("email"), login.email},
        {QStringLiteral("issued_at"), login.issuedAt},
        {QStringLiteral("token"), login.token},
    };
    return Json::write(object);
}

}

struct AccountSession::Read {
    SavedLogin login;
    bool sessionFile = false; // the session file parsed as an object
    bool fileToken = false;   // the token came from a file, not from the keyring
    // No JSON object, or a text holding a control character: kept aside, and what is sound
    // (session, the login without the damaged texts) written back in its place.
    bool damaged = false;
    std::optional<SavedLogin> sound;
    QJsonObject original; // the file's object as it was read
};

namespace {
constexpr qint64 sessionFileCap = 1024 * 1024;
}

AccountSession::AccountSession(SecretStore &secrets, EnvMap env, Clock clock)
    : m_secrets(secrets)
    , m_env(std::move(env))
    , m_clock(std::move(clock))
{
}

QString AccountSession::homeDirectory(const EnvMap &env)
{
    const QString moved = Places::envValue(env, QStringLiteral("RODAZA_HOME"));
    if (!moved.isEmpty())
        return QFileInfo(moved).absoluteFilePath();
    return Places::dataHome() + QStringLiteral("/Rodaza");
}

QString AccountSession::overridePath(const char *name, const QString &fallbackName) const
{
    const QString path = Places::envValue(m_env, QLatin1String(name));
    return path.isEmpty() ? homeDirectory() + QLatin1Char('/') + fallbackName : QFileInfo(path).absoluteFilePath();
}

QString AccountSession::sessionPath() const
{
    return overridePath("RODAZA_ACCOUNT_SESSION", sessionFileName);
}

QString AccountSession::pendingPath() const
{
    return overridePath("RODAZA_PENDING_AUTH", pendingFileName);
}

QString AccountSession::legacyTokenPath() const
{
    return overridePath("RODAZA_FAMILY_TOKEN_FILE", legacyFileName);
}

bool AccountSession::productionMirror() const
{
    for (const char *name : {"RODAZA_ACCOUNT_SESSION", "RODAZA_HOME", "RODAZA_FAMILY_TOKEN_FILE", "RODAZA_PENDING_AUTH"}) {
        if (!Places::envValue(m_env, QLatin1String(name)).isEmpty())
            return false;
    }
    return true;
}

QList<AccountSession::Target> AccountSession::sessionTargets() const
{
    if (!productionMirror())
        return {{sessionPath(), legacyTokenPath()}};
    QList<Target> targets;
    QStringList seen;
    for (const QString &folder : {homeDirectory(), Places::legacyRoot()}) {
        const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()).toLower();
        if (seen.contains(key))
            continue;
        seen.append(key);
        targets.append({folder + QLatin1Char('/') + sessionFileName, folder + QLatin1Char('/') + legacyFileName});
    }
    return targets;
}

void AccountSession::writePendingURI(const QString &uri) const
{
    const QString text = unquoted(uri);
    if (!isSignInLink(text))
        return; // "vorn:" links and anything else are never stored
    (void)Files::writeAtomically(pendingPath(), text.toUtf8(), Files::Privacy::Private);
}

std::optional<QString> AccountSession::takePendingURI() const
{
    const QString path = pendingPath();
    // Renaming is the claim: of two processes polling at once only one gets the file.
    const QString claimed = path + QStringLiteral(".claimed-") + QUuid::createUuid().toString(QUuid::Id128);
    if (!QFile::rename(path, claimed))
        return std::nullopt;
    const auto text = Files::readText(claimed);
    QFile::remove(claimed);
    if (!text)
        return std::nullopt;
    const QString link = unquoted(*text);
    if (!isSignInLink(link))
        return std::nullopt;
    return link;
}

AccountSession::Read AccountSession::readPair(const Target &target)
{
    Read out;
    (void)Files::sweepLeftoversBeside(target.session);
    (void)Files::sweepLeftoversBeside(target.legacy);
    const Files::ReadResult read = Files::readAll(target.session, sessionFileCap);
    const auto object = read.ok ? Json::parseObject(read.bytes) : std::nullopt;
    out.sessionFile = object.has_value();
    QJsonObject o = object.value_or(QJsonObject());
    out.original = o;
    // A damaged text goes; the file is kept aside by the caller. So is anything at the path
    // that is no readable regular file of sane size (a folder, a FIFO, a link to a device).
    bool damaged = read.ok ? !object : Files::present(target.session);
    for (const QString &key : {QStringLiteral("token"), QStringLiteral("email"), QStringLiteral("bind_code")}) {
        if (hasControl(Json::string(o, key).value_or(QString()))) {
            o.remove(key);
            damaged = true;
        }
    }
    out.login.token = Text::trimmed(Json::string(o, QStringLiteral("token")).value_or(QString()));
    const auto issued = Json::number(o, QStringLiteral("issued_at"));
    out.login.issuedAt = issued && *issued > 0 && *issued < 9.2e18 ? qint64(std::trunc(*issued)) : 0;
    out.login.email = Text::trimmed(Json::string(o, QStringLiteral("email")).value_or(QString())).toLower();
    out.login.bindCode = asciiDigits(Text::trimmed(Json::string(o, QStringLiteral("bind_code")).value_or(QString())), 6);
    out.damaged = damaged;
    if (damaged && out.sessionFile)
        out.sound = out.login;
    if (out.login.token.isEmpty())
        out.login.token = Text::trimmed(Files::readText(target.legacy).value_or(QString()));
    out.fileToken = !out.login.token.isEmpty();
    return out;
}

QCoro::Task<AccountSession::Saved> AccountSession::loadSession()
{
    const QString held = Text::trimmed((co_await m_secrets.read(service(), account())).value_or(QString()));
    const QList<Target> targets = sessionTargets();
    QList<Read> reads;
    for (const Target &target : targets) {
        Read r = readPair(target);
        // A damaged file is kept aside as it was, like the desk's other records.
        const auto kept = r.damaged ? DeskFiles::keepAside(target.session, m_clock.now()) : std::nullopt;
        if (kept && r.sound) {
            (void)Files::writeAtomically(target.session, sessionJson(*r.sound), Files::Privacy::Private);
            // The token goes on in the file written back and from there into the keyring; the
            // copy kept aside keeps the damage, not a clear copy of the token that outlives both.
            if (!Json::string(r.original, QStringLiteral("token")).value_or(QString()).isEmpty()) {
                QJsonObject aside = r.original;
                aside.insert(QStringLiteral("token"), QString());
                (void)Files::writeAtomically(*kept, Json::write(aside), Files::Privacy::Private);
            }
        }
        if (r.login.token.isEmpty())
            r.login.token = held;
        reads.append(r);
    }
    const auto rank = [](const Read &r) { return std::pair(!r.login.token.isEmpty(), r.login.issuedAt); };
    qsizetype best = -1;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        if (best < 0 || rank(reads.at(i)) > rank(reads.at(best)))
            best = i;
    }
    if (best < 0)
        co_return Saved{};
    const Saved found = reads.at(best).login;

    // A token still in a file is an old clear copy: it moves into the keyring, and the files
    // drop it once the keyring holds the login's token.
    const bool anyInFile = std::any_of(reads.cbegin(), reads.cend(), [](const Read &r) { return r.fileToken; });
    if (anyInFile && !found.token.isEmpty()) {
        const bool stored = reads.at(best).fileToken ? co_await m_secrets.write(service(), account(), found.token) : true;
        if (stored) {
            for (qsizetype i = 0; i < reads.size(); ++i) {
                if (!reads.at(i).fileToken)
                    continue;
                if (reads.at(i).sessionFile) {
                    SavedLogin kept = reads.at(i).login;
                    kept.token.clear();
                    (void)Files::writeAtomically(targets.at(i).session, sessionJson(kept), Files::Privacy::Private);
                }
                QFile::remove(targets.at(i).legacy);
            }
        }
    }
    co_return found;
}

QCoro::Task<AccountSession::TokenKept> AccountSession::saveSession(QString token, QString email, QString bindCode,
                                                                   std::optional<qint64> issuedAt)
{
    token = Text::trimmed(token);
    if (token.isEmpty()) {
        // A token the keyring has not given yet is unknown, not gone: while it does not answer
        // nothing is cleared, and no removal waits in its queue for the unlock.
        const std::optional<QString> held = co_await m_secrets.read(service(), account());
        Q_UNUSED(held);
        if (m_secrets.answering())
            (void)co_await clearSession();
        co_return TokenKept::Nowhere;
    }
    SavedLogin login{token, Text::trimmed(email).toLower(), asciiDigits(bindCode, 6), 0};
    if (issuedAt && *issuedAt >= 1) {
        login.issuedAt = *issuedAt;
    } else {
        const Saved before = co_await loadSession();
        login.issuedAt = before.token == token && before.issuedAt >= 1 ? before.issuedAt
                                                                        : m_clock.now().toSecsSinceEpoch();
    }
    const bool inKeyring = co_await m_secrets.write(service(), account(), token);
    SavedLogin withoutToken = login;
    withoutToken.token.clear();
    bool primaryWritten = false;
    const QList<Target> targets = sessionTargets();
    for (qsizetype i = 0; i < targets.size(); ++i) {
        // Without a keyring only the first pair holds the token; the mirror never does.
        const bool holdsToken = !inKeyring && i == 0;
        bool written = Files::writeAtomically(targets.at(i).session, sessionJson(holdsToken ? login : withoutToken),
                                              Files::Privacy::Private);
        if (holdsToken)
            written = Files::writeAtomically(targets.at(i).legacy, token.toUtf8(), Files::Privacy::Private) || written;
        else
            QFile::remove(targets.at(i).legacy);
        if (i == 0)
            primaryWritten = written;
    }
    if (inKeyring)
        co_return TokenKept::Keyring;
    co_return primaryWritten ? TokenKept::PrivateFile : TokenKept::Nowhere;
}

QCoro::Task<bool> AccountSession::clearSession()
{
    for (const Target &target : sessionTargets()) {
        QFile::remove(target.session);
        QFile::remove(target.legacy);
    }
    QFile::remove(Places::legacyRoot() + QLatin1Char('/') + legacyFileName);
    co_return co_await m_secrets.remove(service(), account());
}

AccountSession::Login AccountSession::resolveLogin(const QString &code, const QString &token)
{
    const QString digits = asciiDigits(code);
    const QString bind = digits.size() == 6 ? digits : QString();
    const QString trimmed = Text::trimmed(token);
    if (!trimmed.isEmpty())
        return {trimmed, bind};
    if (!bind.isEmpty())
        return {AccountGate::stubPrefix + bind, bind};
    return {};
}

std::optional<AccountSession::AuthCode> AccountSession::parseAuthCodeURL(const QUrl &url)
{
    if (!SignInLinks::isLinkScheme(url))
        return std::nullopt;
    const QStringList route = SignInLinks::routeParts(url);
    if (route.isEmpty() || route.first() != QLatin1String("auth-code"))
        return std::nullopt;

    AuthCode out;
    const auto isCode = [](const QString &name) {
        return name == QLatin1String("code") || name == QLatin1String("bind_code") || name == QLatin1String("bindcode");
    };
    for (const auto &[rawName, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        const QString name = rawName.toLower();
        if (isCode(name)) {
            if (out.code.isEmpty())
                out.code = value;
        } else if (name == QLatin1String("email")) {
            out.email = value;
        } else if (name == QLatin1String("token")) {
            out.token = value;
        }
    }
    for (const SignInLinks::Pair &pair : SignInLinks::fragmentPairs(url)) {
        const QString key = pair.key.toLower();
        const QString value = SignInLinks::decoded(pair.value);
        QString *field = isCode(key) ? &out.code
                         : key == QLatin1String("email") ? &out.email
                         : key == QLatin1String("token") ? &out.token
                                                         : nullptr;
        if (field && field->isEmpty())
            *field = value;
    }
    if (resolveLogin(out.code, out.token).token.isEmpty())
        return std::nullopt;
    return out;
}

QString AccountSession::asciiDigits(const QString &text, qsizetype max)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (max >= 0 && out.size() >= max)
            break;
        // Decimal digits of any script; superscripts, fractions and numerals are no digits here.
        if (QChar::category(c) == QChar::Number_DecimalDigit)
            out.append(QLatin1Char(char('0' + QChar::digitValue(c))));
    }
    return out;
}

const QSet<QString> &AccountSession::placeholderEmails()
{
    static const QSet<QString> emails{QStringLiteral("student@zizivizo.local")};
    return emails;
}

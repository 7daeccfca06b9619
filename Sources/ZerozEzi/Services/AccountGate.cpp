/*
 * Builds the addresses of the account pages and the API, judges from the token alone whether
 * someone is signed in, and moves the token from an old file into the SecretStore. Page addresses
 * start from h5AuthBase, which goes through the environment, the saved file and the shared
 * defaults on each call, so a newly saved base counts at once unless the environment overrides it.
 * The lasting state is the base file and the token entry.
 */
#include "AccountGate.h"

#include "Services/SecretStore.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Text.h"
#include "Support/UrlEncoding.h"

#include <QFile>
#include <QUrl>

namespace AccountGate {

namespace {

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

bool isBareScheme(const QString &text)
{
    const QString lower = text.toLower();
    return lower == QStringLiteral("http") || lower == QStringLiteral("https") || lower == QStringLiteral("http:")
        || lower == QStringLiteral("https:");
}

// A base that parses with an http(s) scheme and a host; a bare host name gets "https://".
std::optional<QString> httpBase(const QString &raw)
{
    QString text = withoutTrailingSlashes(Text::trimmed(raw));
    if (text.isEmpty() || isBareScheme(text))
        return std::nullopt;
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    if (!isHTTPBase(text))
        return std::nullopt;
    return text;
}

QString publicBase(const std::optional<QJsonObject> &root)
{
    return SharedDefaults::factoryPublicBase(root);
}

// Base and path are joined as they are, so a path must begin with a slash, as the fallbacks do.
QString page(const EnvMap &env, const std::optional<QJsonObject> &root, const char *key, const char *fallback)
{
    return h5AuthBase(env, root)
        + SharedDefaults::h5Path(QString::fromLatin1(key), QString::fromLatin1(fallback), root);
}

// The template when it holds the placeholder, else the fixed path followed by the id.
QString requestPage(const QString &encodedId, const EnvMap &env, const std::optional<QJsonObject> &root,
                    const char *key, const char *fallback, const char *plainPath)
{
    static const QString placeholder = QStringLiteral("{request_id}");
    const QString pattern = SharedDefaults::h5Path(QString::fromLatin1(key), QString::fromLatin1(fallback), root);
    const QString base = h5AuthBase(env, root);
    // A template without the placeholder would open the page with no request, hence the fixed
    // path. The id goes in unchanged, so it must arrive encoded, or a "#" in it would end the
    // query.
    if (pattern.contains(placeholder))
        return base + QString(pattern).replace(placeholder, encodedId);
    return base + QString::fromLatin1(plainPath) + encodedId;
}

QString queryEncoded(const QString &id)
{
    return UrlEncoding::encode(id, UrlEncoding::Allowed::Query);
}

QString legacyTokenPath()
{
    return Places::legacyRoot() + QStringLiteral("/family_token");
}
}

QString browserLogin()
{
    return publicBase(SharedDefaults::cached().root) + QStringLiteral("/app#login");
}

QString browserRegister()
{
    return publicBase(SharedDefaults::cached().root) + QStringLiteral("/app#register");
}

QString browserReview()
{
    return publicBase(SharedDefaults::cached().root) + QStringLiteral("/app");
}

QString defaultAPIHost()
{
    return SharedDefaults::factoryPublicBase();
}

QString defaultH5AuthBase()
{
    return SharedDefaults::h5DefaultBase();
}

QString apiHost(const std::optional<QString> &primary, const std::optional<QString> &secondary,
                const std::optional<QJsonObject> &root)
{
    const QString fallback = SharedDefaults::factoryPublicBase(root);
    for (const auto &candidate : {primary, secondary, std::optional<QString>(fallback)}) {
        if (const auto base = httpBase(candidate.value_or(QString())))
            return *base;
    }
    return fallback;
}

std::optional<QString> browserURL(const QString &kind, const std::optional<QJsonObject> &root)
{
    // Either the short word or the page's own path will do, trimmed and in any case: " Login " and
    // "/app#login" give the same page.
    const QString k = Text::trimmed(kind).toLower();
    const QString base = publicBase(root);
    if (k == QStringLiteral("login") || k == QStringLiteral("/app#login"))
        return base + QStringLiteral("/app#login");
    if (k == QStringLiteral("register") || k == QStringLiteral("/app#register"))
        return base + QStringLiteral("/app#register");
    if (k == QStringLiteral("review") || k == QStringLiteral("/app"))
        return base + QStringLiteral("/app");
    return std::nullopt;
}

std::optional<QString> healthURL(const QString &raw)
{
    const auto base = httpBase(raw);
    if (!base)
        return std::nullopt;
    // Compared in lower case but returned as typed, so a base ending in "/V1/Health" gains no
    // second suffix.
    if (base->toLower().endsWith(QStringLiteral("/v1/health")))
        return base;
    return *base + QStringLiteral("/v1/health");
}

// Gives a file path, not a web address. Loading and saving both ask here, so they meet in one file
// only when given the same env.
QString h5AuthStoreURL(const EnvMap &env)
{
    const QString custom = Text::trimmed(env.value(QStringLiteral("RODAZA_H5_AUTH_STORE")));
    if (!custom.isEmpty())
        return custom;
    return Places::legacyRoot() + QStringLiteral("/h5_auth.json");
}

QString normalizeH5AuthBase(const QString &raw)
{
    return withoutTrailingSlashes(Text::trimmed(raw));
}

bool isHTTPBase(const QString &text)
{
    // Strict parsing refuses malformed text instead of repairing it. The host is tested apart
    // because "http:/path" parses with a scheme but no host.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        && !url.host().isEmpty();
}

// An unreadable file, broken JSON, a missing base and a refused one all look alike to the caller:
// no saved base.
std::optional<QString> loadSavedH5AuthBase(const EnvMap &env)
{
    const Files::ReadResult read = Files::readAll(h5AuthStoreURL(env), 64 * 1024);
    const auto root = read.ok ? Json::parseObject(read.bytes) : std::nullopt;
    if (!root)
        return std::nullopt;
    const QString base = normalizeH5AuthBase(Json::string(*root, QStringLiteral("base")).value_or(QString()));
    if (!isHTTPBase(base))
        return std::nullopt;
    return base;
}

bool saveH5AuthBase(const QString &raw, const EnvMap &env)
{
    const QString base = normalizeH5AuthBase(raw);
    // An empty base is allowed and clears the setting, since loadSavedH5AuthBase refuses it on
    // reading. Any other needs its scheme written out, as none is prefixed here.
    if (!base.isEmpty() && !isHTTPBase(base))
        return false;
    return Files::writeAtomically(h5AuthStoreURL(env), Json::write(QJsonObject{{QStringLiteral("base"), base}}));
}

QString h5AuthBase(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    // An unusable value in the environment does not end the search; the saved base is tried next.
    if (const auto fromEnv = SharedDefaults::usableHTTPBase(env.value(QStringLiteral("RODAZA_H5_AUTH_BASE"))))
        return *fromEnv;
    if (const auto saved = loadSavedH5AuthBase(env)) {
        if (const auto usable = SharedDefaults::usableHTTPBase(*saved))
            return *usable;
    }
    return SharedDefaults::h5DefaultBase(root);
}

QString h5AuthLoginURL(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    return page(env, root, "login", "/login.html");
}

QString h5AuthMentorURL(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    return page(env, root, "mentor", "/mentor.html");
}

QString personalCenterURL(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    return page(env, root, "personal_center", "/index.html");
}

QString usagePageURL(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    return page(env, root, "usage", "/usage.html");
}

QString requestsSubmitURL(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    return page(env, root, "submit", "/requests/submit");
}

QString feedbackSendURL(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    return h5AuthBase(env, root) + QStringLiteral("/feedback/send");
}

// Gives one address, or an empty list when it does not parse strictly, so a caller looping over
// the list then posts nothing.
QStringList feedbackPostURLs(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    QString base = h5AuthBase(env, root);
    while (base.startsWith(u'/'))
        base.remove(0, 1);
    base = withoutTrailingSlashes(base);
    const QString text = base + QStringLiteral("/feedback/send");
    if (!QUrl(text, QUrl::StrictMode).isValid())
        return {};
    return {text};
}

QString h5AuthApproveURL(const QString &requestId, const EnvMap &env, const std::optional<QJsonObject> &root)
{
    return requestPage(queryEncoded(requestId), env, root, "approve_query", "/mentor.html?request={request_id}",
                       "/mentor.html?request=");
}

QString answerApproveURL(const QString &requestId, const EnvMap &env, const std::optional<QJsonObject> &root)
{
    // The same page as h5AuthApproveURL, but blanks around the id are trimmed first instead of
    // being passed on to the encoder.
    return requestPage(queryEncoded(Text::trimmed(requestId)), env, root, "approve_query",
                       "/mentor.html?request={request_id}", "/mentor.html?request=");
}

QString h5AuthStatusURL(const QString &requestId, const EnvMap &env, const std::optional<QJsonObject> &root)
{
    return requestPage(queryEncoded(requestId), env, root, "status_query", "/requests/status?id={request_id}",
                       "/requests/status?id=");
}

bool hasAccountSession(const QString &token)
{
    const QString t = Text::trimmed(token);
    // A token made by stubToken begins with stubPrefix and therefore counts as signed out.
    return !t.isEmpty() && !t.startsWith(stubPrefix);
}

bool hasIdentifiableAccount(const QString &, const QString &, const QString &token)
{
    // The first two arguments are ignored; only the token decides.
    return hasAccountSession(token);
}

QString authStatus(const QString &token)
{
    return hasAccountSession(token) ? QStringLiteral("signed_in") : QStringLiteral("signed_out");
}

QString authStatus(const QString &token, const QString &, const QString &)
{
    return authStatus(token);
}

QString statusDisplayText(const QString &token)
{
    return hasAccountSession(token) ? QStringLiteral("已登录") : QStringLiteral("未登录");
}

QString statusDisplayText(const QString &token, const QString &, const QString &)
{
    return statusDisplayText(token);
}

// Tries the mail, then the display name, then the end of the token, so a signed-in account gets
// some label. Lengths count graphemes, so a combined character is not cut apart. "abc@host" gives
// "a***@host", and "abcdefgh" gives "ab***gh".
QString maskedLoginID(const QString &email, const QString &token, const QString &displayName)
{
    static const QString family = QStringLiteral("家庭");
    const QString t = Text::trimmed(token);
    const QString mail = Text::trimmed(email);
    const QString name = Text::trimmed(displayName);
    if (!hasAccountSession(t))
        return QStringLiteral("未登录");
    if (const qsizetype at = mail.indexOf(u'@'); at >= 0) {
        QString local = mail.left(at);
        if (Text::graphemeCount(local) > 1)
            local = Text::graphemePrefix(local, 1);
        return local + QStringLiteral("***@") + mail.mid(at + 1);
    }
    // A mail containing 家庭 is passed over, as is such a name below, and the next source is used.
    if (!mail.isEmpty() && !mail.contains(family)) {
        // Two characters from each end would already show all of a four-character text, so the
        // mask starts at five.
        if (Text::graphemeCount(mail) < 5)
            return mail;
        return Text::graphemePrefix(mail, 2) + QStringLiteral("***") + Text::graphemeSuffix(mail, 2);
    }
    if (!name.isEmpty() && !name.contains(family))
        return name;
    if (Text::graphemeCount(t) < 4)
        return QStringLiteral("已登录");
    return QStringLiteral("用户 ···") + Text::graphemeSuffix(t, 4);
}

std::optional<QString> parseSixDigitCode(const QString &text)
{
    const QString t = Text::trimmed(text);
    if (t.size() != 6)
        return std::nullopt;
    // QChar::isDigit would also accept digits of other scripts; only 0 to 9 pass here. The code
    // stays text, so "012345" keeps its leading zero.
    for (const QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return t;
}

std::optional<QString> stubToken(const QString &sixDigits)
{
    const auto code = parseSixDigitCode(sixDigits);
    if (!code)
        return std::nullopt;
    return stubPrefix + *code;
}

// The first text that is not blank wins: the existing token, then the variables in the order
// listed, then the file's token.
QString resolveSeedToken(const QString &existingToken, const EnvMap &env, const QString &fileToken)
{
    const QString existing = Text::trimmed(existingToken);
    if (!existing.isEmpty())
        return existing;
    for (const char *name : {"RODAZA_FAMILY_TOKEN", "RODAZA_AUTH_TOKEN", "DUZAVA_AUTH_TOKEN", "RODAZA_TOKEN"}) {
        const QString value = Places::envValue(env, QString::fromLatin1(name));
        if (!value.isEmpty())
            return value;
    }
    return Text::trimmed(fileToken);
}

// An empty token removes the entry; one of blanks is written as it is. secrets is held by
// reference while the task waits and must outlive it, whereas token is taken by value, so the
// coroutine owns its copy.
QCoro::Task<bool> persistTokenToDisk(SecretStore &secrets, QString token)
{
    if (token.isEmpty())
        co_return co_await secrets.remove(tokenService, tokenAccount);
    co_return co_await secrets.write(tokenService, tokenAccount, token);
}

// A token in the old file takes precedence over the stored one and is written over it. As above,
// secrets must outlive the task.
QCoro::Task<QString> persistedToken(SecretStore &secrets)
{
    const Files::ReadResult legacy = Files::readAll(legacyTokenPath(), 64 * 1024);
    if (legacy.ok) {
        const QString token = QString::fromUtf8(legacy.bytes);
        // An empty file has nothing to carry over: it counts as moved, is deleted, and the store
        // is read instead.
        bool moved = token.isEmpty();
        if (!moved)
            moved = co_await secrets.write(tokenService, tokenAccount, token);
        if (moved) {
            // Removed only after the write has reported success; the other way round a failed
            // write would lose the token.
            QFile::remove(legacyTokenPath());
            if (!token.isEmpty())
                co_return token;
        } else {
            co_return token; // the keyring is away: keep the file until it answers
        }
    }
    const std::optional<QString> stored = co_await secrets.read(tokenService, tokenAccount);
    co_return stored.value_or(QString());
}
}

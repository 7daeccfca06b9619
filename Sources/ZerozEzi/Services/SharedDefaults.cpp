/*
 * Turns two JSON documents, client defaults and a port list, into checked addresses, model names,
 * limits, ports and header text. load() finds a copy of each, read() parses them, and cached()
 * keeps the result for the life of the process, for the overloads that take no root. A getter
 * tries its sources in order, for some addresses the environment before the document, and ends at
 * a built-in fallback, so a missing document still gives an answer.
 */
#include "SharedDefaults.h"

#include "Support/Files.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/LibraryResources.h"
#include "Support/Text.h"

#include <QFileInfo>
#include <QUrl>

#include <limits>

namespace SharedDefaults {

namespace {

const QString clientDefaultsFile = QStringLiteral("client_defaults.json");
const QString portsFile = QStringLiteral("ports.json");

// Splits at every dot: "usb_control.related_ports.mic_pcm" becomes three keys. A key that may
// itself hold a dot must go in as a list, as semanticDomain() does with its name.
QStringList path(const char *dotted)
{
    return QString::fromLatin1(dotted).split(u'.');
}

std::optional<QString> stringValue(const std::optional<QJsonObject> &root, const QStringList &keys)
{
    const auto v = Json::dig(root, keys);
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

std::optional<QString> baseAt(const std::optional<QJsonObject> &root, const char *dotted)
{
    const auto text = stringValue(root, path(dotted));
    return text ? usableHTTPBase(*text) : std::nullopt;
}

// A variable that is set but holds no usable base counts as unset, so the caller's next source
// gets its turn.
std::optional<QString> baseFromEnv(const EnvMap &env, const QString &name)
{
    const auto it = env.constFind(name);
    return it == env.constEnd() ? std::nullopt : usableHTTPBase(*it);
}

std::optional<qint64> intAt(const std::optional<QJsonObject> &root, const QStringList &keys)
{
    const auto v = Json::dig(root, keys);
    return v ? Json::integer(*v) : std::nullopt;
}

// The range is checked before the cast, since 65536 would wrap to 0 in a quint16. Port 0 is
// refused as well.
std::optional<quint16> validPort(const std::optional<qint64> &n)
{
    if (n && *n >= 1 && *n <= 65535)
        return quint16(*n);
    return std::nullopt;
}

// The ban is checked on the lower-cased name, but the name is returned as configured apart from
// trimming: " GLM-5.2 " gives the fallback, while an allowed name keeps its capitals.
QString model(const std::optional<QJsonObject> &root, const QString &key, const QString &fallback)
{
    const auto text = stringValue(root, {QStringLiteral("system_gateway"), key});
    if (!text)
        return fallback;
    const QString trimmed = Text::trimmed(*text);
    if (trimmed.isEmpty() || bannedModels().contains(trimmed.toLower()))
        return fallback;
    return trimmed;
}

// The dotted setting wins; failing that, the port list is searched for a role containing the
// wanted word in any case, so "USB-Control" matches "control".
quint16 port(const Documents &docs, const char *dotted, const QString &role, quint16 fallback)
{
    if (const auto p = validPort(intAt(docs.root, path(dotted))))
        return *p;
    const QString wanted = role.toLower();
    for (const QJsonObject &row : docs.ports) {
        const QString rowRole = row.value(QStringLiteral("role")).toString().toLower();
        if (!rowRole.contains(wanted))
            continue;
        // A matching row without a valid port does not end the search; a later match may still
        // supply one, so the order of rows counts.
        if (const auto p = validPort(Json::integer(row.value(QStringLiteral("port")))))
            return *p;
    }
    return fallback;
}

std::optional<QString> origin(const QString &base)
{
    const QUrl url(base);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    QString out = url.scheme() + QStringLiteral("://") + url.host();
    if (url.port() != -1)
        out += u':' + QString::number(url.port());
    return out;
}

QString readable(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isReadable())
            return candidate;
    }
    return {};
}

} // namespace

// The order is the precedence: the library's copy, the installed data folder, then three places
// under RODAZA_HOME. That variable therefore supplies a file only where the first two have no
// readable one.
QStringList resourceCandidates(const QString &file, const EnvMap &env)
{
    QStringList out{
        LibraryResources::path(file),
        Places::installedDataFolder() + u'/' + file,
    };
    const QString home = Places::envValue(env, QStringLiteral("RODAZA_HOME"));
    if (!home.isEmpty()) {
        out << home + QStringLiteral("/rodaza-protocol/shared/") + file
            << home + QStringLiteral("/shared/") + file
            << home + u'/' + file;
    }
    return out;
}

QString findResource(const QString &file, const EnvMap &env)
{
    return readable(resourceCandidates(file, env));
}

std::optional<QString> bundledClientDefaultsURL()
{
    const QString p = LibraryResources::path(clientDefaultsFile);
    return QFileInfo::exists(p) ? std::optional(p) : std::nullopt;
}

std::optional<QString> bundledPortsURL()
{
    const QString p = LibraryResources::path(portsFile);
    return QFileInfo::exists(p) ? std::optional(p) : std::nullopt;
}

Documents read(const std::optional<QByteArray> &clientDefaults, const std::optional<QByteArray> &ports)
{
    Documents docs;
    if (clientDefaults)
        docs.root = Json::parseObject(*clientDefaults);
    if (!ports)
        return docs;
    const auto rows = Json::parseArray(*ports);
    if (!rows)
        return docs;
    QList<QJsonObject> objects;
    for (const QJsonValue &row : *rows) {
        // One row that is no object drops the whole list, not just that row. docs.ports is filled
        // only after the loop, so no half-read list gets out and port() goes on to its fallback.
        if (!row.isObject())
            return docs;
        objects.append(row.toObject());
    }
    docs.ports = objects;
    return docs;
}

// Only the first readable candidate is opened. If reading it fails, that document is absent; later
// candidates are not tried.
Documents load(const EnvMap &env)
{
    const auto bytesOf = [&env](const QString &file) -> std::optional<QByteArray> {
        const QString found = findResource(file, env);
        if (found.isEmpty())
            return std::nullopt;
        const Files::ReadResult read = Files::readAll(found, 4 * 1024 * 1024);
        return read.ok ? std::optional(read.bytes) : std::nullopt;
    };
    return read(bytesOf(clientDefaultsFile), bytesOf(portsFile));
}

// Takes the environment and the files as they stand at the first call; a later change shows only
// in a new process.
const Documents &cached()
{
    // A function-local static is initialised once, thread-safely.
    static const Documents docs = load(Places::processEnvironment());
    return docs;
}

// Returns the text trimmed and without trailing slashes, so callers can append a path that starts
// with "/": a base ending in "/v1//" comes back ending in "/v1". Other schemes than http and
// https, or a missing host, give nothing.
std::optional<QString> usableHTTPBase(const QString &raw)
{
    QString text = Text::trimmed(raw);
    while (text.endsWith(u'/'))
        text.chop(1);
    // Strict mode refuses malformed text where QUrl's default would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return text;
}

QString productPublicBase(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    if (auto b = baseFromEnv(env, QStringLiteral("RODAZA_PUBLIC_URL")))
        return *b;
    if (auto b = baseFromEnv(env, QStringLiteral("DUZAVA_PUBLIC_URL")))
        return *b;
    return factoryPublicBase(root);
}

QString productPublicBase(const EnvMap &env)
{
    return productPublicBase(env, cached().root);
}

QString factoryPublicBase(const std::optional<QJsonObject> &root)
{
    return baseAt(root, "product.public_base").value_or(fallbackPublicBase);
}

QString factoryPublicBase()
{
    return factoryPublicBase(cached().root);
}

QString h5DefaultBase(const std::optional<QJsonObject> &root)
{
    return baseAt(root, "h5_auth.default_base").value_or(fallbackH5AuthBase);
}

QString h5DefaultBase()
{
    return h5DefaultBase(cached().root);
}

QString systemGatewayBase(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    if (auto b = baseFromEnv(env, QStringLiteral("RODAZA_GATEWAY_BASE")))
        return *b;
    if (auto b = baseFromEnv(env, QStringLiteral("RODAZA_SYSTEM_GATEWAY_BASE")))
        return *b;
    return baseAt(root, "system_gateway.default_base").value_or(fallbackGatewayBase);
}

QString systemGatewayBase(const EnvMap &env)
{
    return systemGatewayBase(env, cached().root);
}

// Without a setting of its own it follows the document's public base; environment overrides of
// that base do not reach it.
QString studyProcessDefaultBase(const std::optional<QJsonObject> &root)
{
    if (auto b = baseAt(root, "study_process.default_base"))
        return *b;
    return factoryPublicBase(root);
}

// An unusable entry counts as missing. The name then becomes a subdomain of the built-in public
// host, not of a configured product.public_base.
QString semanticDomain(const QString &name, const std::optional<QJsonObject> &root)
{
    if (const auto text = stringValue(root, {QStringLiteral("domains"), name})) {
        if (auto b = usableHTTPBase(*text))
            return *b;
    }
    return QStringLiteral("https://") + name + u'.' + QUrl(fallbackPublicBase).host();
}

// h5Path() always starts with "/" and usableHTTPBase() leaves none at the end of a base, so plain
// joining gives one slash between them.
QString usageURL(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    const QString base = baseFromEnv(env, QStringLiteral("RODAZA_H5_AUTH_BASE")).value_or(h5DefaultBase(root));
    return base + h5Path(QStringLiteral("usage"), QStringLiteral("/usage.html"), root);
}

QString systemCredentialsURL(const EnvMap &env, const std::optional<QJsonObject> &root)
{
    if (auto b = baseFromEnv(env, QStringLiteral("RODAZA_SYSTEM_CREDENTIALS_URL")))
        return *b;
    // Only the gateway's origin is kept, because the appended path brings its own "/v1"; a gateway
    // base ending in "/v1" would otherwise give "/v1/v1/system/credentials".
    const QString start = origin(systemGatewayBase(env, root)).value_or(factoryPublicBase(root));
    return start + QStringLiteral("/v1/system/credentials");
}

// A configured path without a leading "/" is ignored, not mended: "usage.html" in the document
// gives the fallback. Only the fallback gets a missing slash added.
QString h5Path(const QString &key, const QString &fallback, const std::optional<QJsonObject> &root)
{
    if (const auto configured = stringValue(root, {QStringLiteral("h5_auth"), QStringLiteral("paths"), key})) {
        const QString trimmed = Text::trimmed(*configured);
        if (trimmed.startsWith(u'/'))
            return trimmed;
    }
    return fallback.startsWith(u'/') ? fallback : u'/' + fallback;
}

// Compares hosts, so scheme, port and path make no difference. Text that parses without a host is
// matched by prefix instead.
bool isRetiredTamrelBase(const QString &base)
{
    const QString text = Text::trimmed(base).toLower();
    if (text.isEmpty())
        return false;
    const QUrl url(text);
    if (url.isValid() && !url.host().isEmpty())
        return url.host().toLower() == QUrl(legacyTamrelBase).host().toLower();
    return text.startsWith(legacyTamrelBase.toLower());
}

// The flag is true when the replacement was taken, which includes an empty saved value. Any other
// text that is not the retired base is kept, trimmed.
static Migration migrate(const QString &saved, const QString &replacement)
{
    const QString trimmed = Text::trimmed(saved);
    if (!trimmed.isEmpty() && !isRetiredTamrelBase(trimmed))
        return {trimmed, false};
    return {replacement, true};
}

Migration migrateGatewayBase(const QString &saved, const EnvMap &env)
{
    return migrate(saved, systemGatewayBase(env));
}

Migration migratePublicBase(const QString &saved, const EnvMap &env)
{
    return migrate(saved, productPublicBase(env));
}

// Entries must be lower case: model() lower-cases a name before looking it up here.
const QStringList &bannedModels()
{
    static const QStringList banned{
        QStringLiteral("glm-5.2"), QStringLiteral("deepseek-v4.1-flash"), QStringLiteral("qwen3-vl-flash"),
        QStringLiteral("qwen3.8-flash"), QStringLiteral("qwen3-vl-plus"),
    };
    return banned;
}

QString defaultLLMModel(const std::optional<QJsonObject> &root)
{
    return model(root, QStringLiteral("default_llm_model"), fallbackLLMModel);
}

QString defaultTTSModel(const std::optional<QJsonObject> &root)
{
    return model(root, QStringLiteral("default_tts_model"), fallbackTTSModel);
}

QString defaultASRModel(const std::optional<QJsonObject> &root)
{
    return model(root, QStringLiteral("default_asr_model"), fallbackASRModel);
}

// A number out of range gives the fallback and is not clamped. The upper bound keeps the cast to
// int from changing the value.
static int positiveAt(const std::optional<QJsonObject> &root, const char *dotted, qint64 atLeast, int fallback)
{
    const auto n = intAt(root, path(dotted));
    return n && *n >= atLeast && *n <= std::numeric_limits<int>::max() ? int(*n) : fallback;
}

int companionMinChars(const std::optional<QJsonObject> &root)
{
    return positiveAt(root, "companion_reply.min_chars", 1, fallbackCompanionMinChars);
}

int companionMaxChars(const std::optional<QJsonObject> &root)
{
    return positiveAt(root, "companion_reply.max_chars", 1, fallbackCompanionMaxChars);
}

// A hint of 500 is taken as it is; 499 gives 2400, not 500.
int replyMaxTokens(const std::optional<QJsonObject> &root)
{
    return positiveAt(root, "companion_reply.reply_max_tokens_hint", 500, 2400);
}

quint16 usbControlPort(const Documents &docs)
{
    return port(docs, "usb_control.control_port", QStringLiteral("control"), fallbackUsbControlPort);
}

quint16 cameraPreviewPort(const Documents &docs)
{
    return port(docs, "usb_control.related_ports.camera_preview_mjpeg", QStringLiteral("camera"),
                fallbackCameraPreviewPort);
}

// The role word matches as a substring, so a row called "microphone" serves here too.
quint16 micPCMPort(const Documents &docs)
{
    return port(docs, "usb_control.related_ports.mic_pcm", QStringLiteral("mic"), fallbackMicPCMPort);
}

quint16 extendedBlackboardPort(const Documents &docs)
{
    return port(docs, "usb_control.related_ports.extended_blackboard_mjpeg", QStringLiteral("extended"),
                fallbackExtendedBlackboardPort);
}

quint16 lanDiscoveryPort(const Documents &docs)
{
    return port(docs, "usb_control.related_ports.lan_discovery_fallback", QStringLiteral("discovery"),
                fallbackLanDiscoveryPort);
}

quint16 iphoneSensorMJPEGPort(const Documents &docs)
{
    return port(docs, "usb_control.related_ports.iphone_sensor_mjpeg_default", QStringLiteral("sensor"),
                fallbackIphoneSensorPort);
}

QString modeHeader(const std::optional<QJsonObject> &root)
{
    const auto v = stringValue(root, path("usb_control.mode_header"));
    // Anything but a token (a colon, a line break) would change the request's lines.
    return v && HttpClient::isToken(v->toUtf8()) ? *v : fallbackModeHeader;
}

// An empty configured value counts as missing and gives the fallback.
QString modeHeaderValue(const std::optional<QJsonObject> &root)
{
    const auto v = stringValue(root, path("usb_control.mode_header_value"));
    return v && !v->isEmpty() && HttpClient::isHeaderValue(*v) ? *v : fallbackModeHeaderValue;
}

// The result carries no line end.
QString modeHeaderLine(const std::optional<QJsonObject> &root)
{
    return modeHeader(root) + QStringLiteral(": ") + modeHeaderValue(root);
}

} // namespace SharedDefaults

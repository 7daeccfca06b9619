/*
 * Settles how a model is asked: the address, key and model of a call, its token and time limits,
 * and how a picture or page is cut out of the reply. A service's JSON enters through apply, which
 * yields a key with its expiry, model and base; stillValid judges a key by time, and resolveCall
 * takes a validity flag and chooses between the week's key, the user's own and an error. The host
 * checks go through hostOf, so that addresses written differently compare alike. The current time
 * is passed in as now, so expiry results follow from the arguments.
 */
#include "LLMDefaults.h"

#include "Services/SharedDefaults.h"
#include "Support/Text.h"

#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <cmath>

namespace LLMDefaults {
namespace {

constexpr qint64 weekSeconds = qint64(keyValidityDays) * 24 * 60 * 60;

QString modelOrFallback(const QString &model)
{
    const QString m = Text::trimmed(model);
    return m.isEmpty() ? fallbackModel : m;
}

// Plain http is accepted only on this machine, where nothing crosses the network.
bool isTrustedServiceBase(const QString &base)
{
    // An https address needs only a host; any scheme but http and https is turned down.
    const QUrl url(base);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    // A host name that is no IP literal gives a null QHostAddress, which is not loopback, so it
    // fails here.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// start is where the opening tag was found, -1 for none. The result includes the closing tag.
QString extractBetween(const QString &text, qsizetype start, const QString &closing)
{
    if (start < 0)
        return {};
    // The last closing tag is taken, so that a nested picture's own end does not cut the text
    // short. Two pictures in one reply therefore come out as one stretch, with the words between
    // them.
    const qsizetype close = text.lastIndexOf(closing, -1, Qt::CaseInsensitive);
    if (close < 0)
        return {};
    const qsizetype end = close + closing.size();
    // A closing tag that stands before the opening one gives an empty text.
    return start < end ? text.mid(start, end - start) : QString();
}

// Seconds since 1970, or milliseconds when above 1e10; none when out of any date's range.
std::optional<QDateTime> fromEpochNumber(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // 1772352000 is read as seconds; 1772352000000 is above the threshold and is divided down to
    // the same instant.
    const double seconds = value > 10000000000.0 ? value / 1000.0 : value;
    const double ms = std::round(seconds * 1000.0);
    // Beyond about ±285 million years: no date a service means, and qint64 would overflow.
    if (std::fabs(ms) > 9.0e18)
        return std::nullopt;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(ms), QTimeZone::utc());
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// An internet date-time: seconds required, fraction optional, zone required.
std::optional<QDateTime> fromInternetDateTime(const QString &text)
{
    // Qt's ISO parser also takes looser forms, such as a date without a time, so the shape is
    // checked first.
    static const QRegularExpression shape(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    // The shape counts digits only: a month 13 passes it and is stopped by isValid.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    return date.isValid() ? std::optional(date.toUTC()) : std::nullopt;
}

QTimeZone shanghai()
{
    const QTimeZone zone(QByteArrayLiteral("Asia/Shanghai"));
    // Without zone data the fixed offset is right: Shanghai keeps no daylight time.
    return zone.isValid() ? zone : QTimeZone(8 * 60 * 60);
}

} // namespace

QString lengthSentence(int minChars, int maxChars)
{
    const QString a = QString::number(minChars);
    const QString b = QString::number(maxChars);
    return QStringLiteral("回答简洁，每次的回复在") + a + QStringLiteral("到") + b + QStringLiteral("个字之间（至少") + a
        + QStringLiteral("、最多") + b + QStringLiteral("个字），可以是好几句，不要只回一句话。问完就停。");
}

QString defaultSystemPrompt(int minChars, int maxChars)
{
    return QStringLiteral("你是zu的苏格拉底伴学导师。\n"
                          "不要一次性给出答案。先把题目拆开，一步一步问，一次只问一个问题，等学生答完再往下走。\n")
        + lengthSentence(minChars, maxChars)
        + QStringLiteral("\n只输出要对学生说的话。不要输出思考过程，不要写「我们需要」「系统要求」「字数」这类自言自语或推理提纲。\n"
                         "分段换行排版，每段1到3句话，步骤单独成行，不同逻辑部分之间空一行，不要把整道题一次讲完，不要写出最终结果、选项或填空答案。\n"
                         "学生要求直接给答案时，也不给，改成下一个该想的问题。");
}

int replyMaxTokens()
{
    return SharedDefaults::replyMaxTokens();
}

bool isVisualMode(const QString &visual)
{
    return visual == animateMode || visual == diagramMode;
}

int askMaxTokens(const QString &visual)
{
    return isVisualMode(visual) ? visualMaxTokens : replyMaxTokens();
}

double askTimeout(const QString &visual, std::optional<double> proofTimeout)
{
    // A given proofTimeout wins over both defaults, whatever its value.
    if (proofTimeout)
        return *proofTimeout;
    return isVisualMode(visual) ? 120.0 : 60.0;
}

bool visualNeedsRetry(const QString &visual, const QString &error, bool hasExtractedVisual)
{
    if (!isVisualMode(visual))
        return false;
    // A visual ask is settled only with an extracted visual and no error: an error beside a good
    // picture still calls for a retry.
    return !(error.isEmpty() && hasExtractedVisual);
}

QString extractSVG(const QString &text)
{
    return extractBetween(text, text.indexOf(QLatin1String("<svg"), 0, Qt::CaseInsensitive),
                          QStringLiteral("</svg>"));
}

QString extractHTML(const QString &text)
{
    // The doctype is looked for first so that it stays in the page; starting at the html tag would
    // drop it.
    qsizetype start = text.indexOf(QLatin1String("<!DOCTYPE html"), 0, Qt::CaseInsensitive);
    if (start < 0)
        start = text.indexOf(QLatin1String("<html"), 0, Qt::CaseInsensitive);
    return extractBetween(text, start, QStringLiteral("</html>"));
}

QString studentText(const QString &content, const QString &reasoning)
{
    return content;
}

QString hostOf(const QString &address)
{
    QString text = Text::trimmed(address);
    if (text.isEmpty())
        return {};
    // Without a scheme QUrl would take the whole text for a path and find no host.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text);
    QString host = url.isValid() ? url.host().toLower() : QString();
    // "rodaza.com." is the same host as "rodaza.com": a final dot must not let a key past the
    // gateway check.
    while (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

bool shouldDisableThinking(const QString &url, const QString &model, const QString &gatewayBase)
{
    const QString host = hostOf(url);
    // Either sign is enough: a model with "deepseek" in its name counts on any host.
    if (host == deepSeekHost || model.toLower().contains(QLatin1String("deepseek")))
        return true;
    const QString gatewayHost = hostOf(gatewayBase);
    // Two addresses without a readable host would compare equal, so an empty gateway host must not
    // match.
    return !gatewayHost.isEmpty() && host == gatewayHost;
}

bool isSystemRequest(const QString &base, const QString &gatewayBase)
{
    const QString host = hostOf(base);
    // An address that is empty or has no readable host falls to the system slot, and so does
    // DeepSeek's, though resolveCall may still use the user's own key there.
    if (host.isEmpty() || host == deepSeekHost)
        return true;
    const QString gatewayHost = hostOf(gatewayBase);
    return !gatewayHost.isEmpty() && host == gatewayHost;
}

// A route with an error still carries its base and model, so the caller must check error before
// using it. In the system slot the week's key comes first, then the user's own key, then
// chatMissing; outside it only the personal key counts, and the week's key is never used.
CallRoute resolveCall(const CallRequest &r)
{
    const QString defaultModel = modelOrFallback(r.defaultModel);
    const QString personalKey = Text::trimmed(r.personalKey);
    CallRoute route;
    route.systemSlot = isSystemRequest(r.requestedBase, r.gatewayBase);
    if (!route.systemSlot) {
        route.base = r.requestedBase;
        const QString model = Text::trimmed(r.requestedModel);
        route.model = model.isEmpty() ? defaultModel : model;
        route.key = personalKey;
        if (personalKey.isEmpty())
            route.error = personalKeyMissing;
        return route;
    }
    // The gateway decides which models it serves.
    route.model = defaultModel;
    const QString weekKey = Text::trimmed(r.weekKey);
    if (r.weekValid && !weekKey.isEmpty()) {
        const QString weekBase = Text::trimmed(r.weekBase);
        // A week base that is blank, or is neither https nor on this machine, gives way to the
        // gateway, so the week's key is not sent to it.
        route.base = weekBase.isEmpty() || !isTrustedServiceBase(weekBase) ? r.gatewayBase : weekBase;
        route.key = weekKey;
        return route;
    }
    // A user's own key stays with its provider: an empty base or the gateway's host would
    // hand it to the service.
    const QString requestedHost = hostOf(r.requestedBase);
    // Inside the system slot only DeepSeek's host can pass this test, as the other ways into the
    // slot are an empty host and the gateway's.
    const bool ownProvider = !requestedHost.isEmpty() && requestedHost != hostOf(r.gatewayBase);
    if (!personalKey.isEmpty() && ownProvider) {
        route.base = Text::trimmed(r.requestedBase);
        route.key = personalKey;
        return route;
    }
    route.base = r.gatewayBase;
    route.error = chatMissing;
    return route;
}

// Only a missing key gives nullopt. A missing expiry or base is filled in, with a week from now
// and with gatewayBase.
std::optional<Applied> apply(const QJsonObject &json, const QDateTime &now, const QString &defaultModel,
                             const QString &gatewayBase)
{
    // A text "apiKey", even an empty one, hides "api_key".
    const auto keyOf = [](const QJsonObject &record) {
        const QJsonValue camel = record.value(QLatin1String("apiKey"));
        if (camel.isString())
            return Text::trimmed(camel.toString());
        const QJsonValue snake = record.value(QLatin1String("api_key"));
        return snake.isString() ? Text::trimmed(snake.toString()) : QString();
    };
    QJsonObject record = json;
    // The inner object is used only if it holds a key itself; otherwise a key beside "data" would
    // be lost. Expiry and base are then read from the same record as the key.
    if (const QJsonValue data = json.value(QLatin1String("data")); data.isObject() && !keyOf(data.toObject()).isEmpty())
        record = data.toObject();
    const QString key = keyOf(record);
    if (key.isEmpty())
        return std::nullopt;

    // Presence decides here, not type: an "expiresAt" of null hides "expires_at" and ends in
    // parseExpiry's fallback.
    const QJsonValue expiry = record.contains(QLatin1String("expiresAt")) ? record.value(QLatin1String("expiresAt"))
                                                                          : record.value(QLatin1String("expires_at"));
    QString base = gatewayBase;
    // toObject on a missing or mistyped value gives an empty object, so the chain needs no checks
    // between its steps.
    const QJsonValue named = record.value(QLatin1String("models"))
                                 .toObject()
                                 .value(QLatin1String("llm"))
                                 .toObject()
                                 .value(QLatin1String("baseUrl"));
    if (named.isString()) {
        if (const auto usable = SharedDefaults::usableHTTPBase(named.toString()); usable && isTrustedServiceBase(*usable))
            base = *usable;
    }
    return Applied{key, parseExpiry(expiry, now), modelOrFallback(defaultModel), base};
}

// Never fails: a value that cannot be read as a time becomes a week from now.
QDateTime parseExpiry(const QJsonValue &value, const QDateTime &now)
{
    const QDateTime fallback = now.addSecs(weekSeconds);
    if (value.isDouble())
        return fromEpochNumber(value.toDouble()).value_or(fallback);
    if (!value.isString())
        return fallback;
    const QString text = Text::trimmed(value.toString());
    // No group separators: "1,772,352,000" is not a plain number.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool isNumber = false;
    const double number = c.toDouble(text, &isNumber);
    // Text numbers up to a million are not taken for a time and end in the fallback. A JSON number
    // has no such floor: 5 is five seconds after 1970.
    if (isNumber && std::isfinite(number) && number > 1000000.0)
        return fromEpochNumber(number).value_or(fallback);
    return fromInternetDateTime(text).value_or(fallback);
}

bool stillValid(const QString &key, const std::optional<QDateTime> &expiresAt, const std::optional<QDateTime> &fetchedAt,
                const QDateTime &now)
{
    if (Text::trimmed(key).isEmpty())
        return false;
    // A known expiry decides alone, even for a key fetched more than a week ago. The limit itself
    // still counts as valid, and a key with neither time does not.
    if (expiresAt)
        return now <= *expiresAt;
    if (fetchedAt)
        return now <= fetchedAt->addSecs(weekSeconds);
    return false;
}

QString failureStatus(int http)
{
    if (http == 401 || http == 403)
        return QStringLiteral("auth_required");
    if (http == 402 || http == 429)
        return QStringLiteral("quota");
    if (http >= 500)
        return QStringLiteral("server_error");
    // Codes below 500 without a case of their own, such as 404 or 0, end here.
    return QStringLiteral("unavailable");
}

QString statusText(const QString &key, bool valid, const std::optional<QDateTime> &expiresAt, const QString &lastStatus)
{
    const QString trimmedKey = Text::trimmed(key);
    if (!trimmedKey.isEmpty() && valid) {
        // A key under four characters is shown as stars, since its suffix would be the whole key.
        const QString tail =
            Text::graphemeCount(trimmedKey) < 4 ? QStringLiteral("****") : Text::graphemeSuffix(trimmedKey, 4);
        QString line = QStringLiteral("已缓存 ···") + tail;
        if (expiresAt)
            line += QStringLiteral(" · 到期 ") + isoString(*expiresAt);
        return line + QStringLiteral("（一周有效）");
    }
    const QString status = Text::trimmed(lastStatus);
    // These words report no failure, so the line leaves out the last result.
    if (status.isEmpty() || status == QLatin1String("ok") || status == QLatin1String("refreshed"))
        return missingHint + QStringLiteral(" · 可点「重新申请」（不影响其它功能）");
    return missingHint + QStringLiteral("（上次：") + failureWords(status) + QStringLiteral("）· 可点「重新申请」");
}

QString failureWords(const QString &status)
{
    if (status == QLatin1String("unavailable"))
        return QStringLiteral("没有连上服务");
    if (status == QLatin1String("auth_required"))
        return QStringLiteral("服务没有认可这台电脑或账号");
    if (status == QLatin1String("quota"))
        return QStringLiteral("额度已用完");
    if (status == QLatin1String("server_error"))
        return QStringLiteral("服务出错");
    // A word of an older or newer desk is not shown as it is.
    return QStringLiteral("没有申请到");
}

QString isoString(const QDateTime &date)
{
    // Shown by Shanghai's clock whatever the computer's zone, with the offset written out: 12:00
    // UTC reads as 20:00:00+08:00.
    return date.toTimeZone(shanghai()).toString(Qt::ISODate);
}

} // namespace LLMDefaults

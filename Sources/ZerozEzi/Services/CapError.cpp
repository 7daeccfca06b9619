/*
 * Turns the outcome of a provider or gateway call into one CapError with a short code and a
 * Chinese message. mapHTTP picks the code from the network error, the server's detail word or the
 * HTTP status, in that order, and make looks up the message. The reissue set and shouldSendImage
 * use codes from the same message table, so renaming a code means changing each place.
 */
#include "CapError.h"

#include "Support/Text.h"

namespace {

QString vendorMessage(int status)
{
    return QStringLiteral("服务返回错误（HTTP %1），请稍后重试").arg(status);
}

// The trimmed detail a provider or the gateway answers -> our code; exact match.
const QHash<QString, QString> &serverDetails()
{
    // Two daily budgets and the daily token limit fold into "quota". A value without a row in
    // messages() would show the user its bare code.
    static const QHash<QString, QString> map{
        {QStringLiteral("missing_api_key"), QStringLiteral("missing_api_key")},
        {QStringLiteral("invalid_api_key"), QStringLiteral("invalid_api_key")},
        {QStringLiteral("key_expired"), QStringLiteral("key_expired")},
        {QStringLiteral("key_disabled"), QStringLiteral("key_disabled")},
        {QStringLiteral("daily_budget_exceeded"), QStringLiteral("quota")},
        {QStringLiteral("daily_token_limit_exceeded"), QStringLiteral("quota")},
        {QStringLiteral("daily_total_budget_exceeded"), QStringLiteral("quota")},
        {QStringLiteral("rate_limit_exceeded"), QStringLiteral("rate_limit")},
        {QStringLiteral("key_issue_limit"), QStringLiteral("issue_limit")},
    };
    return map;
}
}

const QHash<QString, QString> &CapError::messages()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("no_week_key"), QStringLiteral("还没有系统周密钥，正在领取…")},
        {QStringLiteral("key_expired"), QStringLiteral("系统密钥已过期，正在重新领取…")},
        {QStringLiteral("key_disabled"), QStringLiteral("系统密钥已停用，正在重新领取…")},
        {QStringLiteral("missing_api_key"), QStringLiteral("缺少接口密钥，请到「语音和大模型」页填写")},
        {QStringLiteral("invalid_api_key"), QStringLiteral("接口密钥无效，请检查后重试")},
        {QStringLiteral("quota"), QStringLiteral("今日额度已用完，请充值")},
        {QStringLiteral("rate_limit"), QStringLiteral("请求太频繁，请稍后再试")},
        {QStringLiteral("issue_limit"), QStringLiteral("今天这个网络申请的钥匙太多，请明天再试或登录")},
        {QStringLiteral("timeout"), QStringLiteral("请求超时，请检查网络后重试")},
        {QStringLiteral("no_vision"), QStringLiteral("当前模型不能看图，下面按题目文字讲")},
        {QStringLiteral("network"), QStringLiteral("网络不通，请检查网络后重试")},
    };
    return table;
}

const QSet<QString> &CapError::reissueCodes()
{
    static const QSet<QString> codes{QStringLiteral("key_expired"), QStringLiteral("key_disabled"),
                                     QStringLiteral("no_week_key")};
    return codes;
}

CapError CapError::make(const QString &code, const QString &messageZh, const QString &cap, const QString &itemId,
                        std::optional<int> http, std::optional<QString> detail)
{
    QString message = messageZh;
    if (message.isEmpty())
        message = messages().value(code, code);
    return CapError{code, message, cap, itemId, http, std::move(detail)};
}

CapError CapError::mapHTTP(std::optional<int> http, const std::optional<QString> &detail, CapabilitySource source,
                           const QString &cap, const QString &itemId, const std::optional<QString> &networkError)
{
    // A present network error decides the result even when its text is empty, and the HTTP status
    // is dropped. "Connect Timeout" gives code "timeout" with detail "connect timeout".
    if (networkError) {
        const QString description = networkError->toLower();
        const QString code = description.contains(QStringLiteral("timeout")) ? QStringLiteral("timeout")
                                                                              : QStringLiteral("network");
        return make(code, {}, cap, itemId, std::nullopt, description);
    }
    const QString trimmedDetail = Text::trimmed(detail.value_or(QString()));
    // Comes before the status checks because the word is more precise: a 401 with "key_expired"
    // stays key_expired, which reissueOnce accepts.
    if (const auto it = serverDetails().constFind(trimmedDetail); it != serverDetails().constEnd())
        return make(*it, {}, cap, itemId, http, trimmedDetail);

    const int status = http.value_or(0);
    if (status == 0)
        return make(QStringLiteral("network"), {}, cap, itemId, std::nullopt, detail);
    // A 401 blames the key only when it is the user's own; for other sources it falls through to
    // vendor_http_401.
    if (status == 401 && source == CapabilitySource::Personal)
        return make(QStringLiteral("invalid_api_key"), {}, cap, itemId, status);
    if (status == 402)
        return make(QStringLiteral("quota"), {}, cap, itemId, status);
    // These codes have no row in messages(), so the text is passed in: 503 gives "vendor_http_503"
    // and a message naming 503.
    return make(QStringLiteral("vendor_http_%1").arg(status), vendorMessage(status), cap, itemId, status);
}

ImageDecision CapError::shouldSendImage(bool vision, bool hasImage)
{
    // A default decision is send = true without an error, so a question without a picture passes
    // too.
    if (!hasImage || vision)
        return {};
    return {false, make(QStringLiteral("no_vision"), {}, {}, {})};
}

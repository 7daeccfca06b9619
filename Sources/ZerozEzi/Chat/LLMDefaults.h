#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// The rules every chat-model call follows: built-in prompt texts, token limits and timeouts
// by visual mode, cutting drawings and pages out of replies, the thinking switch, which base,
// model and key a call uses, and the weekly system key the account service hands out.
// The weekly key itself is never held here; callers pass it in.
namespace LLMDefaults {

// Days a key without an expiry is trusted after it was fetched.
inline constexpr int keyValidityDays = 7;
inline constexpr int visualMaxTokens = 8192;
inline const QString missingHint = QStringLiteral("当前未获得 API Key");
// No weekly key and no key of the pupil's own: what is missing and where on the settings
// window's voice and models page either comes from.
inline const QString chatMissing = QStringLiteral(
    "还没有系统保底 Key，系统大模型用不了。请到「设置 → 语音和大模型」：在「我的大模型 Key」填自己的 Key 点"
    "「测试并保存」，或在「系统保底」点「重新申请」。");
// Shown instead of calling a provider of the user's own without a key.
inline const QString personalKeyMissing = QStringLiteral("缺少 API Key。请在大模型页填写。");
inline const QString fallbackModel = QStringLiteral("deepseek-chat");
inline const QString deepSeekHost = QStringLiteral("api.deepseek.com");
inline const QString animateMode = QStringLiteral("animate");
inline const QString diagramMode = QStringLiteral("diagram");

// Prompt texts.
// (100, 500) -> "回答简洁，每次的回复在100到500个字之间（至少100、最多500个字），…问完就停。"
[[nodiscard]] QString lengthSentence(int minChars, int maxChars);
// The built-in Socratic tutor prompt, six lines, the length sentence third.
[[nodiscard]] QString defaultSystemPrompt(int minChars, int maxChars);

// The shared token limit of an ordinary tutor reply.
[[nodiscard]] int replyMaxTokens();
// Exactly "animate" or "diagram"; case matters.
[[nodiscard]] bool isVisualMode(const QString &visual);
[[nodiscard]] int askMaxTokens(const QString &visual);
// Seconds: the explicit timeout when given, else 120 for a visual request and 60 otherwise.
[[nodiscard]] double askTimeout(const QString &visual, std::optional<double> proofTimeout = std::nullopt);
// A visual request is repeated when it failed or its reply held no drawing or page.
[[nodiscard]] bool visualNeedsRetry(const QString &visual, const QString &error, bool hasExtractedVisual);
// From the first "<svg" through the last "</svg>" (case ignored); empty when not in that order.
[[nodiscard]] QString extractSVG(const QString &text);
// From the first "<!DOCTYPE html" (else "<html") through the last "</html>"; else empty.
[[nodiscard]] QString extractHTML(const QString &text);
// Reasoning is never shown to the pupil.
[[nodiscard]] QString studentText(const QString &content, const QString &reasoning);

// " api.example.com./v1 " -> "api.example.com"; lower-cased, no final dot; empty when none.
[[nodiscard]] QString hostOf(const QString &address);
[[nodiscard]] bool shouldDisableThinking(const QString &url, const QString &model, const QString &gatewayBase);
// No base, the DeepSeek host or the gateway's host (scheme, port and path ignored).
[[nodiscard]] bool isSystemRequest(const QString &base, const QString &gatewayBase);

// The target of one chat call.
struct CallRoute {
    QString base;
    QString model;
    QString key;          // empty when no key is available
    bool systemSlot = false;
    QString error;        // the line to show instead of calling
    bool operator==(const CallRoute &) const = default;
};
struct CallRequest {
    QString requestedBase = {};
    QString requestedModel = {};
    QString personalKey = {};
    QString weekKey = {};
    bool weekValid = false;
    QString weekBase = {};
    QString gatewayBase = {};
    QString defaultModel = {};
};
// A personal key goes only to its provider's own base, never to the service gateway; the
// weekly key only to the gateway or an https base the service named.
[[nodiscard]] CallRoute resolveCall(const CallRequest &request);

// The weekly system key as read from the account service's reply.
struct Applied {
    QString apiKey;       // trimmed, never empty
    QDateTime expiresAt;  // UTC
    QString llmModel;
    QString llmBase;
    bool operator==(const Applied &) const = default;
};
// No result when the reply holds no key. The reply may name the chat base only as https
// (or plain http on this machine).
[[nodiscard]] std::optional<Applied> apply(const QJsonObject &json, const QDateTime &now,
                                           const QString &defaultModel, const QString &gatewayBase);
// Seconds (or milliseconds above 1e10) since 1970 as a number or numeric text, or an ISO 8601
// date-time with a zone; anything else -> now plus 7 days. An undefined value is "nothing".
[[nodiscard]] QDateTime parseExpiry(const QJsonValue &value, const QDateTime &now);
[[nodiscard]] bool stillValid(const QString &key, const std::optional<QDateTime> &expiresAt,
                              const std::optional<QDateTime> &fetchedAt, const QDateTime &now);
// 0 means no response arrived: "unavailable", "auth_required", "quota" or "server_error".
[[nodiscard]] QString failureStatus(int http);
// What the settings line says of a failure status: "quota" -> "额度已用完"; an unknown one ->
// "没有申请到".
[[nodiscard]] QString failureWords(const QString &status);
// The settings line of the weekly key; shows at most the key's last four characters.
[[nodiscard]] QString statusText(const QString &key, bool valid, const std::optional<QDateTime> &expiresAt,
                                 const QString &lastStatus);
// In Asia/Shanghai: "2026-03-01T16:00:00+08:00".
[[nodiscard]] QString isoString(const QDateTime &date);
}

#include "CapabilityProbes.h"

#include "Services/SharedDefaults.h"
#include "Support/HttpCall.h"
#include "Support/Json.h"
#include "Support/Places.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <mutex>

namespace CapabilityHub {

namespace {

// Audio of one answer read aloud stays far below this.
constexpr qint64 audioCap = 64 * 1024 * 1024;

std::mutex s_limitsMutex;
ProbeLimits s_limits;

ProbeLimits limits()
{
    std::lock_guard guard(s_limitsMutex);
    return s_limits;
}

QString statusDetail(int status)
{
    return QStringLiteral("HTTP ") + QString::number(status);
}

QString message(const QString &code)
{
    return CapError::messages().value(code, code);
}

HttpCall::Request bearerPost(const QString &address, const QString &key, const QJsonObject &body, int timeoutMs)
{
    HttpCall::Request request;
    request.method = "POST";
    request.url = QUrl(address);
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key.toUtf8()}};
    request.body = Json::write(body, {false, false});
    request.timeoutMs = timeoutMs;
    return request;
}

void chatProbe(const Endpoint &endpoint, TestDone completion)
{
    const auto address = probeAddress(endpoint.base, QStringLiteral("/chat/completions"));
    if (!address) {
        completion({false, QStringLiteral("地址无效"), {}});
        return;
    }
    const QJsonObject body{
        {QStringLiteral("model"), endpoint.model.isEmpty() ? QStringLiteral("deepseek-flash") : endpoint.model},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                            {QStringLiteral("content"), QStringLiteral("ping")}}}},
        {QStringLiteral("max_tokens"), 4},
    };
    HttpCall::Request request = bearerPost(*address, endpoint.key, body, limits().chatMs);
    request.keepBody = false; // only the status counts
    HttpCall::runDetached(std::move(request), [endpoint, completion = std::move(completion)](const HttpCall::Outcome &outcome) {
        if (!outcome.status) {
            const CapError error = CapError::mapHTTP(std::nullopt, std::nullopt, CapabilitySource::System,
                                                     QStringLiteral("llm"), endpoint.itemId, outcome.error);
            completion({false, error.messageZh, {}});
        } else if (*outcome.status >= 400) {
            const CapError error = CapError::mapHTTP(*outcome.status, std::nullopt, endpoint.source,
                                                     QStringLiteral("llm"), endpoint.itemId, std::nullopt);
            completion({false, error.messageZh, statusDetail(*outcome.status)});
        } else {
            completion({true, QStringLiteral("连通"), statusDetail(*outcome.status)});
        }
    });
}

void speechProbe(const Endpoint &endpoint, TestDone completion)
{
    speak(QStringLiteral("试"), endpoint, [completion = std::move(completion)](const SpeakOutcome &outcome) {
        if (const auto *error = std::get_if<CapError>(&outcome)) {
            completion({false, error->messageZh, error->code});
            return;
        }
        const qsizetype bytes = std::get<QByteArray>(outcome).size();
        const QString detail = QStringLiteral("bytes=") + QString::number(bytes);
        completion(bytes > 0 ? CapabilityTestResult{true, QStringLiteral("连通"), detail}
                             : CapabilityTestResult{false, QStringLiteral("空音频"), detail});
    });
}
}

void setProbeLimits(ProbeLimits value)
{
    std::lock_guard guard(s_limitsMutex);
    s_limits = value;
}

QString systemGatewayBase()
{
    return SharedDefaults::systemGatewayBase(Places::processEnvironment());
}

QString trimOuterSlashes(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == u'/')
        ++from;
    while (to > from && text.at(to - 1) == u'/')
        --to;
    return text.mid(from, to - from);
}

std::optional<QString> probeAddress(const QString &base, const QString &path)
{
    const QString address = trimOuterSlashes(base) + path;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only the web: a "file:" base must not turn a probe into a local file read.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return std::nullopt;
    return address;
}

void test(CapabilityKind cap, const QString &itemId, const std::optional<Endpoint> &endpoint, TestDone completion)
{
    const ParsedCapabilityId parsed = CapabilityIds::parse(itemId);
    if (!parsed.valid) {
        completion({false, QStringLiteral("无效能力项"), {}});
        return;
    }
    if (parsed.source == CapabilitySource::Local) {
        completion({true, QStringLiteral("本地引擎可用"), parsed.engine.value_or(itemId)});
        return;
    }
    if (!endpoint || endpoint->base.isEmpty()) {
        const bool system = parsed.source == CapabilitySource::System;
        completion({false, message(system ? QStringLiteral("no_week_key") : QStringLiteral("missing_api_key")), {}});
        return;
    }
    if (endpoint->key.isEmpty()) {
        completion({false, message(QStringLiteral("missing_api_key")), {}});
        return;
    }
    switch (cap) {
    case CapabilityKind::Llm:
        chatProbe(*endpoint, std::move(completion));
        return;
    case CapabilityKind::Asr:
        completion({true, QStringLiteral("识别通道已配置"), endpoint->base});
        return;
    case CapabilityKind::Tts:
        speechProbe(*endpoint, std::move(completion));
        return;
    }
}

void testSystem(CapabilityKind, TestDone completion)
{
    const auto address = probeAddress(systemGatewayBase(), QStringLiteral("/models"));
    if (!address) {
        completion({false, QStringLiteral("网关地址无效"), {}});
        return;
    }
    HttpCall::Request request;
    request.url = QUrl(*address);
    request.timeoutMs = limits().systemMs;
    request.keepBody = false;
    HttpCall::runDetached(std::move(request), [completion = std::move(completion)](const HttpCall::Outcome &outcome) {
        if (!outcome.status) {
            const QString code = outcome.error.toLower().contains(QStringLiteral("timeout")) ? QStringLiteral("timeout")
                                                                                           : QStringLiteral("network");
            completion({false, message(code), outcome.error});
        } else if (*outcome.status >= 200 && *outcome.status <= 499) {
            completion({true, QStringLiteral("系统通道可达"), statusDetail(*outcome.status)});
        } else {
            completion({false, QStringLiteral("系统通道不可用"), statusDetail(*outcome.status)});
        }
    });
}

void speak(const QString &text, const Endpoint &endpoint, SpeakDone completion)
{
    const auto address = probeAddress(endpoint.base, QStringLiteral("/audio/speech"));
    if (!address) {
        completion(CapError::make(QStringLiteral("network"), QStringLiteral("朗读地址无效"), QStringLiteral("tts"),
                                  endpoint.itemId));
        return;
    }
    const QJsonObject body{
        {QStringLiteral("model"), endpoint.model.isEmpty() ? QStringLiteral("verorezari") : endpoint.model},
        {QStringLiteral("input"), text},
        {QStringLiteral("voice"), endpoint.voice.isEmpty() ? QStringLiteral("clone") : endpoint.voice},
        {QStringLiteral("response_format"), QStringLiteral("wav")},
    };
    HttpCall::Request request = bearerPost(*address, endpoint.key, body, limits().speakMs);
    request.bodyCap = audioCap;
    HttpCall::runDetached(std::move(request), [endpoint, completion = std::move(completion)](const HttpCall::Outcome &outcome) {
        const QString tts = QStringLiteral("tts");
        if (!outcome.status)
            completion(CapError::mapHTTP(std::nullopt, std::nullopt, CapabilitySource::System, tts, endpoint.itemId, outcome.error));
        else if (*outcome.status >= 400)
            completion(CapError::mapHTTP(*outcome.status, std::nullopt, endpoint.source, tts, endpoint.itemId, std::nullopt));
        else
            completion(outcome.body);
    });
}
}

/*
 * Tries capability items over HTTP and fetches synthesised speech. test settles whatever the id
 * and endpoint alone can decide, then picks chatProbe or speechProbe by kind. speechProbe goes
 * through speak, so a test sends the same kind of request as real reading aloud. Addresses are
 * built by probeAddress before anything is sent, and failed exchanges turn into CapError messages.
 * testSystem stands apart: it asks the gateway itself, without an item or key.
 */
#include "CapabilityProbes.h"

#include "Services/SharedDefaults.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/Places.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {

// Audio of one answer read aloud stays far below this.
constexpr qint64 audioCap = 64 * 1024 * 1024;

QString statusDetail(int status)
{
    return QStringLiteral("HTTP ") + QString::number(status);
}

QString message(const QString &code)
{
    // A code missing from the table is shown as itself instead of an empty message.
    return CapError::messages().value(code, code);
}

HttpClient::Request bearerPost(const QString &address, const QString &key, const QJsonObject &body, int timeoutMs)
{
    HttpClient::Request request;
    request.method = "POST";
    request.url = QUrl(address);
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key.toUtf8()}};
    request.body = Json::write(body, {false, false});
    request.timeoutMs = timeoutMs;
    return request;
}

// The words CapError reads for a failed exchange: "request timeout" for both time-outs.
std::optional<QString> failure(const HttpClient::Outcome &outcome)
{
    return outcome.error == HttpClient::Error::None ? std::nullopt : std::optional<QString>(outcome.errorText);
}
}

QString CapabilityProbes::systemGatewayBase()
{
    return SharedDefaults::systemGatewayBase(Places::processEnvironment());
}

QString CapabilityProbes::trimOuterSlashes(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Each loop stops where the indices meet, so "///" ends with both at 3 and gives an empty text
    // instead of running past the end.
    while (from < to && text.at(from) == u'/')
        ++from;
    while (to > from && text.at(to - 1) == u'/')
        --to;
    return text.mid(from, to - from);
}

std::optional<QString> CapabilityProbes::probeAddress(const QString &base, const QString &path)
{
    // Nothing is put between the two parts, so path must bring its own leading "/". An empty base
    // leaves only the path, which has no scheme or host and is refused below.
    const QString address = trimOuterSlashes(base) + path;
    // Strict mode refuses malformed text, where the default tolerant mode would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only the web: a "file:" base must not turn a probe into a local file read.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return std::nullopt;
    return address;
}

CapabilityProbes::CapabilityProbes(const HttpClient &http)
    : CapabilityProbes(http, Limits{})
{
}

CapabilityProbes::CapabilityProbes(const HttpClient &http, Limits limits)
    : m_http(http)
    , m_limits(limits)
{
}

// The endpoint is taken by value so that the coroutine owns it while it is suspended; a reference
// could dangle by the time the answer comes.
QCoro::Task<CapabilityTestResult> CapabilityProbes::chatProbe(Endpoint endpoint) const
{
    const auto address = probeAddress(endpoint.base, QStringLiteral("/chat/completions"));
    if (!address)
        co_return CapabilityTestResult{false, QStringLiteral("地址无效"), {}};
    // Four tokens are enough because the reply text is thrown away.
    const QJsonObject body{
        {QStringLiteral("model"), endpoint.model.isEmpty() ? QStringLiteral("deepseek-flash") : endpoint.model},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                            {QStringLiteral("content"), QStringLiteral("ping")}}}},
        {QStringLiteral("max_tokens"), 4},
    };
    HttpClient::Request request = bearerPost(*address, endpoint.key, body, m_limits.chatMs);
    request.keepBody = false; // only the status counts
    // Last use of a member: the probes may be destroyed while this waits, so everything after it
    // must work from the endpoint copy and the outcome alone.
    const HttpClient::Outcome outcome = co_await m_http.send(std::move(request));
    // No status means no HTTP answer arrived, so the failure text is all there is to map. The
    // endpoint's own source matters only below, where a status such as 401 reads differently by
    // source.
    if (!outcome.status) {
        const CapError error = CapError::mapHTTP(std::nullopt, std::nullopt, CapabilitySource::System,
                                                 QStringLiteral("llm"), endpoint.itemId, failure(outcome));
        co_return CapabilityTestResult{false, error.messageZh, {}};
    }
    if (*outcome.status >= 400) {
        const CapError error = CapError::mapHTTP(*outcome.status, std::nullopt, endpoint.source, QStringLiteral("llm"),
                                                 endpoint.itemId, std::nullopt);
        co_return CapabilityTestResult{false, error.messageZh, statusDetail(*outcome.status)};
    }
    co_return CapabilityTestResult{true, QStringLiteral("连通"), statusDetail(*outcome.status)};
}

QCoro::Task<CapabilityTestResult> CapabilityProbes::speechProbe(Endpoint endpoint) const
{
    const SpeakOutcome outcome = co_await speak(QStringLiteral("试"), std::move(endpoint));
    // The detail carries the error's code here, because speak returns no HTTP status that could be
    // shown as in chatProbe.
    if (const auto *error = std::get_if<CapError>(&outcome))
        co_return CapabilityTestResult{false, error->messageZh, error->code};
    // The variant holds audio once the error case has returned, so this get cannot throw. An
    // accepted request with an empty body still fails the test, with "bytes=0" as detail.
    const qsizetype bytes = std::get<QByteArray>(outcome).size();
    const QString detail = QStringLiteral("bytes=") + QString::number(bytes);
    co_return bytes > 0 ? CapabilityTestResult{true, QStringLiteral("连通"), detail}
                        : CapabilityTestResult{false, QStringLiteral("空音频"), detail};
}

QCoro::Task<CapabilityTestResult> CapabilityProbes::test(CapabilityKind cap, QString itemId, std::optional<Endpoint> endpoint) const
{
    const ParsedCapabilityId parsed = CapabilityIds::parse(itemId);
    if (!parsed.valid)
        co_return CapabilityTestResult{false, QStringLiteral("无效能力项"), {}};
    // Must come before the endpoint check: a local engine needs no endpoint and passes with
    // nullopt.
    if (parsed.source == CapabilitySource::Local)
        co_return CapabilityTestResult{true, QStringLiteral("本地引擎可用"), parsed.engine.value_or(itemId)};
    // The order of the two conditions matters, since an absent endpoint must not be dereferenced.
    // A missing base reads as "no_week_key" for system items and "missing_api_key" for personal
    // ones.
    if (!endpoint || endpoint->base.isEmpty()) {
        const bool system = parsed.source == CapabilitySource::System;
        co_return CapabilityTestResult{false, message(system ? QStringLiteral("no_week_key") : QStringLiteral("missing_api_key")), {}};
    }
    if (endpoint->key.isEmpty())
        co_return CapabilityTestResult{false, message(QStringLiteral("missing_api_key")), {}};
    switch (cap) {
    case CapabilityKind::Llm:
        co_return co_await chatProbe(*endpoint);
    case CapabilityKind::Asr:
        co_return CapabilityTestResult{true, QStringLiteral("识别通道已配置"), endpoint->base};
    case CapabilityKind::Tts:
        co_return co_await speechProbe(*endpoint);
    }
    // Reached only with a kind outside the enum; the default result counts as failed.
    co_return CapabilityTestResult{};
}

// The kind is ignored, as the same gateway address is asked whichever one is given.
QCoro::Task<CapabilityTestResult> CapabilityProbes::testSystem(CapabilityKind) const
{
    const auto address = probeAddress(systemGatewayBase(), QStringLiteral("/models"));
    if (!address)
        co_return CapabilityTestResult{false, QStringLiteral("网关地址无效"), {}};
    // No Authorization header is set, so a refusal for lack of a key is an expected answer.
    HttpClient::Request request;
    request.url = QUrl(*address);
    request.timeoutMs = m_limits.systemMs;
    request.keepBody = false;
    const HttpClient::Outcome outcome = co_await m_http.send(std::move(request));
    if (!outcome.status) {
        const QString code = outcome.timedOut() ? QStringLiteral("timeout") : QStringLiteral("network");
        co_return CapabilityTestResult{false, message(code), outcome.errorText};
    }
    // A 401 proves that the gateway answers and passes with "HTTP 401"; a 503 falls through to the
    // failure below.
    if (*outcome.status >= 200 && *outcome.status <= 499)
        co_return CapabilityTestResult{true, QStringLiteral("系统通道可达"), statusDetail(*outcome.status)};
    co_return CapabilityTestResult{false, QStringLiteral("系统通道不可用"), statusDetail(*outcome.status)};
}

// Holds to the same rule as chatProbe: text and endpoint are owned copies, and no member is read
// after the request is awaited.
QCoro::Task<CapabilityProbes::SpeakOutcome> CapabilityProbes::speak(QString text, Endpoint endpoint) const
{
    const auto address = probeAddress(endpoint.base, QStringLiteral("/audio/speech"));
    if (!address)
        co_return CapError::make(QStringLiteral("network"), QStringLiteral("朗读地址无效"), QStringLiteral("tts"), endpoint.itemId);
    const QJsonObject body{
        {QStringLiteral("model"), endpoint.model.isEmpty() ? QStringLiteral("verorezari") : endpoint.model},
        {QStringLiteral("input"), text},
        {QStringLiteral("voice"), endpoint.voice.isEmpty() ? QStringLiteral("clone") : endpoint.voice},
        {QStringLiteral("response_format"), QStringLiteral("wav")},
    };
    HttpClient::Request request = bearerPost(*address, endpoint.key, body, m_limits.speakMs);
    // The body is kept here, unlike in the status-only probes, so its size needs a bound.
    request.bodyCap = audioCap;
    const HttpClient::Outcome outcome = co_await m_http.send(std::move(request));
    const QString tts = QStringLiteral("tts");
    if (!outcome.status)
        co_return CapError::mapHTTP(std::nullopt, std::nullopt, CapabilitySource::System, tts, endpoint.itemId, failure(outcome));
    if (*outcome.status >= 400)
        co_return CapError::mapHTTP(*outcome.status, std::nullopt, endpoint.source, tts, endpoint.itemId, std::nullopt);
    // An empty body is returned as success too; speechProbe checks the size itself, and other
    // callers must do the same if it matters to them.
    co_return outcome.body;
}

/*
 * Tries a key or a route with short requests, puts the outcome into one Chinese line, and runs the
 * one-shot completion. probe and completeOnce ask m_route for base, key and model and send with
 * what it returns; probeOwnKey keeps the given base and only tests it against the routing rule.
 * Chat bodies pass through withThinkingOff and chatPost before m_http sends them. In the Outcome
 * the transport error is read before the status, since without a reply there is no status to
 * judge. The methods keep no state between calls.
 */
#include "Clients/ModelClient.h"

#include "Chat/ChatPlain.h"
#include "Chat/ChatRefusal.h"
#include "Chat/LLMDefaults.h"
#include "Chat/SSEDelta.h"
#include "Clients/CapabilityRoute.h"
#include "Clients/UrlCode.h"
#include "Dialog/DialogSkills.h"
#include "Dialog/FirstRunModel.h"
#include "Services/SharedDefaults.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

// Joined to a base that cleanBase has already stripped of this path, so a full completions address
// typed as the base does not end up with it twice.
const QString completionsPath = QStringLiteral("/chat/completions");
const QString translationFailed = QStringLiteral("翻译没有成功");
const QString noTextModel = QStringLiteral("没有可用的文本模型");
const QString connectFailed = QStringLiteral("连通失败");
const QString keyHasLineBreak = QStringLiteral("失败：Key 中间有换行，没有发出。请重新复制 Key，粘贴成一行");
const QString keyHasControl = QStringLiteral("失败：Key 里有看不见的控制字符，没有发出。请重新复制 Key 再粘贴");
const QString untrustedCertificate = QStringLiteral("失败：服务商的 HTTPS 证书不受信任，没有连上，Key 没有发出");
const QString trialAsk = QStringLiteral("回复：好");
const QString trialSystem = QStringLiteral("只回复一个字。");
// Begins with a full stop because it is appended directly to the success line, after the model's
// reply.
const QString noPictureNote =
    QStringLiteral("。但这个模型不能看图片：打字提问可以，框住的题发不过去；要框题，请换一个能看图片的模型");

// The cleaned base and path as a request address; nullopt when that is none.
std::optional<QUrl> address(const QString &base, const QString &path)
{
    const std::optional<QString> clean = ModelClient::cleanBase(base);
    if (!clean)
        return std::nullopt;
    // StrictMode makes a malformed address invalid instead of letting Qt repair it. The host is
    // tested as well, because a URL can be valid without one.
    const QUrl url(*clean + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QJsonObject oneMessage(const QString &role, const QString &content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// nullopt covers a body that is not a JSON object, a missing or empty "choices", and a first entry
// that is not an object. firstRunReply takes it as the cue to read the body as a stream;
// completeOnce takes it as no text.
std::optional<QJsonObject> firstChoice(const QByteArray &body)
{
    const std::optional<QJsonObject> root = Json::parseObject(body);
    if (!root)
        return std::nullopt;
    const std::optional<QJsonArray> choices = Json::array(*root, QStringLiteral("choices"));
    if (!choices || choices->isEmpty() || !choices->first().isObject())
        return std::nullopt;
    return choices->first().toObject();
}

// Only the words after the number: probeOwnKey puts the status in front, so 402 reads "失败：HTTP 402
// 账户余额不足". A status without its own case, such as 500 or the 0 of a missing status, gets the
// general phrase.
QString firstRunReason(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("服务不接受这个请求");
    case 401:
        return QStringLiteral("Key 无效或已失效");
    case 402:
        return QStringLiteral("账户余额不足");
    case 403:
        return QStringLiteral("无权限");
    case 404:
        return QStringLiteral("找不到这个地址或模型");
    case 429:
        return QStringLiteral("请求过于频繁/额度用尽");
    default:
        return QStringLiteral("服务返回错误");
    }
}

// A small white picture, sent as a boxed question sends its crop.
QByteArray trialPicture()
{
    // RGB32 has no alpha channel, which suits JPEG, the type the data URL in probeOwnKey declares.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return bytes;
}

// The error a streamed 200 reply carried instead of an answer, if any.
std::optional<QString> streamedError(const QByteArray &body)
{
    // Goes through the body line by line and stops at the first error. Trimming also removes the
    // "\r" that is left when lines end in CRLF.
    for (const QByteArray &line : body.split('\n')) {
        if (std::optional<QString> error = SSEDelta::error(QString::fromUtf8(line).trimmed()))
            return error;
    }
    return std::nullopt;
}

} // namespace

// Only base and model are replaced by the vendor's; the other fields of the preset stay. The
// result is nullopt when the book has no such preset, and probeFirstRunKey then refuses without
// sending.
std::optional<ModelPreset> ModelClient::defaultFirstRun()
{
    std::optional<ModelPreset> preset = ModelBook::preset(FirstRunModel::presetID);
    // The built-in preset is the gateway; a pasted key is the pupil's own and goes to its vendor.
    const std::optional<DialogSkills::Provider> vendor = DialogSkills::provider(FirstRunModel::presetID);
    if (preset && vendor) {
        preset->base = vendor->base;
        if (!vendor->prefer.isEmpty())
            preset->model = vendor->prefer.first();
    }
    return preset;
}

// Code 0 stands for no HTTP status at all. A 401 or 403 still proves that the server was reached,
// so 401 after 35 ms reads "网关可达（35ms）但密钥无效 · HTTP 401".
QString ModelClient::probeLine(int code, qint64 ms)
{
    if (code == 0)
        return connectFailed;
    if (code == 200)
        return QStringLiteral("连通 · %1ms · HTTP 200").arg(ms);
    if (code == 401 || code == 403)
        return QStringLiteral("网关可达（%1ms）但密钥无效 · HTTP %2").arg(ms).arg(code);
    return QStringLiteral("HTTP %1（%2ms）").arg(code).arg(ms);
}

// Accepts both shapes of content: a plain string, or an array of strings and of objects with a
// "text" field, which is read by recursion. ["a ", {"text": " b "}] gives "a b". Null, numbers and
// a bare object give an empty string.
QString ModelClient::textOf(const QJsonValue &value)
{
    if (value.isString())
        return Text::trimmed(value.toString());
    if (!value.isArray())
        return {};
    QString joined;
    for (const QJsonValue &part : value.toArray()) {
        if (part.isString())
            joined += part.toString();
        else if (part.isObject())
            joined += textOf(part.toObject().value(QStringLiteral("text")));
    }
    return Text::trimmed(joined);
}

// Separates "no answer in it" from "not a chat reply": a body without a "choices" array gives
// nullopt, so sendProbe adds no empty-reply note to it.
std::optional<bool> ModelClient::chatReplyEmpty(const QByteArray &body)
{
    const std::optional<QJsonObject> root = Json::parseObject(body);
    if (!root)
        return std::nullopt;
    const std::optional<QJsonArray> choices = Json::array(*root, QStringLiteral("choices"));
    if (!choices)
        return std::nullopt;
    // An empty list, or a first entry that is no object, is a chat reply that carries nothing,
    // hence true and not nullopt.
    if (choices->isEmpty() || !choices->first().isObject())
        return true;
    const QJsonObject choice = choices->first().toObject();
    QString all;
    if (const auto message = Json::object(choice, QStringLiteral("message"))) {
        // Reasoning counts as content here. A probe allows only 4 tokens, and a thinking model may
        // spend them all before its visible answer starts.
        for (const char *key : {"content", "reasoning_content", "text"})
            all += textOf(message->value(QLatin1String(key)));
    }
    if (const auto delta = Json::object(choice, QStringLiteral("delta"))) {
        for (const char *key : {"content", "reasoning_content"})
            all += textOf(delta->value(QLatin1String(key)));
    }
    all += textOf(choice.value(QStringLiteral("text")));
    return Text::trimmed(all).isEmpty();
}

// Reads a whole JSON reply first and falls back to stream lines when there is no first choice,
// since a vendor may answer a streamed request either way.
QString ModelClient::firstRunReply(const QByteArray &body)
{
    QString text;
    if (const std::optional<QJsonObject> choice = firstChoice(body)) {
        if (const auto message = Json::object(*choice, QStringLiteral("message")))
            text += textOf(message->value(QStringLiteral("content")));
        text += textOf(choice->value(QStringLiteral("text")));
    } else {
        // A streamed reply, as questions are answered: its pieces in order.
        for (const QByteArray &line : body.split('\n'))
            text += SSEDelta::content(QString::fromUtf8(line).trimmed()).text;
        // Trimmed once after joining, not piece by piece, so that spaces between two pieces are
        // kept here.
        text = Text::trimmed(text);
    }
    // Cut by graphemes, so a character built from several code units is not split. The sizes below
    // are both in UTF-16 units and differ only if something was cut: 25 letters give 20 and "…",
    // exactly 20 stay as they are.
    const QString kept = Text::graphemePrefix(text, 20);
    // A cut reply ends in an ellipsis, so that a word cut in two reads as cut, not as the reply.
    return kept.size() < text.size() ? kept + QStringLiteral("…") : kept;
}

// Expects an address already checked and a key that fits in a header. The reply cap is the
// client's own limit; the time-out is the caller's, because probes and completions wait for
// different lengths of time.
HttpClient::Request ModelClient::chatPost(const QUrl &url, const QString &key, const QJsonObject &body, int timeoutMs) const
{
    HttpClient::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + key.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeoutMs = timeoutMs;
    request.bodyCap = m_limits.replyCap;
    // Marks the request as holding a key; any other request with an Authorization header needs it
    // too, as modelsProbe shows.
    request.carriesSecret = true;
    return request;
}

// Takes the request by value, so the coroutine holds its own copy while it is suspended. Status 0
// in the hit means that no HTTP status came back, and probe then does not go on to the model list.
QCoro::Task<ModelClient::ProbeHit> ModelClient::sendProbe(HttpClient::Request request, bool noteEmptyChat) const
{
    const qint64 started = m_clock.elapsedMs();
    const HttpClient::Outcome outcome = co_await m_http.send(request);
    const qint64 ms = m_clock.elapsedMs() - started;
    if (outcome.error != HttpClient::Error::None)
        co_return ProbeHit{0, outcome.timedOut() ? QStringLiteral("连通失败（超时）") : connectFailed};
    const int status = outcome.status.value_or(0);
    QString line = probeLine(status, ms);
    // The comparison with true matters: the optional also converts to true when it holds false,
    // and nullopt must add no note.
    if (noteEmptyChat && status == 200 && chatReplyEmpty(outcome.body) == true)
        line += QStringLiteral(" · 空回复");
    co_return ProbeHit{status, line};
}

// Lists the models without a chat body. Base, key and model have to be the resolved ones from
// probe, since no routing is done here.
QCoro::Task<ModelClient::ProbeHit> ModelClient::modelsProbe(QString base, QString key, QString model) const
{
    const std::optional<QUrl> url = address(base, QStringLiteral("/models"));
    if (!url)
        co_return ProbeHit{0, QStringLiteral("缺少 Base URL")};
    HttpClient::Request request;
    request.url = *url;
    request.headers = {{"Authorization", "Bearer " + key.toUtf8()}};
    // The header is left out for an empty model, so that no blank value is sent.
    if (!model.isEmpty())
        request.headers.append({"X-Model", model.toUtf8()});
    request.timeoutMs = m_limits.probeMs;
    request.bodyCap = m_limits.replyCap;
    request.carriesSecret = true;
    const ProbeHit hit = co_await sendProbe(request, false);
    co_return hit;
}

// Asks one "ping" over the resolved route and falls back to the model list on 404 or 405. A
// routing error is returned as the line itself, before anything is sent.
QCoro::Task<QString> ModelClient::probe(QString base, QString key, QString model) const
{
    const LLMDefaults::CallRoute route = co_await m_route.resolveLLM(base, model, key, false, std::nullopt);
    if (!route.error.isEmpty())
        co_return route.error;
    // Built from the route's base, not the argument: routing may choose another base, and the key
    // sent below belongs to that one.
    const std::optional<QUrl> url = address(route.base, completionsPath);
    if (!url)
        co_return QStringLiteral("缺少 Base URL");
    const QJsonObject body = withThinkingOff(QJsonObject{{QStringLiteral("model"), route.model},
                                                         {QStringLiteral("stream"), false},
                                                         {QStringLiteral("max_tokens"), 4},
                                                         {QStringLiteral("messages"),
                                                          QJsonArray{oneMessage(QStringLiteral("user"), QStringLiteral("ping"))}}},
                                             route.base, route.model, m_env);
    // Named, not a temporary in the awaited call: GCC 12 may destroy such a temporary twice.
    const HttpClient::Request post = chatPost(*url, route.key, body, m_limits.probeMs);
    const ProbeHit chatHit = co_await sendProbe(post, true);
    if (chatHit.status != 404 && chatHit.status != 405)
        co_return chatHit.line;
    // Some providers serve no chat probe at this path; their model list still shows the key works.
    const ProbeHit models = co_await modelsProbe(route.base, route.key, route.model);
    // Only a 200 replaces the chat result. Otherwise both are told: chat 404 and a list refused
    // with 401 after 20 ms give "chat/completions HTTP 404，改测 /models：网关可达（20ms）但密钥无效 · HTTP 401".
    if (models.status == 200)
        co_return models.line;
    co_return QStringLiteral("chat/completions HTTP %1，改测 /models：").arg(chatHit.status) + models.line;
}

// Trims the key, then leaves the checks and the request to probeOwnKey with the first-run base and
// model. Spaces around a pasted key are therefore harmless, while a line break inside it is
// refused there.
QCoro::Task<ModelClient::FirstRun> ModelClient::probeFirstRunKey(QString key) const
{
    const QString trimmed = Text::trimmed(key);
    if (trimmed.isEmpty())
        co_return FirstRun{false, QStringLiteral("状态：请先粘贴 Key")};
    if (!m_firstRun)
        co_return FirstRun{false, QStringLiteral("没有写入：找不到 ") + FirstRunModel::displayName + QStringLiteral(" 预置")};
    const FirstRun result = co_await probeOwnKey(m_firstRun->base, trimmed, m_firstRun->model);
    co_return result;
}

// Refusals come first and send nothing: no address, a base the routing rule rejects, a key that
// cannot be a header value. Then come one request with a picture and, if the picture was the
// problem, one without. The key is not trimmed here, so a trailing line break from a direct caller
// is refused too.
QCoro::Task<ModelClient::FirstRun> ModelClient::probeOwnKey(QString base, QString key, QString model) const
{
    const std::optional<QUrl> url = address(base, completionsPath);
    if (!url)
        co_return FirstRun{false, QStringLiteral("失败：网络不可达（缺少 Base URL）")};
    // A pasted key is the pupil's own: the landed routing rule keeps it off the gateway.
    LLMDefaults::CallRequest own;
    own.requestedBase = base;
    own.requestedModel = model;
    own.personalKey = key;
    own.gatewayBase = SharedDefaults::systemGatewayBase(m_env);
    own.defaultModel = model;
    // Only the verdict of resolveCall is used. The request goes to the given base regardless of
    // the route it returns, so an error has to stop the call here.
    if (!LLMDefaults::resolveCall(own).error.isEmpty())
        co_return FirstRun{false, QStringLiteral("没有发送：个人 Key 只发给它自己的服务商，不发给网关")};
    // Asked as a question is: streamed, under a system line, with a boxed question's picture. A
    // vendor that answers only a plain text ask would pass the trial and fail every question.
    const auto trial = [&](bool picture) {
        // The content is an array of parts even without the picture, so the two trials differ only
        // in the image part.
        QJsonArray parts{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), trialAsk}}};
        if (picture) {
            const QString url = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(trialPicture().toBase64());
            parts.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                                     {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), url}}}});
        }
        return withThinkingOff(
            QJsonObject{{QStringLiteral("model"), model},
                        {QStringLiteral("stream"), true},
                        {QStringLiteral("max_tokens"), 5},
                        {QStringLiteral("messages"),
                         QJsonArray{oneMessage(QStringLiteral("system"), trialSystem),
                                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), parts}}}}},
            base, model, m_env);
    };
    // A key with a break inside cannot go in a header; the pupil pastes it again, no guess is sent.
    if (key.contains(u'\n') || key.contains(u'\r'))
        co_return FirstRun{false, keyHasLineBreak};
    // Tested after the line breaks, so that a key pasted over two lines gets the more precise
    // message.
    if (!HttpClient::isHeaderValue(key))
        co_return FirstRun{false, keyHasControl};
    const qint64 started = m_clock.elapsedMs();
    const HttpClient::Request post = chatPost(*url, key, trial(true), m_limits.probeMs);
    HttpClient::Outcome outcome = co_await m_http.send(post);
    // A model that takes no pictures answers typed questions all the same: tried again without
    // one, the key passes with that said.
    bool noPicture = false;
    if (outcome.error == HttpClient::Error::None) {
        const int first = outcome.status.value_or(0);
        // A refusal can arrive as an HTTP error or as an error inside a 200 stream. Its words are
        // taken from the matching place, and httpReason is asked only if there was a refusal.
        const std::optional<QString> streamed = first == 200 ? streamedError(outcome.body) : std::nullopt;
        const QString told = first == 200 ? streamed.value_or(QString()) : ChatPlain::refusalWords(outcome.body);
        if ((first != 200 || streamed) && ChatPlain::httpReason(first, told).startsWith(ChatPlain::noPictureLine)) {
            noPicture = true;
            const HttpClient::Request typed = chatPost(*url, key, trial(false), m_limits.probeMs);
            // Replaces the first outcome, so everything below judges the typed trial alone. If
            // that fails too, its own failure is reported and the picture note is not used.
            outcome = co_await m_http.send(typed);
        }
    }
    // Covers both requests when there were two: 300 ms for the refused picture and 400 ms for the
    // typed question show as 700 ms.
    const qint64 ms = m_clock.elapsedMs() - started;
    // Has to come before the general error test, which would report a certificate problem as an
    // unreachable network.
    if (outcome.error == HttpClient::Error::Certificate)
        co_return FirstRun{false, untrustedCertificate};
    if (outcome.error != HttpClient::Error::None)
        co_return FirstRun{false, QStringLiteral("失败：网络不可达")};
    const int status = outcome.status.value_or(0);
    if (status != 200) {
        QString line = QStringLiteral("失败：HTTP %1 ").arg(status) + firstRunReason(status);
        // The first-run vendor's own address was never the pupil's to type.
        const bool vendors = m_firstRun && cleanBase(base) == cleanBase(m_firstRun->base);
        // The hint is for an address the pupil typed, and only for 404, where a wrong path is a
        // likely cause. Both bases are compared after cleanBase, so a trailing slash makes no
        // difference.
        const QString hint = status == 404 && !vendors ? ChatPlain::versionHint(base) : QString();
        if (!hint.isEmpty())
            line += QStringLiteral("。") + hint.chopped(1);
        co_return FirstRun{false, line};
    }
    // A 200 alone proves nothing for a stream: an error can follow in the body, and without this
    // test the key would pass.
    if (const std::optional<QString> error = streamedError(outcome.body))
        co_return FirstRun{false, QStringLiteral("失败：") + ChatPlain::vendorReason(*error)};
    const QString passed = QStringLiteral("连接成功（%1，%2 ms）：").arg(model).arg(ms) + firstRunReply(outcome.body);
    if (noPicture)
        co_return FirstRun{true, passed + noPictureNote};
    co_return FirstRun{true, passed};
}

// Keeps only pass or fail of the first-run trial. The "0ms" is fixed text, not the measured time,
// which stays in the message that is dropped here.
QCoro::Task<QString> ModelClient::probeDeepSeekKey(QString key) const
{
    const FirstRun result = co_await probeFirstRunKey(key);
    if (result.ok)
        co_return QStringLiteral("连通 · 0ms · HTTP 200");
    const QString message = Text::trimmed(result.message);
    co_return message.isEmpty() ? connectFailed : message;
}

// Sends one system and one user message, not streamed, and returns the trimmed text or a numeric
// code. Blank input is refused with code 1 before the route is resolved.
QCoro::Task<ModelClient::Completion> ModelClient::completeOnce(QString base, QString key, QString model, QString system,
                                                               QString user, double timeout, int maxTokens) const
{
    const QString trimmedKey = Text::trimmed(key);
    const QString trimmedModel = Text::trimmed(model);
    if (!address(base, completionsPath) || trimmedKey.isEmpty() || trimmedModel.isEmpty())
        co_return Failure<int>{1, noTextModel};
    // Routed like a chat call, so a key goes only where the routing rule lets it.
    const LLMDefaults::CallRoute route = co_await m_route.resolveLLM(base, trimmedModel, trimmedKey, false, std::nullopt);
    const std::optional<QUrl> url = address(route.base, completionsPath);
    // Checked again after routing, because the route's base and key may differ from the arguments
    // and the key may be empty.
    if (!route.error.isEmpty() || !url || Text::trimmed(route.key).isEmpty())
        co_return Failure<int>{1, noTextModel};
    const QJsonObject body = withThinkingOff(
        QJsonObject{{QStringLiteral("model"), route.model},
                    {QStringLiteral("temperature"), 0.1},
                    {QStringLiteral("max_tokens"), maxTokens},
                    {QStringLiteral("stream"), false},
                    {QStringLiteral("messages"),
                     QJsonArray{oneMessage(QStringLiteral("system"), system), oneMessage(QStringLiteral("user"), user)}}},
        route.base, route.model, m_env);
    // Seconds to whole milliseconds: 0.5 gives 500, and 0 or less gives 1. The upper end of one
    // day, 86400000, still fits in an int.
    const int ms = int(std::clamp(timeout * 1000.0, 1.0, 24.0 * 3600 * 1000));
    const HttpClient::Request post = chatPost(*url, Text::trimmed(route.key), body, ms);
    const HttpClient::Outcome outcome = co_await m_http.send(post);
    if (outcome.error != HttpClient::Error::None)
        co_return Failure<int>{UrlCode::of(outcome.error).value_or(UrlCode::connectionLost), outcome.errorText};
    const int status = outcome.status.value_or(0);
    if (status != 200)
        co_return Failure<int>{status, translationFailed};
    // Parsed here only to tell a body that is not JSON (3840) from valid JSON without an answer
    // (2); firstChoice reports both as nullopt.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(outcome.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        co_return Failure<int>{jsonErrorCode, parseError.errorString()};
    const std::optional<QJsonObject> choice = firstChoice(outcome.body);
    const std::optional<QJsonObject> message =
        choice ? Json::object(*choice, QStringLiteral("message")) : std::nullopt;
    const QString text = message ? Text::trimmed(Json::string(*message, QStringLiteral("content")).value_or(QString()))
                                 : QString();
    if (text.isEmpty())
        co_return Failure<int>{2, translationFailed};
    co_return text;
}

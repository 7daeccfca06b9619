#include "Clients/ModelClient.h"

#include "Chat/ChatRefusal.h"
#include "Chat/LLMDefaults.h"
#include "Chat/SSEDelta.h"
#include "Clients/CapabilityRoute.h"
#include "Clients/UrlCode.h"
#include "Dialog/OwnModel.h"
#include "Platform/TraceText.h"
#include "Rating/CropqTag.h"
#include "Services/CapabilityHub.h"
#include "Services/SharedDefaults.h"
#include "Support/LaterDeleter.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

namespace {

const QString missingBase = QStringLiteral("缺少 Base URL");
const QString completionsPath = QStringLiteral("/chat/completions");
// Below this a call gets a whole-exchange limit of its own; from it on only the wait for the
// answer's head and silences are limited.
constexpr double ownSessionBelow = 59;

// What the watchdog and the reader share. Both run on the calling thread, so no lock.
struct StreamWatch {
    qint64 started = 0;
    std::optional<qint64> last;
    bool didFire = false;
};

QJsonObject userMessage(const QString &text, const QList<QByteArray> &images)
{
    QJsonArray parts{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}};
    for (const QByteArray &jpeg : images) {
        const QString url = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
        parts.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                                 {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), url}}}});
    }
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), parts}};
}

// The answer of a 200 body that carried no streamed piece: some providers answer a streamed ask
// with one plain completion, or with an error object.
struct PlainBody {
    QString text;
    QString model;
    std::optional<QString> error;
};

PlainBody plainBody(const QByteArray &body)
{
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    PlainBody out;
    const QJsonValue error = root.value(QStringLiteral("error"));
    if (error.isString() || error.isObject()) {
        const QJsonObject e = error.toObject();
        out.error = Text::trimmed(error.isString() ? error.toString() : e.value(QStringLiteral("message")).toString());
        return out;
    }
    const QJsonObject first = root.value(QStringLiteral("choices")).toArray().at(0).toObject();
    out.text = first.value(QStringLiteral("message")).toObject().value(QStringLiteral("content")).toString();
    out.model = Text::trimmed(root.value(QStringLiteral("model")).toString());
    return out;
}

// The provider's own words go to the trace only, cleaned and short.
void traceCut(const QString &reason, const QString &message)
{
    QString line = QStringLiteral("status chat cut reason=") + reason;
    if (!message.isEmpty())
        line += QStringLiteral(" message=") + TraceText::clean(Text::graphemePrefix(message, 160));
    LiveProof::appendLocked(line + QLatin1Char('\n'));
}

int milliseconds(double seconds)
{
    return int(std::clamp(seconds * 1000.0, 1.0, double(std::numeric_limits<int>::max())));
}

} // namespace

ModelClient::ModelClient(const HttpClient &http, CapabilityRoute &route, Limits limits, RatingSink ratings,
                         std::optional<ModelPreset> firstRun, Clock clock, EnvMap env)
    : m_http(http)
    , m_route(route)
    , m_limits(limits)
    , m_ratings(std::move(ratings))
    , m_firstRun(std::move(firstRun))
    , m_clock(std::move(clock))
    , m_env(std::move(env))
{
}

std::optional<QString> ModelClient::cleanBase(const QString &base)
{
    QString t = Text::trimmed(base);
    if (t.isEmpty())
        return std::nullopt;
    if (!t.contains(QStringLiteral("://")))
        t.prepend(QStringLiteral("https://"));
    const auto chopSlashes = [&t] {
        while (t.endsWith(QLatin1Char('/')))
            t.chop(1);
    };
    chopSlashes();
    if (t.endsWith(completionsPath, Qt::CaseInsensitive)) {
        t.chop(completionsPath.size());
        chopSlashes();
    }
    return t;
}

QJsonObject ModelClient::withThinkingOff(QJsonObject body, const QString &base, const QString &model, const EnvMap &env)
{
    if (LLMDefaults::shouldDisableThinking(base, model, SharedDefaults::systemGatewayBase(env)))
        body.insert(QStringLiteral("thinking"), QJsonObject{{QStringLiteral("type"), QStringLiteral("disabled")}});
    return body;
}

QCoro::Task<ModelClient::Reply> ModelClient::chat(ChatRequest request) const
{
    const bool hasImage = request.jpeg.has_value() || (request.jpegs && !request.jpegs->isEmpty());
    const LLMDefaults::CallRoute route =
        co_await m_route.resolveLLM(request.base, request.model, request.key, hasImage, std::nullopt);
    if (!route.error.isEmpty()) {
        Reply refused{{}, {}, route.error, {}};
        // The gateway was the route, without its key: the failure is the gateway's.
        refused.gateway = route.systemSlot && route.error == LLMDefaults::chatMissing;
        co_return refused;
    }
    const QString own = ownRoute(route, request.key);
    Reply reply = co_await streamed(std::move(request), route);
    reply.ownRoute = own;
    reply.gateway = own.isEmpty() && route.systemSlot;
    co_return reply;
}

QString ModelClient::ownRoute(const LLMDefaults::CallRoute &route, const QString &ownKey)
{
    const QString key = Text::trimmed(ownKey);
    if (!route.error.isEmpty() || key.isEmpty() || Text::trimmed(route.key) != key)
        return {};
    return OwnModel::routeName(route.base, route.model);
}

QCoro::Task<ModelClient::Reply> ModelClient::streamed(ChatRequest request, LLMDefaults::CallRoute route) const
{
    const std::optional<QString> base = cleanBase(route.base);
    const QUrl url(base.value_or(QString()) + completionsPath, QUrl::StrictMode);
    if (!base || !url.isValid() || url.host().isEmpty())
        co_return Reply{{}, {}, missingBase, {}};

    QList<QByteArray> images;
    if (request.jpegs && !request.jpegs->isEmpty())
        images = *request.jpegs;
    else if (request.jpeg)
        images = {*request.jpeg};
    if (CapabilityHub::enabled() && !images.isEmpty()) {
        const CapabilityItem item = co_await m_route.llmItem(true, std::nullopt);
        const QJsonValue send = CapabilityHub::visionDecision(item, true).value(QStringLiteral("send_image"));
        // Said quietly: the question still goes, as text only.
        if (send.isBool() && !send.toBool())
            images.clear();
    }

    const QString headerModel = Text::trimmed(request.headerModel.value_or(QString()));
    const QString bodyModel = headerModel.isEmpty() ? route.model : headerModel;
    const QString system = request.scoreCrop ? CropqTag::system(request.system, true) : request.system;
    QJsonObject body{
        {QStringLiteral("model"), bodyModel},
        {QStringLiteral("stream"), true},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
                    userMessage(request.user, images)}},
    };
    if (request.maxTokens && *request.maxTokens >= 1)
        body.insert(QStringLiteral("max_tokens"), *request.maxTokens);
    body = withThinkingOff(body, route.base, route.model, m_env);

    HttpClient::Request post;
    post.method = "POST";
    post.url = url;
    post.headers = {{"Authorization", "Bearer " + route.key.toUtf8()}, {"Content-Type", "application/json"}};
    if (!headerModel.isEmpty())
        post.headers.append({"X-Rodaza-Model", headerModel.toUtf8()});
    post.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    post.carriesSecret = true;
    post.bodyCap = m_limits.replyCap;
    if (request.timeout < ownSessionBelow) {
        post.timeoutMs = milliseconds(request.timeout);
    } else {
        post.timeoutMs = int(m_limits.longest.count());
        post.idleTimeoutMs = milliseconds(request.timeout);
    }
    // The trace never holds a credential, wherever a provider's address put one.
    LiveProof::appendLocked(QStringLiteral("status llm post url=") + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
                            + QStringLiteral(" model=") + bodyModel + QStringLiteral(" header=") + headerModel
                            + QLatin1Char('\n'));

    const std::shared_ptr<HttpClient::Stopper> stopper =
        request.stopper ? request.stopper : std::make_shared<HttpClient::Stopper>();
    post.stopper = stopper;
    StreamWatch watch;
    watch.started = m_clock.elapsedMs();
    std::optional<int> status;
    QString reported = bodyModel;
    QString accumulated;
    QByteArray pending;
    // How the stream ended: an error event, the token limit, its end marker or a finish reason.
    bool lengthCut = false;
    bool endMarked = false;
    std::optional<QString> streamError;
    // A 200 body that never streams is kept (bounded) to read it as one plain reply.
    QByteArray plain;
    constexpr qsizetype plainCap = 256 * 1024;

    const std::unique_ptr<QTimer, LaterDeleter> watchdog(new QTimer);
    watchdog->setInterval(int(m_limits.tick.count()));
    QObject::connect(watchdog.get(), &QTimer::timeout, watchdog.get(), [&] {
        const qint64 now = m_clock.elapsedMs();
        const bool stalled = watch.last ? now - *watch.last > m_limits.stall.count()
                                        : now - watch.started > m_limits.firstToken.count();
        if (!stalled)
            return;
        watch.didFire = true;
        watchdog->stop();
        stopper->stop();
    });
    // The watchdog runs once a 200 head is in; before that only the time-outs apply.
    post.onHead = [&](int code) {
        status = code;
        if (code == 200)
            watchdog->start();
    };
    // Text came since the answer so far was last handed on.
    bool grew = false;
    const auto line = [&](const QByteArray &raw) {
        QByteArray bytes = raw;
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QString text = QString::fromUtf8(bytes);
        if (const std::optional<QString> model = SSEDelta::model(text))
            reported = *model;
        if (const std::optional<QString> reason = SSEDelta::finishReason(text)) {
            lengthCut = lengthCut || *reason == QLatin1String("length");
            endMarked = true;
        }
        if (SSEDelta::kind(text) == SSEDelta::Kind::Done)
            endMarked = true;
        if (!streamError)
            streamError = SSEDelta::error(text);
        const SSEDelta::Piece piece = SSEDelta::content(text);
        if (piece.text.isEmpty())
            return;
        watch.last = m_clock.elapsedMs();
        accumulated += piece.text;
        grew = true;
    };
    // Only a 200 answer streams; any other 2xx is read to its end and dropped.
    post.sink = [&](const QByteArray &piece) {
        if (status != 200)
            return true;
        pending += piece;
        if (plain.size() < plainCap)
            plain += piece.left(plainCap - plain.size());
        qsizetype from = 0;
        for (qsizetype at = pending.indexOf('\n'); at >= 0; at = pending.indexOf('\n', from)) {
            line(pending.mid(from, at - from));
            from = at + 1;
        }
        pending.remove(0, from);
        // Handed on once per piece read, not once per event: each hand-over costs the whole
        // answer so far, and a long reply holds tens of thousands of events.
        if (std::exchange(grew, false) && request.onDelta)
            request.onDelta(CropqTag::visible(accumulated, false), QString());
        return true;
    };

    const HttpClient::Outcome outcome = co_await m_http.send(post);
    watchdog->stop();
    const bool ended = outcome.error == HttpClient::Error::None;
    if (ended && status != 200) {
        const int code = outcome.status.value_or(0);
        // A refusal's body (kept by the client, not streamed) says why, often where its code does not.
        const QString told = ChatPlain::refusalWords(outcome.body);
        if (!told.isEmpty())
            LiveProof::appendLocked(QStringLiteral("status chat refused http=%1 message=").arg(code)
                                    + TraceText::clean(Text::graphemePrefix(told, 160)) + QLatin1Char('\n'));
        QString reason = ChatPlain::httpReason(code, told);
        // Nothing at that address: most often the base one level too high.
        if (reason == ChatPlain::httpReason(404))
            reason += ChatPlain::versionHint(route.base);
        co_return Reply{{}, {}, reason, {}};
    }
    bool cutLine = false;
    if (ended && !pending.isEmpty()) {
        QByteArray tail = pending;
        if (tail.endsWith('\r'))
            tail.chop(1);
        cutLine = SSEDelta::kind(QString::fromUtf8(tail)) == SSEDelta::Kind::Broken;
        line(pending);
    }
    if (!ended && !watch.didFire)
        co_return Reply{{}, {}, ChatPlain::transportLine(UrlCode::of(outcome.error)), {}};
    if (watch.didFire) {
        if (accumulated.isEmpty()) {
            LiveProof::appendLocked(QStringLiteral("status chat stall first=1\n"));
            co_return Reply{{}, {}, ChatPlain::modelBusyLine, {}};
        }
        LiveProof::appendLocked(QStringLiteral("status chat stall first=0 chars=%1\n").arg(Text::graphemeCount(accumulated)));
    }
    // Text that stopped coming without the end marker or a finish reason is not a whole answer,
    // however well-formed its lines were.
    bool unfinished = false;
    if (streamError) {
        traceCut(QStringLiteral("error"), *streamError);
        if (accumulated.isEmpty())
            co_return Reply{{}, {}, streamError->isEmpty() ? ChatPlain::emptyModelLine : ChatPlain::vendorReason(*streamError), {}};
    } else if (cutLine) {
        traceCut(QStringLiteral("line"), {});
    } else if (!watch.didFire && !endMarked && !accumulated.isEmpty()) {
        traceCut(QStringLiteral("end"), {});
        unfinished = true;
    }
    if (accumulated.isEmpty()) {
        const PlainBody body = plainBody(plain);
        if (body.error) {
            traceCut(QStringLiteral("error"), *body.error);
            co_return Reply{{}, {}, body.error->isEmpty() ? ChatPlain::emptyModelLine : ChatPlain::vendorReason(*body.error), {}};
        }
        if (Text::trimmed(body.text).isEmpty()) {
            LiveProof::appendLocked(QStringLiteral("status chat empty bytes=%1\n").arg(plain.size()));
            co_return Reply{{}, {}, ChatPlain::emptyModelLine, {}};
        }
        accumulated = body.text;
        if (!body.model.isEmpty())
            reported = body.model;
    }
    // A stream cut by the watchdog answers for the model that was asked.
    const QString model = ended ? reported : route.model;
    if (request.scoreCrop && m_ratings)
        m_ratings(CropqTag::parse(accumulated), model);
    const QString finished = CropqTag::visible(accumulated, true);
    if (request.onDelta)
        request.onDelta(finished, QString());
    const bool cut = watch.didFire || streamError.has_value() || cutLine || unfinished;
    if (cut)
        co_return Reply{finished, {}, ChatPlain::cutOffLine, model};
    if (lengthCut)
        LiveProof::appendLocked(QStringLiteral("status chat cut reason=length\n"));
    co_return Reply{finished, {}, {}, model, lengthCut};
}

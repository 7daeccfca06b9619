#include "AccountPrefsSync.h"

#include "Services/AccountGate.h"
#include "Services/CapabilityStore.h"
#include "Support/Json.h"
#include "Support/HttpCall.h"
#include "Support/Places.h"
#include "Support/SerialQueue.h"
#include "Support/Text.h"

#include <QElapsedTimer>
#include <QUrl>

namespace AccountPrefsSync {

namespace {

constexpr qint64 replyCap = 8 * 1024 * 1024;

// Constant-initialised, so it exists before any thread runs.
std::mutex s_lock;
qint64 s_generation = 0;
std::mutex s_limitsMutex;
TimeLimits s_limits;

SerialQueue &queue()
{
    static SerialQueue *serial = new SerialQueue("acct-prefs"); // lives as long as the process
    return *serial;
}

void postToQueue(Job job)
{
    queue().post(std::move(job));
}

struct Hooks {
    std::mutex mutex;
    std::function<QString()> tokenProvider = [] { return QString(); };
    std::function<void()> remint = [] {};
    std::function<void(Job)> executor = postToQueue;
    std::optional<Transport> transport;
};

Hooks &hooks()
{
    static Hooks h;
    return h;
}

template <typename T>
T hook(T Hooks::*member)
{
    std::lock_guard guard(hooks().mutex);
    return hooks().*member;
}

template <typename T>
void setHook(T Hooks::*member, T value)
{
    std::lock_guard guard(hooks().mutex);
    hooks().*member = std::move(value);
}

Reply send(const Call &call, const QUrl &url)
{
    HttpCall::Request request;
    request.method = call.method.toUtf8();
    request.url = url;
    request.body = call.body;
    if (call.body)
        request.headers.emplaceBack("Content-Type", "application/json");
    for (auto it = call.headers.begin(); it != call.headers.end(); ++it)
        request.headers.emplaceBack(it.key().toUtf8(), it.value().toUtf8());
    {
        std::lock_guard guard(s_limitsMutex);
        request.idleTimeoutMs = s_limits.requestMs;
        request.timeoutMs = s_limits.waitMs;
    }
    request.bodyCap = replyCap;
    const HttpCall::Outcome outcome = HttpCall::run(request);
    return outcome.status ? Reply{*outcome.status, outcome.body} : Reply{};
}
}

std::mutex &lock()
{
    return s_lock;
}

qint64 generation()
{
    std::lock_guard guard(s_lock);
    return s_generation;
}

qint64 generationHeld()
{
    return s_generation;
}

void moveGenerationOn()
{
    std::lock_guard guard(s_lock);
    ++s_generation;
}

void setTimeLimits(TimeLimits limits)
{
    std::lock_guard guard(s_limitsMutex);
    s_limits = limits;
}

void setTokenProvider(std::function<QString()> provider)
{
    setHook(&Hooks::tokenProvider, std::move(provider));
}

QString tokenProvider()
{
    const auto provider = hook(&Hooks::tokenProvider);
    return provider ? provider() : QString();
}

void setRemintCredentials(std::function<void()> remint)
{
    setHook(&Hooks::remint, std::move(remint));
}

void remintCredentials()
{
    if (const auto remint = hook(&Hooks::remint))
        remint();
}

void setExecutor(std::function<void(Job)> executor)
{
    setHook(&Hooks::executor, std::move(executor));
}

void execute(Job job)
{
    if (const auto executor = hook(&Hooks::executor))
        executor(std::move(job));
}

void setTransport(std::optional<Transport> transport)
{
    setHook(&Hooks::transport, std::move(transport));
}

void useInlineExecutor()
{
    setExecutor([](Job job) { job(); });
}

void useBackgroundExecutor()
{
    setExecutor(postToQueue);
}

QString trimSlash(const QString &text)
{
    QString out = Text::trimmed(text);
    while (out.endsWith(u'/'))
        out.chop(1);
    return out;
}

QString accountBase()
{
    const EnvMap env = Places::processEnvironment();
    const auto value = [&](const QString &name) -> std::optional<QString> {
        const auto it = env.constFind(name);
        return it == env.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    return trimSlash(AccountGate::apiHost(value(QStringLiteral("RODAZA_PUBLIC_URL")),
                                          value(QStringLiteral("DUZAVA_PUBLIC_URL"))));
}

Reply exchange(const Call &call)
{
    if (const auto transport = hook(&Hooks::transport))
        return (*transport)(call);
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath"))
        return {};
    const QUrl url(call.url);
    if (!url.isValid() || url.host().isEmpty())
        return {};

    QElapsedTimer clock;
    clock.start();
    const Reply reply = send(call, url);
    qInfo().noquote() << QStringLiteral("Cap host=%1 http=%2 ms=%3").arg(url.host()).arg(reply.status).arg(clock.elapsed());
    return reply;
}

std::optional<QByteArray> fetch(const QString &token, const QString &method, const QString &path,
                                const std::optional<QJsonObject> &json)
{
    Call call;
    call.method = method;
    call.url = accountBase() + path;
    if (json)
        call.body = Json::write(*json);
    call.headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    call.headers.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
    const Reply reply = exchange(call);
    if (reply.status < 200 || reply.status > 299)
        return std::nullopt;
    return reply.body;
}

QString canonicalPrefId(const QString &id)
{
    const ParsedCapabilityId parsed = CapabilityIds::parse(id);
    if (!parsed.valid || parsed.source != CapabilitySource::Personal)
        return id;
    const QString pid = parsed.providerId.value_or(QString());
    for (const CapabilityStore::Row &row : CapabilityStore::load().personal) {
        const QString rowId = Text::trimmed(row.value(QStringLiteral("id")));
        const QString acct = Text::trimmed(row.value(QStringLiteral("accountProviderId")));
        const bool matches = rowId == pid || rowId == id || QStringLiteral("personal:") + rowId == id;
        if (matches && !acct.isEmpty())
            return QStringLiteral("personal:") + acct;
    }
    if (pid.startsWith(QStringLiteral("acct-")))
        return QStringLiteral("personal:") + pid.mid(5);
    return id;
}

void pushSelection(CapabilityKind cap, const QString &itemId)
{
    const QString token = Text::trimmed(tokenProvider());
    if (token.isEmpty())
        return;
    const qint64 scheduled = generation();
    const QString id = canonicalPrefId(itemId);
    execute([token, scheduled, id, cap] {
        if (generation() != scheduled || Text::trimmed(tokenProvider()) != token)
            return;
        QJsonObject prefs;
        prefs.insert(CapabilityKinds::toString(cap), id);
        (void)fetch(token, QStringLiteral("PUT"), prefsPath, QJsonObject{{QStringLiteral("prefs"), prefs}});
    });
}
}

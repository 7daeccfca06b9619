#pragma once
#include "Clients/AccountSession.h"
#include "Clients/CapabilityRoute.h"
#include "Clients/ModelClient.h"
#include "Clients/WeeklyKeySource.h"
#include "Rating/CropqTag.h"
#include "Services/AccountProvidersSync.h"
#include "Support/CapabilityKit.h"
#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ostream>

namespace LLMDefaults {
inline void PrintTo(const CallRoute &r, std::ostream *os)
{
    *os << "{base=" << r.base.toStdString() << " model=" << r.model.toStdString() << " key=" << r.key.toStdString()
        << " systemSlot=" << r.systemSlot << " error=" << r.error.toStdString() << '}';
}
}

// A weekly key the test sets as it likes.
class FakeWeeklyKey final : public WeeklyKeySource {
public:
    // A copy: QCoro moves a co_returned lvalue out of where it lives.
    QCoro::Task<WeeklyKeyPeek> peek() override { co_return WeeklyKeyPeek(value); }
    WeeklyKeyPeek value;
};

// The model clients of one test over a throwaway home: the catalogue with secrets in memory, the
// providers file, a saved login (none unless signIn is called), a weekly key, and a loopback
// model server. The gateway is a name that never resolves unless a test points it at the server.
struct ModelKit {
    explicit ModelKit(ModelClient::Limits limits = {}, EnvMap extraEnv = {})
        : env(makeEnv(extraEnv))
        , providers(kit.hub, AccountProvidersSync::defaultPath(env))
        , session(sessionSecrets, env)
        , route(kit.hub, providers, weekly, session, http, env)
        , client(http, route, limits, [this](const CropqLLM &r, const QString &m) { ratings.append({r, m}); },
                 ModelPreset{QStringLiteral("deepseek"), QStringLiteral("DeepSeek"), server.baseUrl() + "/first", "first-model"},
                 Clock::system(), env)
    {
    }

    EnvMap makeEnv(const EnvMap &extra) const
    {
        EnvMap e = Places::processEnvironment();
        e.insert(QStringLiteral("RODAZA_GATEWAY_BASE"), QStringLiteral("https://gateway.invalid/v1"));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            e.insert(it.key(), it.value());
        return e;
    }

    // A provider of the pupil's own, picked for kind: a row of the catalogue at base with model;
    // its key in the secret store when given.
    void usePersonal(const QString &base, const QString &model, const QString &key = QStringLiteral("sk-own"),
                     CapabilityKind kind = CapabilityKind::Llm, bool vision = true)
    {
        CapabilityStore::Row row{{"id", "mine"}, {"capability", CapabilityKinds::toString(kind)}, {"name", "Mine"},
                                 {"baseUrl", base}, {"model", model}, {"local", "1"}, {"vision", vision ? "1" : "0"}};
        // An empty "apiKey" takes an earlier key out of the secret store.
        row.insert("apiKey", key);
        kit.rows({row});
        kit.pick(kind, QStringLiteral("personal:mine"));
    }

    QString ownBase() const { return server.baseUrl() + QStringLiteral("/v1"); }

    void signIn() { (void)runTask(session.saveSession(QStringLiteral("tok-1"), QStringLiteral("a@b.c"), {}, std::nullopt)); }

    QString trace() const
    {
        QFile f(environment.tracePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    TestEnvironment environment; // first: everything below lives in its throwaway home
    LoopbackHttpServer server;
    CapabilityKit kit;
    EnvMap env;
    AccountProvidersSync providers;
    MemorySecrets sessionSecrets;
    AccountSession session;
    FakeWeeklyKey weekly;
    HttpClient http;
    CapabilityRoute route;
    QList<QPair<CropqLLM, QString>> ratings;
    ModelClient client;
};

// "data: {...}\n\n" with one streamed piece and, when given, the model.
inline QByteArray sseText(const QString &text, const QString &model = {})
{
    QJsonObject o{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", text}}}}}}};
    if (!model.isEmpty())
        o.insert("model", model);
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

inline QByteArray sseReasoning(const QString &text)
{
    const QJsonObject o{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"reasoning_content", text}}}}}}};
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

inline QJsonObject bodyOf(const HttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The probe lines carry real round-trip times; the tests read them as patterns.
inline void expectLine(const QString &line, const QString &pattern)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$")).match(line).hasMatch()) << line.toStdString();
}

// The parts of a multipart body: name -> (headers, content).
inline QMap<QByteArray, QPair<QByteArray, QByteArray>> parts(const HttpRequest &request)
{
    const QByteArray type = request.header("content-type");
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9);
    QMap<QByteArray, QPair<QByteArray, QByteArray>> out;
    qsizetype at = request.body.indexOf(boundary);
    while (at >= 0) {
        const qsizetype start = at + boundary.size();
        if (request.body.mid(start, 2) == "--")
            break;
        const qsizetype next = request.body.indexOf("\r\n" + boundary, start);
        const QByteArray part = request.body.mid(start + 2, next - start - 2);
        const qsizetype split = part.indexOf("\r\n\r\n");
        const QByteArray headers = part.left(split);
        const qsizetype nameAt = headers.indexOf("name=\"") + 6;
        out.insert(headers.mid(nameAt, headers.indexOf('"', nameAt) - nameAt), {headers, part.mid(split + 4)});
        at = next < 0 ? -1 : next + 2;
    }
    return out;
}

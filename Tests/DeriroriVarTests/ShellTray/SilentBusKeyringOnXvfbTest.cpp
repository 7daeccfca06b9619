#include "DeskOnX.h"

#include "Chat/LLMDefaults.h"
#include "Clients/AccountSession.h"
#include "Clients/SystemFallbackStore.h"
#include "Records/DeskFiles.h"
#include "Records/DeskSettings.h"
#include "Services/AccountGate.h"
#include "Services/AccountPrefsSync.h"
#include "Services/Keyring.h"
#include "Services/MemorySecrets.h"
#include "Support/Json.h"
#include "Support/DeskVersion.h"
#include "Support/FileChecks.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SecretServiceBus.h"
#include "Support/SilentSocket.h"
#include "Support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSize>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const QString deskToken = QStringLiteral("acct-token-7f3a");
const QString keptWeeklyKey = QStringLiteral("wk-kept-0001");
const QString question = QStringLiteral("3x+5=20");

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
}

// The records a signed-in desk on the system model leaves, in the desk's own form: the settings
// saying so, the sign-in file without its token, and the weekly key's record (minted for the token and this build,
// three more days, served by gateway); the token and the key themselves wait in the keyring.
// The setup guide is done.
struct SignedInHome {
    explicit SignedInHome(const QString &gateway)
    {
        MemorySecrets none;
        const QString root = DeskFiles::root();
        sessionFile = AccountSession(none).sessionPath();
        sessionBytes = R"({"bind_code":"123456","email":"pupil@example.cn","issued_at":1772600000,"token":""})";
        write(sessionFile, sessionBytes);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QJsonObject meta{
            {QStringLiteral("build"), DeskVersion::buildNumber()},
            {QStringLiteral("deviceId"), QStringLiteral("5A1C2B3D-0000-4000-8000-00000000D35C")},
            {QStringLiteral("expiresAt"), LLMDefaults::isoString(now.addDays(3))},
            {QStringLiteral("fetchedAt"), LLMDefaults::isoString(now.addDays(-4))},
            {QStringLiteral("keyTail"), keptWeeklyKey.right(4)},
            {QStringLiteral("lastError"), QString()},
            {QStringLiteral("lastStatus"), QStringLiteral("refreshed")},
            {QStringLiteral("llmBase"), gateway},
            {QStringLiteral("tokenHash"), AccountPrefsSync::tokenHash(deskToken)},
            {QStringLiteral("validityDays"), 7},
        };
        metaFile = SystemFallbackStore(root, none).metaPath();
        metaBytes = Json::write(meta);
        write(metaFile, metaBytes);
        QJsonObject stored = DeskSettings::defaults({}).toJson();
        stored.insert(QStringLiteral("accountEmail"), QStringLiteral("pupil@example.cn"));
        stored.insert(QStringLiteral("answerBindCode"), QStringLiteral("123456"));
        stored.insert(QStringLiteral("signedIn"), true);
        stored.insert(QStringLiteral("ttsRoute"), QStringLiteral("@system"));
        settingsFile = root + QStringLiteral("/settings.json");
        settingsBytes = Json::write(stored);
        write(settingsFile, settingsBytes);
        write(root + QStringLiteral("/setup_guide.json"), R"({"done":true})");
    }

    QString sessionFile;
    QByteArray sessionBytes;
    QString metaFile;
    QByteArray metaBytes;
    QString settingsFile;
    QByteArray settingsBytes;
};

// The account's service: the weekly key, the providers list and the choices, each refused with
// 401 unless asked with the account's token.
void serveAccount(LoopbackHttpServer &service)
{
    const auto withToken = [](const QByteArray &body) {
        return [body](const HttpRequest &request) {
            if (request.header("authorization") != "Bearer " + deskToken.toUtf8())
                return HttpResponse::json(401, R"({"error":"no token"})");
            return HttpResponse::json(200, body);
        };
    };
    service.route("POST", "/v1/system/credentials", withToken(R"({"data":{"api_key":"wk-fresh-0002"}})"));
    service.route("GET", "/v1/account/providers", withToken(R"({"data":[]})"));
    service.route("GET", "/v1/account/capability-prefs", withToken(R"({"ok":true,"data":{}})"));
}

qsizetype tokenless(const LoopbackHttpServer &service)
{
    const QList<HttpRequest> all = service.requests();
    return std::count_if(all.cbegin(), all.cend(), [](const HttpRequest &request) {
        return request.header("authorization") != "Bearer " + deskToken.toUtf8();
    });
}

bool tracedStarting(const TestEnvironment &env, const QString &prefix)
{
    const QStringList lines = traceLines(env);
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(prefix); });
}

} // namespace

// Put into the keyring of the test's Secret Service, in a copy of this program on its bus: the
// account's token and the weekly key, as a signed-in desk left them.
TEST(KeyringOfASignedInDesk, HoldsTheTokenAndTheWeeklyKey)
{
    if (!SecretServiceBus::insideChild())
        GTEST_SKIP() << "runs inside ASilentSessionBus";
    Keyring keyring;
    ASSERT_TRUE(runTask(keyring.write(AccountGate::tokenService, AccountGate::tokenAccount, deskToken)));
    ASSERT_TRUE(runTask(keyring.write(SystemFallbackStore::service, SystemFallbackStore::account, keptWeeklyKey)));
}

// A signed-in pupil's desk starts beside a session bus that takes the connection and never
// answers: what the keyring holds is unknown, not gone. The settings, the weekly key's record and
// the sign-in file stay byte for byte, nothing asks the account's service without the token, no
// first-run sheet comes, and a question asked waits. At the next start, beside a bus that answers
// and a keyring that holds the token and the weekly key, that question goes to the gateway with
// the weekly key.
TEST(ASilentSessionBus, KeepsTheSignInAndTheQuestionForTheNextStart)
{
    if (SecretServiceBus::insideChild())
        GTEST_SKIP() << "already the copy";
    TestEnvironment env;
    XScreen screen;
    ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
    env.set("DISPLAY", screen.display());
    LoopbackHttpServer service;
    serveAccount(service);
    LoopbackHttpServer gateway;
    gateway.route("POST", "/v1/chat/completions",
                  HttpResponse::sse({R"(data: {"choices":[{"delta":{"content":"x=5"}}]})" "\n\n", "data: [DONE]\n\n"}));
    gateway.route("GET", "/v1/models", HttpResponse::json(200, R"({"data":[{"id":"deepseek-flash"}]})"));
    const SignedInHome home(gateway.baseUrl() + QStringLiteral("/v1"));
    const QHash<QString, QString> stands{
        {QStringLiteral("RODAZA_PUBLIC_URL"), service.baseUrl()},
        {QStringLiteral("RODAZA_SYSTEM_CREDENTIALS_URL"), service.baseUrl() + QStringLiteral("/v1/system/credentials")},
        {QStringLiteral("RODAZA_GATEWAY_BASE"), gateway.baseUrl() + QStringLiteral("/v1")},
        {QStringLiteral("RODAZA_CAP_HUB"), QStringLiteral("1")},
    };

    {
        const SilentSocket silent(env.root() + QStringLiteral("/session-bus"));
        ASSERT_TRUE(silent.listening());
        Desk desk(env, screen.display(), Desk::Setup{.busAddress = silent.busAddress(), .env = stands});
        const xcb_window_t window = desk.window(screen);
        ASSERT_NE(window, 0u) << desk.said();
        ASSERT_TRUE(runUntil([&] { return tracedStarting(env, QStringLiteral("status key len=")); }, 30'000)) << desk.said();
        // Past the first-run sheet's delay after the key load, and the weekly key's run.
        (void)runUntil([] { return false; }, 6000);
        EXPECT_EQ(bytesOf(home.settingsFile), home.settingsBytes) << desk.said();
        EXPECT_EQ(bytesOf(home.metaFile), home.metaBytes);
        EXPECT_EQ(bytesOf(home.sessionFile), home.sessionBytes);
        EXPECT_EQ(tokenless(service), 0) << "the account's service was asked without the token";
        EXPECT_FALSE(desk.traced(QStringLiteral("status first-run key sheet show"))) << desk.said();
        EXPECT_FALSE(desk.traced(Keyring::fileLine.trimmed())) << desk.said();

        // The pupil leaves the start page ("先不连，进去看看", top right), opens the drawer, clicks
        // into its question field (bottom right) and asks; the question waits, in the drawer.
        const QString id = QString::number(window);
        const auto size = [&] {
            const QStringList lines = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(u'\n');
            const auto value = [&](const QString &name) {
                for (const QString &line : lines) {
                    if (line.startsWith(name + u'='))
                        return line.mid(name.size() + 1).toInt();
                }
                return 0;
            };
            return QSize(value(QStringLiteral("WIDTH")), value(QStringLiteral("HEIGHT")));
        };
        const auto clickAt = [&](int x, int y) {
            (void)xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(x), QString::number(y),
                           QStringLiteral("click"), QStringLiteral("1")});
        };
        const QSize shown = size();
        ASSERT_GT(shown.width(), 600) << desk.said();
        clickAt(shown.width() - 115, 51);
        (void)runUntil([] { return false; }, 1500);
        ASSERT_TRUE(desk.answersReturn(window, 30'000)) << desk.said();
        // The drawer slides in.
        (void)runUntil([] { return false; }, 1500);
        clickAt(shown.width() - 250, shown.height() - 120);
        (void)runUntil([] { return false; }, 500);
        (void)xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), question});
        (void)runUntil([] { return false; }, 500);
        (void)xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        EXPECT_TRUE(runUntil([&] { return tracedStarting(env, QStringLiteral("status chat keyring-wait user=")); }, 20'000))
            << desk.said();
        EXPECT_TRUE(gateway.requests().isEmpty());
        EXPECT_EQ(tokenless(service), 0);

        desk.process.terminate();
        ASSERT_TRUE(runUntil([&] { return desk.process.state() == QProcess::NotRunning; }, 20'000)) << desk.said();
    }
    EXPECT_EQ(bytesOf(home.settingsFile), home.settingsBytes);
    EXPECT_EQ(bytesOf(home.sessionFile), home.sessionBytes);

    // The next start: the bus answers and the keyring holds the token and the weekly key.
    SecretServiceBus bus;
    ASSERT_TRUE(bus.up());
    ASSERT_TRUE(bus.startSecretService());
    const ChildRun seeded = bus.runHere(QStringLiteral("KeyringOfASignedInDesk.*"));
    ASSERT_TRUE(seeded.finished && seeded.exitCode == 0 && seeded.output.contains("[  PASSED  ] 1 test"))
        << seeded.output.toStdString();
    Desk next(env, screen.display(), Desk::Setup{.busAddress = bus.address(), .env = stands});
    const auto sent = [&] {
        const QList<HttpRequest> all = gateway.requests();
        return std::any_of(all.cbegin(), all.cend(), [](const HttpRequest &request) {
            return request.path() == "/v1/chat/completions" && request.body.contains(question.toUtf8());
        });
    };
    EXPECT_TRUE(runUntil(sent, 60'000)) << "the held question did not go\n" << next.said();
    for (const HttpRequest &request : gateway.requests()) {
        if (request.path() == "/v1/chat/completions") {
            EXPECT_EQ(request.header("authorization"), "Bearer " + keptWeeklyKey.toUtf8());
        }
    }
    EXPECT_EQ(tokenless(service), 0);
    const QJsonObject settings = QJsonDocument::fromJson(bytesOf(home.settingsFile)).object();
    EXPECT_TRUE(settings.value(QStringLiteral("signedIn")).toBool()) << bytesOf(home.settingsFile).toStdString();
}

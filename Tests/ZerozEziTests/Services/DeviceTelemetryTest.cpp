/*
 * Checks when a device report is due, what it carries and what is remembered afterwards. The
 * decision is tested as a plain function over saved and current values, while sending runs against
 * a test server. The link between one report and the next is the settings object: a report
 * compares itself with what is stored there, and a successful one updates it. Calls within a case
 * therefore depend on their order, and later steps rely on what earlier ones stored.
 */
#include "AccountSyncFixture.h"
#include "Services/DeviceTelemetry.h"
#include "Support/Json.h"
#include "Support/Printers.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>

class DeviceTelemetryTest : public AccountSyncTest {
protected:
    // The accepting answer is the default for every case; one that needs a failure, a stall or a
    // redirect routes the same address again.
    DeviceTelemetryTest() { server.route("POST", "/v1/devices/report", HttpResponse::json(200, "{}")); }

    // False means either that nothing was due or that sending failed, so cases also count the
    // server's requests to tell the two apart.
    bool report(const QString &trigger, const QString &account, const QString &token = QStringLiteral("tok-1"))
    {
        return runTask(telemetry.report(trigger, account, token, {QStringLiteral("FaceTime 高清摄像头")},
                                        QStringLiteral("2560x1600"), QStringLiteral("227")));
    }
    // Needs at least one request, since last() on an empty list is not allowed. A body that does
    // not parse reads as an empty object, and the value checks then fail.
    [[nodiscard]] QJsonObject lastBody() const
    {
        return Json::parseObject(server.requests().last().body).value_or(QJsonObject());
    }

    // Declared before telemetry because members are built in this order and telemetry is handed
    // this object. QSettings cannot be copied, so a value changed here by a test is seen by the
    // next report.
    QSettings settings{env.root() + QStringLiteral("/defaults.ini"), QSettings::IniFormat};
    DeviceTelemetry telemetry{http, settings};
};

TEST_F(DeviceTelemetryTest, WhenAReportIsDue)
{
    // The defaults describe a device that has reported before and has not changed, for which
    // nothing is due. Designated initialisers must follow the order of the members.
    struct Case {
        const char *name;
        bool once = true;
        QString savedApp = "1", savedOs = "os", savedAccount = "a";
        QString app = "1", os = "os", account = "a", trigger = "start";
        std::optional<QString> expected;
    };
    // The order of the reasons matters. With both "os2" and account "b", the trigger "login" gives
    // login, but "start" gives version_change; account "b" alone gives login on either trigger. An
    // empty account is not taken as a change from "a".
    const Case cases[] = {
        {.name = "first launch", .once = false, .expected = "first_launch"},
        {.name = "nothing changed"},
        {.name = "empty account", .account = ""},
        {.name = "other account at sign-in", .account = "b", .trigger = "login", .expected = "login"},
        {.name = "other account on any occasion", .account = "b", .expected = "login"},
        {.name = "new client version", .app = "2", .expected = "version_change"},
        {.name = "new system version", .os = "os2", .expected = "version_change"},
        {.name = "sign-in beats a version change", .os = "os2", .account = "b", .trigger = "login", .expected = "login"},
        {.name = "version change beats another account elsewhere", .os = "os2", .account = "b", .expected = "version_change"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceTelemetry::shouldReport(c.once, c.savedApp, c.savedOs, c.savedAccount, c.app, c.os, c.account, c.trigger),
                  c.expected);
    }
}

TEST_F(DeviceTelemetryTest, ReportAddress)
{
    struct Case { const char *name; QString base; std::optional<QString> expected; };
    // A base already ending in /v1/ gets neither a second /v1 nor a double slash; any other path
    // is kept and /v1 is added after it.
    const Case cases[] = {
        {"ends in /v1/", "https://gw.example/v1/", "https://gw.example/v1/devices/report"},
        {"no /v1", "https://gw.example/api", "https://gw.example/api/v1/devices/report"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceTelemetry::reportURL({{"RODAZA_GATEWAY_BASE", c.base}}), c.expected);
    }
}

TEST_F(DeviceTelemetryTest, FirstReportThenNothingUntilSomethingChanges)
{
    // The spaces are there to be trimmed: both the body and the settings must hold "acct-1".
    ASSERT_TRUE(report(QStringLiteral("start"), QStringLiteral(" acct-1 ")));
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest sent = server.requests().first();
    const QString deviceId = settings.value(DeviceTelemetry::deviceIdKey).toString();
    // The id is "mac-" followed by a lowercase UUID without braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mac-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(deviceId).hasMatch())
        << deviceId.toStdString();
    EXPECT_EQ(sent.header("X-Rodaza-Device-Id"), deviceId.toUtf8());
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));

    const QJsonObject body = lastBody();
    // Only some fields are checked by value, so the count is what notices one added or dropped.
    EXPECT_EQ(body.keys().size(), 14);
    // The body names the reason found, not the occasion passed in, which was "start".
    EXPECT_EQ(body.value("trigger"), QJsonValue("first_launch"));
    EXPECT_EQ(body.value("account_id"), QJsonValue("acct-1"));
    EXPECT_EQ(body.value("device_id"), QJsonValue(deviceId));
    EXPECT_EQ(body.value("platform"), QJsonValue("macos"));
    EXPECT_EQ(body.value("app_version"), QJsonValue(DeviceTelemetry::appVersion()));
    EXPECT_EQ(body.value("camera_list"), QJsonValue(QJsonArray{"FaceTime 高清摄像头"}));
    EXPECT_EQ(body.value("screen_resolution"), QJsonValue("2560x1600"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\dGB$")).match(body.value("ram_total").toString()).hasMatch());
    EXPECT_TRUE(settings.value(DeviceTelemetry::reportedOnceKey).toBool());
    EXPECT_EQ(settings.value(DeviceTelemetry::accountIdKey).toString(), QStringLiteral("acct-1"));

    // Same versions and no account passed: the stored account counts, nothing is due.
    EXPECT_FALSE(report(QStringLiteral("start"), QString()));
    // The unchanged count shows that the false above means not due, not failed.
    EXPECT_EQ(server.requests().size(), 1);

    // Another account, any occasion; no token, no Authorization.
    EXPECT_TRUE(report(QStringLiteral("start"), QStringLiteral("acct-2"), QString()));
    EXPECT_EQ(lastBody().value("trigger"), QJsonValue("login"));
    EXPECT_EQ(lastBody().value("device_id"), QJsonValue(deviceId)) << "the id is made once";
    EXPECT_TRUE(server.requests().last().header("Authorization").isEmpty());

    // The real system version cannot change during a run, so the stored one is altered instead. No
    // account is passed, which leaves the version as the only difference.
    settings.setValue(DeviceTelemetry::osVersionKey, QStringLiteral("older"));
    EXPECT_TRUE(report(QStringLiteral("start"), QString()));
    EXPECT_EQ(lastBody().value("trigger"), QJsonValue("version_change"));
}

TEST_F(DeviceTelemetryTest, AFailedReportIsDueAgain)
{
    server.route("POST", "/v1/devices/report", HttpResponse::json(500, "{}"));
    EXPECT_FALSE(report(QStringLiteral("start"), QStringLiteral("acct-1")));
    // The id is stored even without a success, so a retry comes from the same device. The reported
    // flag and the account wait for an accepted report; stored earlier, they would make the next
    // attempt look already done.
    EXPECT_FALSE(settings.value(DeviceTelemetry::deviceIdKey).toString().isEmpty()) << "kept though the report failed";
    EXPECT_FALSE(settings.contains(DeviceTelemetry::reportedOnceKey));
    EXPECT_FALSE(settings.contains(DeviceTelemetry::accountIdKey));

    server.route("POST", "/v1/devices/report", HttpResponse::stall());
    // The server never answers now, so this instance gets a small limit of its own to give up
    // after. It shares the settings, and so finds the first report still owed.
    DeviceTelemetry impatient(http, settings, 200);
    EXPECT_FALSE(runTask(impatient.report(QStringLiteral("start"), QString(), QString(), {}, {}, {})));
    EXPECT_FALSE(settings.contains(DeviceTelemetry::reportedOnceKey));
    // One request was answered with 500 and one stalled.
    EXPECT_EQ(server.requests().size(), 2) << "due again each time";
}

TEST_F(DeviceTelemetryTest, SendsNothingUntilSwitchedOn)
{
    EXPECT_FALSE(telemetry.isSending());
    // The switch guards reportAsync and is off at the start; report, used by the other cases,
    // sends without it.
    EXPECT_FALSE(runTask(telemetry.reportAsync(QStringLiteral("login"), QStringLiteral("a"), QString(), {}, {}, {})));
    EXPECT_TRUE(server.requests().isEmpty());
    telemetry.setSending(true);
    // The same arguments now send, so the held-back call did not mark anything as reported.
    EXPECT_TRUE(runTask(telemetry.reportAsync(QStringLiteral("login"), QStringLiteral("a"), QString(), {}, {}, {})));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(settings.value(DeviceTelemetry::reportedOnceKey).toBool());
}

TEST_F(DeviceTelemetryTest, Disclosure)
{
    // Only the opening and the closing words are pinned; the text between them can change without
    // failing here.
    EXPECT_TRUE(DeviceTelemetry::privacyDisclosure.startsWith(QStringLiteral("隐私与个人信息收集说明（依据《个人信息保护法》8.15）")));
    EXPECT_TRUE(DeviceTelemetry::privacyDisclosure.endsWith(QStringLiteral("不用于商业画像或拦截正常请求。")));
}

// The report's token stays on the gateway's origin: a redirect to another one is not followed
// and the report counts as not sent.
TEST_F(DeviceTelemetryTest, TheTokenNeverFollowsARedirectToAnotherOrigin)
{
    // A second server listens on its own port, which makes it another origin. It would answer 200,
    // so a followed redirect would show both as a successful report and as a request here.
    LoopbackHttpServer elsewhere;
    elsewhere.route("*", "/v1/devices/report", HttpResponse::json(200, "{}"));
    // A 307 asks the client to repeat the same POST with its body, so following it would deliver
    // the whole report elsewhere.
    server.route("POST", "/v1/devices/report", HttpResponse::redirect(elsewhere.baseUrl() + "/v1/devices/report", 307));
    EXPECT_FALSE(report(QStringLiteral("start"), QStringLiteral("acct-1")));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

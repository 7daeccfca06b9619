/*
 * Decides whether a description of this computer is due, posts it as JSON and remembers what was
 * accepted. The report job compares the current versions and account with those in settings,
 * builds the address and body, awaits one request, and saves the new values only after a 2xx
 * status. A failed attempt therefore leaves the same report due at the next call. Settings carry
 * the state between runs, and a separate switch in memory gates the wrapper at the end.
 */
#include "DeviceTelemetry.h"

#include "Services/CapabilityProbes.h"
#include "Services/SharedDefaults.h"
#include "Support/DeskVersion.h"
#include "Support/Files.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QPointer>
#include <QSettings>
#include <QSysInfo>
#include <QUuid>

#include <unistd.h>

namespace {

// A key never written reads as an empty string, so a first run compares against empty values.
QString stored(const QSettings &settings, const QString &key)
{
    return settings.value(key).toString();
}
}

// The order of the checks decides which reason wins. With a new account and a new version
// together, trigger "login" gives "login", while another trigger gives "version_change".
std::optional<QString> DeviceTelemetry::shouldReport(bool reportedOnce, const QString &savedAppVersion, const QString &savedOsVersion,
                                    const QString &savedAccountId, const QString &currentAppVersion,
                                    const QString &currentOsVersion, const QString &currentAccountId,
                                    const QString &trigger)
{
    if (!reportedOnce)
        return QStringLiteral("first_launch");
    // An empty account is never new, so being signed out makes nothing due by itself.
    const bool newAccount = !currentAccountId.isEmpty() && currentAccountId != savedAccountId;
    if (trigger == QStringLiteral("login") && newAccount)
        return QStringLiteral("login");
    if (currentAppVersion != savedAppVersion || currentOsVersion != savedOsVersion)
        return QStringLiteral("version_change");
    // A new account is reported as "login" whatever the trigger was, so an account change noticed
    // elsewhere is not lost.
    if (!newAccount)
        return std::nullopt;
    return QStringLiteral("login");
}

QJsonObject DeviceTelemetry::body(const Facts &facts)
{
    // "platform", "brand", "cpu_arch" and "network_type" are the values the service reads.
    return {{QStringLiteral("device_id"), facts.deviceId},
            {QStringLiteral("platform"), QStringLiteral("macos")},
            {QStringLiteral("os_version"), facts.osVersion},
            {QStringLiteral("brand"), QStringLiteral("Apple")},
            {QStringLiteral("model"), facts.model},
            {QStringLiteral("cpu_arch"), QStringLiteral("arm64")},
            {QStringLiteral("ram_total"), facts.ramTotal},
            {QStringLiteral("screen_resolution"), facts.screenResolution},
            {QStringLiteral("screen_dpi"), facts.screenDpi},
            {QStringLiteral("camera_list"), QJsonArray::fromStringList(facts.cameraList)},
            {QStringLiteral("network_type"), QStringLiteral("wifi_or_ethernet")},
            {QStringLiteral("app_version"), facts.appVersion},
            {QStringLiteral("account_id"), facts.accountId},
            {QStringLiteral("trigger"), facts.trigger}};
}

std::optional<QString> DeviceTelemetry::reportURL(const EnvMap &env)
{
    // Trimmed before the suffix test: a base ending in "/v1/" would otherwise miss it and get
    // "/v1" twice.
    const QString base = CapabilityProbes::trimOuterSlashes(SharedDefaults::systemGatewayBase(env));
    const QString path = base.endsWith(QStringLiteral("/v1")) ? QStringLiteral("/devices/report")
                                                                : QStringLiteral("/v1/devices/report");
    return CapabilityProbes::probeAddress(base, path);
}

QString DeviceTelemetry::appVersion()
{
    // The build number is part of the compared text, so a new build under the same marketing
    // version also makes a report due.
    return DeskVersion::marketing() + QStringLiteral(" (") + DeskVersion::buildNumber() + u')';
}

QString DeviceTelemetry::osVersion()
{
    return QSysInfo::prettyProductName();
}

QString DeviceTelemetry::hwModel()
{
    // An unreadable file and a blank one both end as an empty name, which gives the fallback.
    const Files::ReadResult read = Files::readAll(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"), 4096);
    const QString name = read.ok ? Text::trimmed(QString::fromUtf8(read.bytes)) : QString();
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

QString DeviceTelemetry::ramTotal()
{
    // Multiplied as doubles, so the byte count cannot overflow an integer. For example, 4194304
    // pages of 4096 bytes are 17179869184 bytes, and divided by 1073741824 that gives "16.0GB".
    const double bytes = double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGESIZE));
    return QString::asprintf("%.1fGB", bytes / double(1 << 30));
}

// Both references are kept, not copied, so the client and the settings must outlive this object.
DeviceTelemetry::DeviceTelemetry(const HttpClient &http, QSettings &settings, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_settings(settings)
    , m_timeoutMs(timeoutMs)
{
}

QCoro::Task<bool> DeviceTelemetry::report(QString trigger, QString accountId, QString token, QStringList cameraList,
                                          QString screenResolution, QString screenDpi)
{
    QSettings &settings = m_settings;
    const QString os = osVersion();
    const QString app = appVersion();
    QString account = Text::trimmed(accountId);
    // Without an account the last reported one stands in, so it does not count as new and a later
    // save does not blank it.
    if (account.isEmpty())
        account = stored(settings, accountIdKey);
    const auto due = shouldReport(settings.value(reportedOnceKey, false).toBool(), stored(settings, appVersionKey),
                                  stored(settings, osVersionKey), stored(settings, accountIdKey), app, os, account, trigger);
    if (!due)
        co_return false;

    QString deviceId = stored(settings, deviceIdKey);
    if (deviceId.isEmpty()) {
        deviceId = QStringLiteral("mac-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        settings.setValue(deviceIdKey, deviceId); // kept even when this report fails
        // Written out before the request suspends this job, so the id does not depend on how the
        // sending ends.
        settings.sync();
    }
    const auto url = reportURL(Places::processEnvironment());
    if (!url)
        co_return false;

    HttpClient::Request request;
    request.method = "POST";
    request.url = QUrl(*url);
    request.timeoutMs = m_timeoutMs;
    // Only the status decides the outcome below.
    request.keepBody = false;
    request.headers = {{"Content-Type", "application/json"}, {"X-Rodaza-Device-Id", deviceId.toUtf8()}};
    if (!token.isEmpty())
        request.headers.append({"Authorization", "Bearer " + token.toUtf8()});
    // Facts is filled by position and nearly all its members are strings, so a swapped pair would
    // still compile. Keep this order equal to the struct's.
    request.body = Json::write(body({deviceId, os, hwModel(), ramTotal(), screenResolution, screenDpi, cameraList, app,
                                     account, *due}));
    // Taken before the wait, because the object may be destroyed during it. The test of self must
    // come first afterwards, before any member is touched.
    QPointer self(this);
    const HttpClient::Outcome outcome = co_await m_http.send(std::move(request));
    if (!self || !outcome.status || *outcome.status < 200 || *outcome.status > 299)
        co_return false;
    m_settings.setValue(reportedOnceKey, true);
    // These are the values that were sent, not fresh ones, so a change made during the request is
    // still found next time.
    m_settings.setValue(appVersionKey, app);
    m_settings.setValue(osVersionKey, os);
    m_settings.setValue(accountIdKey, account);
    m_settings.sync();
    co_return true;
}

QCoro::Task<bool> DeviceTelemetry::reportAsync(QString trigger, QString accountId, QString token, QStringList cameraList,
                                               QString screenResolution, QString screenDpi)
{
    // The switch is tested here and not in report, so a direct call to report sends regardless of
    // it.
    if (!m_sending)
        co_return false;
    co_return co_await report(std::move(trigger), std::move(accountId), std::move(token), std::move(cameraList),
                              std::move(screenResolution), std::move(screenDpi));
}

#pragma once
#include "Support/Places.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

class HttpClient;
class QSettings;

// A short description of this computer for hardware support, sent at most once per occasion:
// the first launch, a new client or system version, another account. Nothing in the
// applications calls it, and it sends nothing until sending is switched on. Its tasks complete
// on the owner's thread, which needs a running event loop; a report still on its way when the
// object goes is dropped without touching it.
class DeviceTelemetry : public QObject {
    Q_OBJECT
public:
    inline static const QString privacyDisclosure = QStringLiteral("隐私与个人信息收集说明（依据《个人信息保护法》8.15）：为保障多端硬件适配、故障排查与运维统计，voze在首次启动、登录及版本变更时会通过加密通道上报必要的设备环境信息：设备标识（device_id）、平台与系统版本（os_version）、设备品牌与型号（brand/model）、CPU 架构与内存容量（cpu_arch/ram_total）、屏幕分辨率与像素密度（screen_resolution/screen_dpi）、摄像头列表（camera_list）、网络类型（network_type）、客户端版本（app_version）、关联账号及服务端接入公网 IP。上述信息仅用于伴学服务质量保障，不用于商业画像或拦截正常请求。");

    // Settings keys of what was last reported successfully.
    inline static const QString deviceIdKey = QStringLiteral("rodaza.dt.device_id");
    inline static const QString reportedOnceKey = QStringLiteral("rodaza.dt.reported_once");
    inline static const QString appVersionKey = QStringLiteral("rodaza.dt.app_version");
    inline static const QString osVersionKey = QStringLiteral("rodaza.dt.os_version");
    inline static const QString accountIdKey = QStringLiteral("rodaza.dt.account_id");

    // "first_launch", "login", "version_change", or nullopt when nothing is due.
    [[nodiscard]] static std::optional<QString> shouldReport(bool reportedOnce, const QString &savedAppVersion,
                                                             const QString &savedOsVersion, const QString &savedAccountId,
                                                             const QString &currentAppVersion,
                                                             const QString &currentOsVersion,
                                                             const QString &currentAccountId, const QString &trigger);

    struct Facts {
        QString deviceId;
        QString osVersion;
        QString model;
        QString ramTotal; // "16.0GB"
        QString screenResolution;
        QString screenDpi;
        QStringList cameraList;
        QString appVersion;
        QString accountId;
        QString trigger;
    };
    // The fourteen members of the report.
    [[nodiscard]] static QJsonObject body(const Facts &facts);
    // The gateway base without its outer "/", then "/devices/report" after a "/v1", else
    // "/v1/devices/report"; nullopt when that is no web address.
    [[nodiscard]] static std::optional<QString> reportURL(const EnvMap &env);
    [[nodiscard]] static QString appVersion(); // "0.8.75 (64)"
    [[nodiscard]] static QString osVersion();
    [[nodiscard]] static QString hwModel();   // the board's product name, else "Linux"
    [[nodiscard]] static QString ramTotal();

    // Reports through http; what was reported lives in settings; one request may take timeoutMs.
    DeviceTelemetry(const HttpClient &http, QSettings &settings, int timeoutMs = 5000, QObject *parent = nullptr);

    // Off at start.
    void setSending(bool on) { m_sending = on; }
    [[nodiscard]] bool isSending() const { return m_sending; }
    // The report job: true when a report was due and the service took it (2xx).
    QCoro::Task<bool> report(QString trigger, QString accountId, QString token, QStringList cameraList,
                             QString screenResolution, QString screenDpi);
    // The job, only while sending is on: false at once otherwise.
    QCoro::Task<bool> reportAsync(QString trigger, QString accountId, QString token, QStringList cameraList,
                                  QString screenResolution, QString screenDpi);

private:
    const HttpClient &m_http;
    QSettings &m_settings;
    int m_timeoutMs;
    bool m_sending = false;
};

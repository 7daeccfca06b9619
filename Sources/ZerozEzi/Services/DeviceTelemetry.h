#pragma once
#include "Support/Places.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

class QSettings;

// A short description of this computer for hardware support, sent at most once per occasion:
// the first launch, a new client or system version, another account. Nothing in the
// applications calls it, and it sends nothing until sending is switched on.
namespace DeviceTelemetry {

inline const QString privacyDisclosure = QStringLiteral("隐私与个人信息收集说明（依据《个人信息保护法》8.15）：为保障多端硬件适配、故障排查与运维统计，voze在首次启动、登录及版本变更时会通过加密通道上报必要的设备环境信息：设备标识（device_id）、平台与系统版本（os_version）、设备品牌与型号（brand/model）、CPU 架构与内存容量（cpu_arch/ram_total）、屏幕分辨率与像素密度（screen_resolution/screen_dpi）、摄像头列表（camera_list）、网络类型（network_type）、客户端版本（app_version）、关联账号及服务端接入公网 IP。上述信息仅用于伴学服务质量保障，不用于商业画像或拦截正常请求。");

// Settings keys of what was last reported successfully.
inline const QString deviceIdKey = QStringLiteral("rodaza.dt.device_id");
inline const QString reportedOnceKey = QStringLiteral("rodaza.dt.reported_once");
inline const QString appVersionKey = QStringLiteral("rodaza.dt.app_version");
inline const QString osVersionKey = QStringLiteral("rodaza.dt.os_version");
inline const QString accountIdKey = QStringLiteral("rodaza.dt.account_id");

// "first_launch", "login", "version_change", or nullopt when nothing is due.
[[nodiscard]] std::optional<QString> shouldReport(bool reportedOnce, const QString &savedAppVersion,
                                                  const QString &savedOsVersion, const QString &savedAccountId,
                                                  const QString &currentAppVersion, const QString &currentOsVersion,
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
[[nodiscard]] QJsonObject body(const Facts &facts);
// The gateway base without its outer "/", then "/devices/report" after a "/v1", else
// "/v1/devices/report"; nullopt when that is no web address.
[[nodiscard]] std::optional<QString> reportURL(const EnvMap &env);
[[nodiscard]] QString appVersion(); // "0.8.75 (64)"
[[nodiscard]] QString osVersion();
[[nodiscard]] QString hwModel();   // the board's product name, else "Mac"
[[nodiscard]] QString ramTotal();

// Off at start: reportAsync does nothing until switched on.
void setSending(bool on);
[[nodiscard]] bool isSending();
// The report job on the calling thread, with the given settings store; true when a report
// was due and the service took it (2xx).
bool reportBlocking(const QString &trigger, const QString &accountId, const QString &token, const QStringList &cameraList,
                    const QString &screenResolution, const QString &screenDpi, QSettings &settings, int timeoutMs = 5000);
// Starts the job in the background with the application's settings; false when sending is off.
bool reportAsync(const QString &trigger, const QString &accountId, const QString &token, const QStringList &cameraList,
                 const QString &screenResolution, const QString &screenDpi);
}

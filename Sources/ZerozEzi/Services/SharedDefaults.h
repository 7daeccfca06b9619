#pragma once
#include "Support/Places.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Where the service is and which defaults apply. Each answer comes from the environment
// (where an operation reads it), "client_defaults.json", "ports.json" (ports only) and the
// built-in values, in that order. Both documents are optional.
namespace SharedDefaults {

inline const QString fallbackPublicBase = QStringLiteral("https://rodaza.com");
inline const QString fallbackH5AuthBase = fallbackPublicBase + QStringLiteral("/h5-auth");
inline const QString fallbackGatewayBase = fallbackPublicBase + QStringLiteral("/v1");
inline const QString legacyTamrelBase = QStringLiteral("https://api.tamrel.com");
inline const QString fallbackLLMModel = QStringLiteral("deepseek-flash");
inline const QString fallbackTTSModel = QStringLiteral("verorezari");
inline const QString fallbackASRModel = QStringLiteral("confucius-r2t2");
inline constexpr quint16 fallbackUsbControlPort = 28284;
inline constexpr quint16 fallbackCameraPreviewPort = 28282;
inline constexpr quint16 fallbackMicPCMPort = 28283;
inline constexpr quint16 fallbackExtendedBlackboardPort = 28288;
inline constexpr quint16 fallbackLanDiscoveryPort = 18955;
inline constexpr quint16 fallbackIphoneSensorPort = 18960;
inline constexpr int fallbackCompanionMinChars = 100;
inline constexpr int fallbackCompanionMaxChars = 500;
inline const QString fallbackModeHeader = QStringLiteral("X-Rodaza-Mode");
inline const QString fallbackModeHeaderValue = QStringLiteral("1");

// The two documents as loaded: the client defaults object (absent when missing or not an
// object) and the rows of the port table (empty unless the file is an array of objects).
struct Documents {
    std::optional<QJsonObject> root;
    QList<QJsonObject> ports;
};
// Loaded once per process from the places resourceCandidates names; never reloaded.
[[nodiscard]] const Documents &cached();
[[nodiscard]] Documents load(const EnvMap &env);
// The two documents from their bytes (absent: no such file); what is not the expected shape
// reads as missing.
[[nodiscard]] Documents read(const std::optional<QByteArray> &clientDefaults, const std::optional<QByteArray> &ports);
// Where a document is looked for, in order: the built-in resources, the installed data
// folder, then under RODAZA_HOME "rodaza-protocol/shared/<file>", "shared/<file>", "<file>".
// Never the working folder: a planted file there would redirect tokens and keys.
[[nodiscard]] QStringList resourceCandidates(const QString &file, const EnvMap &env);
// The first readable candidate, or empty.
[[nodiscard]] QString findResource(const QString &file, const EnvMap &env);
[[nodiscard]] std::optional<QString> bundledClientDefaultsURL();
[[nodiscard]] std::optional<QString> bundledPortsURL();

// Bases and URLs.
[[nodiscard]] QString productPublicBase(const EnvMap &env);
[[nodiscard]] QString productPublicBase(const EnvMap &env, const std::optional<QJsonObject> &root);
[[nodiscard]] QString factoryPublicBase();
[[nodiscard]] QString factoryPublicBase(const std::optional<QJsonObject> &root);
[[nodiscard]] QString h5DefaultBase();
[[nodiscard]] QString h5DefaultBase(const std::optional<QJsonObject> &root);
[[nodiscard]] QString systemGatewayBase(const EnvMap &env);
[[nodiscard]] QString systemGatewayBase(const EnvMap &env, const std::optional<QJsonObject> &root);
[[nodiscard]] QString studyProcessDefaultBase(const std::optional<QJsonObject> &root = cached().root);
[[nodiscard]] QString semanticDomain(const QString &name, const std::optional<QJsonObject> &root = cached().root);
[[nodiscard]] QString usageURL(const EnvMap &env, const std::optional<QJsonObject> &root = cached().root);
[[nodiscard]] QString systemCredentialsURL(const EnvMap &env, const std::optional<QJsonObject> &root = cached().root);
// A configured path when it starts with "/", else fallback (given a leading "/").
[[nodiscard]] QString h5Path(const QString &key, const QString &fallback,
                             const std::optional<QJsonObject> &root = cached().root);
// " https://a.b/// " -> "https://a.b"; absent without an http(s) scheme and a host.
[[nodiscard]] std::optional<QString> usableHTTPBase(const QString &raw);
[[nodiscard]] bool isRetiredTamrelBase(const QString &base);
struct Migration {
    QString value;
    bool migrated = false;
    bool operator==(const Migration &) const = default;
};
[[nodiscard]] Migration migrateGatewayBase(const QString &saved, const EnvMap &env);
[[nodiscard]] Migration migratePublicBase(const QString &saved, const EnvMap &env);

// Models and reply limits.
[[nodiscard]] QString defaultLLMModel(const std::optional<QJsonObject> &root = cached().root);
[[nodiscard]] QString defaultTTSModel(const std::optional<QJsonObject> &root = cached().root);
[[nodiscard]] QString defaultASRModel(const std::optional<QJsonObject> &root = cached().root);
[[nodiscard]] const QStringList &bannedModels();
[[nodiscard]] int companionMinChars(const std::optional<QJsonObject> &root = cached().root);
[[nodiscard]] int companionMaxChars(const std::optional<QJsonObject> &root = cached().root);
[[nodiscard]] int replyMaxTokens(const std::optional<QJsonObject> &root = cached().root);

// Phone ports and the mode header of control-port requests.
[[nodiscard]] quint16 usbControlPort(const Documents &docs = cached());
[[nodiscard]] quint16 cameraPreviewPort(const Documents &docs = cached());
[[nodiscard]] quint16 micPCMPort(const Documents &docs = cached());
[[nodiscard]] quint16 extendedBlackboardPort(const Documents &docs = cached());
[[nodiscard]] quint16 lanDiscoveryPort(const Documents &docs = cached());
[[nodiscard]] quint16 iphoneSensorMJPEGPort(const Documents &docs = cached());
[[nodiscard]] QString modeHeader(const std::optional<QJsonObject> &root = cached().root);
[[nodiscard]] QString modeHeaderValue(const std::optional<QJsonObject> &root = cached().root);
// "X-Rodaza-Mode: 1", no line ending.
[[nodiscard]] QString modeHeaderLine(const std::optional<QJsonObject> &root = cached().root);
}

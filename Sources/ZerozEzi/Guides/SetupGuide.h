#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The three-step guide shown on first launch, and its done-marker.
namespace SetupGuide {
struct Step {
    QString title;
    QString body;
    QString action;
    std::optional<int> settingsTab; // the settings page the action opens
    bool advances = false;          // the action moves on instead
    bool operator==(const Step &) const = default;
};

inline const QString fileName = QStringLiteral("setup_guide.json");
inline const QString windowTitle = QStringLiteral("开始使用zu");
inline constexpr double minWidth = 520;
inline const QString laterTitle = QStringLiteral("以后再说");
inline const QString forwardTitle = QStringLiteral("下一步");
inline const QString finishTitle = QStringLiteral("完成");
inline constexpr int phoneSettingsTab = 5;
inline constexpr int displaySettingsTab = 0;

[[nodiscard]] const QList<Step> &steps();
[[nodiscard]] const Step &step(int index); // clamped into the list
[[nodiscard]] QString trailingTitle(int index);
[[nodiscard]] bool isDone(const QByteArray &json);
[[nodiscard]] bool needed(const std::optional<QByteArray> &json);
[[nodiscard]] bool needed(const QString &path);
// {"done": true} and a line feed, 15 bytes.
[[nodiscard]] QByteArray donePayload();
[[nodiscard]] bool markDone(const QString &path);
}

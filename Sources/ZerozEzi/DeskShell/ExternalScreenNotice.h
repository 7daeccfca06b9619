#pragma once
#include <QList>
#include <QString>
#include <optional>

// One attached screen as the screen reader judged it.
struct ScreenSignal {
    bool builtin = false;
    bool mirrored = false;
    bool isVirtual = false; // AirPlay, Sidecar, adapters without a panel identity …
    bool operator==(const ScreenSignal &) const = default;
};

// Whether a physical external screen is attached.
namespace ExternalScreenNotice {
inline const QString text = QStringLiteral("检测到扩展屏");
[[nodiscard]] bool isPhysicalExternal(const ScreenSignal &signal); // not builtin, mirrored or virtual
[[nodiscard]] QString probe(const QList<ScreenSignal> &screens); // "present" or "none"
[[nodiscard]] std::optional<QString> line(const QList<ScreenSignal> &screens);
// Case- and accent-blind substring tests on a screen name: "Color LCD", "內建" look built-in;
// "SIDECAR display" looks virtual.
[[nodiscard]] bool nameLooksBuiltin(const QString &name);
[[nodiscard]] bool nameLooksVirtual(const QString &name);
// Both display numbers 0, as virtual adapters report.
[[nodiscard]] bool lacksPanelIdentity(quint32 vendor, quint32 model);
}

#pragma once
#include <QString>
#include <optional>

enum class IPhoneTroublePhase { Disconnected, ConnectedUntrusted, TrustedNotLaunched, LinkAlive };
[[nodiscard]] QString toString(IPhoneTroublePhase phase);
[[nodiscard]] std::optional<IPhoneTroublePhase> iPhoneTroublePhaseFromString(const QString &raw);

struct IPhoneTroubleCard {
    IPhoneTroublePhase phase = IPhoneTroublePhase::Disconnected;
    QString headline;
    QString nextStep;
    bool showsStaticList = false;
    bool operator==(const IPhoneTroubleCard &) const = default;
};

// What the phone page says about a USB iPhone that does not deliver a picture yet.
namespace IPhoneTroubleGuide {
inline const QString cableConnected = QStringLiteral("✅ 数据线已连接");
inline const QString trustNext = QStringLiteral("请先解锁 iPhone，再点「信任此电脑」。");
inline const QString openNext = QStringLiteral("请在 iPhone 上点开voze。");
inline const QString aliveNext = QStringLiteral("链路已经接通。");
// A working channel wins over any probe line, so a stale line never hides a live link.
[[nodiscard]] IPhoneTroubleCard card(const QString &probe, bool controlUp, bool videoUp);
}

#pragma once
#include <QString>

// The product's name and headline on the version page.
namespace ProductFace {
inline const QString name = QStringLiteral("voze");
// "voze 0.8.75"
[[nodiscard]] QString headline(const QString &marketing);
[[nodiscard]] QString headline(); // of the running app
}

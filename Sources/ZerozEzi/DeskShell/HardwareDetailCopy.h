#pragma once
#include <QString>
#include <QStringList>

// Row labels of the hardware detail panel.
namespace HardwareDetailCopy {
inline const QString missing = QStringLiteral("未配置");
[[nodiscard]] const QStringList &labels();
}

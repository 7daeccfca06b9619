#pragma once
#include <QString>
#include <QStringList>

// What the desk does after a wake: reconnect the USB link.
namespace DeskWakePlan {
inline const QString reconnect = QStringLiteral("reconnect-link");
[[nodiscard]] inline QStringList steps() { return {reconnect}; }
}

#pragma once
#include <QJsonObject>
#include <QString>

// Moves the account token and e-mail of older settings ("familyToken", "familyEmail") to their
// current keys before the settings are decoded.
namespace AccountKeyMigration {
inline const QString legacyTokenKey = QStringLiteral("familyToken");
inline const QString legacyEmailKey = QStringLiteral("familyEmail");
inline const QString tokenKey = QStringLiteral("accountToken");
inline const QString emailKey = QStringLiteral("accountEmail");
// Changes object in place; true when an old value moved or an old key went away. A text
// already under a new key always wins.
[[nodiscard]] bool migrate(QJsonObject &object);
}

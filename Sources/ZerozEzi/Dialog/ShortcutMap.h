#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The keyboard vocabulary of the desk: nine actions, their default keys and titles, key
// tokens ("Return", "LeftAlt", or the characters a key produced) and the look-up.
namespace ShortcutMap {
// Action name -> key token.
using Map = QMap<QString, QString>;
[[nodiscard]] const Map &defaults();
// "voice", "solve", "chat", "cancel", "fullscreen", "mute", "guide", "control", "keyboardGuide".
[[nodiscard]] const QStringList &order();
[[nodiscard]] const QMap<QString, QString> &titles();
// By the desk's virtual key code: 58 -> "LeftAlt" whatever the characters; an unnamed key
// gives its characters as produced ("b" and "B" differ), or "" when it produced none.
[[nodiscard]] QString token(quint16 keyCode, const std::optional<QString> &characters);
// The action holding exactly this token.
[[nodiscard]] std::optional<QString> action(const QString &token, const Map &map);
}

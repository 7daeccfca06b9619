#pragma once
#include "Dialog/ShortcutMap.h"

#include <QString>

// Explanations, display names, migration of stored maps and the user's own bindings.
namespace ShortcutBook {
// "LeftAlt" -> "空格左边", "Space" -> "空格"; other tokens as they are.
[[nodiscard]] QString display(const QString &token);
[[nodiscard]] QString detail(const QString &action);
struct Migrated {
    ShortcutMap::Map map;
    bool changed = false;
    bool operator==(const Migrated &) const = default;
};
// The defaults overlaid with the stored non-empty tokens of known actions; an old voice key
// "V" becomes "LeftAlt".
[[nodiscard]] Migrated migrate(const ShortcutMap::Map &stored);
struct Assigned {
    ShortcutMap::Map map;
    QString note; // empty on success, else the refusal shown to the pupil
    bool operator==(const Assigned &) const = default;
};
// A key held by another action is refused, never moved.
[[nodiscard]] Assigned assign(const QString &action, const QString &token, const ShortcutMap::Map &map);
}

#pragma once
#include <QHash>
#include <QString>

// The environment as the rules take it: variable name -> value.
using EnvMap = QHash<QString, QString>;

namespace Places {
[[nodiscard]] EnvMap processEnvironment();
// A variable's value trimmed of blanks and line breaks; empty when unset.
[[nodiscard]] QString envValue(const EnvMap &env, const QString &name);

[[nodiscard]] QString home();
// $XDG_DATA_HOME, else ~/.local/share.
[[nodiscard]] QString dataHome();
// The desktop data root: <data home>/Zizivizo.
[[nodiscard]] QString desktopRoot();
// The service data root: RODAZA_HOME when set (for the files that honour it), else <data home>/Rodaza.
[[nodiscard]] QString serviceRoot(bool honourRodazaHome = true);
// ~/.rodaza, where old tokens and copies live.
[[nodiscard]] QString legacyRoot();
// Per-user folder for the status trace and debug pictures: ZIZIVIZO_LIVE_DIR (tests),
// else $XDG_RUNTIME_DIR, else a 0700 folder /tmp/zizivizo-<uid>. Empty when no safe folder exists.
[[nodiscard]] QString traceFolder();
// The installed data folder of the app (share/zizivizo).
[[nodiscard]] QString installedDataFolder();
}

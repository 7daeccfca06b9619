#pragma once
#include <QString>

// The desk registers itself as a login item only when it runs from its installed place, never
// from a build folder, a disk image or a copy elsewhere. Paths are compared after "." and ".."
// are resolved and a trailing "/" is dropped.
namespace DeskLoginPolicy {
inline const QString installedBundlePath = QStringLiteral("/Applications/Rodaza.app");
// installedPath lets a platform with another install place pass its own.
[[nodiscard]] bool mayRegisterLoginItem(const QString &bundlePath, const QString &installedPath = installedBundlePath);
[[nodiscard]] bool shouldRegister(const QString &bundlePath, bool alreadyEnabled,
                                  const QString &installedPath = installedBundlePath);
}

#pragma once
#include <QByteArray>
#include <QString>

// The launcher's login start: an XDG autostart entry, "<config home>/autostart/
// com.tamrel.duzava.launcher.desktop", that runs the launcher's own program.
namespace Autostart {
inline const QString launcherID = QStringLiteral("com.tamrel.duzava.launcher");
[[nodiscard]] QString entryPath(); // $XDG_CONFIG_HOME (else ~/.config) + "/autostart/<id>.desktop"
// A launcher installed as the desk's helper program (below a "libexec" folder) leaves its
// login start to the desk.
[[nodiscard]] bool isEmbedded(const QString &programPath);
[[nodiscard]] QByteArray entryText(const QString &programPath);
// Writes the entry atomically; the error text, or empty on success.
[[nodiscard]] QString install(const QString &programPath);
}

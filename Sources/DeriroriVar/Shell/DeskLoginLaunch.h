#pragma once
#include <QString>

// Starts the installed desk at login (an XDG autostart entry) and switches the launcher
// agent's own login start off. Main thread.
namespace DeskLoginLaunch {
inline const QString entryID = QStringLiteral("com.tamrel.zizivizo.mac");
inline const QString launcherID = QStringLiteral("com.tamrel.duzava.launcher");

// Status numbers as the trace writes them.
enum Status { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

struct Setup {
    QString program;          // the running program
    QString installedProgram; // where the install put the desk
    QString autostartFolder;
    // This process's program, the install place this build was configured for, and the user's
    // autostart folder.
    [[nodiscard]] static Setup system();
};

// Enabled when our entry starts the installed program, requires approval when it does but the
// user switched it off (Hidden, X-GNOME-Autostart-enabled=false), else not registered.
[[nodiscard]] Status loginItemStatus(const Setup &setup);
// Registers the login start when the rules allow, then retires the launcher's.
void ensureDefault();
void ensureDefault(const Setup &setup);
}

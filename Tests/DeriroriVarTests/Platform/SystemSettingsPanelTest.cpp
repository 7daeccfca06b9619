/*
 * Asks SystemSettingsPanel::find for a panel by name and compares the program path and arguments
 * it returns with a table. The rows fix the order for sound: GNOME's settings, then KDE's, then
 * the mixer.
 */
#include "Platform/SystemSettingsPanel.h"

#include <QSet>

#include <gtest/gtest.h>

// Which panel opens depends on what the desktop has installed; nothing is offered that is not.
TEST(SystemSettingsPanel, TheFirstInstalledPanelIsOffered)
{
    using Launch = SystemSettingsPanel::Launch;
    struct Case {
        const char *name;
        QString panel;
        QSet<QString> installed;
        std::optional<Launch> launch;
    };
    const QSet<QString> all{"gnome-control-center", "systemsettings", "pavucontrol"};
    const Case cases[] = {
        {"GNOME sound", "sound", all, Launch{"/usr/bin/gnome-control-center", {"sound"}}},
        {"KDE sound", "sound", {"systemsettings", "pavucontrol"}, Launch{"/usr/bin/systemsettings", {"kcm_pulseaudio"}}},
        {"only the mixer", "sound", {"pavucontrol"}, Launch{"/usr/bin/pavucontrol", {"--tab=4"}}},
        {"GNOME camera", "camera", all, Launch{"/usr/bin/gnome-control-center", {"camera"}}},
        {"no camera panel without GNOME", "camera", {"systemsettings", "pavucontrol"}, std::nullopt},
        {"nothing installed", "sound", {}, std::nullopt},
        {"a panel nobody has", "speech", all, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the search for programs, so the result does not depend on the machine: an
        // installed pavucontrol gives /usr/bin/pavucontrol, and a program outside the set gives a
        // null string, which find must take as not installed.
        const auto which = [&](const QString &program) {
            return c.installed.contains(program) ? QStringLiteral("/usr/bin/") + program : QString();
        };
        EXPECT_EQ(SystemSettingsPanel::find(c.panel, which), c.launch);
    }
}

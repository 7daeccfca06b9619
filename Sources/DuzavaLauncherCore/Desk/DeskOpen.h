#pragma once
#include <QString>
#include <QStringList>

// Where the desk app is found and how it shows that it runs.
struct DeskPlaces {
    QString bundleID = QStringLiteral("com.tamrel.zizivizo.mac");
    QString lockPath;            // its instance lock (see InstanceLock)
    QStringList applicationDirs; // where "<bundleID>.desktop" is looked for, in order
    QStringList programs;        // installed binaries tried when no entry is found
    // <data home>/Zizivizo/locks/desk.lock, the XDG application folders, and "DeriroriVar"
    // beside the launcher's own program.
    [[nodiscard]] static DeskPlaces system();
};

// How the launcher sees and drives the desk app: whether it runs (its instance lock is held),
// opening it through its desktop entry or installed binary (with "--auto" when the launcher
// opens it on its own), and a polite quit (SIGTERM to the pid its lock names; nothing is ever
// killed by name). Keeps no state; any thread.
class DeskOpen {
public:
    DeskOpen() : DeskOpen(DeskPlaces::system()) {}
    explicit DeskOpen(DeskPlaces places) : m_places(std::move(places)) {}

    // Only the desk's own identifier has a lock to look at; any other never runs.
    [[nodiscard]] bool isRunning(const QString &bundleID) const;
    // False, and nothing logged, when it already runs; true once the program was started.
    bool openDesk(const QString &bundleID, bool autoLaunch) const;
    // Logs "quit <id>", with " pid=<n>" when a running desk was asked to end.
    void quit(const QString &bundleID) const;

    [[nodiscard]] const DeskPlaces &places() const { return m_places; }

private:
    DeskPlaces m_places;
};

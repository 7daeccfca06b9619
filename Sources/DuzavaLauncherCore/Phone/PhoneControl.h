#pragma once
#include "PhoneLink/LinkStateFile.h"

#include <QDir>
#include <QString>
#include <QStringList>

// Acting on the phone app through a device tool that takes devicectl's arguments (the
// launcher's "device_tool" setting). This computer has none by default: every run then fails
// without starting anything, and the log says so.
class PhoneControl {
public:
    QString xcrun;
    int timeoutMs = 25000;
    QString tempFolder = QDir::tempPath();
    QString linkStatePath = LinkStateFile::url();

    struct Run {
        int status = -1;
        QString output; // standard output and error; when the tool did not start, the reason
        bool operator==(const Run &) const = default;
    };

    // Records the wake in the link-state file, then asks the tool to launch; true on status 0.
    bool launch(const QString &deviceID, const QString &bundleID) const;
    // Ends every phone process whose executable lies in appFolder ("Rodaza.app/"); true when
    // at least one ending succeeded.
    bool terminate(const QString &deviceID, const QString &appFolder) const;
    // One tool run, ended at the time limit: status -1 when it did not start or did not end
    // by itself.
    [[nodiscard]] Run run(const QStringList &arguments) const;
};

#pragma once
#include "PhoneLink/LinkStateFile.h"

#include <QDir>
#include <QString>
#include <QStringList>

// Acting on the phone app through the developer device tool ("devicectl", run through xcrun).
// Linux has no such tool: every run then fails to start, and the system's reason is logged.
class PhoneControl {
public:
    QString xcrun = QStringLiteral("/usr/bin/xcrun");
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

#pragma once
#include "SoxStat.h"
#include "Support/RunTask.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// Records what plays on one sink, through its monitor, until stopped. `server` names the sound
// server when this process's own PULSE_SERVER no longer points at it (a test that gives the desk
// another one).
class SinkRecorder {
public:
    SinkRecorder(const QString &sink, const QString &path, const QString &server = {}) : m_path(path)
    {
        if (!server.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PULSE_SERVER"), server);
            m_process.setProcessEnvironment(env);
        }
        m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), sink + QStringLiteral(".monitor"),
                                                  QStringLiteral("--file-format=wav"), path});
        m_process.waitForStarted(5000);
        // Recording has begun once the file has its header; on two busy cores parec's start and
        // its connection to the server have taken longer than five seconds.
        runUntil([&path] { return QFileInfo(path).size() > 0; }, 15'000);
    }
    std::optional<SoxStat> stop()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
        return SoxStat::of(m_path);
    }
    // What parec said, for a recording that holds nothing.
    [[nodiscard]] std::string said() { return m_process.readAllStandardError().toStdString(); }

private:
    QString m_path;
    QProcess m_process;
};

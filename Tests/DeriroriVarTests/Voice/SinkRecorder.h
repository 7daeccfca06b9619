#pragma once
#include "SoxStat.h"
#include "Support/RunTask.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <optional>

// Records what plays on one sink, through its monitor, until stopped.
class SinkRecorder {
public:
    SinkRecorder(const QString &sink, const QString &path) : m_path(path)
    {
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

private:
    QString m_path;
    QProcess m_process;
};

#pragma once
#include "Support/PrivateBus.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <csignal>

// A session bus of the test's own: nothing but the desks the test runs answers there.
class SessionBus : public PrivateBus
{
public:
    SessionBus() : PrivateBus(Kind::Session) {}
};

// Why the desk cannot be run as a process here, or nothing. It listens on every address it
// has, so only in a network where that is loopback alone (ctest runs this test in one).
inline QString missingForDesk()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("dbus-daemon is not installed (scripts/setup installs it)");
    for (const QNetworkInterface &face : QNetworkInterface::allInterfaces()) {
        if (!(face.flags() & QNetworkInterface::IsLoopBack) && (face.flags() & QNetworkInterface::IsUp))
            return QStringLiteral("not in a network of its own (ctest runs this test in one)");
    }
    return {};
}

// The built desk program run offscreen (or on the X server of display) in env's throwaway home,
// on the given session bus (or none), with no system bus, no phone tools and the services on a
// closed loopback port.
class DeskProcess
{
public:
    DeskProcess(const TestEnvironment &env, const QString &busAddress, const QString &display = {})
    {
        // No Android phone: adb in the home's SDK folder (the first place the desk looks) lists none.
        const QString adb = env.writeFile(QStringLiteral("home/Android/Sdk/platform-tools/adb"),
                                          "#!/bin/sh\n[ \"$1\" = devices ] && echo 'List of devices attached'\nexit 0\n");
        QFile::setPermissions(adb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DUZAVA_PUBLIC_URL"})
            e.remove(QString::fromLatin1(name));
        if (display.isEmpty()) {
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            e.insert(QStringLiteral("DISPLAY"), display);
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            e.insert(QStringLiteral("RODAZA_SKIP_OPENING_GUIDE"), QStringLiteral("1"));
            e.insert(QStringLiteral("MESA_SHADER_CACHE_DISABLE"), QStringLiteral("true"));
        }
        e.insert(QStringLiteral("RODAZA_PUBLIC_URL"), QStringLiteral("http://127.0.0.1:9"));
        e.insert(QStringLiteral("RODAZA_CAP_HUB"), QStringLiteral("0"));
        e.insert(QStringLiteral("RODAZA_PEER_LOGIN"), QStringLiteral("0"));
        e.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + env.root() + QStringLiteral("/no-system-bus"));
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 busAddress.isEmpty() ? QStringLiteral("unix:path=") + env.root() + QStringLiteral("/no-session-bus") : busAddress);
        m_process.setProcessEnvironment(e);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~DeskProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    DeskProcess(const DeskProcess &) = delete;
    DeskProcess &operator=(const DeskProcess &) = delete;

    bool start(const QStringList &arguments = {})
    {
        m_process.start(QStringLiteral(DESK_PROGRAM), arguments);
        return m_process.waitForStarted(5000);
    }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Whether it ended within timeoutMs, the event loop running meanwhile.
    bool waitForEnd(int timeoutMs = 30000)
    {
        return runUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    [[nodiscard]] int exitCode() const { return m_process.exitCode(); }
    [[nodiscard]] QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    void signal(int number) const { ::kill(pid_t(m_process.processId()), number); }
    [[nodiscard]] std::string output() { return QString::fromLocal8Bit(m_process.readAll()).toStdString(); }

private:
    QProcess m_process;
};

// The trace lines that start with "status " + prefix, "status " left off.
inline QStringList tracedLines(const TestEnvironment &env, const QString &prefix)
{
    QStringList found;
    for (const QString &line : traceLines(env)) {
        if (line.startsWith(QStringLiteral("status ") + prefix))
            found.append(line.mid(7));
    }
    return found;
}

inline bool traced(const TestEnvironment &env, const QString &line)
{
    return traceLines(env).contains(QStringLiteral("status ") + line);
}

// The instance log's messages, times left off.
inline QStringList instanceLog(const TestEnvironment &env)
{
    QFile file(env.dataHome() + QStringLiteral("/Zizivizo/logs/desk_instance.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList messages;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        messages.append(line.section(u' ', 1));
    return messages;
}

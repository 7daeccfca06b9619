#pragma once
// Header only: the launcher's tests include it, and it needs the shared InstanceLock.
#include "DeskShell/InstanceLock.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>

// The stand-in desk (Tests/Tools/StubDesk) registered as the desk's desktop entry in the
// test's own XDG data folder; system folders are left out. Reads what the stand-ins noted
// ("start pid=<n> <arguments>", "SIGTERM") and ends those still running when it goes.
class StubDeskKit {
public:
    StubDeskKit(TestEnvironment &env, const QString &program) : m_env(env), m_program(program)
    {
        env.set("XDG_DATA_DIRS", env.root() + "/no-system-data");
        env.set("STUB_DESK_RECORD", recordPath());
        env.writeFile(QDir(env.root()).relativeFilePath(env.dataHome()) + "/applications/com.tamrel.zizivizo.mac.desktop",
                      "[Desktop Entry]\nType=Application\nName=voze\nExec=\"" + program.toUtf8() + "\" --stub %U\n");
    }
    // Only the lock's holder is ended: an old pid may name someone else's process by now.
    ~StubDeskKit() { (void)quitByUser(); }
    StubDeskKit(const StubDeskKit &) = delete;
    StubDeskKit &operator=(const StubDeskKit &) = delete;

    [[nodiscard]] QString recordPath() const { return m_env.root() + "/stub-desk.txt"; }
    [[nodiscard]] QString lockPath() const { return m_env.dataHome() + "/Zizivizo/locks/desk.lock"; }
    [[nodiscard]] QStringList lines() const
    {
        QFile f(recordPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The arguments of each start, "pid=…" left out: {"--stub --auto", …}.
    [[nodiscard]] QStringList starts() const
    {
        QStringList out;
        static const QRegularExpression start("^start pid=\\d+ ?(.*)$");
        for (const QString &line : lines()) {
            const auto m = start.match(line);
            if (m.hasMatch())
                out.append(m.captured(1));
        }
        return out;
    }
    [[nodiscard]] QList<qint64> pids() const
    {
        QList<qint64> out;
        static const QRegularExpression start("^start pid=(\\d+)");
        for (const QString &line : lines()) {
            const auto m = start.match(line);
            if (m.hasMatch())
                out.append(m.captured(1).toLongLong());
        }
        return out;
    }
    [[nodiscard]] int terms() const { return int(lines().count("SIGTERM")); }
    // The desk's instance lock is held by a running stand-in.
    [[nodiscard]] bool isRunning() const { return InstanceLock::holder(lockPath()).has_value(); }
    // Running: the lock is held by a stand-in that has noted its start.
    bool waitUntilRunning(bool running) const
    {
        return runUntil(
            [&] {
                const auto pid = InstanceLock::holder(lockPath());
                return running ? pid && pids().contains(qint64(*pid)) : !pid;
            },
            10000);
    }
    // The user quits the desk: its own SIGTERM, and the lock is free once it has gone.
    bool quitByUser() const
    {
        const auto pid = InstanceLock::holder(lockPath());
        return pid && ::kill(*pid, SIGTERM) == 0 && waitUntilRunning(false);
    }

    // A desk the user opened by hand, without the launcher.
    bool startByHand() const { return QProcess::startDetached(m_program, {}) && waitUntilRunning(true); }

private:
    TestEnvironment &m_env;
    QString m_program;
};

#pragma once
#include "Support/PrivateBus.h"
#include "Support/WithoutSecretService.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/types.h>

// A private session bus of the test's own on which a fresh gnome-keyring, unlocked with a
// throwaway password and keeping its files in a temporary folder, can be started and stopped,
// so one test sees a desk with and without a Secret Service. The cases that use it run in
// copies of this test executable (runHere), since a process keeps the first bus it reached.
// The user's own bus and keyring are never seen.
class SecretServiceBus {
public:
    SecretServiceBus() : m_bus(PrivateBus::Kind::Session) {}
    ~SecretServiceBus() { stopSecretService(); }
    SecretServiceBus(const SecretServiceBus &) = delete;
    SecretServiceBus &operator=(const SecretServiceBus &) = delete;

    [[nodiscard]] bool up() const { return m_bus.up() && m_home.isValid(); }
    // The bus's address, for a program of its own (the desk) to meet it.
    [[nodiscard]] QString address() const { return m_bus.address(); }

    // Starts the Secret Service on the bus; true once its name is there (within 10 s).
    bool startSecretService()
    {
        const QString runtime = m_home.filePath(QStringLiteral("run"));
        for (const char *folder : {"run", "data", "config"})
            QDir().mkpath(m_home.filePath(QString::fromLatin1(folder)));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        env.remove(QStringLiteral("SSH_AUTH_SOCK"));
        m_keyring.setProcessEnvironment(env);
        m_keyring.setProcessChannelMode(QProcess::MergedChannels);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            return false;
        // The password goes out now: nothing runs an event loop while this waits below.
        m_keyring.write("throwaway");
        m_keyring.waitForBytesWritten(3000);
        m_keyring.closeWriteChannel();
        // The daemon claims its name a moment after it starts; a client asking earlier would get
        // no Secret Service.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            if (hasSecretService())
                return true;
            QThread::msleep(50);
        }
        qWarning().noquote() << "gnome-keyring-daemon:" << m_keyring.readAll();
        return false;
    }

    void stopSecretService()
    {
        if (m_keyring.state() == QProcess::NotRunning)
            return;
        m_keyring.terminate();
        if (!m_keyring.waitForFinished(3000))
            m_keyring.kill();
        m_keyring.waitForFinished(1000);
    }

    // Runs the cases gtestFilter names in a copy of this executable on this bus, with the
    // caller's environment (its throwaway home), VOZE_SECRET_BUS_CHILD=1 and the Secret
    // Service's process in VOZE_SECRET_SERVICE_PID (for stopWhile and goOn).
    [[nodiscard]] ChildRun runHere(const QString &gtestFilter) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        env.insert(QStringLiteral("VOZE_SECRET_BUS_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("VOZE_SECRET_SERVICE_PID"), QString::number(m_keyring.processId()));
        env.remove(QStringLiteral("VOZE_THROWAWAY_KEYRING"));
        return rerunHere(gtestFilter, env);
    }

    static bool insideChild() { return qEnvironmentVariable("VOZE_SECRET_BUS_CHILD") == QStringLiteral("1"); }

    // From inside the copy: the Secret Service stops answering (its process is stopped; calls
    // wait on its socket), and goes on, answering every call that waited, in order.
    static bool stopWhile() { return signalService(SIGSTOP); }
    static bool goOn() { return signalService(SIGCONT); }

private:
    static bool signalService(int signal)
    {
        const pid_t pid = pid_t(qEnvironmentVariableIntValue("VOZE_SECRET_SERVICE_PID"));
        return pid > 0 && ::kill(pid, signal) == 0;
    }

    bool hasSecretService() const
    {
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--bus=") + m_bus.address(), QStringLiteral("--dest=org.freedesktop.DBus"),
                   QStringLiteral("--type=method_call"), QStringLiteral("--print-reply"),
                   QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.freedesktop.secrets")});
        return ask.waitForFinished(3000) && ask.readAllStandardOutput().contains("boolean true");
    }

    PrivateBus m_bus;
    QTemporaryDir m_home;
    QProcess m_keyring;
};

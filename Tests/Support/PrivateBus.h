#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus daemon of the test's own that lets anyone own any name, so fakes and real daemons can
// stand in for the machine's services; as a session bus it starts no services on demand, so
// only what the test runs answers there. Stops with the object.
class PrivateBus
{
public:
    enum class Kind { System, Session };

    explicit PrivateBus(Kind kind = Kind::System)
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>" + QByteArray(kind == Kind::System ? "system" : "session")
                   + "</type><listen>unix:path="
                   + m_dir.filePath(QStringLiteral("bus")).toUtf8()
                   + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                     "<allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow receive_sender=\"*\"/><allow eavesdrop=\"true\"/></policy></busconfig>\n");
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return;
        while (!m_address.contains('\n') && m_daemon.waitForReadyRead(5000))
            m_address += m_daemon.readAllStandardOutput();
        m_address = m_address.trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(1000);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    [[nodiscard]] bool up() const { return !m_address.isEmpty(); }
    [[nodiscard]] QString address() const { return QString::fromUtf8(m_address); }
    // The daemon's process, for a test that stops it where it is.
    [[nodiscard]] qint64 pid() const { return m_daemon.processId(); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QByteArray m_address;
};

#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

// The adb server as Debian's adb client talks to it, on a loopback port of the test's own
// (ANDROID_ADB_SERVER_PORT): the version check, the device list, each device's features and
// transport, and one-shot shell commands answered from a table. Main thread; the client runs
// in a child process, so the test's event loop must turn while it waits.
class FakeAdbServer : public QObject {
public:
    FakeAdbServer();

    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    // "adb devices" lists these, "<serial>\t<state>" each.
    void setDevices(const QStringList &lines) { m_devices = lines; }
    // "adb -s <serial> shell <command>" prints output.
    void reply(const QString &serial, const QString &command, const QByteArray &output);
    // Every request received, in order ("host:devices", "shell:getprop ro.serialno" …).
    [[nodiscard]] const QStringList &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QStringList m_devices;
    QHash<QString, QByteArray> m_shell; // serial + '\n' + command -> output
    QStringList m_requests;
};

#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Transport/USBMux.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Debian's usbmuxd with its socket in a temporary folder, for as long as the object lives.
// Without a USB device it lists nothing and refuses every connect.
class PrivateUsbmuxd {
public:
    PrivateUsbmuxd()
    {
        const QString daemon = QStandardPaths::findExecutable("usbmuxd", {"/usr/sbin", "/sbin", "/usr/bin"});
        const QString unshare = QStandardPaths::findExecutable("unshare");
        if (daemon.isEmpty() || unshare.isEmpty()) {
            m_why = "usbmuxd or unshare is not installed (scripts/setup installs usbmuxd)";
            return;
        }
        const QString script = QStringLiteral(VOZE_TEST_DATA_DIR "/usbmuxd-in-folder.sh");
        // A user namespace lets a plain user mount; a root without one may mount anyway.
        for (const QStringList &namespaces : {QStringList{"--mount", "--map-root-user"}, QStringList{"--mount"}}) {
            if (start(unshare, namespaces + QStringList{"--", "/bin/sh", script, m_dir.path(), daemon}))
                return;
        }
    }
    ~PrivateUsbmuxd() { end(); }

    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }
    [[nodiscard]] QString socketPath() const { return m_dir.filePath("usbmuxd"); }
    [[nodiscard]] const QString &whyNot() const { return m_why; }

private:
    bool start(const QString &program, const QStringList &arguments)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            m_why = "unshare did not start: " + m_process.errorString();
            return false;
        }
        // The daemon is up once its socket takes connections.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10'000) {
            if (m_process.state() != QProcess::Running) {
                m_why = "usbmuxd could not start in a private mount namespace: "
                    + QString::fromLocal8Bit(m_process.readAll()).trimmed();
                return false;
            }
            USBMux::Config config;
            config.socketPath = socketPath();
            if (const auto fd = USBMux(config).unixSocket()) {
                ::close(*fd);
                return true;
            }
            m_process.waitForFinished(20);
        }
        m_why = "usbmuxd did not open its socket within 10 s: " + QString::fromLocal8Bit(m_process.readAll()).trimmed();
        end();
        return false;
    }

    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_why;
};

} // namespace

TEST(RealUsbmuxd, ListsNoDeviceAndRefusesAMadeUpOne)
{
    TestEnvironment env;
    PrivateUsbmuxd daemon;
    if (!daemon.running())
        GTEST_SKIP() << daemon.whyNot().toStdString();

    USBMux::Config config;
    config.socketPath = daemon.socketPath();
    USBMux usb(config);
    int noticed = 0;
    usb.onRefused = [&] { ++noticed; };

    // The daemon's own reply, read through the codec: an empty list, not a failed exchange.
    const auto fd = usb.unixSocket();
    ASSERT_TRUE(fd.has_value());
    const auto reply = usb.roundTrip(*fd, MuxMessage::listDevices());
    ::close(*fd);
    ASSERT_TRUE(reply.has_value()) << "the daemon's reply was not read";
    EXPECT_EQ(MuxMessage::devices(*reply), QList<MuxDevice>());
    EXPECT_EQ(usb.listMuxDevices(), QList<MuxDevice>());
    EXPECT_EQ(usb.usbSerialNumber(), std::nullopt);

    EXPECT_EQ(usb.connect(424242, USBMux::videoPort, true), USBMux::Dial::refused());
    QFile trace(env.tracePath());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray line = trace.readAll();
    EXPECT_TRUE(line.startsWith("status usb connect 47210 ")) << line.constData();
    EXPECT_FALSE(line.contains(" -1\n")) << "the daemon gave a number";
    QCoreApplication::processEvents();
    EXPECT_EQ(noticed, 1);
    EXPECT_EQ(usb.dialQuiet(USBMux::controlPort, "00008101-000A"), std::nullopt);
}

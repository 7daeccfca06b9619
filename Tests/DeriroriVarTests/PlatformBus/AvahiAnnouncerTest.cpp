#include "Platform/AvahiAnnouncer.h"
#include "Support/PrivateBus.h"
#include "Support/DeskVersion.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
bool waitFor(const std::function<bool()> &pred, int ms = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// An Avahi daemon on the test's bus that announces on loopback only. Run as root, it gets a
// network of its own and a private /run, so daemons of tests running side by side neither
// hear each other's names nor share a pid file.
struct AvahiDaemon {
    QTemporaryDir dir;
    QProcess process;
    explicit AvahiDaemon()
    {
        const QString config = dir.filePath(QStringLiteral("avahi-daemon.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                   "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        file.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList daemon{QStringLiteral("avahi-daemon"), QStringLiteral("--no-drop-root"),
                                 QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"), QStringLiteral("-f"),
                                 config};
        if (::geteuid() == 0) {
            // unshare and the shell exec in turn, so the process is the daemon itself.
            process.start(QStringLiteral("unshare"),
                          QStringList{QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("sh"),
                                      QStringLiteral("-c"),
                                      QStringLiteral("ip link set lo up && mount -t tmpfs tmpfs /run && exec \"$@\""),
                                      QStringLiteral("sh")}
                              + daemon);
        } else {
            process.start(daemon.first(), daemon.mid(1));
        }
        process.waitForStarted(5000);
    }
    ~AvahiDaemon()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(1000);
    }
};

// Resolved "voze" announcements as avahi-browse prints them: name;port.
QStringList browse()
{
    QProcess process;
    process.start(QStringLiteral("avahi-browse"), {QStringLiteral("-rpt"), DeskVersion::serviceType});
    process.waitForFinished(10000);
    QStringList found;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        const QStringList f = line.split(u';');
        if (f.value(0) == u"=" && f.value(4) == DeskVersion::serviceType)
            found << f.value(3) + u';' + f.value(8);
    }
    found.removeDuplicates();
    found.sort();
    return found;
}
}

TEST(AvahiAnnouncer, RunsUnannouncedWithoutADaemonThenAnnouncesAndHandlesATakenName)
{
    TestEnvironment env;
    PrivateBus bus;
    ASSERT_TRUE(bus.up());
    env.set("DBUS_SYSTEM_BUS_ADDRESS", bus.address());

    AvahiAnnouncer desk(QStringLiteral("voze"), DeskVersion::serviceType, 47210);
    desk.start();
    const QString unannounced = QStringLiteral("status bonjour off: no avahi daemon; the desk runs unannounced");
    ASSERT_TRUE(waitFor([&] { return traceLines(env).contains(unannounced); }));

    AvahiDaemon daemon;
    ASSERT_EQ(daemon.process.state(), QProcess::Running) << daemon.process.readAll().toStdString();
    ASSERT_TRUE(waitFor([&] { return desk.establishedName() == u"voze"; }))
        << daemon.process.readAll().toStdString();

    // Another desk already holds the name: the second takes Avahi's next one.
    AvahiAnnouncer second(QStringLiteral("voze"), DeskVersion::serviceType, 47299);
    second.start();
    ASSERT_TRUE(waitFor([&] { return !second.establishedName().isEmpty(); }));
    EXPECT_EQ(second.establishedName(), "voze #2");

    QStringList found;
    waitFor([&] { return (found = browse()).size() == 2; });
    // avahi-browse writes a blank as \032 and "#" as \035.
    EXPECT_EQ(found, (QStringList{"voze;47210", "voze\\032\\0352;47299"}));
    EXPECT_EQ(traceLines(env).count(unannounced), 1);
    EXPECT_TRUE(traceLines(env).contains("status bonjour up name=voze port=47210"));
}

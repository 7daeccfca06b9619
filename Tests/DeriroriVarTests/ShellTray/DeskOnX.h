#pragma once
#include "XScreen.h"

#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Support/Xdotool.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <string>

// The desk app as built, on the test's X server, in the test's throwaway home: no session bus
// unless given (so no D-Bus tray either: the XEmbed one of the screen), no account service, no
// phone. The test's own environment (PATH, say) goes to it too.
class Desk {
public:
    struct Setup {
        QString busAddress;
        // A folder mounted over /var/run for the desk alone, so that the usbmuxd socket it holds
        // is the one the desk meets; empty: the machine's.
        QString usbmuxdFolder;
        // adb in the home's SDK folder (the first place the desk looks) that lists no phone;
        // without it the desk finds whatever adb is on PATH.
        bool quietAdb = true;
        // On the first two cores alone, as on a dual-core laptop (Qt's shared pool then has two
        // threads).
        bool twoCores = false;
        // Set last, over the stand-in addresses above (the account service, the gateway).
        QHash<QString, QString> env;
    };

    Desk(const TestEnvironment &env, const QString &display, const QString &busAddress = {})
        : Desk(env, display, Setup{busAddress})
    {
    }
    Desk(const TestEnvironment &env, const QString &display, const Setup &setup) : m_env(env)
    {
        if (setup.quietAdb) {
            const QString adb = env.writeFile(QStringLiteral("home/Android/Sdk/platform-tools/adb"),
                                              "#!/bin/sh\n[ \"$1\" = devices ] && echo 'List of devices attached'\nexit 0\n");
            QFile::setPermissions(adb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QProcessEnvironment desk = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "DUZAVA_PUBLIC_URL"})
            desk.remove(QString::fromLatin1(name));
        desk.insert(QStringLiteral("DISPLAY"), display);
        desk.insert(QStringLiteral("RODAZA_PUBLIC_URL"), QStringLiteral("http://127.0.0.1:9"));
        // The system gateway (and so the weekly key's credentials) is a closed loopback port too.
        desk.insert(QStringLiteral("RODAZA_GATEWAY_BASE"), QStringLiteral("http://127.0.0.1:9/v1"));
        desk.remove(QStringLiteral("RODAZA_SYSTEM_CREDENTIALS_URL"));
        desk.insert(QStringLiteral("RODAZA_CAP_HUB"), QStringLiteral("0"));
        desk.insert(QStringLiteral("RODAZA_SKIP_OPENING_GUIDE"), QStringLiteral("1"));
        desk.insert(QStringLiteral("MESA_SHADER_CACHE_DISABLE"), QStringLiteral("true"));
        desk.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), setup.busAddress.isEmpty()
                                                                    ? QStringLiteral("unix:path=") + env.root() + QStringLiteral("/no-bus")
                                                                    : setup.busAddress);
        for (auto set = setup.env.cbegin(); set != setup.env.cend(); ++set)
            desk.insert(set.key(), set.value());
        process.setProcessEnvironment(desk);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // taskset, unshare and the shell exec into the desk: the process is the desk's, for its
        // signals.
        QStringList command{QStringLiteral(VOZE_BUILD_ROOT "/Sources/DeriroriVar/DeriroriVar")};
        if (!setup.usbmuxdFolder.isEmpty())
            command = QStringList{QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--"),
                                  QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                  QStringLiteral("mount --bind \"$1\" /var/run && exec \"$2\""), QStringLiteral("sh"),
                                  setup.usbmuxdFolder}
                + command;
        if (setup.twoCores)
            command = QStringList{QStringLiteral("taskset"), QStringLiteral("-c"), QStringLiteral("0,1")} + command;
        process.start(command.first(), command.mid(1));
    }
    ~Desk()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    Desk(const Desk &) = delete;
    Desk &operator=(const Desk &) = delete;

    [[nodiscard]] bool traced(const QString &line) const { return traceLines(m_env).contains(line); }
    bool waitFor(const QString &line, int timeoutMs = 60000)
    {
        return runUntil([&] { return traced(line) || process.state() == QProcess::NotRunning; }, timeoutMs) && traced(line);
    }
    // The desk window's id, once it is on the screen; the tray item's small window bears the
    // same name.
    [[nodiscard]] xcb_window_t window(XScreen &screen, int limitMs = 60000)
    {
        xcb_window_t found = 0;
        runUntil([&] {
            const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                         QStringLiteral("^voze( v.*)?$")});
            for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
                if (screen.width(id.toUInt()) > 200)
                    found = id.toUInt();
            }
            return found != 0 || process.state() == QProcess::NotRunning;
        }, limitMs);
        return found;
    }
    // Return, sent to the focused window until the desk opens the drawer for it: the window
    // answers keys.
    [[nodiscard]] bool answersReturn(xcb_window_t window, int limitMs)
    {
        const QString id = QString::number(window);
        return runUntil([&] {
            (void)xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
            (void)xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            return waitFor(QStringLiteral("status key chat"), 2000);
        }, limitMs);
    }
    [[nodiscard]] std::string said()
    {
        const QStringList lines = traceLines(m_env);
        return (QString::fromLocal8Bit(process.readAll()).right(4000) + QStringLiteral("\n--- trace:\n")
                + lines.mid(std::max<qsizetype>(0, lines.size() - 30)).join(u'\n'))
            .toStdString();
    }

    QProcess process;

private:
    const TestEnvironment &m_env;
};

inline QStringList onWindow(xcb_window_t window, std::initializer_list<QString> then)
{
    QStringList arguments{QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window), QStringLiteral("8"),
                          QStringLiteral("8")};
    arguments.append(then);
    return arguments;
}

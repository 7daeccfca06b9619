#include "QuestionPage.h"
#include "RoadDesk.h"

#include "Support/CablePhone.h"
#include "Support/ChatRequests.h"
#include "Support/Printers.h"
#include "Support/TraceLines.h"
#include "Support/Xdotool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// The processes started below pid (pid included), read from /proc.
QList<qint64> processesBelow(qint64 pid)
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children.insert(rest.at(1).toLongLong(), child);
    }
    QList<qint64> found{pid};
    for (qsizetype at = 0; at < found.size(); ++at)
        found += children.values(found.at(at));
    return found;
}

// The desk app among them, once it runs.
std::optional<qint64> deskProcess(qint64 root)
{
    for (const qint64 pid : processesBelow(root)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "DeriroriVar")
            return pid;
    }
    return std::nullopt;
}

// One variable of a running process's environment.
QString environmentOf(qint64 pid, const QByteArray &name)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &entry : environ.readAll().split('\0')) {
        if (entry.startsWith(name + '='))
            return QString::fromLocal8Bit(entry.mid(name.size() + 1));
    }
    return {};
}

bool onlyLoopback()
{
    for (const QNetworkInterface &face : QNetworkInterface::allInterfaces()) {
        if (!(face.flags() & QNetworkInterface::IsLoopBack) && (face.flags() & QNetworkInterface::IsUp))
            return false;
    }
    return true;
}

// Why this machine cannot run the smoke, or nothing.
QString missingForSmoke()
{
    for (const char *tool : {"xvfb-run", "Xvfb", "xdotool", "unshare", "mount"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(QString::fromLatin1(tool));
    }
    // The desk listens on every address it has: only where that is loopback alone.
    if (!onlyLoopback())
        return QStringLiteral("not in a network of its own (ctest runs this test in one)");
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("true")}) != 0)
        return QStringLiteral("no private mount namespace can be made here");
    return {};
}

// The last trace line starting with prefix ("status " left off), or nothing.
QString traced(const TestEnvironment &env, const QString &prefix)
{
    const QStringList lines = traceLines(env);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->startsWith(QStringLiteral("status ") + prefix))
            return line->mid(7);
    }
    return {};
}

// The trace's last lines, to say where a failed run stood.
std::string traceTail(const TestEnvironment &env)
{
    const QStringList lines = traceLines(env);
    return lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(u'\n').toStdString();
}

} // namespace

// The desk started the way a user starts it, by scripts/run, with no display (so under Xvfb),
// in a throwaway home: a phone on the cable (a fake usbmuxd in place of the system's socket)
// streams the question page, a box is dragged over it with xdotool, the phone's still is read,
// and the pupil's own model (a loopback server) answers; the answer's end is in the trace.
TEST(SmokeRun, TheDeskStartedByTheRunScriptAnswersAQuestionFramedWithTheMouse)
{
    const QString missing = missingForSmoke();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();

    TestEnvironment env;
    CablePhone cable(QuestionPage::jpeg(QuestionPage::stillSize), QuestionPage::stillSize);
    LoopbackHttpServer provider;
    provider.route("POST", "/v1/chat/completions", streamedAnswer(tutorAnswer()));

    // What the pupil left: the own model and an upright picture; the key in its file, as the
    // desk keeps it without a Secret Service.
    for (const auto &[name, bytes] : pupilRecords(provider.port()))
        env.writeFile(QStringLiteral("home/.local/share/Zizivizo/") + name, bytes);
    const QString key = env.writeFile(QStringLiteral("home/.local/share/Zizivizo/model.key"), "sk-own\n");
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    // No Android phone: adb in the home's SDK folder (the first place the desk looks) lists none.
    const QString adb = env.writeFile(QStringLiteral("home/Android/Sdk/platform-tools/adb"),
                                      "#!/bin/sh\n[ \"$1\" = devices ] && echo 'List of devices attached'\nexit 0\n");
    QFile::setPermissions(adb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment desk = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        desk.remove(QString::fromLatin1(name));
    desk.insert(QStringLiteral("VOZE_BUILD_DIR"), QStringLiteral(VOZE_BUILD_ROOT));
    desk.insert(QStringLiteral("VOZE_NO_SETUP"), QStringLiteral("1"));
    desk.insert(QStringLiteral("RODAZA_PUBLIC_URL"), QStringLiteral("http://127.0.0.1:9"));
    // The system gateway (and so the weekly key's credentials) is a closed loopback port too.
    desk.insert(QStringLiteral("RODAZA_GATEWAY_BASE"), QStringLiteral("http://127.0.0.1:9/v1"));
    desk.remove(QStringLiteral("RODAZA_SYSTEM_CREDENTIALS_URL"));
    desk.remove(QStringLiteral("DUZAVA_PUBLIC_URL"));
    desk.insert(QStringLiteral("RODAZA_CAP_HUB"), QStringLiteral("0"));
    desk.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + env.root() + QStringLiteral("/no-bus"));

    // The system's usbmuxd socket is the fake daemon's: its folder is mounted over /var/run
    // for the desk alone.
    QProcess run;
    run.setProcessEnvironment(desk);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("unshare"),
              {QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
               QStringLiteral("mount --bind \"$1\" /var/run && exec \"$2\""), QStringLiteral("sh"),
               QFileInfo(cable.daemon.socketPath()).path(), QStringLiteral(VOZE_SOURCE_ROOT "/scripts/run")});
    ASSERT_TRUE(run.waitForStarted(5000));
    std::optional<qint64> app;
    const auto stop = qScopeGuard([&] {
        // The app ends; xvfb-run then takes its X server down and ends too. What still runs
        // after that (a run stopped half way) is ended by its process id.
        const QList<qint64> started = processesBelow(run.processId());
        if (const std::optional<qint64> desk = deskProcess(run.processId()))
            ::kill(pid_t(*desk), SIGTERM);
        if (!run.waitForFinished(10000)) {
            for (auto pid = started.crbegin(); pid != started.crend(); ++pid)
                ::kill(pid_t(*pid), SIGKILL);
            run.waitForFinished(5000);
        }
    });
    const auto said = [&] { return QString::fromLocal8Bit(run.readAll()).toStdString(); };

    // The phone streams its picture for as long as the desk runs, ten frames a second, as a
    // phone on the cable does; the board shows it (another size than the sample page's).
    const QByteArray frame = QuestionPage::jpeg(QuestionPage::previewSize);
    QTimer phoneCamera;
    QObject::connect(&phoneCamera, &QTimer::timeout, [&] { (void)cable.phone.channels().sendFrame(frame); });
    phoneCamera.start(100);
    const QString shown = QStringLiteral("liveframe %1x%2").arg(QuestionPage::previewSize.width()).arg(QuestionPage::previewSize.height());
    const bool pictured =
        runUntil([&] { return !traced(env, shown).isEmpty() || run.state() == QProcess::NotRunning; }, 120000);
    ASSERT_TRUE(pictured && run.state() == QProcess::Running) << said() << traceTail(env);
    ASSERT_TRUE(runUntil([&] { return (app = deskProcess(run.processId())).has_value(); })) << said();

    // The desk window on the run script's X server.
    env.set("DISPLAY", environmentOf(*app, "DISPLAY"));
    env.set("XAUTHORITY", environmentOf(*app, "XAUTHORITY"));
    QString window;
    ASSERT_TRUE(runUntil([&] {
        window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^voze v")})
                     .section(u'\n', 0, 0);
        return !window.isEmpty();
    }, 30000)) << said();
    const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    const auto number = [&](const char *name) {
        const auto match = QRegularExpression(QStringLiteral("^%1=(\\d+)$").arg(QLatin1String(name)), QRegularExpression::MultilineOption)
                               .match(geometry);
        return match.captured(1).toDouble();
    };
    // The board's picture fills the window's width, centred between black bands.
    const double width = number("WIDTH");
    const double height = number("HEIGHT");
    const double pictureHeight = width * QuestionPage::previewSize.height() / QuestionPage::previewSize.width();
    ASSERT_GT(width, 0) << geometry.toStdString();
    const auto screenPoint = [&](QPointF unit) {
        return QPoint(qRound(number("X") + unit.x() * width), qRound(number("Y") + (height - pictureHeight) / 2 + unit.y() * pictureHeight));
    };
    const QPoint from = screenPoint(QuestionPage::questionArea.topLeft() - QPointF(0.03, 0.04));
    const QPoint to = screenPoint(QuestionPage::questionArea.bottomRight() + QPointF(0.03, 0.04));
    QStringList drag{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
                     QStringLiteral("1")};
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        drag << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y());
    }
    drag << QStringLiteral("mouseup") << QStringLiteral("1");
    // While the desk's boot screen still covers the board a drag does nothing: the pupil drags
    // again, as long as it takes.
    bool committed = false;
    for (int attempt = 0; attempt < 20 && !committed; ++attempt) {
        (void)xdotool(drag);
        committed = runUntil([&] { return !traced(env, QStringLiteral("mouse commit norm=")).isEmpty(); }, 3000);
    }
    ASSERT_TRUE(committed) << traceTail(env);

    // The answer ends without an error, from the pupil's own model, with the question's picture.
    ASSERT_TRUE(runUntil([&] { return !traced(env, QStringLiteral("chat done ")).isEmpty(); }, 120000))
        << traceTail(env) << said();
    EXPECT_TRUE(traced(env, QStringLiteral("chat done ")).contains(QStringLiteral(" err=0"))) << traced(env, QStringLiteral("chat done ")).toStdString();
    EXPECT_TRUE(cable.phone.channels().controlLines().contains(R"({"op":"still"})"));
    ASSERT_EQ(provider.requests().size(), 1);
    EXPECT_EQ(provider.requests().first().header("authorization"), "Bearer sk-own");
    EXPECT_TRUE(carriesPicture(provider.requests().first()));
    EXPECT_TRUE(traced(env, QStringLiteral("ocr skip")).isEmpty());
}

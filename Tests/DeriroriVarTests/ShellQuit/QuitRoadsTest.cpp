// The desk as the pupil ends it, the built program on an X server of the test's own: Ctrl+Q,
// SIGTERM, SIGINT, SIGHUP (what a logout sends) and the X server's end. Whatever a library's
// thread holds, the process ends soon with status 0 and lets the next desk start, and what
// was under way is kept.
#include "DeriroriVarTests/ShellInstance/DeskRun.h"
#include "DeriroriVarTests/ShellTray/XScreen.h"

#include "Chat/ChatPlain.h"
#include "DeskShell/InstanceLock.h"
#include "PhoneLink/LinkStateFile.h"
#include "Records/DeskSettings.h"
#include "Records/HistoryItem.h"
#include "Shell/SingleInstance.h"
#include "Support/ChatRoute.h"
#include "Support/Json.h"
#include "Support/LongReply.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Support/SilentSpeechService.h"
#include "Support/Xdotool.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <optional>

namespace {

#define SKIP_WITHOUT_DESK()                                                                                            \
    if (const QString missing = missingForDesk(); !missing.isEmpty())                                                  \
    GTEST_SKIP() << missing.toStdString()

enum class Road { CtrlQ, Terminate, Interrupt, HangUp, ScreenGone };

struct RoadCase {
    const char *name;
    Road road;
};

const RoadCase roads[] = {
    {"Ctrl+Q", Road::CtrlQ},
    {"SIGTERM", Road::Terminate},
    {"SIGINT", Road::Interrupt},
    {"SIGHUP, as a logout sends it", Road::HangUp},
    {"the X server's end", Road::ScreenGone},
};

// The composer's field stands this far above the bottom of the desk window.
constexpr int composerFromBottom = 120;

// A quit that waited on the speech service would never end; one that does not ends within 2 s
// even on a busy machine, and within this on one that a whole test run loads.
constexpr qint64 endLimitMs = 6000;

// What the model stand-in says first, at once.
const QString firstWords = QStringLiteral("先算用去多少：12 减 4 等于 8。");

QString dataRoot(const TestEnvironment &env)
{
    return env.dataHome() + QStringLiteral("/Zizivizo");
}

// The desk's own files: past its setup guide, asking the model stand-in at modelPort with a key
// of its own, and whatever change asks of the settings.
void prepareHome(const TestEnvironment &env, quint16 modelPort, const std::function<void(QJsonObject &)> &change = {})
{
    QJsonObject settings = DeskSettings::defaults({}).toJson();
    settings.insert(QStringLiteral("modelPreset"), QStringLiteral("custom"));
    settings.insert(QStringLiteral("modelBase"), QStringLiteral("http://localhost:%1/v1").arg(modelPort));
    settings.insert(QStringLiteral("modelName"), QStringLiteral("own-model"));
    if (change)
        change(settings);
    ASSERT_TRUE(QDir().mkpath(dataRoot(env)));
    QFile::setPermissions(dataRoot(env), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.writeFile(QStringLiteral("home/.local/share/Zizivizo/settings.json"), Json::write(settings));
    env.writeFile(QStringLiteral("home/.local/share/Zizivizo/setup_guide.json"), R"({"done":true})");
    const QString key = env.writeFile(QStringLiteral("home/.local/share/Zizivizo/model.key"), "sk-own\n");
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
}

// One run of the desk program on screen: the trace lines it wrote (those of earlier runs in the
// same home left out), its window, and the pupil's keys.
class DeskOnScreen {
public:
    DeskOnScreen(const TestEnvironment &env, XScreen &screen)
        : m_env(env), m_screen(screen), m_from(traceLines(env).size()), desk(env, QString(), screen.display())
    {
        (void)desk.start();
    }

    [[nodiscard]] QStringList lines() const { return traceLines(m_env).mid(m_from); }
    [[nodiscard]] bool traced(const QString &prefix) const
    {
        const QStringList written = lines();
        return std::any_of(written.cbegin(), written.cend(),
                           [&](const QString &line) { return line.startsWith(QStringLiteral("status ") + prefix); });
    }
    bool waitFor(const QString &prefix, int limitMs)
    {
        return runUntil([&] { return traced(prefix) || !desk.running(); }, limitMs) && traced(prefix);
    }
    [[nodiscard]] std::string said()
    {
        const QStringList written = lines();
        return desk.output() + "\n--- trace:\n" + written.mid(std::max<qsizetype>(0, written.size() - 40)).join(u'\n').toStdString();
    }

    // The desk window once it is on the screen (the tray's small window bears the same name).
    bool showsItsWindow(int limitMs = 60'000)
    {
        runUntil([&] {
            const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                         QStringLiteral("^voze( v.*)?$")});
            for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
                if (m_screen.width(id.toUInt()) > 200)
                    m_window = id.toUInt();
            }
            return m_window != 0 || !desk.running();
        }, limitMs);
        return m_window != 0;
    }

    // The drawer opened with Return, the question typed into its field and sent with Return.
    bool ask(const QString &question)
    {
        const QString id = QString::number(m_window);
        const bool opened = runUntil([&] {
            (void)xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
            (void)xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            return waitFor(QStringLiteral("key chat"), 2000);
        }, 40'000);
        if (!opened)
            return false;
        // The drawer slides in; a click before it stands still misses the field.
        runUntil([] { return false; }, 800);
        return runUntil([&] {
            clickComposer();
            (void)xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), question});
            (void)xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            return waitFor(QStringLiteral("chat send "), 3000);
        }, 40'000);
    }

    void quit(Road road)
    {
        switch (road) {
        case Road::CtrlQ:
            (void)xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
            return;
        case Road::Terminate:
            desk.signal(SIGTERM);
            return;
        case Road::Interrupt:
            desk.signal(SIGINT);
            return;
        case Road::HangUp:
            desk.signal(SIGHUP);
            return;
        case Road::ScreenGone:
            m_screen.kill();
            return;
        }
    }

    // How long the desk took to end from now, or nothing when it had not ended within limitMs.
    std::optional<qint64> endsWithin(int limitMs)
    {
        QElapsedTimer took;
        took.start();
        if (!desk.waitForEnd(limitMs))
            return std::nullopt;
        return took.elapsed();
    }

private:
    // The composer's field: the drawer stands at the window's right edge, its field in its
    // bottom row.
    void clickComposer()
    {
        const QString id = QString::number(m_window);
        const QStringList geometry =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(u'\n');
        int width = 0;
        int height = 0;
        for (const QString &line : geometry) {
            if (line.startsWith(QStringLiteral("WIDTH=")))
                width = line.mid(6).toInt();
            if (line.startsWith(QStringLiteral("HEIGHT=")))
                height = line.mid(7).toInt();
        }
        // The field's right end, beside the send button.
        (void)xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(width - 8 - 130),
                       QString::number(height - composerFromBottom), QStringLiteral("click"), QStringLiteral("1")});
    }

    const TestEnvironment &m_env;
    XScreen &m_screen;
    qsizetype m_from = 0;
    xcb_window_t m_window = 0;

public:
    DeskProcess desk;
};

// The desk starts on the test's own Xvfb.
void useScreen(TestEnvironment &env, const XScreen &screen)
{
    ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
    env.set("DISPLAY", screen.display());
}

// The saved conversations as the next desk finds them.
QList<HistoryItem> history(const TestEnvironment &env)
{
    return HistoryItem::loadAll(dataRoot(env), QDateTime::currentDateTimeUtc()).items;
}

bool kept(const QList<HistoryItem> &items, const QString &question)
{
    return std::any_of(items.cbegin(), items.cend(), [&](const HistoryItem &item) {
        return item.body.contains(question) && item.body.contains(firstWords) && item.body.contains(ChatPlain::stoppedLine);
    });
}

// Lists the real voices and speaks none of them: each voice the tool's engines try fails at
// once and the speech service is asked.
const QByteArray muteTool = "#!/bin/sh\ncase \"$1\" in --voices) exec @REAL@ \"$@\";; esac\nexit 1\n";

} // namespace

// A desk that reads every answer on this computer, with no sound server and a speech service
// that answers the greeting and then never again: the speech library's thread waits on the
// service for ever, holding its socket's stream. Ctrl+Q and SIGTERM still end the desk at once,
// with status 0, and the next desk starts and shows its window.
TEST(QuitRoads, ASpeechServiceThatStopsAnsweringHoldsNoQuit)
{
    SKIP_WITHOUT_DESK();
    const QString real = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (real.isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
    for (const RoadCase &c : {roads[0], roads[1]}) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        XScreen screen;
        ASSERT_NO_FATAL_FAILURE(useScreen(env, screen));
        const QString tool = env.writeFile(QStringLiteral("bin/espeak-ng"), QByteArray(muteTool).replace("@REAL@", real.toUtf8()));
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.set("PATH", env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));
        // A sound server with no speaker: nothing plays the file, and the reading still goes to
        // the speech service (with no server and no sound card it would be told at once).
        PulseDaemon pulse({});
        if (!pulse.isRunning())
            GTEST_SKIP() << pulse.whyNot().toStdString();
        env.set("PULSE_SERVER", pulse.server());
        const QString socket = env.root() + QStringLiteral("/speechd.sock");
        env.set("SPEECHD_ADDRESS", QStringLiteral("unix_socket:") + socket);
        env.set("SPEECHD_CMD", QStringLiteral("/bin/false"));
        SilentSpeechService service(socket, SilentSpeechService::Mode::AnswersTheGreetingOnly, std::chrono::minutes(5));
        ASSERT_TRUE(service.listening());
        LoopbackHttpServer model;
        model.route("POST", chatPath, HttpResponse::sse({LongReply::event(firstWords), streamDone}));
        ASSERT_NO_FATAL_FAILURE(prepareHome(env, model.port(), [](QJsonObject &s) {
            s.insert(QStringLiteral("ttsRoute"), QStringLiteral("computer"));
            s.insert(QStringLiteral("speakerRoute"), QStringLiteral("computer"));
            s.insert(QStringLiteral("alwaysRead"), true);
        }));

        {
            DeskOnScreen run(env, screen);
            ASSERT_TRUE(run.showsItsWindow()) << run.said();
            ASSERT_TRUE(run.ask(QStringLiteral("12-4=?"))) << run.said();
            // The answer is read as it completes; the service takes the reading and never answers.
            ASSERT_TRUE(run.waitFor(QStringLiteral("speak service no answer"), 60'000)) << run.said();
            EXPECT_GE(service.callers(), 1);

            run.quit(c.road);
            if (c.road == Road::CtrlQ) {
                ASSERT_TRUE(run.waitFor(QStringLiteral("key quit"), 20'000)) << run.said();
            }
            const std::optional<qint64> took = run.endsWithin(20'000);
            ASSERT_TRUE(took.has_value()) << "the desk lives on after the quit\n" << run.said();
            // It takes well under a second on an idle machine; what a loaded one adds is left out.
            EXPECT_LE(*took, endLimitMs) << run.said();
            EXPECT_EQ(run.desk.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run.desk.exitCode(), 0) << run.said();
            std::cout << c.name << " to the end of the process: " << *took << " ms\n";
        }

        // The lock went with it: the next desk starts and shows its window.
        DeskOnScreen next(env, screen);
        EXPECT_TRUE(next.showsItsWindow()) << next.said() << "\n" << instanceLog(env).join(u'\n').toStdString();
        next.quit(Road::Terminate);
        ASSERT_TRUE(next.endsWithin(10'000).has_value()) << next.said();
        EXPECT_EQ(next.desk.exitCode(), 0) << next.said();
    }
}

// The pupil quits and starts the desk again at once, while a loaded machine still tears the
// last process down (held here, stopped right after its last quit step): the records are
// written by then and the lock let go, so the new desk runs and shows its window instead of
// handing itself to the one going away.
TEST(QuitRoads, TheNextDeskRunsThoughTheLastOneHasNotEndedYet)
{
    SKIP_WITHOUT_DESK();
    for (const RoadCase &c : {roads[0], roads[1]}) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        LoopbackHttpServer model;
        ASSERT_NO_FATAL_FAILURE(prepareHome(env, model.port()));
        XScreen screen;
        ASSERT_NO_FATAL_FAILURE(useScreen(env, screen));
        const QString lock = SingleInstance::lockPath(dataRoot(env));

        DeskOnScreen last(env, screen);
        ASSERT_TRUE(last.showsItsWindow()) << last.said();
        ASSERT_TRUE(last.waitFor(QStringLiteral("desk launch auto="), 30'000)) << last.said();
        if (c.road == Road::CtrlQ) {
            const QString id = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QStringLiteral("^voze( v.*)?$")})
                                   .section(u'\n', 0, 0);
            (void)xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
        }
        last.quit(c.road);
        ASSERT_TRUE(last.waitFor(QStringLiteral("session sleep release"), 20'000)) << last.said();
        last.desk.signal(SIGSTOP);
        const bool stillThere = last.desk.running();

        EXPECT_FALSE(InstanceLock::holder(lock).has_value()) << "the lock is held by the desk going away";
        {
            DeskOnScreen next(env, screen);
            EXPECT_TRUE(next.showsItsWindow(30'000)) << next.said() << "\n" << instanceLog(env).join(u'\n').toStdString();
            EXPECT_TRUE(instanceLog(env).contains(QStringLiteral("desk started pid=%1").arg(next.desk.pid())))
                << instanceLog(env).join(u'\n').toStdString();
            last.desk.signal(SIGCONT);
            next.quit(Road::Terminate);
            ASSERT_TRUE(next.endsWithin(20'000).has_value()) << next.said();
            EXPECT_EQ(next.desk.exitCode(), 0) << next.said();
        }
        last.desk.signal(SIGCONT);
        ASSERT_TRUE(last.endsWithin(20'000).has_value()) << last.said();
        EXPECT_EQ(last.desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(last.desk.exitCode(), 0) << last.said();
        std::cout << c.name << ": the desk going away was " << (stillThere ? "still there" : "gone already")
                  << " when the next one started\n";
    }
}

// The X server ends under the desk (it crashed, or the session's server went at logout): the
// desk takes its quit road as for Ctrl+Q, the sleep hold let go and the quit time recorded,
// and ends with status 0.
TEST(QuitRoads, TheXServersEndTakesTheQuitRoad)
{
    SKIP_WITHOUT_DESK();
    TestEnvironment env;
    LoopbackHttpServer model;
    ASSERT_NO_FATAL_FAILURE(prepareHome(env, model.port()));
    XScreen screen;
    ASSERT_NO_FATAL_FAILURE(useScreen(env, screen));
    DeskOnScreen run(env, screen);
    ASSERT_TRUE(run.showsItsWindow()) << run.said();
    ASSERT_TRUE(run.waitFor(QStringLiteral("desk launch auto="), 30'000)) << run.said();

    run.quit(Road::ScreenGone);
    ASSERT_TRUE(run.endsWithin(20'000).has_value()) << "the desk lives on without its X server\n" << run.said();
    EXPECT_EQ(run.desk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.desk.exitCode(), 0) << run.said();
    EXPECT_TRUE(run.traced(QStringLiteral("quit as the display went"))) << run.said();
    EXPECT_TRUE(run.traced(QStringLiteral("session sleep release"))) << run.said();
    EXPECT_TRUE(LinkStateFile::load(env.dataHome() + QStringLiteral("/Rodaza/link-state.json")).deskQuitAt.has_value());
}

// A typed question whose answer is still streaming when the desk goes, by each way out: the
// question and the words that came are kept in the history as a stop keeps them, and there
// after the next start. Each start checks what the last one kept, then asks and is ended.
TEST(QuitRoads, AQuestionUnderWayIsKeptByEveryWayOut)
{
    SKIP_WITHOUT_DESK();
    TestEnvironment env;
    LoopbackHttpServer model;
    // The first words at once, then nothing more until the test ends.
    HttpResponse streaming = HttpResponse::sse({LongReply::event(firstWords)});
    streaming.chunks.append({LongReply::event(QStringLiteral("再看还剩多少。")), 0, [] { return false; }});
    model.route("POST", chatPath, streaming);
    ASSERT_NO_FATAL_FAILURE(prepareHome(env, model.port()));

    std::optional<QString> asked;
    for (const RoadCase &c : roads) {
        SCOPED_TRACE(c.name);
        XScreen screen;
        ASSERT_NO_FATAL_FAILURE(useScreen(env, screen));
        DeskOnScreen run(env, screen);
        ASSERT_TRUE(run.showsItsWindow()) << run.said();
        if (asked) {
            EXPECT_TRUE(kept(history(env), *asked))
                << "the last desk's question " << asked->toStdString() << " is not in the history";
        }

        const QString question = QStringLiteral("%1:12-4=?").arg(int(c.road) + 1);
        QElapsedTimer sent;
        ASSERT_TRUE(run.ask(question)) << run.said();
        sent.start();
        ASSERT_TRUE(run.waitFor(QStringLiteral("chat stream "), 20'000)) << run.said();
        while (sent.elapsed() < 200)
            runUntil([] { return false; }, 20);
        asked = question;

        run.quit(c.road);
        const std::optional<qint64> took = run.endsWithin(20'000);
        ASSERT_TRUE(took.has_value()) << "the desk lives on after the quit\n" << run.said();
        EXPECT_EQ(run.desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.desk.exitCode(), 0) << run.said();
    }

    XScreen screen;
    ASSERT_NO_FATAL_FAILURE(useScreen(env, screen));
    DeskOnScreen last(env, screen);
    ASSERT_TRUE(last.showsItsWindow()) << last.said();
    EXPECT_TRUE(kept(history(env), *asked)) << "the last desk's question " << asked->toStdString() << " is not in the history";
    last.quit(Road::Terminate);
    EXPECT_TRUE(last.endsWithin(20'000).has_value()) << last.said();
}

// The pupil stops a reading while it is still starting: its speech tool is slow to render, or
// its speech service takes the call and never answers. Each stop comes as the pupil gives it,
// through the X server, and nothing of the stopped reading is heard afterwards.
#include "DeriroriVarTests/KeysOnX/DeskKeysOnX.h"
#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Support/SocketListener.h"

#include "Speech/ReadAloud.h"
#include "Voice/SpeechReader.h"
#include "Voice/SpeechService.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QtQml/QQmlExtensionPlugin>

#include <sys/socket.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

const PulseForRun pulse({.sinks = {{QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo"), "Built-in Audio Analog Stereo"}}});

// Waits 4 s before it renders or speaks, then does so with the real tool.
const QByteArray slowTool = "#!/bin/sh\ncase \"$1\" in --voices) exec @REAL@ \"$@\";; esac\nsleep 4\nexec @REAL@ \"$@\"\n";
// Lists the real voices and speaks none of them: each voice the tool's engines try fails at
// once and the speech service is asked. The listing is read once per process, so both
// stand-ins here list what the real tool does.
const QByteArray muteTool = "#!/bin/sh\ncase \"$1\" in --voices) exec @REAL@ \"$@\";; esac\nexit 1\n";

const QString answer = QStringLiteral("先算用去多少：12 减 4 等于 8。再看还剩多少，还剩 8 米。所以答案是 8 米。");

enum class Stop { Escape, R, TypedStop };

const char *name(Stop stop)
{
    switch (stop) {
    case Stop::Escape: return "Escape";
    case Stop::R: return "R in the drawer";
    case Stop::TypedStop: return "停止朗读 pasted in the drawer";
    }
    return "";
}

} // namespace

class ReadingStopKeys : public DeskKeysOnX {
protected:
    ReadingStopKeys()
    {
        kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
        // The speech library never starts a service of its own here.
        kit.env.set("SPEECHD_CMD", QStringLiteral("/bin/false"));
        kit.env.set("SPEECHD_ADDRESS", QStringLiteral("unix_socket:") + servicePath());
        QDir(kit.env.root()).mkpath(QStringLiteral("bin"));
        kit.env.set("PATH", kit.env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));
    }
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
            GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
        if (!pulse.isRunning())
            GTEST_SKIP() << pulse.whyNot().toStdString();
        DeskKeysOnX::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        session->records()->editSettings([](DeskSettings &s) {
            s.ttsRoute = QStringLiteral("computer");
            s.speakerRoute = QStringLiteral("computer");
        });
        ChatMessage reply;
        reply.role = ChatRole::Assistant;
        reply.text = answer;
        reply.revealCount = answer.size();
        session->chat()->setMessages({reply});
        bubble = reply.id;
    }

    [[nodiscard]] QString servicePath() const { return kit.env.root() + QStringLiteral("/speechd.sock"); }
    void useTool(const QByteArray &script)
    {
        const QString real = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")});
        QFile tool(kit.env.root() + QStringLiteral("/bin/espeak-ng"));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(QByteArray(script).replace("@REAL@", real.toUtf8()));
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    [[nodiscard]] QString status() const { return session->chat()->statusLine(); }
    [[nodiscard]] QStringList traced(const QString &part) const { return traceLines(kit.env).filter(part); }

    // The drawer open over the answer, with the keys on the board (R) or the caret in its field.
    void openDrawer(bool typing)
    {
        if (typing) {
            ASSERT_NO_FATAL_FAILURE(typeInTheDrawer());
            return;
        }
        session->chat()->setChatOpen(true);
        ASSERT_TRUE(runUntil([&] {
            QQuickItem *drawer = find(QStringLiteral("ChatInput"));
            return drawer && drawer->isVisible();
        }));
    }

    void give(Stop stop)
    {
        switch (stop) {
        case Stop::Escape:
            key(QStringLiteral("Escape"));
            return;
        case Stop::R:
            key(QStringLiteral("r"));
            return;
        case Stop::TypedStop: {
            // xdotool cannot type Chinese without an input method on the test's X server: the
            // pupil's words come from the clipboard, pasted with Ctrl+V, and Return sends them.
            QQuickItem *field = find(QStringLiteral("ChatInput"));
            ASSERT_NE(field, nullptr);
            QGuiApplication::clipboard()->setText(QStringLiteral("停止朗读"));
            key(QStringLiteral("ctrl+v"));
            ASSERT_TRUE(runUntil([&] { return field->property("text").toString() == QStringLiteral("停止朗读"); }))
                << "Ctrl+V left the field with " << field->property("text").toString().toStdString();
            key(QStringLiteral("Return"));
            return;
        }
        }
    }

    // Reads the answer, gives the stop while the reading starts, and checks that it stopped
    // at once and that nothing of it comes afterwards.
    void stopWhileStarting(Stop stop, int afterMs)
    {
        ASSERT_NO_FATAL_FAILURE(openDrawer(stop == Stop::TypedStop));
        if (stop == Stop::Escape) {
            session->chat()->setChatOpen(false);
            ASSERT_TRUE(runUntil([&] { return !find(QStringLiteral("ChatInput")) || !find(QStringLiteral("ChatInput"))->isVisible(); }));
        }
        const SpeechReader &reader = session->services().reader();
        session->controller<ReadAloud>()->toggleReadBubble(bubble.toString(), answer);
        ASSERT_EQ(status(), ReadAloud::readingLine);
        runUntil([] { return false; }, 500); // well inside the start: the tool waits 4 s, the service for ever
        ASSERT_TRUE(traced(QStringLiteral("status speak start")).isEmpty()) << "the reading had started already";
        ASSERT_TRUE(reader.isSpeaking()) << "the reading is starting";

        give(stop);
        EXPECT_TRUE(runUntil([&] { return !reader.isSpeaking(); }, 3000))
            << "the stop did nothing: " << traced(QStringLiteral("status")).join(u'|').toStdString();
        runUntil([] { return false; }, afterMs);
        EXPECT_TRUE(traced(QStringLiteral("status speak start")).isEmpty()) << "the stopped reading began after all";
        EXPECT_TRUE(traced(QStringLiteral("status speak fail")).isEmpty())
            << "the stopped reading went on to fail: " << status().toStdString();
        EXPECT_NE(status(), ReadAloud::readingLine);
        EXPECT_FALSE(session->voice()->speaking());
        EXPECT_FALSE(reader.isSpeaking());
    }

    QUuid bubble;
};

TEST_F(ReadingStopKeys, AStopDuringASlowToolsStartIsNeverHeard)
{
    ASSERT_NO_FATAL_FAILURE(useTool(slowTool));
    for (const Stop stop : {Stop::Escape, Stop::R, Stop::TypedStop}) {
        SCOPED_TRACE(name(stop));
        // Past the tool's wait and its render: a reading not stopped would have begun by then.
        ASSERT_NO_FATAL_FAILURE(stopWhileStarting(stop, 7000));
        session->chat()->setChatOpen(false);
        session->chat()->setStatusLine(QString());
    }
}

TEST_F(ReadingStopKeys, AStopDuringASilentServicesStartIsNeverHeard)
{
    ASSERT_NO_FATAL_FAILURE(useTool(muteTool));
    for (const Stop stop : {Stop::Escape, Stop::R, Stop::TypedStop}) {
        SCOPED_TRACE(name(stop));
        {
            // Takes the call and never answers; going, it lets go of the call it holds.
            SocketListener service(servicePath(), [](int fd) {
                char buffer[4096];
                while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                }
            });
            ASSERT_TRUE(service.listening());
            // Past every limit of the service's start: a reading not stopped has failed by then.
            ASSERT_NO_FATAL_FAILURE(stopWhileStarting(stop, 7000));
        }
        ASSERT_TRUE(runUntil([] { return !SpeechService::shared().busy(); }, 30000));
        SpeechService::shared().closeAll();
        session->chat()->setChatOpen(false);
        session->chat()->setStatusLine(QString());
    }
}

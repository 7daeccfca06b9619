// The desk's reading road, with its real engines, on a computer where nothing can be heard: no
// sound server, no sound device. espeak-ng then prints its audio errors and exits 0 as if it
// had read; the pupil must be told that the reading failed, not that it is done.
#include "Session/DeskServices.h"
#include "Speech/ReadAloud.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// What the real tool prints and does where there is no sound output, on any computer.
const QByteArray unheardTool = "#!/bin/sh\ncase \"$1\" in --voices) exec @REAL@ \"$@\";; esac\n"
                               "echo \"ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\" >&2\n"
                               "echo \"error: No such file or directory\" >&2\nsleep 0.3\nexit 0\n";

bool playbackDeviceListed()
{
    QFile pcm(QStringLiteral("/proc/asound/pcm"));
    return pcm.open(QIODevice::ReadOnly) && pcm.readAll().contains(": playback");
}

} // namespace

TEST(ReadingWithoutSound, AReadingNobodyHeardIsToldAsFailed)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (real.isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
    const struct {
        const char *name;
        bool standIn;
    } cases[] = {{"a tool that prints its audio errors and exits 0", true}, {"espeak-ng itself", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.standIn && playbackDeviceListed()) {
            std::cout << "skipped espeak-ng itself: this computer has a sound device\n";
            continue;
        }
        SessionKit kit;
        kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
        kit.env.set("PULSE_SERVER", QStringLiteral("unix:") + kit.env.root() + QStringLiteral("/no-sound-server"));
        // No speech service either, and none started by the speech library.
        kit.env.set("SPEECHD_CMD", QStringLiteral("/bin/false"));
        kit.env.set("SPEECHD_ADDRESS", QStringLiteral("unix_socket:") + kit.env.root() + QStringLiteral("/no-speechd.sock"));
        if (c.standIn) {
            QDir(kit.env.root()).mkpath(QStringLiteral("bin"));
            QFile tool(kit.env.root() + QStringLiteral("/bin/espeak-ng"));
            ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
            tool.write(QByteArray(unheardTool).replace("@REAL@", real.toUtf8()));
            tool.close();
            tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            kit.env.set("PATH", kit.env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));
        }
        std::unique_ptr<SessionStore> session = kit.open();
        session->records()->editSettings([](DeskSettings &s) {
            s.ttsRoute = QStringLiteral("computer");
            s.speakerRoute = QStringLiteral("computer");
        });
        const auto status = [&session] { return session->chat()->statusLine(); };

        session->controller<ReadAloud>()->speak(QStringLiteral("先算用去多少：12 减 4 等于 8。所以还剩 8 米。"), QUuid::createUuid());
        // Told at once where the desk knows no sound server is there, else once the reading fails.
        ASSERT_TRUE(runUntil([&] { return status() != ReadAloud::readingLine; }, 60000)) << "the reading never ended";
        EXPECT_EQ(status(), QStringLiteral("播放失败：这台电脑没有把这句话读出来。没有找到扬声器。"))
            << "the trace: " << traceLines(kit.env).filter(QStringLiteral("speak")).join(u'|').toStdString();
        EXPECT_FALSE(session->voice()->speaking());
        session.reset();
        kit.services.reset();
    }
}

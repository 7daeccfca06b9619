// A sound server that comes after the desk, at the address the desk was given, as one that
// starts late at login: the drawer says no server answers where the microphone would be,
// then shows the microphone within seconds of the server coming, and a recording works.
// Qt meets the sound server once per process, so this program holds this one case.
#include "Drawer/DrawerComposer.h"
#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Voice/MicCapture.h"

#include <QAudioBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

TEST(LateSoundServerMicrophone, TheDrawersMicrophoneComesWithTheServerAndRecords)
{
    QTemporaryDir later;
    const QString address = QStringLiteral("unix:") + later.filePath(QStringLiteral("native"));
    SessionKit kit;
    kit.env.set("PULSE_SERVER", address);
    const std::unique_ptr<SessionStore> session = kit.open();
    DrawerComposer composer;
    composer.follow(session.get());

    EXPECT_TRUE(runUntil([&] { return composer.micNote() == DrawerComposer::noServerNote; }, 15'000))
        << "where no sound server answers, the drawer says so: " << composer.micNote().toStdString();
    EXPECT_FALSE(composer.micShown());

    // The server comes, at the address the desk was given.
    PulseDaemon pulse({.sinks = {{QStringLiteral("desk_speakers"), QStringLiteral("Desk Speakers"), {}}},
                       .source = PulseDaemon::Device{QStringLiteral("desk_mic"), QStringLiteral("桌面麦克风"), {}}});
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    qputenv("PULSE_SERVER", address.toUtf8());
    ASSERT_TRUE(QFile::link(pulse.server().mid(int(qstrlen("unix:"))), later.filePath(QStringLiteral("native"))));
    QElapsedTimer since;
    since.start();
    // Within seconds on a quiet machine.
    EXPECT_TRUE(runUntil([&] { return composer.micShown(); }, 30'000))
        << "no microphone in the drawer " << since.elapsed() << " ms after the server came";
    EXPECT_EQ(composer.micTitle(), QStringLiteral("麦克风"));
    EXPECT_EQ(composer.micNote(), QString());

    MicCapture capture;
    std::atomic<int> buffers{0};
    capture.installTap([&buffers](const QAudioBuffer &) { ++buffers; });
    const std::optional<QString> failed = runTask(capture.startAwaited());
    EXPECT_EQ(failed, std::nullopt) << failed.value_or(QString()).toStdString();
    EXPECT_TRUE(runUntil([&] { return buffers.load() >= 5; }, 15'000)) << "the microphone recorded nothing";
    capture.removeTap();
    capture.stop();
}

// A sound server that goes away and comes back at the same address, as after a crash, a
// `pulseaudio -k` or a headset that restarts it: while it is gone the drawer says so where the
// microphone would be, and within seconds of its return the microphone records again, without
// a restart of the desk. Qt meets the sound server once per process, so this program holds
// this one case.
#include "../Listening/ListenKit.h"

#include "Chat/HintBook.h"
#include "Drawer/DrawerComposer.h"
#include "Support/PulseDaemon.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

namespace {

// A sound server with a microphone at one address, ended and started again there: a link at
// the address points at the socket of the daemon that runs now.
class ServerAtOneAddress {
public:
    ServerAtOneAddress() : m_link(m_dir.filePath(QStringLiteral("native"))) {}
    [[nodiscard]] QString address() const { return QStringLiteral("unix:") + m_link; }
    // Empty when it runs.
    QString start()
    {
        m_pulse.emplace(PulseDaemon::Setup{.sinks = {{QStringLiteral("desk_speakers"), QStringLiteral("Desk Speakers"), {}}},
                                           .source = PulseDaemon::Device{QStringLiteral("desk_mic"), QStringLiteral("桌面麦克风"), {}}});
        if (!m_pulse->isRunning())
            return m_pulse->whyNot();
        // The daemon points this process at its own socket; the desk was given the address.
        qputenv("PULSE_SERVER", address().toUtf8());
        QFile::remove(m_link);
        if (!QFile::link(m_pulse->server().mid(int(qstrlen("unix:"))), m_link))
            return QStringLiteral("no link at the address");
        return {};
    }
    void end()
    {
        m_pulse.reset();
        QFile::remove(m_link);
        qputenv("PULSE_SERVER", address().toUtf8());
    }

private:
    QTemporaryDir m_dir;
    QString m_link;
    std::optional<PulseDaemon> m_pulse;
};

} // namespace

TEST(SoundServerBack, TheDrawersMicrophoneGoesWithTheServerAndRecordsWithinSecondsOfItsReturn)
{
    ServerAtOneAddress server;
    if (const QString why = server.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ListenKit k;
    k.kit.env.set("PULSE_SERVER", server.address());
    k.session = k.kit.open();
    k.listening = k.session->controller<Listening>();
    k.listening->setMicFactory([] { return std::make_unique<MicCapture>(); });
    k.listening->setRecognizer(k.recognizer);
    DrawerComposer composer;
    composer.follow(k.session.get());

    // A turn that records, ended by a second click.
    const auto records = [&k](const char *when) {
        SCOPED_TRACE(when);
        const int turns = int(k.recognizer->tasks.size());
        // A turn that heard nothing leaves its card, which the next press only clears.
        if (k.session->voice()->voiceCardTitle() == HintBook::noSpeechTitle)
            k.click();
        k.click();
        const bool listens = runUntil([&] { return k.session->voice()->listening(); }, 10'000);
        EXPECT_TRUE(listens) << k.status().toStdString() << " | " << k.trace("mic").join(u'|').toStdString();
        const bool recorded = listens && runUntil([&] {
            const auto task = k.recognizer->tasks.size() > turns ? k.task() : nullptr;
            return task && task->buffers.load() >= 5;
        }, 10'000);
        EXPECT_TRUE(recorded) << "the microphone recorded nothing";
        if (listens)
            k.click();
        EXPECT_TRUE(runUntil([&] { return !k.session->voice()->listening(); }, 5000));
        return recorded;
    };

    ASSERT_TRUE(runUntil([&] { return composer.micShown(); }, 15'000)) << "no microphone in the drawer at the start";
    EXPECT_EQ(composer.micTitle(), QStringLiteral("麦克风"));
    ASSERT_TRUE(records("while the first server runs"));

    // Gone for longer than Qt's own single try to meet the server again (3 s).
    server.end();
    EXPECT_TRUE(runUntil([&] { return composer.micNote() == DrawerComposer::noServerNote; }, 10'000))
        << "while the server is gone the drawer says so: " << composer.micNote().toStdString()
        << (composer.micShown() ? " (still offers 麦克风)" : "");
    EXPECT_FALSE(composer.micShown());
    (void)runUntil([] { return false; }, 6000);
    EXPECT_EQ(composer.micNote(), DrawerComposer::noServerNote);

    // Back at the same address.
    ASSERT_EQ(server.start(), QString());
    QElapsedTimer since;
    since.start();
    EXPECT_TRUE(runUntil([&] { return composer.micShown(); }, 30'000))
        << "no microphone in the drawer " << since.elapsed() << " ms after the server came back";
    EXPECT_EQ(composer.micNote(), QString());
    const bool again = records("after the server came back");
    EXPECT_TRUE(again);
    EXPECT_LE(since.elapsed(), 5000) << "recorded " << since.elapsed() << " ms after the server came back";
    std::cout << "recorded again " << since.elapsed() << " ms after the server came back\n";

    k.session.reset();
    server.end();
}

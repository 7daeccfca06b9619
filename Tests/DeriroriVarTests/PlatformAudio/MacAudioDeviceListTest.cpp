#include "Platform/AudioDefaults.h"
#include "Platform/MacAudioDeviceList.h"
#include "Settings/FlowStepChoices.h"
#include "Support/LoopStall.h"
#include "Support/PulseDaemon.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

// Qt's sound-server connection is made once per process, so this executable holds one private
// daemon for all of its tests.
namespace {

const PulseForRun pulse({.sinks = {{QStringLiteral("desk_speakers"), QStringLiteral("  书桌音箱  ")},
                                   {QStringLiteral("hdmi_out"), QStringLiteral("HDMI Output")},
                                   {QStringLiteral("blank_out"), QStringLiteral("   ")}},
                         .source = PulseDaemon::Device{QStringLiteral("desk_mic"), QStringLiteral("桌面麦克风"), {}},
                         .defaultSink = QStringLiteral("desk_speakers")});

QStringList ids(const QList<VoiceModelTab::Device> &devices)
{
    QStringList list;
    for (const auto &device : devices)
        list.append(device.id);
    return list;
}

QString defaultSource()
{
    return pulse->pactl({QStringLiteral("get-default-source")}).value_or(QString()).trimmed();
}

// Counts what it is asked, so the tests see which ids reach the sound server.
struct RecordingDefaults final : AudioDefaults {
    QStringList asked;
    bool setDefaultSource(const QString &name) override
    {
        asked.append(name);
        return true;
    }
};

} // namespace

class AudioDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pulse.isRunning())
            GTEST_SKIP() << pulse.whyNot().toStdString();
    }
};

TEST_F(AudioDevices, ListsTheServersSpeakersAndMicrophonesWithTrimmedNames)
{
    // The desk meets the server off the main thread, which lists nothing until then.
    ASSERT_TRUE(runUntil([] { return !MacAudioDeviceList::inputDevices().isEmpty(); }));
    const auto outputs = MacAudioDeviceList::outputDevices();
    EXPECT_TRUE(outputs.contains(VoiceModelTab::Device{QStringLiteral("desk_speakers"), QStringLiteral("书桌音箱")}))
        << ids(outputs).join(u' ').toStdString();
    EXPECT_TRUE(outputs.contains(VoiceModelTab::Device{QStringLiteral("hdmi_out"), QStringLiteral("HDMI Output")}));
    // A name of blanks only is no name.
    EXPECT_FALSE(ids(outputs).contains(QStringLiteral("blank_out")));

    const auto inputs = MacAudioDeviceList::inputDevices();
    EXPECT_TRUE(inputs.contains(VoiceModelTab::Device{QStringLiteral("desk_mic"), QStringLiteral("桌面麦克风")}))
        << ids(inputs).join(u' ').toStdString();
    // A speaker is no microphone.
    EXPECT_FALSE(ids(inputs).contains(QStringLiteral("desk_speakers")));
}

TEST_F(AudioDevices, ChoosingAMicrophoneMakesItTheServersDefaultInput)
{
    const QString before = defaultSource();
    ASSERT_FALSE(before.isEmpty());

    struct Case {
        const char *name;
        QString id;
        QStringList asked; // what reaches the sound server
    };
    const Case cases[] = {
        {"an attached microphone", QStringLiteral("desk_mic"), {QStringLiteral("desk_mic")}},
        {"surrounding blanks do not count", QStringLiteral("  desk_mic\n"), {QStringLiteral("desk_mic")}},
        {"a speaker has no input", QStringLiteral("desk_speakers"), {}},
        {"an unknown id", QStringLiteral("usb_mic_unplugged"), {}},
        {"blank", QStringLiteral("   "), {}},
        {"an option-like id", QStringLiteral("--help"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDefaults defaults;
        MacAudioDeviceList::useInput(c.id, defaults);
        EXPECT_EQ(defaults.asked, c.asked);
    }

    // Through pactl, the server's default input moves to the microphone.
    if (before == QStringLiteral("desk_mic")) {
        ASSERT_TRUE(pulse->pactl({QStringLiteral("set-default-source"), QStringLiteral("desk_speakers.monitor")}));
    }
    ASSERT_NE(defaultSource(), QStringLiteral("desk_mic"));
    MacAudioDeviceList::useInputInBackground(QStringLiteral(" desk_mic "));
    EXPECT_TRUE(runUntil([] { return defaultSource() == QStringLiteral("desk_mic"); }));
}

TEST(PactlDefaults, ANameTheServerDoesNotKnowIsRefused)
{
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    PactlDefaults pactl;
    EXPECT_FALSE(pactl.setDefaultSource(QStringLiteral("-nonexistent")));
    EXPECT_TRUE(pactl.setDefaultSource(QStringLiteral("desk_mic")));
}

TEST_F(AudioDevices, ChoosingAMicrophoneNeverHoldsTheWindowWhilePactlWaits)
{
    SessionKit kit;
    if (defaultSource() == QStringLiteral("desk_mic")) {
        ASSERT_TRUE(pulse->pactl({QStringLiteral("set-default-source"), QStringLiteral("desk_speakers.monitor")}));
    }
    // A sound server that takes seconds over every pactl call; the stand-in notes each call
    // once the real pactl has ended.
    const QString real = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    const QString log = kit.env.root() + QStringLiteral("/pactl-calls");
    const QString stub = kit.env.writeFile(QStringLiteral("bin/pactl"),
                                           "#!/bin/sh\nsleep 3\n'" + real.toUtf8() + "' \"$@\"\nrc=$?\necho \"$*\" >> '"
                                               + log.toUtf8() + "'\nexit $rc\n");
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = qEnvironmentVariable("PATH");
    kit.env.set("PATH", kit.env.root() + QStringLiteral("/bin:") + path);

    auto session = kit.open();
    QSettings defaults(kit.env.root() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
    FlowStepChoices choices(*session);
    FlowStepParts parts; // the computer's own devices and pactl
    parts.defaults = &defaults;
    choices.setParts(parts);
    choices.readDevices();

    LoopStall stall;
    choices.applyMic(QStringLiteral("dev:desk_mic"));
    EXPECT_EQ(defaults.value(FlowStepChoices::inputUIDKey).toString(), QStringLiteral("desk_mic"));
    EXPECT_EQ(choices.inputName(), QStringLiteral("桌面麦克风"));
    ASSERT_TRUE(runUntil([&] { return QFile::exists(log); }, 20000));
    EXPECT_LT(stall.longestMs(), 1000) << "the window stood still while pactl ran";

    kit.env.set("PATH", path);
    EXPECT_EQ(defaultSource(), QStringLiteral("desk_mic"));
}

// The sound server stops (SIGSTOP) just as the pupil picks a microphone: pactl waits on it in
// the background, and the quit, which waits for Qt's shared pool, is not held by that.
TEST_F(AudioDevices, AMicrophoneChoiceOnAStoppedServerLeavesTheQuitFree)
{
    ASSERT_TRUE(runUntil([] { return !MacAudioDeviceList::inputDevices().isEmpty(); })) << "the desk has met the server";
    const auto stopped = pulse->freeze(8000);
    MacAudioDeviceList::useInputInBackground(QStringLiteral("desk_mic"));
    QElapsedTimer quit;
    quit.start();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(3000));
    EXPECT_LT(quit.elapsed(), 1000) << "what the quit waits for at its end";
}

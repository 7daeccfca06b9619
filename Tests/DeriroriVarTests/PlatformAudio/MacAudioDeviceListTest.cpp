#include "Platform/AudioDefaults.h"
#include "Platform/MacAudioDeviceList.h"
#include "Support/PulseDaemon.h"
#include "Support/Printers.h"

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

class AudioDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pulse.isRunning())
            GTEST_SKIP() << pulse.whyNot().toStdString();
    }
};

} // namespace

TEST_F(AudioDevices, ListsTheServersSpeakersAndMicrophonesWithTrimmedNames)
{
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
    if (before == QStringLiteral("desk_mic"))
        ASSERT_TRUE(pulse->pactl({QStringLiteral("set-default-source"), QStringLiteral("desk_speakers.monitor")}));
    ASSERT_NE(defaultSource(), QStringLiteral("desk_mic"));
    MacAudioDeviceList::useInput(QStringLiteral(" desk_mic "));
    EXPECT_EQ(defaultSource(), QStringLiteral("desk_mic"));
}

TEST(PactlDefaults, ANameTheServerDoesNotKnowIsRefused)
{
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    PactlDefaults pactl;
    EXPECT_FALSE(pactl.setDefaultSource(QStringLiteral("-nonexistent")));
    EXPECT_TRUE(pactl.setDefaultSource(QStringLiteral("desk_mic")));
}

/*
 * Checks that speech goes to the computer's own speaker while the default output stays where the
 * user has it. Plain tests cover the choice of sink and the parsing of pactl's JSON. The
 * SpeakerRoom tests start a private sound server, play real speech through an engine whose
 * callback asks SpeakerOutput for the speaker, and record the sinks meanwhile. The recordings are
 * then measured with SoxStat, and the trace file shows which decisions were taken.
 */
#include "Support/Printers.h"
#include "Support/PulseDaemon.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Voice/EspeakEngines.h"
#include "Voice/QtSpeechEngines.h"
#include "Voice/SpeakerOutput.h"
#include "Voice/SpeechReader.h"
#include "SinkRecorder.h"
#include "SoxStat.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// gtest finds this by argument-dependent lookup, so it has to stand in AudioSink's own namespace
// and not in the unnamed one below. Failed comparisons then show index and name.
void PrintTo(const AudioSink &s, std::ostream *os) { *os << s.index << ' ' << s.name.toStdString(); }

namespace {

const QString builtInName = QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo");
const QString hdmiName = QStringLiteral("alsa_output.pci-0000_01_00.1.hdmi-stereo");

// The trace's lines but the sound server's own: once an earlier test has started the desk's
// follower of the server, it notes each test's server coming and going whenever it sees it.
QString trace(const TestEnvironment &env)
{
    QFile f(env.tracePath());
    // A trace that cannot be opened reads the same as one without lines.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString kept;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("status sound server ")))
            kept += line + u'\n';
    }
    return kept;
}

} // namespace

// A sound server of the test's own: an HDMI output that is the default, the built-in speaker
// listed second; and the tools that speak and record. Outside the unnamed namespace, as the
// tests made from it are.
class SpeakerRoom : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests of this fixture may
    // take the server, espeak-ng and parec as present.
    void SetUp() override
    {
        if (!pulse.isRunning())
            GTEST_SKIP() << pulse.whyNot().toStdString();
        if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || QStandardPaths::findExecutable("parec").isEmpty())
            GTEST_SKIP() << "espeak-ng or parec is not installed (scripts/setup installs them)";
    }

    // Members are built in this order and destroyed in reverse: the environment is in place before
    // the server starts, and sinks exists before output is given it and outlives it.
    TestEnvironment env;
    // HDMI stands first and so gets index 0, the built-in speaker index 1; the routing trace below
    // expects these numbers (from=0, to=1).
    PulseDaemon pulse{{.sinks = {{hdmiName, "HDMI / DisplayPort 1 Output"}, {builtInName, "Built-in Audio Analog Stereo"}},
                       .defaultSink = hdmiName}};
    PulseSpeakerSinks sinks;
    SpeakerOutput output{sinks};
    QTemporaryDir recordings;
};

TEST(SpeakerOutput, PicksTheComputersOwnSpeaker)
{
    // HDMI and the built-in output share the pci bus, so the bus alone cannot decide between them;
    // name or description has to.
    const AudioSink hdmi{1, hdmiName, "HDMI / DisplayPort 1 Output", "pci"};
    const AudioSink analog{2, builtInName, "Built-in Audio Analog Stereo", "pci"};
    const AudioSink usb{3, "alsa_output.usb-Desk_Speaker-00.analog-stereo", "Desk Speaker Analog Stereo", "usb"};
    const AudioSink bluetooth{4, "bluez_output.00_1B_66.1", "Earbuds", "bluetooth"};
    struct Case {
        const char *name;
        QList<AudioSink> sinks;
        std::optional<quint32> expected;
    };
    // The expected value is the sink's index, not its place in the list: {usb, analog} gives 2
    // because analog carries index 2. A combined sink is refused by its driver even though its
    // description says Built-in, and DisplayPort is refused although the same text says Speakers.
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"HDMI listed first", {hdmi, analog}, 2},
        {"USB first, built-in second", {usb, analog}, 2},
        {"only HDMI and Bluetooth", {hdmi, bluetooth}, std::nullopt},
        {"unknown bus but named HDMI", {{5, "out", "LG TV HDMI"}, usb}, 3},
        {"bus unknown, described as built-in", {bluetooth, {6, "null", "Built-in Audio"}}, 6},
        {"internal form factor", {usb, {7, "sof", "Speakers", "", "internal"}}, 7},
        {"a speaker by name", {{8, "x", "扬声器"}}, 8},
        {"combined sinks never", {{9, "combined", "Built-in plus TV", "", "", "module-combine-sink.c"}}, std::nullopt},
        {"DisplayPort by name", {{10, "dp", "DisplayPort Speakers", "pci"}}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto picked = SpeakerOutput::builtIn(c.sinks);
        EXPECT_EQ(picked ? std::optional(picked->index) : std::nullopt, c.expected);
    }
}

TEST(SpeakerOutput, ReadsPactlsJson)
{
    // Elements that do not fit are dropped without spoiling the rest: the object whose index is
    // "x" and the bare 7 disappear, and sink 3 is still read.
    const QByteArray sinks = R"([{"index":3,"name":"alsa_output.usb","description":"USB Speaker","driver":"module-alsa-card.c",
        "properties":{"device.bus":"usb","device.form_factor":"speaker"}}, {"index":"x"}, 7])";
    EXPECT_EQ(PactlSpeakerSinks::parseSinks(sinks),
              (QList<AudioSink>{{3, "alsa_output.usb", "USB Speaker", "usb", "speaker", "module-alsa-card.c"}}));
    const QByteArray streams = R"([{"index":12,"sink":1,"properties":{"application.process.binary":"sd_espeak-ng"}}])";
    EXPECT_EQ(PactlSpeakerSinks::parseStreams(streams), (QList<AudioStream>{{12, 1, "sd_espeak-ng"}}));
    EXPECT_TRUE(PactlSpeakerSinks::parseSinks("not json").isEmpty());
}

TEST_F(SpeakerRoom, SpeechPlaysOnTheBuiltInSpeakerAndTheDefaultStaysOnHdmi)
{
    // The call returns the sink that speech should use and leaves the server's default alone,
    // which is why both are checked.
    const auto speaker = output.pushBuiltInForSpeech();
    ASSERT_TRUE(speaker.has_value());
    EXPECT_EQ(speaker->name, builtInName);
    EXPECT_EQ(pulse.defaultSink(), hdmiName);
    EXPECT_EQ(trace(env),
              "status audio out route from=0 HDMI / DisplayPort 1 Output to=1 Built-in Audio Analog Stereo (default kept)\n");

    // A real reading through the command engine: heard on the built-in sink only.
    SinkRecorder onSpeaker(builtInName, recordings.filePath("speaker.wav"));
    // Both recorders are created before the engine starts, so sound that reached HDMI only for the
    // first moment would show up as well.
    SinkRecorder onHdmi(hdmiName, recordings.filePath("hdmi.wav"));
    // The second callback is the engine's only hint in this test of where to play; the default
    // output would lead it to HDMI.
    EspeakEngine engine([] { return QStringList{"cmn"}; }, [this] { return output.ensureBuiltInStillSelected(); });
    std::optional<bool> finished;
    ASSERT_EQ(runTask(engine.start("你好，我们来算一算。", 1.5, [&finished](bool ok) { finished = ok; })), SpeechStart::Started);
    EXPECT_TRUE(engine.isSpeaking());
    // start only tells that the reading began. Its end comes through the callback, so events are
    // processed by hand until finished is set or 30 s have passed.
    QDeadlineTimer limit(30'000);
    while (!finished && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(finished, true);
    const auto heard = onSpeaker.stop();
    const auto leaked = onHdmi.stop();
    ASSERT_TRUE(heard && leaked);
    // The speaker only has to be clearly louder than silence, while HDMI is held to a peak of
    // exactly 0.0, so even a short leak fails the test.
    EXPECT_GT(heard->rms, 0.01);
    EXPECT_EQ(leaked->maximum, 0.0);
    EXPECT_EQ(pulse.defaultSink(), hdmiName) << "the reading left the default alone";

    // Already the default: said so, and nothing else changes.
    ASSERT_TRUE(pulse.pactl({"set-default-sink", builtInName}));
    EXPECT_EQ(output.pushBuiltInForSpeech()->name, builtInName);
    EXPECT_TRUE(trace(env).endsWith("status audio out switch already id=1 Built-in Audio Analog Stereo\n"));
}

TEST_F(SpeakerRoom, TheFileEngineRendersPlaysOnTheSpeakerAndCleansUp)
{
    QTemporaryDir tmp;
    // Rendered files land in a folder of the test's own, so the listings below see this reading's
    // files and no others. It is set before the engine is made.
    env.set("TMPDIR", tmp.path());
    std::vector<std::unique_ptr<SpeechEngine>> engines;
    // A voice that does not exist is offered first, so the engine has to go on to cmn; the trace
    // and the single file below show that the failed try leaves nothing behind.
    engines.push_back(std::make_unique<EspeakFileEngine>([] { return QStringList{"no-such-voice", "cmn"}; },
                                                         [this] { return output.ensureBuiltInStillSelected(); }));
    SpeechReader reader(std::move(engines));
    QList<bool> finishes;
    reader.setOnFinish([&finishes](bool ok) { finishes.append(ok); });

    SinkRecorder onSpeaker(builtInName, recordings.filePath("speaker.wav"));
    SinkRecorder onHdmi(hdmiName, recordings.filePath("hdmi.wav"));
    ASSERT_EQ(runTask(reader.speak("这道题的答案是十二。", 1.0)), SpeechStart::Started);
    EXPECT_EQ(reader.engine(), "sayfile");
    EXPECT_EQ(trace(env), "status sayfile voice=cmn\n") << "the unknown voice was passed over";
    const QStringList files = QDir(tmp.path()).entryList({"zizivizo-say-*.wav"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << "one file, for the voice that rendered";
    EXPECT_TRUE(QRegularExpression("^zizivizo-say-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$")
                    .match(files.first())
                    .hasMatch())
        << files.first().toStdString();
    // The file was rendered before speak answered, and its playback is still going on here.
    EXPECT_TRUE(reader.isSpeaking());

    QDeadlineTimer limit(30'000);
    while (finishes.isEmpty() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(finishes, QList<bool>{true});
    EXPECT_TRUE(QDir(tmp.path()).entryList({"zizivizo-say-*"}, QDir::Files).isEmpty()) << "the file goes after playback";
    const auto heard = onSpeaker.stop();
    const auto leaked = onHdmi.stop();
    ASSERT_TRUE(heard && leaked);
    EXPECT_GT(heard->rms, 0.01);
    EXPECT_EQ(leaked->maximum, 0.0);
    EXPECT_EQ(pulse.defaultSink(), hdmiName);

    // Stopped mid-reading: silent at once, no finish, no file left.
    ASSERT_EQ(runTask(reader.speak("第二遍读一个更长的句子，让它来不及读完。", 1.0)), SpeechStart::Started);
    // The second sentence is longer so that stop lands while it is still being read.
    reader.stop();
    EXPECT_FALSE(reader.isSpeaking());
    // Lets a finish that was already queued arrive, so the next check would see it.
    QCoreApplication::processEvents();
    EXPECT_EQ(finishes, QList<bool>{true});
    EXPECT_TRUE(QDir(tmp.path()).entryList({"zizivizo-say-*"}, QDir::Files).isEmpty());
}

// The tool renders the whole answer, then stays a while before it exits (as a long answer
// keeps it rendering): the first sentence is heard before the tool is done, and the reading
// still ends once, when the last of it has played.
TEST_F(SpeakerRoom, TheFileEngineIsHeardBeforeTheToolHasRenderedTheWholeAnswer)
{
    QTemporaryDir tmp;
    env.set("TMPDIR", tmp.path());
    const QString done = tmp.filePath(QStringLiteral("tool-done"));
    QDir(env.root()).mkpath(QStringLiteral("bin"));
    QFile tool(env.root() + QStringLiteral("/bin/espeak-ng"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // The wrapper calls the real espeak-ng by its full path, since the bare name would find the
    // wrapper again once PATH is changed. A --voices call leaves at once, without the pause. Any
    // other call renders, sleeps 6 s, touches tool-done and exits with the real tool's status, so
    // a failed rendering still counts as one.
    tool.write("#!/bin/sh\n\"" + QStandardPaths::findExecutable("espeak-ng").toUtf8() + "\" \"$@\"\nstatus=$?\n"
               "case \"$1\" in --voices) exit $status;; esac\nsleep 6\ntouch '" + done.toUtf8() + "'\nexit $status\n");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Set after findExecutable has resolved the real tool and before the engine exists. The
    // wrapper's folder comes first, so a lookup of espeak-ng by name finds the wrapper.
    env.set("PATH", env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));

    std::vector<std::unique_ptr<SpeechEngine>> engines;
    engines.push_back(std::make_unique<EspeakFileEngine>([] { return QStringList{"cmn"}; },
                                                         [this] { return output.ensureBuiltInStillSelected(); }));
    SpeechReader reader(std::move(engines));
    QList<bool> finishes;
    reader.setOnFinish([&finishes](bool ok) { finishes.append(ok); });
    SinkRecorder onSpeaker(builtInName, recordings.filePath("speaker.wav"));
    ASSERT_EQ(runTask(reader.speak("这道题的答案是十二。我们再检查一遍。", 1.0), 60000), SpeechStart::Started);
    // tool-done appears only after the 6 s pause, so its absence when speak answers shows that
    // playback began while the tool was still running.
    EXPECT_FALSE(QFile::exists(done)) << "the reading waited for the tool to be done";
    EXPECT_TRUE(reader.isSpeaking());

    QDeadlineTimer limit(60'000);
    while (finishes.isEmpty() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(finishes, QList<bool>{true});
    EXPECT_TRUE(QFile::exists(done)) << "the reading ended before the tool had said it was done";
    // The condition never holds, so this simply keeps the event loop going for 300 ms and gives a
    // second finish the chance to arrive.
    runUntil([] { return false; }, 300);
    EXPECT_EQ(finishes, QList<bool>{true}) << "one finish";
    EXPECT_TRUE(QDir(tmp.path()).entryList({"zizivizo-say-*"}, QDir::Files).isEmpty());
    const auto heard = onSpeaker.stop();
    ASSERT_TRUE(heard);
    EXPECT_GT(heard->rms, 0.01);
}

// The speech service (spawned for this test, in its runtime folder) plays on the default
// output; the chunked engine moves its streams to the built-in speaker as chunks start.
TEST_F(SpeakerRoom, TheSpeechServiceIsMovedToTheBuiltInSpeaker)
{
    if (QStandardPaths::findExecutable("speech-dispatcher").isEmpty())
        GTEST_SKIP() << "speech-dispatcher is not installed (scripts/setup installs it)";
    SinkRecorder onSpeaker(builtInName, recordings.filePath("speaker.wav"));
    SinkRecorder onHdmi(hdmiName, recordings.filePath("hdmi.wav"));
    // Patient limits: the first binding of the service's voice takes many seconds on a loaded
    // machine, and this test is about where the sound goes.
    QtChunkSpeechEngine engine([this] { return output.ensureBuiltInStillSelected(QtSpeechEngines::streamNames()); },
                               Clock::system(), {.open = std::chrono::seconds(60), .call = std::chrono::seconds(20), .started = std::chrono::seconds(20)});
    std::optional<bool> finished;
    const SpeechStart start =
        runTask(engine.start("我们来读两句话。这是第二句，比第一句长一点。", 1.0, [&finished](bool ok) { finished = ok; }), 60000);
    // A missing Chinese voice depends on the machine and skips the test; another answer than
    // Started is a failure.
    if (start == SpeechStart::NoChineseVoice)
        GTEST_SKIP() << "the speech service offers no Chinese voice here";
    ASSERT_EQ(start, SpeechStart::Started);
    // The text holds two sentences, each of which becomes a chunk; the trace line i=2/2 checked at
    // the end rests on this.
    EXPECT_EQ(engine.chunkCount(), 2);
    // Two busy cores have stretched the two sentences' reading past a minute.
    QDeadlineTimer limit(150'000);
    while (!finished && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(finished, true);
    const auto heard = onSpeaker.stop();
    (void)onHdmi.stop();
    // HDMI's recording is stopped but not judged: a stream opens on the default output and is
    // moved only once it has started, so its first moment may sound there.
    ASSERT_TRUE(heard.has_value());
    EXPECT_GT(heard->rms, 0.005);
    EXPECT_EQ(pulse.defaultSink(), hdmiName);
    const QString lines = trace(env);
    EXPECT_TRUE(lines.contains("status speak chunk finish i=2/2 remain=0")) << lines.toStdString();
}

TEST(SpeakerOutput, WithoutABuiltInSpeakerNothingIsRouted)
{
    TestEnvironment env;
    // With HDMI as the only sink there is no built-in speaker to find, and both calls below have
    // to answer std::nullopt.
    PulseDaemon pulse({.sinks = {{hdmiName, "HDMI / DisplayPort 1 Output"}}, .defaultSink = hdmiName});
    if (!pulse.isRunning())
        GTEST_SKIP() << pulse.whyNot().toStdString();
    PulseSpeakerSinks sinks;
    SpeakerOutput output(sinks);
    EXPECT_EQ(output.pushBuiltInForSpeech(), std::nullopt);
    EXPECT_EQ(output.ensureBuiltInStillSelected({"speech-dispatcher"}), std::nullopt);
    // Two calls leave a single miss line, so the second one must not repeat it.
    EXPECT_EQ(trace(env), "status audio out builtIn miss\n");
    EXPECT_EQ(pulse.defaultSink(), hdmiName);
}

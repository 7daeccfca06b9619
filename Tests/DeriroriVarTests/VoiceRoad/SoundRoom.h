#pragma once
#include "DeriroriVarTests/VoiceRoad/CloudVoice.h"
#include "Support/PulseDaemon.h"
#include "Support/RunTask.h"

#include <gtest/gtest.h>

// One sound server for a whole test program: the audio layer keeps its first connection for
// the life of the process. An HDMI output is the default; the built-in speaker is listed second.
inline PulseDaemon &room()
{
    static PulseDaemon pulse{{.sinks = {{hdmiName, "HDMI / DisplayPort 1 Output"}, {builtInName, "Built-in Audio Analog Stereo"}},
                              .defaultSink = hdmiName}};
    return pulse;
}

// Every output unplugged at once: with nowhere to move them, the server kills the streams
// playing. plugBack() puts the two outputs back as they were.
inline void unplugEverySpeaker()
{
    const auto modules = room().pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    ASSERT_TRUE(modules.has_value());
    for (const QString &line : modules->split(u'\n', Qt::SkipEmptyParts)) {
        if (line.section(u'\t', 1, 1) == QLatin1String("module-null-sink")) {
            ASSERT_TRUE(room().pactl({QStringLiteral("unload-module"), line.section(u'\t', 0, 0)}).has_value());
        }
    }
}

inline void plugBack()
{
    ASSERT_TRUE(room().addSink({hdmiName, "HDMI / DisplayPort 1 Output"}));
    ASSERT_TRUE(room().addSink({builtInName, "Built-in Audio Analog Stereo"}));
    ASSERT_TRUE(room().pactl({QStringLiteral("set-default-sink"), hdmiName}).has_value());
}

// A gateway clip of the given length is read aloud; it plays out, or every output is
// unplugged while it plays. Either way the reading ends with it and leaves nothing behind.
inline void expectTheClipsEndEndsTheReading(double seconds, bool unplug)
{
    CloudVoice desk;
    desk.gateway.route("POST", "/v1/audio/speech",
                       HttpResponse{HttpResponse::Kind::Whole, 200, {{"Content-Type", "audio/wav"}}, quietClip(seconds)});
    desk.open(false);
    const QUuid bubble = QUuid::createUuid();
    desk.cloud->start(QStringLiteral("答案是十二。"), 1.0, bubble, false);
    ASSERT_TRUE(runUntil([&] { return desk.status() == "VerorEzari 播放中"; }));
    EXPECT_TRUE(desk.session->voice()->speaking());
    EXPECT_EQ(desk.session->voice()->speakingID(), bubble);
    if (unplug) {
        ASSERT_NO_FATAL_FAILURE(unplugEverySpeaker());
    }
    const bool ended = runUntil([&] { return !desk.session->voice()->speaking(); }, 15000);
    if (unplug) {
        ASSERT_NO_FATAL_FAILURE(plugBack());
    }
    ASSERT_TRUE(ended) << "the reading ends with its clip";
    EXPECT_EQ(desk.session->voice()->speakingID(), std::nullopt);
    EXPECT_EQ(desk.status(), QString()) << "no playing line is left behind";
    EXPECT_FALSE(desk.cloud->clipPlaying());
}

/*
 * Pins the two dictation modes: their stored strings, the Chinese texts shown for them and when
 * each may show partial text. Two readers of the stored string are held apart: fromString reports
 * an unknown value as nullopt, while parse turns it into Sentence.
 */
#include "VoiceRoute/VoiceAsrModes.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(VoiceAsrMode, RawValuesAndParsing)
{
    using namespace VoiceAsrModes;
    EXPECT_EQ(toString(VoiceAsrMode::Sentence), QStringLiteral("sentence"));
    EXPECT_EQ(toString(VoiceAsrMode::Stream), QStringLiteral("stream"));
    EXPECT_EQ(fromString(QStringLiteral("stream")), VoiceAsrMode::Stream);
    EXPECT_EQ(fromString(QStringLiteral("sentence")), VoiceAsrMode::Sentence);
    EXPECT_EQ(fromString(QStringLiteral("Stream")), std::nullopt);
    EXPECT_EQ(fromString(QString()), std::nullopt);
    // Parsing neither folds case nor trims, so "Stream" and " stream" both fall back to Sentence;
    // a loosened match would change which mode a saved value selects.
    EXPECT_EQ(parse(QStringLiteral("Stream")), VoiceAsrMode::Sentence);
    EXPECT_EQ(parse(QStringLiteral(" stream")), VoiceAsrMode::Sentence);
    EXPECT_EQ(parse(QStringLiteral("stream")), VoiceAsrMode::Stream);
}

TEST(VoiceAsrMode, Texts)
{
    using namespace VoiceAsrModes;
    EXPECT_EQ(title(VoiceAsrMode::Sentence), QStringLiteral("说完再识别"));
    EXPECT_EQ(title(VoiceAsrMode::Stream), QStringLiteral("边说边出字"));
    // The constants and title() must give the same text, so a rewording has to reach both.
    EXPECT_EQ(sentenceTitle, title(VoiceAsrMode::Sentence));
    EXPECT_EQ(streamTitle, title(VoiceAsrMode::Stream));
    EXPECT_EQ(caption(VoiceAsrMode::Sentence), QStringLiteral("松开后出整句。不改喇叭。"));
    EXPECT_EQ(caption(VoiceAsrMode::Stream), QStringLiteral("系统听写边说边出字。没有戴尔显卡也照样用本机听写。不改喇叭。"));
    EXPECT_EQ(changedStatus(VoiceAsrMode::Sentence), QStringLiteral("听写已改为说完再识别。喇叭没动。"));
    EXPECT_EQ(changedStatus(VoiceAsrMode::Stream), QStringLiteral("听写已改为边说边出字。系统听写出字。喇叭没动。"));
    EXPECT_FALSE(reportsPartial(VoiceAsrMode::Sentence));
    EXPECT_TRUE(reportsPartial(VoiceAsrMode::Stream));
    // The second argument matters for Sentence, which paints with true but not with false; Stream
    // paints even with false.
    EXPECT_FALSE(paints(VoiceAsrMode::Sentence, false));
    EXPECT_TRUE(paints(VoiceAsrMode::Sentence, true));
    EXPECT_TRUE(paints(VoiceAsrMode::Stream, false));
}

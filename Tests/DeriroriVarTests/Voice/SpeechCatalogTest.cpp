#include "Support/Printers.h"
#include "Voice/SpeechCatalog.h"

#include <gtest/gtest.h>

TEST(SpeechCatalog, ReadingTitleNamesTheVoiceWhenThereIsOne)
{
    EXPECT_EQ(SpeechCatalog::readingTitle(""), "电脑系统朗读");
    EXPECT_EQ(SpeechCatalog::readingTitle("cmn"), "电脑系统朗读（cmn）");
}

TEST(SpeechCatalog, InputNamesSayWhenThereIsNoMicrophone)
{
    EXPECT_EQ(SpeechCatalog::inputNamesOf({}), QStringList{"没有发现电脑麦克风"});
    EXPECT_EQ(SpeechCatalog::inputNamesOf({" ", ""}), QStringList{"没有发现电脑麦克风"});
    EXPECT_EQ(SpeechCatalog::inputNamesOf({"USB Mic", " ", "内置麦克风"}), (QStringList{"USB Mic", "内置麦克风"}));
}

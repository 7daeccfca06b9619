/*
 * Checks the Chinese wording shown for the reading voice and for the list of microphones. Both
 * come from plain functions: a voice code gives a title, a list of device names gives the names to
 * show.
 */
#include "Support/Printers.h"
#include "Voice/SpeechCatalog.h"

#include <gtest/gtest.h>

// The voice is named by its language in words, never by the code the speech tool knows it by.
TEST(SpeechCatalog, ReadingTitleNamesTheVoiceWhenThereIsOne)
{
    struct Case {
        const char *name;
        QString voice;
        QString title;
    };
    const Case cases[] = {
        {"no Chinese voice", "", "电脑系统朗读"},
        {"Mandarin", "cmn", "电脑系统朗读（普通话）"},
        {"Mandarin in pinyin", "cmn-latn-pinyin", "电脑系统朗读（普通话）"},
        {"with its folder", "sit/cmn", "电脑系统朗读（普通话）"},
        {"Cantonese", "yue", "电脑系统朗读（粤语）"},
        {"Hakka", "hak", "电脑系统朗读（客家话）"},
        {"another Chinese voice", "sit/nan", "电脑系统朗读（中文）"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeechCatalog::readingTitle(c.voice), c.title);
    }
}

TEST(SpeechCatalog, InputNamesSayWhenThereIsNoMicrophone)
{
    EXPECT_EQ(SpeechCatalog::inputNamesOf({}), QStringList{"没有发现电脑麦克风"});
    // Blank names are dropped before the list is judged empty, so two blank entries give the same
    // notice as no entries, while a blank between real names just vanishes.
    EXPECT_EQ(SpeechCatalog::inputNamesOf({" ", ""}), QStringList{"没有发现电脑麦克风"});
    EXPECT_EQ(SpeechCatalog::inputNamesOf({"USB Mic", " ", "内置麦克风"}), (QStringList{"USB Mic", "内置麦克风"}));
}

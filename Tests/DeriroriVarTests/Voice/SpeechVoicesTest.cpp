/*
 * Checks how the speech tool's voice listing turns into Chinese voices the desk can offer and
 * speak with. One listing text goes through the parser, the ranking of candidates, the catalogue
 * items and the voice-name cache. Two further tests work on pairs of name and locale, where
 * synthLocaleOf first settles the locale and the pick is then an index into the list. The last
 * test covers HubVoiceList, which loads through a runner handed to it and answers empty until that
 * work has run.
 */
#include "Support/Printers.h"
#include "Voice/HubVoiceList.h"
#include "Voice/SpeechVoices.h"

#include <gtest/gtest.h>

namespace {

// As `espeak-ng --voices` prints it (Debian 12), Chinese lines in listing order.
const QString listing = QStringLiteral(
    "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
    " 5  af              --/M      Afrikaans          gmw/af               \n"
    " 5  yue             --/M      Chinese_(Cantonese) sit/yue              (zh-yue 5)(zh 8)\n"
    " 5  cmn             --/M      Chinese_(Mandarin,_latin_as_English) sit/cmn              (zh-cmn 5)(zh 5)\n"
    " 5  cmn-latn-pinyin --/M      Chinese_(Mandarin,_latin_as_Pinyin) sit/cmn-Latn-pinyin  (zh-cmn 5)(zh 5)\n"
    " 5  hak             --/M      Hakka_Chinese      sit/hak              \n"
    " 5  zh              --/M      chinese-mb-cn1     mb/mb-cn1            \n"
    " 5  yue             --/M      Chinese_(Cantonese,_latin_as_Jyutping) sit/yue-Latn-jyutping (zh-yue 5)(zh 8)\n"
    " 5  en-us           --/M      English_(America)  gmw/en-US            (en 3)\n");

} // namespace

namespace SpeechVoices {
// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// ListedVoice. A failed comparison then prints an entry as, for example, yue/zh_HK.
void PrintTo(const ListedVoice &v, std::ostream *os) { *os << v.name.toStdString() << '/' << v.locale.toStdString(); }
}

TEST(SpeechVoices, ReadsLanguageCodesAsLocalesAndLeavesMbrolaOut)
{
    // Eight voice rows give seven entries: the column header and the row whose file is mb/mb-cn1
    // drop out. Listing order is kept, and so is the second yue, since dropping repeats is left to
    // the ranking.
    const QList<SpeechVoices::ListedVoice> expected{
        {"af", "af"}, {"yue", "zh_HK"}, {"cmn", "zh_CN"}, {"cmn-latn-pinyin", "zh_CN"},
        {"hak", "zh"}, {"yue", "zh_HK"}, {"en-us", "en-us"}};
    EXPECT_EQ(SpeechVoices::parseListing(listing), expected);
    EXPECT_EQ(SpeechVoices::parseListing(""), QList<SpeechVoices::ListedVoice>());
}

TEST(SpeechVoices, MandarinComesFirstAndTheChosenVoiceLeads)
{
    struct Case {
        const char *name;
        QString listing;
        QString chosen;
        QStringList expected;
    };
    // With yue chosen, the ranked list cmn, cmn-latn-pinyin, yue, hak becomes yue, cmn,
    // cmn-latn-pinyin, hak: the chosen code moves to the front and the others keep their order. A
    // cmn missing from the listing is added at the end, so a listed yue still goes before it.
    const Case cases[] = {
        {"Mandarin ranks before Cantonese and Hakka, repeats dropped", listing, "",
         {"cmn", "cmn-latn-pinyin", "yue", "hak"}},
        {"no listing: Mandarin anyway", "", "", {"cmn"}},
        {"a listing without cmn gets it appended", " 5  yue  --/M  Chinese_(Cantonese) sit/yue  (zh 8)\n", "",
         {"yue", "cmn"}},
        {"the catalogue's listed voice first", listing, "local:avspeech:yue", {"yue", "cmn", "cmn-latn-pinyin", "hak"}},
        {"an unlisted chosen voice changes nothing", listing, "local:avspeech:Tingting",
         {"cmn", "cmn-latn-pinyin", "yue", "hak"}},
        {"another kind of item changes nothing", listing, "system:tts", {"cmn", "cmn-latn-pinyin", "yue", "hak"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeechVoices::candidates(SpeechVoices::automaticCandidates(c.listing), c.chosen), c.expected);
    }
}

// Each voice is named by its language in words, as the reading title names it; a second voice
// of the same language is told apart by its number, not by the speech tool's code.
TEST(SpeechVoices, OffersTheMandarinVoicesToTheCatalogueOnce)
{
    // The extra row repeats cmn, so three Mandarin rows must give two items. The Cantonese and
    // Hakka rows give none.
    const QString doubled = listing + QStringLiteral(" 5  cmn  --/M  Chinese_(Mandarin) sit/cmn\n");
    const QList<CapabilityItem> items = SpeechVoices::hubItems(doubled);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0), (CapabilityItem{"local:avspeech:cmn", CapabilityKind::Tts, CapabilitySource::Local,
                                           "本机朗读 · 普通话", "本地", "电脑自带", false, "ok", ""}));
    EXPECT_EQ(items.at(1).id, "local:avspeech:cmn-latn-pinyin");
    EXPECT_EQ(items.at(1).label, "本机朗读 · 普通话 2");
    // An empty listing offers nothing here, whereas the candidate list for the same input still
    // holds cmn.
    EXPECT_TRUE(SpeechVoices::hubItems("").isEmpty());
}

TEST(SpeechVoices, TheVoiceNameCachePicksMandarin)
{
    SpeechVoiceCache cache;
    EXPECT_EQ(cache.chineseVoiceName([] { return SpeechVoices::cacheEntries(listing); }), "cmn");
}

TEST(SpeechVoices, SynthesizerVoicePrefersMainlandThenSimplified)
{
    struct Case {
        const char *name;
        QList<SpeechVoices::SynthVoice> voices;
        // Index into voices as they were passed in, or -1 without a usable Chinese voice. A
        // skipped entry still takes up its position: the blank name at 0 leaves zh_TW at 1.
        int expected;
    };
    const Case cases[] = {
        {"none", {}, -1},
        {"no Chinese", {{"english", "en_US"}}, -1},
        {"zh_CN wins over an earlier zh_TW", {{"tw", "zh_TW"}, {"cn", "zh_CN"}}, 1},
        {"hans wins over an earlier zh_HK", {{"hk", "zh_HK"}, {"hans", "zh-Hans-SG"}}, 1},
        {"else the first Chinese", {{"en", "en"}, {"hk", "zh_HK"}, {"tw", "zh_TW"}}, 1},
        {"a blank name does not count", {{" ", "zh_CN"}, {"tw", "zh_TW"}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeechVoices::chineseSynthVoice(c.voices), c.expected);
    }
}

TEST(SpeechVoices, SpeechServiceVoicesAreReadByNameWhereTheLocaleSaysNothing)
{
    struct Case {
        const char *name;
        QString voice, locale, expected;
    };
    // The locale C tells nothing about the language, so the name decides there; yue_HK is turned
    // into zh_HK, and zh_TW is kept.
    const Case cases[] = {
        {"Mandarin filed under C", "Chinese (Mandarin, latin as English)", "C", "zh_CN"},
        {"Cantonese by its locale", "Chinese (Cantonese)", "yue_HK", "zh_HK"},
        {"Cantonese by name", "Chinese (Cantonese, latin as Jyutping)", "C", "zh_HK"},
        {"Hakka by name", "Hakka Chinese", "C", "zh"},
        {"a real zh locale stays", "Meijia", "zh_TW", "zh_TW"},
        {"others stay", "Bishnupriya Manipuri", "C", "C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeechVoices::synthLocaleOf(c.voice, c.locale), c.expected);
    }
    // As the speech service lists them: the Mandarin voice is picked among the rest.
    const QList<SpeechVoices::SynthVoice> voices{
        {"Bishnupriya Manipuri", "C"},
        {"Chinese (Cantonese)", SpeechVoices::synthLocaleOf("Chinese (Cantonese)", "yue_HK")},
        {"Chinese (Mandarin, latin as English)", SpeechVoices::synthLocaleOf("Chinese (Mandarin, latin as English)", "C")}};
    // The last voice gets zh_CN from its name and wins over the Cantonese one at 1, which is
    // zh_HK.
    EXPECT_EQ(SpeechVoices::chineseSynthVoice(voices), 2);
}

TEST(HubVoiceList, FirstCallStartsOneLoadAndAnswersEmptyThenTheListForGood)
{
    int loads = 0;
    std::function<void()> queued;
    // The runner merely stores the work, which holds the load back until queued() is called below.
    // That lets the test see the state between the first call and the finished load.
    HubVoiceList list([&loads] { ++loads; return QList<CapabilityItem>{{"local:avspeech:cmn"}}; },
                      [&queued](std::function<void()> work) { queued = std::move(work); });
    EXPECT_TRUE(list.items().isEmpty());
    EXPECT_TRUE(list.items().isEmpty()) << "still loading";
    ASSERT_TRUE(queued);
    queued();
    EXPECT_EQ(list.items().size(), 1);
    EXPECT_EQ(list.items().size(), 1);
    EXPECT_EQ(loads, 1);

    HubVoiceList empty([] { return QList<CapabilityItem>{}; }, [](std::function<void()> work) { work(); });
    EXPECT_TRUE(empty.items().isEmpty());
    EXPECT_TRUE(empty.items().isEmpty()) << "an empty result is kept, not reloaded";
}

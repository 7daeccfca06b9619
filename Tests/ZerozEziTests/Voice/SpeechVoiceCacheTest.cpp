/*
 * Checks how a Chinese voice name is chosen from pairs of locale and name, and how the cache keeps
 * that choice. The cache gets its list from a fetch callback passed with the lookup, so the tests
 * steer it by what the callback counts, returns or calls. The first stored answer has to serve
 * later lookups until reset, even when first lookups race or nest.
 */
#include "Support/Printers.h"
#include "Voice/SpeechVoiceCache.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using Voice = SpeechVoiceCache::VoiceEntry;

TEST(SpeechVoiceCache, Select)
{
    struct Case {
        const char *name;
        QList<Voice> voices;
        QString expected;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"no Chinese voice", {{"en_US", "Alex"}}, ""},
        {"simplified preferred", {{"zh_TW", "Meijia"}, {"zh_CN", "Tingting"}}, "Tingting"},
        {"else the first Chinese", {{"en_GB", "Daniel"}, {"zh_TW", "Meijia"}, {"zh_HK", "Sinji"}}, "Meijia"},
        {"blank name", {{"zh-cn", " \n"}}, "中文"},
        {"script subtag, any case", {{"zh_TW", "A"}, {"ZH-Hans", " Yu "}}, "Yu"},
        {"zh must lead the locale", {{"en_zh_CN", "X"}}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeechVoiceCache::selectChineseVoiceName(c.voices), c.expected);
    }
}

TEST(SpeechVoiceCache, AsksOnceUntilReset)
{
    SpeechVoiceCache cache;
    int calls = 0;
    QList<Voice> installed;
    // Captures by reference, so the later change to installed would show at once if the cache
    // asked again.
    const auto fetch = [&] {
        ++calls;
        return installed;
    };
    EXPECT_EQ(cache.chineseVoiceName(fetch), QString());
    installed = {{"zh_CN", "Tingting"}};
    EXPECT_EQ(cache.chineseVoiceName(fetch), QString()); // the empty answer is kept too
    EXPECT_EQ(calls, 1);
    cache.reset();
    EXPECT_EQ(cache.chineseVoiceName(fetch), QStringLiteral("Tingting"));
    EXPECT_EQ(calls, 2);
}

TEST(SpeechVoiceCache, ConcurrentFirstLookupsAgree)
{
    SpeechVoiceCache cache;
    std::atomic<int> next = 0;
    // Each call hands out a new number, so threads that kept their own fetch results would
    // disagree. The fetch itself may run more than once.
    const auto fetch = [&] { return QList<Voice>{{"zh_CN", QString::number(next++)}}; };
    std::vector<QString> answers(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = cache.chineseVoiceName(fetch); });
    for (auto &t : threads)
        t.join();
    for (const QString &a : answers)
        EXPECT_EQ(a, answers.front());
    EXPECT_EQ(cache.chineseVoiceName(fetch), answers.front());
}

TEST(SpeechVoiceCache, FetchRunsOutsideTheLock)
{
    SpeechVoiceCache cache;
    // a fetch that itself looks the name up would deadlock if it ran under the lock
    QString inner;
    const auto fetch = [&] {
        // The nested lookup stores its answer first, so the outer one has to drop "outer" and
        // return the stored name.
        inner = cache.chineseVoiceName([] { return QList<Voice>{{"zh_CN", "inner"}}; });
        return QList<Voice>{{"zh_CN", "outer"}};
    };
    EXPECT_EQ(cache.chineseVoiceName(fetch), QStringLiteral("inner"));
    EXPECT_EQ(inner, QStringLiteral("inner"));
}

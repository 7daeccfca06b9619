#include "Dialog/DialogSkills.h"
#include "Dialog/FirstRunModel.h"

#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using DialogSkills::KeyScan;
using DialogSkills::Provider;
using DialogSkills::SetupOutcome;

namespace {

// Made-up keys of the vendors' shapes; none of them is real.
const QString commonKey = QStringLiteral("sk-") + QStringLiteral("Zq81mXv3Lp0Tn7Rb2Wc5");
const QString projectKey = QStringLiteral("sk-proj-") + QStringLiteral("Hd73kPq0Zr5Wm2Xn8Lb4");
const QString anthropicKey = QStringLiteral("sk-ant-") + QStringLiteral("api03Qx7Vn2Mb9Lk4Jh6Gf");
const QString plainKey = QStringLiteral("8f3a1c9e2b7d4f6a0c5e1b3d.Kq7Zx2Vm9Pn4"); // id.secret, no prefix

QStringList ids(const QList<Provider> &list)
{
    QStringList out;
    for (const Provider &p : list)
        out << p.id;
    return out;
}

TEST(KeyScan, TextsWithAndWithoutKeys)
{
    const QString none = QStringLiteral("第3题怎么做？see docs.example.com/v1/models");
    EXPECT_EQ(DialogSkills::scanKeys(none), (KeyScan{none, none, {}}));
    EXPECT_FALSE(DialogSkills::scanKeys(none).found());

    const QString generic = QStringLiteral("Ab3dE5gH7jK9mN1pQ3sT5vW7");
    const QString text = QStringLiteral("我的key：") + commonKey + QStringLiteral("，还有 ") + generic + QStringLiteral(" 谢谢");
    const KeyScan scan = DialogSkills::scanKeys(text);
    EXPECT_EQ(scan.keys, (QStringList{commonKey, generic}));
    EXPECT_EQ(scan.outbound, QStringLiteral("我的key：‹密钥#1›，还有 ‹密钥#2› 谢谢"));
    EXPECT_EQ(scan.display, QStringLiteral("我的key：sk-…2Wc5，还有 Ab3…5vW7 谢谢"));
    EXPECT_FALSE(scan.display.contains(commonKey.mid(3, 12)));
    EXPECT_FALSE(scan.outbound.contains(commonKey));

    // Pasted again inside a dotted run that is no key by itself: hidden there too.
    const QString twice = generic + QStringLiteral(" 再贴一次 a.b.") + generic;
    const KeyScan again = DialogSkills::scanKeys(twice);
    EXPECT_EQ(again.keys, (QStringList{generic, generic}));
    EXPECT_EQ(again.outbound, QStringLiteral("‹密钥#1› 再贴一次 a.b.‹密钥#2›"));
    EXPECT_EQ(again.display, QStringLiteral("Ab3…5vW7 再贴一次 a.b.Ab3…5vW7"));
}

TEST(KeyScan, OverlapsRunsAndShapes)
{
    // A random-looking run that holds a prefixed key counts once.
    const QString run = QStringLiteral("x9Y8") + commonKey;
    EXPECT_EQ(DialogSkills::scanKeys(run).keys, (QStringList{commonKey}));
    struct Case {
        const char *name;
        QString text;
        int keys;
    };
    const Case cases[] = {
        {"30 letters", QStringLiteral("abcdefghijklmnopqrstuvwxyzabcd"), 0},
        {"30 digits", QStringLiteral("123456789012345678901234567890"), 0},
        {"three dotted parts", QStringLiteral("abc123def.ghi456jkl.mno789pqr"), 0},
        {"id dot secret", plainKey, 1},
        {"part of a longer run is not taken", QStringLiteral("Ab3dE5gH7jK9mN1pQ3sT5vW7."), 0},
        {"prefix too short a tail", QStringLiteral("sk-abc123"), 0},
        {"prefix inside a word", QStringLiteral("中文sk-Zq81mXv3Lp0Tn7Rb2Wc5中文"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DialogSkills::scanKeys(c.text).keys.size(), c.keys);
    }
}

TEST(KeyScan, RandomLookingTokens)
{
    EXPECT_TRUE(DialogSkills::looksRandom(QStringLiteral("Ab3dE5gH7jK9mN1pQ3sT5vW7")));
    EXPECT_FALSE(DialogSkills::looksRandom(QStringLiteral("Ab3dE5gH7jK9mN1pQ3sT5vW"))); // 23
    EXPECT_FALSE(DialogSkills::looksRandom(QStringLiteral("ababababababababab121212"))); // 3 distinct
    EXPECT_FALSE(DialogSkills::looksRandom(QStringLiteral("a1.b2.c3defghijklmnopqrstu")));
    EXPECT_TRUE(DialogSkills::looksRandom(plainKey));
}

TEST(KeyScan, MaskShowsOnlyAShortPrefixAndTheLastFour)
{
    EXPECT_EQ(DialogSkills::maskTail(commonKey), QStringLiteral("sk-…2Wc5"));
    EXPECT_EQ(DialogSkills::maskTail(QStringLiteral("abcd")), QStringLiteral("****"));
    EXPECT_EQ(DialogSkills::maskTail(QStringLiteral("abcdefghijk")), QStringLiteral("****")); // 11
    EXPECT_EQ(DialogSkills::maskTail(QStringLiteral("abcdefghijkl")), QStringLiteral("abc…ijkl"));
    EXPECT_EQ(DialogSkills::placeholder(12), QStringLiteral("‹密钥#12›"));
}

TEST(KeyVendors, CandidatesFollowThePublishedPrefixes)
{
    struct Case {
        const char *name;
        QString key;
        QStringList expected;
        QString chosen = {};
    };
    const Case cases[] = {
        {"shared prefix waits for a pick", commonKey, {}},
        {"shared prefix with blanks waits too", QStringLiteral(" \t") + commonKey + QStringLiteral(" "), {}},
        {"picked vendor narrows a shared prefix", commonKey, {"moonshot"}, QStringLiteral("moonshot")},
        {"picked vendor, key with blanks", QStringLiteral(" ") + commonKey, {"openai"}, QStringLiteral("openai")},
        {"pick outside the prefix sends it nowhere", commonKey, {}, QStringLiteral("xai")},
        {"pick does not move a vendor's own prefix", projectKey, {"openai"}, QStringLiteral("deepseek")},
        {"openai project", projectKey, {"openai"}},
        {"openrouter", QStringLiteral("sk-or-v1-abcdefghijklmnop1234"), {"openrouter"}},
        {"google", QStringLiteral("AIzaSyAbcdefghijklmnop"), {"gemini"}},
        {"groq", QStringLiteral("gsk_abcdefghijklmnop1234"), {"groq"}},
        {"anthropic unsupported", anthropicKey, {}},
        {"hugging face unsupported", QStringLiteral("hf_abcdefghijklmnop1234"), {}},
        {"no prefix goes nowhere", plainKey, {}},
        {"no prefix, pupil picked zhipu", plainKey, {"zhipu"}, QStringLiteral("zhipu")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(DialogSkills::keyCandidates(c.key, c.chosen)), c.expected);
    }
    EXPECT_TRUE(DialogSkills::needsVendorChoice(plainKey));
    EXPECT_TRUE(DialogSkills::needsVendorChoice(commonKey)); // several vendors share "sk-"
    EXPECT_FALSE(DialogSkills::needsVendorChoice(projectKey));
    EXPECT_FALSE(DialogSkills::needsVendorChoice(anthropicKey));
}

// Only a base that is a vendor's own names a pick; the system model's gateway, the fresh
// settings' default, names none, so a shared-prefix key waits for the pupil.
TEST(KeyVendors, APickIsTheVendorsOwnBase)
{
    struct Case { const char *name; QString base; QString vendor; };
    const Case cases[] = {
        {"DeepSeek's base", QStringLiteral("https://api.deepseek.com"), QStringLiteral("deepseek")},
        {"with a trailing slash and blanks", QStringLiteral(" https://api.moonshot.cn/v1/ "), QStringLiteral("moonshot")},
        {"the system gateway", QStringLiteral("https://gateway.example.invalid/v1"), {}},
        {"blank", QString(), {}},
        {"a vendor's host on another path", QStringLiteral("https://api.deepseek.com/other"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DialogSkills::pickedVendor(c.base), c.vendor);
    }
    EXPECT_EQ(DialogSkills::rejectedLine(QStringLiteral("Kimi")),
              QStringLiteral("这把 Key 没有通过：Kimi 没有接受它，请检查是否复制完整、是否还有余额"));
}

TEST(KeyVendors, ProviderTable)
{
    EXPECT_EQ(ids(DialogSkills::providers()),
              (QStringList{"openrouter", "deepseek", "dashscope", "moonshot", "siliconflow", "openai", "xai", "groq",
                           "gemini", "zhipu"}));
    for (const Provider &p : DialogSkills::providers()) {
        SCOPED_TRACE(p.id.toStdString());
        EXPECT_TRUE(p.base.startsWith(u"https://"));
        EXPECT_FALSE(p.base.endsWith(u'/'));
    }
    EXPECT_EQ(DialogSkills::provider("deepseek")->base, QStringLiteral("https://api.deepseek.com"));
    EXPECT_TRUE(DialogSkills::provider("dashscope")->base.endsWith("/compatible-mode/v1"));
    // The first-run sheet names one of these rows.
    EXPECT_EQ(DialogSkills::provider(FirstRunModel::presetID)->name, FirstRunModel::displayName);
}

TEST(KeyVendors, ChoosingAModel)
{
    const Provider deepseek = *DialogSkills::provider("deepseek");
    EXPECT_EQ(DialogSkills::chooseModel(deepseek, {"deepseek-reasoner", "DeepSeek-Chat"}), QStringLiteral("DeepSeek-Chat"));
    EXPECT_EQ(DialogSkills::chooseModel(deepseek, {"text-embedding-3", "Whisper-1", "my-chat"}), QStringLiteral("my-chat"));
    EXPECT_EQ(DialogSkills::chooseModel(deepseek, {"text-embedding-3", "tts-1", "gpt-realtime"}), std::nullopt);
    EXPECT_EQ(DialogSkills::chooseModel(deepseek, {}), std::nullopt);
}

// A lister that answers from a table by base address and logs every call.
struct CannedLister {
    QMap<QString, std::optional<QStringList>> answers;
    QStringList *log;
};

QCoro::Task<std::optional<QStringList>> answer(CannedLister lister, QString base, QString key)
{
    lister.log->append(base);
    co_return lister.answers.value(base, std::nullopt);
}

SetupOutcome probe(const QString &key, const QMap<QString, std::optional<QStringList>> &answers, QStringList *log,
                   const QString &chosen = {})
{
    CannedLister canned{answers, log};
    return runTask(DialogSkills::probeKey(key, [canned](const QString &base, const QString &k) { return answer(canned, base, k); },
                                      chosen));
}

TEST(KeyProbe, Outcomes)
{
    const QString deepseek = DialogSkills::provider("deepseek")->base;
    const QString dashscope = DialogSkills::provider("dashscope")->base;
    const QString moonshot = DialogSkills::provider("moonshot")->base;
    QStringList log;

    const SetupOutcome ok =
        probe(commonKey, {{dashscope, QStringList{"qwen-max", "QWEN-PLUS"}}, {deepseek, QStringList{"deepseek-chat"}}}, &log,
              "dashscope");
    EXPECT_EQ(ok, (SetupOutcome{true, QStringLiteral("已切换到 通义千问（你的 Key，模型 QWEN-PLUS）。说「换回去」可撤销"),
                                QStringLiteral("通义千问"), "dashscope", dashscope, "QWEN-PLUS"}));
    EXPECT_EQ(log, (QStringList{dashscope})); // only the picked vendor saw the key

    log.clear();
    const SetupOutcome noChat = probe(commonKey, {{deepseek, QStringList{"text-embedding-v2", "tts-1"}}}, &log, "deepseek");
    EXPECT_EQ(noChat, (SetupOutcome{false, QStringLiteral("DeepSeek 接受了这把 Key，但没有返回可用的对话模型")}));
    EXPECT_EQ(log, (QStringList{deepseek}));

    log.clear();
    const SetupOutcome rejected = probe(commonKey, {{deepseek, QStringList{"deepseek-chat"}}}, &log, "moonshot");
    EXPECT_EQ(rejected, (SetupOutcome{false, DialogSkills::rejectedLine(QStringLiteral("Kimi"))}));
    EXPECT_EQ(log, (QStringList{moonshot}));

    log.clear();
    EXPECT_EQ(probe(anthropicKey, {}, &log), (SetupOutcome{false, DialogSkills::unsupportedLine}));
    EXPECT_EQ(probe(plainKey, {}, &log), (SetupOutcome{false, DialogSkills::pickVendorLine}));
    // A prefix that several vendors share does not tell which one issued the key.
    EXPECT_EQ(probe(commonKey, {{deepseek, QStringList{"deepseek-chat"}}}, &log), (SetupOutcome{false, DialogSkills::pickVendorLine}));
    EXPECT_EQ(probe(commonKey, {}, &log, "xai"), (SetupOutcome{false, DialogSkills::pickVendorLine}));
    EXPECT_TRUE(log.isEmpty()); // nothing was asked

    const QString zhipu = DialogSkills::provider("zhipu")->base;
    EXPECT_TRUE(probe(plainKey, {{zhipu, QStringList{"glm-4"}}}, &log, "zhipu").ok);
    EXPECT_EQ(log, (QStringList{zhipu}));

    log.clear();
    EXPECT_EQ(probe(commonKey + QStringLiteral("\nX-Other: 1"), {}, &log), (SetupOutcome{false, DialogSkills::unreadableKeyLine}));
    EXPECT_TRUE(log.isEmpty());

    // Without a lister nobody can accept the key; probing still ends with its line.
    EXPECT_EQ(runTask(DialogSkills::probeKey(commonKey, {}, "deepseek")), (SetupOutcome{false, DialogSkills::rejectedLine(QStringLiteral("DeepSeek"))}));
}

} // namespace

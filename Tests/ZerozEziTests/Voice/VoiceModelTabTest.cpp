/*
 * Checks the menus, badges and names of a card for choosing models and audio devices. hubMenu
 * builds one row from catalogue items and the chosen one. card puts the rows together, from a hub
 * snapshot or, with the hub switched off, from saved settings. Either way banned engines are left
 * out, the add entry closes the model menus, and a choice that is not on offer gives way to a
 * fallback.
 */
#include "CatalogueFixture.h"
#include "Support/Printers.h"
#include "Voice/VoiceModelTab.h"

#include <QSet>

#include <gtest/gtest.h>

using VoiceModelTab::Badge;
using VoiceModelTab::Device;
using VoiceModelTab::Item;
using VoiceModelTab::Menu;

namespace {
const Badge cloudOfficial{"云端", "官方免费", false};
const Badge localOfficial{"本地", "官方免费", true};
// An action dressed as an option: its id must not end up as the current choice.
const Item addItem{"__add_model__", "＋ 新增"};

QStringList ids(const Menu &menu)
{
    QStringList out;
    for (const Item &item : menu.options)
        out.append(item.id);
    return out;
}
}

TEST(VoiceModelTab, EngineTests)
{
    // Ids are matched after trimming and without regard to case. "@system:confucius-r2t2" belongs
    // here, while isZaruz takes the bare "@system" and has to refuse "@system:x".
    for (const char *id : {" Confucius-R2T2 ", "@system:confucius-r2t2", "netease-asr", "网易识别", "子曰", "R2T2"})
        EXPECT_TRUE(VoiceModelTab::isR2T2(QString::fromUtf8(id))) << id;
    for (const char *id : {"", " ", "computer", "whisper-1"})
        EXPECT_FALSE(VoiceModelTab::isR2T2(QString::fromUtf8(id))) << id;
    for (const char *id : {"@system", "System", " gateway ", "my-verorezari"})
        EXPECT_TRUE(VoiceModelTab::isZaruz(QString::fromUtf8(id))) << id;
    for (const char *id : {"computer", "phone", "", "@system:x"})
        EXPECT_FALSE(VoiceModelTab::isZaruz(QString::fromUtf8(id))) << id;
    for (const char *id : {"Qwen-Max", "dashscope:paraformer", "讯飞听写", "BaiLian", "百炼", "iFlyTek"})
        EXPECT_TRUE(VoiceModelTab::isBanned(QString::fromUtf8(id))) << id;
    EXPECT_FALSE(VoiceModelTab::isBanned("deepseek-chat"));
}

TEST(VoiceModelTab, NamesAndAddresses)
{
    EXPECT_EQ(VoiceModelTab::llmDisplayName("DEEPSEEK-CHAT"), QStringLiteral("DeepSeek · Chat"));
    EXPECT_EQ(VoiceModelTab::llmDisplayName("check"), QStringLiteral("DeepSeek · Chat"));
    EXPECT_EQ(VoiceModelTab::llmDisplayName(""), QStringLiteral("系统大模型 · Flash"));
    EXPECT_EQ(VoiceModelTab::llmDisplayName("flash"), QStringLiteral("系统大模型 · Flash"));
    EXPECT_EQ(VoiceModelTab::llmDisplayName(" gpt-4o "), QStringLiteral("gpt-4o"));
    // The outer blanks and both trailing slashes go before the page path is added, or the address
    // would hold doubled slashes.
    EXPECT_EQ(VoiceModelTab::addModelPageURL(" https://h5.example.cn// "),
              QStringLiteral("https://h5.example.cn/features/models.html#new"));
    EXPECT_EQ(VoiceModelTab::selection("__add_model__", "system:llm"), QStringLiteral("system:llm"));
    EXPECT_EQ(VoiceModelTab::selection("personal:a", "system:llm"), QStringLiteral("personal:a"));
}

TEST(VoiceModelTab, ItemsAndDevicesGoInSets)
{
    // Id and label both take part in equality: the repeated pair collapses, while the same id with
    // another label stays, which leaves two. The hash has to agree with that.
    const QSet<Item> items{{"a", "甲"}, {"a", "甲"}, {"a", "乙"}};
    EXPECT_EQ(items.size(), 2);
    const QSet<Device> devices{{"d", "麦"}, {"d", "麦"}};
    EXPECT_EQ(devices.size(), 1);
}

TEST(VoiceModelTab, DeviceMenu)
{
    const QString phone = QStringLiteral("手机麦克风");
    const QString computer = QStringLiteral("电脑麦克风");
    struct Case {
        const char *name;
        QString saved;
        QString remembered;
        std::optional<QList<Device>> devices;
        Menu expected;
    };
    // Five devices shrink to two: the second usb-1 is dropped with its label, the blank id and the
    // blank label are skipped, and "耳机" loses its blanks.
    const QList<Device> two{{"usb-1", "USB 麦克风"}, {"usb-1", "重复"}, {" ", "无名"}, {"blank", " "}, {"bt-2", " 耳机 "}};
    // A saved phone choice wins, then the remembered name if a device label matches it, even over
    // the saved "dev:usb-1", then the first device. With no list or an empty one the menu offers
    // phone and computer, and a remembered name such as "外接" becomes the computer's label.
    const Case cases[] = {
        {"no list", "", "", std::nullopt, {{{"phone", phone}, {"computer", computer}}, "computer"}},
        {"no list, remembered name labels the computer", "computer", " 外接 ", std::nullopt,
         {{{"phone", phone}, {"computer", "外接"}}, "computer"}},
        {"no list, phone", " in:phone ", "", std::nullopt, {{{"phone", phone}, {"computer", computer}}, "phone"}},
        {"empty list", "", "", QList<Device>(), {{{"phone", phone}, {"computer", computer}}, "computer"}},
        {"duplicates and blanks skipped", "", "", two,
         {{{"phone", phone}, {"dev:usb-1", "USB 麦克风"}, {"dev:bt-2", "耳机"}}, "dev:usb-1"}},
        {"remembered name picks the device", "dev:usb-1", "耳机", two,
         {{{"phone", phone}, {"dev:usb-1", "USB 麦克风"}, {"dev:bt-2", "耳机"}}, "dev:bt-2"}},
        {"unknown name, first device", "", "不存在", two,
         {{{"phone", phone}, {"dev:usb-1", "USB 麦克风"}, {"dev:bt-2", "耳机"}}, "dev:usb-1"}},
        {"out:phone with devices", "out:phone", "耳机", two,
         {{{"phone", phone}, {"dev:usb-1", "USB 麦克风"}, {"dev:bt-2", "耳机"}}, "phone"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VoiceModelTab::deviceMenu(c.saved, c.remembered, c.devices, phone, computer), c.expected);
    }
}

TEST(VoiceModelTab, HubRowWithOnlyABannedItem)
{
    // Has "qwen" in id and name, so it is filtered out although it is the chosen item. The add
    // entry is left alone in the menu, and current becomes "system:asr", which is not among the
    // options.
    const CapabilityItem banned{"personal:qwen-asr", CapabilityKind::Asr, CapabilitySource::Personal, "Qwen 识别",
                                "云端", "用户自定义"};
    const auto row = VoiceModelTab::hubMenu(CapabilityKind::Asr, {banned}, banned);
    EXPECT_EQ(row.menu, (Menu{{addItem}, "system:asr"}));
    EXPECT_EQ(row.name, QStringLiteral("系统默认"));
    EXPECT_EQ(row.badge, cloudOfficial);
}

TEST(VoiceModelTab, HubRowFallsBackToTheFirstOption)
{
    const CapabilityItem local{"local:phone", CapabilityKind::Asr, CapabilitySource::Local, "手机识别", "本地", "手机自带"};
    // Chosen but absent from the list, so the row takes the first option together with its name
    // and badge.
    const CapabilityItem gone{"personal:gone", CapabilityKind::Asr, CapabilitySource::Personal, "旧的"};
    const auto row = VoiceModelTab::hubMenu(CapabilityKind::Asr, {local}, gone);
    EXPECT_EQ(row.menu.current, QStringLiteral("local:phone"));
    EXPECT_EQ(row.badge, (Badge{"本地", "手机自带", true}));
    EXPECT_EQ(row.name, QStringLiteral("手机识别"));
    EXPECT_EQ(VoiceModelTab::hubMenu(CapabilityKind::Tts, {}, std::nullopt).menu.current, QStringLiteral("system:tts"));
}

class VoiceModelCardTest : public CatalogueTest {};

TEST_F(VoiceModelCardTest, CatalogueCard)
{
    // The rows without a capability belong to the language model menu, "ears" goes to speech
    // recognition by its own, and "qwen" is banned and must vanish.
    rows({{{"id", "mine"}, {"name", "我的模型"}},
          {{"id", "qwen"}, {"name", "通义"}},
          {{"id", "ears"}, {"name", "我的识别"}, {"capability", "asr"}}});
    // The picks have to come before the snapshot, since the card is built from that.
    pick(CapabilityKind::Llm, "personal:mine");
    pick(CapabilityKind::Asr, "local:phone");
    const auto card = VoiceModelTab::card({}, std::nullopt, std::nullopt, runTask(kit.hub.snapshot()));

    EXPECT_EQ(ids(card.llm), (QStringList{"system:llm", "personal:mine", "__add_model__"}));
    EXPECT_TRUE(card.llm.options.first().label.startsWith(QStringLiteral("系统默认 · ")));
    EXPECT_EQ(card.llm.current, QStringLiteral("personal:mine"));
    EXPECT_EQ(card.llmName, QStringLiteral("我的模型"));
    EXPECT_EQ(card.llmBadge, (Badge{"云端", "用户自定义", false}));

    EXPECT_TRUE(ids(card.asr).contains(QStringLiteral("personal:ears")));
    EXPECT_EQ(ids(card.asr).last(), QStringLiteral("__add_model__"));
    EXPECT_EQ(card.asr.current, QStringLiteral("local:phone"));
    EXPECT_TRUE(card.asrBadge.local);

    EXPECT_EQ(card.tts.current, QStringLiteral("system:tts"));
    EXPECT_EQ(card.ttsBadge.local, false);
    // No device list was passed, so nothing counts as probed. In the next test an empty list does
    // count.
    EXPECT_FALSE(card.probedAudio);
    EXPECT_EQ(ids(card.mic), (QStringList{"phone", "computer"}));
    EXPECT_EQ(card.speaker.options.first().label, QStringLiteral("手机扬声器"));
    EXPECT_EQ(card.speaker.options.last().label, QStringLiteral("电脑喇叭"));
}

TEST_F(VoiceModelCardTest, LegacyCard)
{
    env.set("RODAZA_CAP_HUB", "0");
    VoiceModelTab::Saved saved;
    saved.asr = "computer";
    saved.tts = "@system";
    // The add entry is no real choice, so the current model falls back to "core", which takes its
    // name from llmModel.
    saved.llmPreset = "__add_model__";
    saved.llmModel = "deepseek-chat";
    // "core" repeats the built-in entry, "Qwen" is banned by its name and "dashscope-3" by its id,
    // so only acct-1 gets through.
    saved.personal = {{"core", "重复的核心"}, {"acct-1", "我的"}, {"acct-2", "Qwen"}, {"dashscope-3", "好名字"}};
    const auto card = VoiceModelTab::card(saved, QList<Device>(), std::nullopt, {});

    EXPECT_EQ(card.asr, (Menu{{{"computer", "本地"}, {"asr-confucius-r2t2", "子曰 R2T2 流式（网易）"}, addItem}, "computer"}));
    EXPECT_EQ(card.asrBadge, localOfficial);
    EXPECT_EQ(card.tts, (Menu{{{"computer", "本地朗读"}, {"@system", "VerorEzari（系统网关）"}, addItem}, "@system"}));
    EXPECT_EQ(card.ttsBadge, cloudOfficial);
    EXPECT_EQ(card.llm, (Menu{{{"core", "DeepSeek · Chat"}, {"acct-1", "我的"}, addItem}, "core"}));
    EXPECT_EQ(card.llmName, QStringLiteral("DeepSeek · Chat"));
    EXPECT_EQ(card.llmBadge, cloudOfficial);
    EXPECT_TRUE(card.probedAudio);

    // Blanks, letter case and the short form are resolved to the menu's own id,
    // "asr-confucius-r2t2", and the badge turns from local to cloud.
    saved.asr = " Confucius-R2T2 ";
    saved.tts = "computer";
    saved.llmPreset = " acct-1 ";
    const auto other = VoiceModelTab::card(saved, std::nullopt, std::nullopt, {});
    EXPECT_EQ(other.asr.current, QStringLiteral("asr-confucius-r2t2"));
    EXPECT_EQ(other.asrBadge, cloudOfficial);
    EXPECT_EQ(other.ttsBadge, localOfficial);
    EXPECT_EQ(other.llm.current, QStringLiteral("acct-1"));
    EXPECT_EQ(other.llmName, QStringLiteral("我的"));
    EXPECT_EQ(other.llmBadge, (Badge{"云端", "用户自定义", false}));
}

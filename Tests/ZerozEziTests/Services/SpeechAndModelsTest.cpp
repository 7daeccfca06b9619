/*
 * Checks three independent sets of rules: which engine handles speech, how model ids are stored
 * and looked up, and how old account keys are renamed. Each works on plain values passed in, with
 * no files or services, so most cases sit in tables of input and expected result.
 */
#include "Services/AccountKeyMigration.h"
#include "Services/MacSpeechPlan.h"
#include "Services/ModelBook.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(MacSpeechPlan, Choose)
{
    using C = MacSpeechPlan::Choice;
    struct Case { const char *name; QString id; bool localReady; C expected; bool fallback; };
    // A personal id counts only with something after the colon, and then local readiness is
    // ignored. Every other id here goes to the local engine if that is ready, else to the gateway.
    // Fallback depends on the id alone and is refused just for a complete personal id.
    const Case cases[] = {
        {"personal, local ready", "personal:p1", true, C::Personal, false},
        {"personal with blanks", "  personal:p1 \n", false, C::Personal, false},
        {"personal without provider", "personal:", true, C::Local, true},
        {"personal without provider, not ready", "personal:", false, C::Gateway, true},
        {"system with local ready", "system:asr", true, C::Local, true},
        {"local engine not ready", "local:apple-speech", false, C::Gateway, true},
        {"empty", "", false, C::Gateway, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MacSpeechPlan::choose(c.id, c.localReady), c.expected);
        EXPECT_EQ(MacSpeechPlan::allowsGatewayFallback(c.id), c.fallback);
    }
}

TEST(ModelBook, StoredID)
{
    struct Case { const char *name; QString raw; QString expected; };
    // "builtin-" is removed only when a known preset remains: "builtin-deepseek" becomes
    // "deepseek", while "builtin-gpt" ends as "custom". Empty text selects the default preset
    // instead.
    const Case cases[] = {
        {"blanks around", " deepseek \n", "deepseek"},
        {"builtin form", "builtin-deepseek", "deepseek"},
        {"builtin of another", "builtin-gpt", "custom"},
        {"account provider kept", "acct-7", "acct-7"},
        {"empty", "", "deepseek"},
        {"case counts", "Deepseek", "custom"},
        {"custom", "custom", "custom"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelBook::storedID(c.raw), c.expected);
    }
}

TEST(ModelBook, Presets)
{
    // Must be an ASSERT, since first() below needs a list that is not empty.
    ASSERT_EQ(ModelBook::presets().size(), 1);
    const ModelPreset p = ModelBook::presets().first();
    EXPECT_EQ(p.id, QStringLiteral("deepseek"));
    EXPECT_EQ(p.name, QStringLiteral("系统大模型"));
    EXPECT_FALSE(p.base.endsWith(u'/'));
    // Lookup is exact: unlike storedID, it does not trim, so ids need normalising first.
    EXPECT_EQ(ModelBook::preset(QStringLiteral(" deepseek")), std::nullopt);
    EXPECT_EQ(ModelBook::fields(QStringLiteral("custom")), std::nullopt);
    EXPECT_EQ(ModelBook::fields(QStringLiteral("deepseek")), (ModelBook::Fields{p.base, p.model}));
    EXPECT_EQ(ModelBook::pickerLabel(p), QStringLiteral("系统保底 \u00B7 系统大模型"));
    // Failover offers the presets other than the one given. With a single preset nothing is left
    // for it, while an unknown id gets the full list.
    EXPECT_TRUE(ModelBook::failover(QStringLiteral("deepseek")).isEmpty());
    EXPECT_EQ(ModelBook::failover(QStringLiteral("other")), ModelBook::presets());
}

TEST(AccountKeyMigration, Migrate)
{
    struct Case { const char *name; QJsonObject input; QJsonObject expected; bool changed; };
    // In these cases true goes with an old family key being present. Merely filling in missing
    // keys is not reported: the empty object gains two empty strings and still gives false. A new
    // key that exists wins even when empty, so "t" is dropped in the second case.
    const Case cases[] = {
        {"old token moves", {{"familyToken", "t"}}, {{"accountToken", "t"}, {"accountEmail", ""}}, true},
        {"an empty new token wins", {{"familyToken", "t"}, {"accountToken", ""}},
         {{"accountToken", ""}, {"accountEmail", ""}}, true},
        {"empty object", {}, {{"accountToken", ""}, {"accountEmail", ""}}, false},
        {"a number stays", {{"accountToken", 5}}, {{"accountToken", 5}, {"accountEmail", ""}}, false},
        {"old number goes, null becomes text", {{"familyEmail", 3}, {"accountEmail", QJsonValue::Null}},
         {{"accountToken", ""}, {"accountEmail", ""}}, true},
        {"both pairs", {{"familyToken", "t"}, {"familyEmail", "a@b"}, {"other", true}},
         {{"accountToken", "t"}, {"accountEmail", "a@b"}, {"other", true}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Migration edits the object in place, so it works on a copy of the const case.
        QJsonObject object = c.input;
        EXPECT_EQ(AccountKeyMigration::migrate(object), c.changed);
        EXPECT_EQ(object, c.expected);
    }
}

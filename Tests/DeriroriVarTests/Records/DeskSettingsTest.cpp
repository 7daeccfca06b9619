/*
 * Checks the settings record: its defaults, its JSON form, how strictly that is read back, when
 * two records are equal, and how secrets are reached by name. Decoding is all or nothing, so one
 * missing or mistyped key gives no record at all. The strictness tests start from an encoded
 * default record and spoil one key at a time, which leaves that key as the only possible reason
 * for a refusal.
 */
#include "Records/DeskSettings.h"
#include "Services/SharedDefaults.h"
#include "Support/Printers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

TEST(DeskSettings, ANewRecordHoldsTheDefaults)
{
    const DeskSettings s = DeskSettings::defaults({});
    EXPECT_EQ(s.ttsRoute, QStringLiteral("cloud"));
    EXPECT_EQ(s.speakerRoute, QStringLiteral("computer"));
    EXPECT_EQ(s.fps, 10);
    EXPECT_EQ(s.rotation, 180);
    EXPECT_EQ(s.canvasScale, 110);
    EXPECT_DOUBLE_EQ(s.speechRate, 0.48);
    EXPECT_DOUBLE_EQ(s.readRate, 1.5);
    EXPECT_EQ(s.clarity, QStringLiteral("1080p8M"));
    EXPECT_EQ(s.modelBase, SharedDefaults::systemGatewayBase(EnvMap{}));
    EXPECT_EQ(s.backendBase, SharedDefaults::factoryPublicBase());
    EXPECT_EQ(s.shortcuts, ShortcutMap::defaults());
    // The gateway base follows the environment it is made with.
    const EnvMap moved{{QStringLiteral("RODAZA_GATEWAY_BASE"), QStringLiteral("https://gw.example.org/v1")}};
    EXPECT_EQ(DeskSettings::defaults(moved).modelBase, QStringLiteral("https://gw.example.org/v1"));
}

TEST(DeskSettings, EncodesEveryKeyAndDecodesToAnEqualRecord)
{
    DeskSettings s = DeskSettings::defaults({});
    // Some values are moved off their defaults, so a decoder that dropped a key and filled in the
    // default would not pass as equal.
    s.readRate = 1.25;
    s.promptSystem = QStringLiteral("讲慢一点 / 用例子");
    s.shortcuts.insert(QStringLiteral("voice"), QStringLiteral("b"));
    const QJsonObject json = s.toJson();
    // A setting added to or taken from the JSON changes this count and has to be matched here.
    EXPECT_EQ(json.size(), 53);
    EXPECT_TRUE(json.value(QStringLiteral("fps")).isDouble());
    EXPECT_TRUE(json.value(QStringLiteral("shortcuts")).isObject());
    EXPECT_EQ(DeskSettings::fromJson(json), s);
}

TEST(DeskSettings, DecodingIsStrict)
{
    const QJsonObject good = DeskSettings::defaults({}).toJson();
    // Every key is required, and null is no value.
    for (const QString &key : good.keys()) {
        SCOPED_TRACE(key.toStdString());
        QJsonObject without = good;
        without.remove(key);
        EXPECT_EQ(DeskSettings::fromJson(without), std::nullopt);
        QJsonObject nulled = good;
        nulled.insert(key, QJsonValue::Null);
        EXPECT_EQ(DeskSettings::fromJson(nulled), std::nullopt);
    }
    struct Case {
        const char *name;
        const char *key;
        QJsonValue value;
        bool decodes;
    };
    // JSON has a single number type, so whole and real are told apart by value: 110.0 is accepted
    // for an integer and 110.5 is not. Types are not converted into each other, so 0 is no Boolean
    // and "10" no number. A key the record does not know is passed over.
    const Case cases[] = {
        {"integer as text", "fps", QStringLiteral("10"), false},
        {"fractional integer", "canvasScale", 110.5, false},
        {"whole number written with a fraction", "canvasScale", 110.0, true},
        {"real given as a whole number", "readRate", 2, true},
        {"Boolean as number", "muted", 0, false},
        {"text as Boolean", "clarity", true, false},
        {"shortcut value not text", "shortcuts", QJsonObject{{QStringLiteral("voice"), 5}}, false},
        {"shortcuts as list", "shortcuts", QJsonArray{}, false},
        {"a retired key beside the others", "familyToken", QStringLiteral("old"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject o = good;
        // Replaces the good value, except for the retired key, which is added beside the others.
        o.insert(QLatin1String(c.key), c.value);
        EXPECT_EQ(DeskSettings::fromJson(o).has_value(), c.decodes);
    }
}

TEST(DeskSettings, EqualityComparesValuesNotOrder)
{
    DeskSettings a = DeskSettings::defaults({});
    DeskSettings b = a;
    b.shortcuts.clear();
    const auto defaults = ShortcutMap::defaults();
    // Puts the same shortcuts back from last to first. The step back comes before the read because
    // the end position holds no entry.
    for (auto it = defaults.constEnd(); it != defaults.constBegin();) {
        --it;
        b.shortcuts.insert(it.key(), it.value());
    }
    EXPECT_EQ(a, b);
    // Reals are compared without tolerance, so even a billionth makes the records differ.
    b.readRate += 1e-9;
    EXPECT_NE(a, b);
}

TEST(DeskSettings, SecretsAreNamedByKey)
{
    DeskSettings s;
    // Each secret gets a value made from its own key, so a key wired to the wrong field would show
    // up in the checks below.
    for (const QString &key : DeskSettings::secretKeys())
        s.setSecret(key, key + QStringLiteral("-value"));
    EXPECT_EQ(s.accountToken, QStringLiteral("accountToken-value"));
    EXPECT_EQ(s.xfyunPassword, QStringLiteral("xfyunPassword-value"));
    EXPECT_EQ(s.secret(QStringLiteral("xfyunKey")), QStringLiteral("xfyunKey-value"));
    EXPECT_EQ(s.secret(QStringLiteral("xfyunAppId")), QString()) << "an app id is no secret";
}

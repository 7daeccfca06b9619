/*
 * Checks how gesture rules are read from and written to JSON. decode takes a document whole or not
 * at all, giving either rules or an error text, and loadOrBuiltIn turns a failure into the
 * built-in rules. The tests change one member of the built-in document or rename its keys and
 * decode the result. Several checks compare whole rule sets, so equality has a test of its own.
 */
#include "Gestures/GestureRules.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The built-in rules written out, with one change applied at a path of member names.
QJsonObject withChange(const QStringList &path, const std::optional<QJsonValue> &value)
{
    // The lambda calls itself, hence std::function. QJsonObject hands out copies of its members,
    // so an inner change reaches the document only because the edited copy is inserted again on
    // the way back.
    const std::function<QJsonObject(QJsonObject, qsizetype)> edit = [&](QJsonObject o, qsizetype i) {
        // At the last name the member is set or, with no value, removed: pc_box, clutch,
        // min_confidence goes down two objects and takes the name out of clutch.
        if (i == path.size() - 1) {
            if (value)
                o.insert(path.at(i), *value);
            else
                o.remove(path.at(i));
        } else {
            o.insert(path.at(i), edit(o.value(path.at(i)).toObject(), i + 1));
        }
        return o;
    };
    return edit(GestureRules::builtIn().toJson(), 0);
}

// Renames every member to camel case, keeping the model names as they are.
QJsonObject camelCased(const QJsonObject &o, bool isModels = false)
{
    QJsonObject out;
    for (auto it = o.begin(); it != o.end(); ++it) {
        QString key = it.key();
        if (!isModels) {
            // fc_min becomes fcMin; a name without an underscore is a single word and stays as it
            // is.
            const QStringList words = key.split(u'_');
            key = words.first();
            for (qsizetype i = 1; i < words.size(); ++i)
                key += words.at(i).left(1).toUpper() + words.at(i).mid(1);
        }
        // The flag holds for one level: keys directly inside models stay as written, but
        // ratio_scale inside apple_vision is renamed.
        out.insert(key, it.value().isObject() ? QJsonValue(camelCased(it.value().toObject(), it.key() == u"models"))
                                              : it.value());
    }
    return out;
}

}

TEST(GestureRules, BuiltInValues)
{
    // The figures are compared exactly, so a change to the built-in rules has to be made here too.
    const GestureRules &r = GestureRules::builtIn();
    EXPECT_EQ(r.schema, 1);
    EXPECT_EQ(r.pcBox.sustainS, 0.3);
    EXPECT_EQ(r.pcBox.shakeReversals, 3);
    EXPECT_EQ(r.pcBox.cornerFilter, (GestureRules::Filter{1.2, 0.007, 1.0}));
    EXPECT_EQ(r.pcBox.clutch, (GestureRules::Clutch{240, 0.1, 0.75, 0.4}));
    EXPECT_EQ(r.hand.pinchEnter, 0.25);
    EXPECT_EQ(r.hand.fist, (GestureRules::Fist{1.26, 1.32, 1.26, 1.22, 1.36}));
    EXPECT_EQ(r.hand.two, (GestureRules::Two{1.22, 1.18, 1.15, 1.1}));
    EXPECT_EQ(r.hand.openTips, 3);
    EXPECT_EQ(r.hand.models.value(QStringLiteral("apple_vision")).ratioScale, 1.2);
    EXPECT_EQ(r.hand.models.value(QStringLiteral("mediapipe")).ratioScale, 1.0);
    EXPECT_EQ(r.hand.models.size(), 2);
}

TEST(GestureRules, WrittenRulesReadBackEqual)
{
    GestureRules changed;
    changed.schema = 7;
    changed.pcBox.sendHoldS = 1.0;
    // A model beyond the two built-in ones must survive writing and reading.
    changed.hand.models.insert(QStringLiteral("other"), {0.9});
    for (const GestureRules &r : {GestureRules::builtIn(), changed}) {
        const auto decoded = GestureRules::decode(bytesOf(r.toJson()));
        ASSERT_TRUE(decoded.rules) << decoded.error.toStdString();
        EXPECT_EQ(*decoded.rules, r);
    }
}

TEST(GestureRules, DocumentsThatFailWhole)
{
    struct Case { const char *name; QStringList path; std::optional<QJsonValue> value; };
    // Types are strict: 2.5 fails where a whole number is wanted, and text or a boolean is not
    // converted. One bad member fails the document, even deep inside a model.
    const Case cases[] = {
        {"no schema", {"schema"}, std::nullopt},
        {"no clutch min_confidence", {"pc_box", "clutch", "min_confidence"}, std::nullopt},
        {"no open_tips", {"hand", "open_tips"}, std::nullopt},
        {"2.5 reversals", {"pc_box", "shake_reversals"}, 2.5},
        {"2.5 schema", {"schema"}, 2.5},
        {"text for a number", {"pc_box", "sustain_s"}, QStringLiteral("0.3")},
        {"boolean for a number", {"hand", "pinch_exit"}, true},
        {"fist not an object", {"hand", "fist"}, 3},
        {"model without ratio", {"hand", "models", "apple_vision"}, QJsonObject{}},
        {"model not an object", {"hand", "models", "apple_vision"}, 1.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = GestureRules::decode(bytesOf(withChange(c.path, c.value)));
        EXPECT_FALSE(decoded.rules);
        EXPECT_FALSE(decoded.error.isEmpty());
    }
    EXPECT_FALSE(GestureRules::decode("{\"schema\": 1").rules);
    EXPECT_FALSE(GestureRules::decode("[1]").rules);
}

TEST(GestureRules, DocumentsThatRead)
{
    // JSON has one number type, so the value decides: 2 is accepted for an integer member where
    // 2.5 is refused.
    const auto wholeTwo = GestureRules::decode(bytesOf(withChange({"pc_box", "shake_reversals"}, 2)));
    ASSERT_TRUE(wholeTwo.rules);
    EXPECT_EQ(wholeTwo.rules->pcBox.shakeReversals, 2);

    // The schema number must be present and whole, but decode does not insist on the built-in 1.
    const auto schema7 = GestureRules::decode(bytesOf(withChange({"schema"}, 7)));
    ASSERT_TRUE(schema7.rules);
    EXPECT_EQ(schema7.rules->schema, 7);

    const auto unknown = GestureRules::decode(bytesOf(withChange({"pc_box", "extra_member"}, 1)));
    ASSERT_TRUE(unknown.rules);
    EXPECT_EQ(*unknown.rules, GestureRules::builtIn());

    // Names without underscores are taken as written; model names are never converted.
    QJsonObject camel = camelCased(withChange({"pc_box", "corner_filter", "fc_min"}, 2.5));
    const auto camelRead = GestureRules::decode(bytesOf(camel));
    ASSERT_TRUE(camelRead.rules) << camelRead.error.toStdString();
    // Checks the helper, not the decoder: with keys left unchanged, the read above would prove
    // nothing about camel case.
    EXPECT_TRUE(camel.value("pcBox").toObject().value("cornerFilter").toObject().contains("fcMin"));
    // 2.5 is none of the built-in corner filter figures, so finding it proves that the renamed key
    // was read.
    EXPECT_EQ(camelRead.rules->pcBox.cornerFilter.fcMin, 2.5);
    EXPECT_TRUE(camelRead.rules->hand.models.contains(QStringLiteral("apple_vision")));

    QJsonObject models{{"appleVision", QJsonObject{{"ratio_scale", 1.5}}}};
    const auto renamed = GestureRules::decode(bytesOf(withChange({"hand", "models"}, models)));
    ASSERT_TRUE(renamed.rules);
    // The document's models replace the built-in map instead of being merged into it.
    EXPECT_FALSE(renamed.rules->hand.models.contains(QStringLiteral("apple_vision")));
    EXPECT_EQ(renamed.rules->hand.models.value(QStringLiteral("appleVision")).ratioScale, 1.5);
}

TEST(GestureRules, LoadingFallsBackToBuiltIn)
{
    TestEnvironment env;
    // Differs from the built-in rules, so a case that loads can be told from one that falls back.
    GestureRules tuned;
    tuned.pcBox.sendHoldS = 1.0;
    struct Case { const char *name; std::optional<QByteArray> bytes; GestureRules expected; };
    const Case cases[] = {
        {"no file", std::nullopt, GestureRules::builtIn()},
        {"syntax error", QByteArray("{\"schema\":"), GestureRules::builtIn()},
        {"missing member", bytesOf(withChange({"schema"}, std::nullopt)), GestureRules::builtIn()},
        {"2.5 for an integer", bytesOf(withChange({"hand", "open_tips"}, 2.5)), GestureRules::builtIn()},
        {"camelCase keys", bytesOf(camelCased(tuned.toJson())), tuned},
        {"valid", bytesOf(tuned.toJson()), tuned},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString relative = QStringLiteral("rules%1/gesture_rules.json").arg(n++);
        // The first case builds a path and writes nothing, so the loader meets a file that does
        // not exist.
        const QString path = c.bytes ? env.writeFile(relative, *c.bytes) : env.root() + u'/' + relative;
        EXPECT_EQ(GestureRules::loadOrBuiltIn(path), c.expected);
    }
}

TEST(GestureRules, CurrentWithoutAnInstalledFileIsBuiltIn)
{
    // The expectations below need a machine without an installed rules file, so the test stops
    // here if there is one.
    ASSERT_FALSE(QFileInfo::exists(GestureRules::mainBundlePath()));
    EXPECT_EQ(GestureRules::current(), GestureRules::builtIn());
    EXPECT_FALSE(GestureRules::packageURL());
}

TEST(GestureRules, ModelRatioTakesPartInEquality)
{
    GestureRules a;
    GestureRules b;
    // The change sits in a map inside hand, so equality has to compare the models' values and not
    // just their names.
    b.hand.models[QStringLiteral("mediapipe")].ratioScale = 1.01;
    EXPECT_NE(a, b);
}

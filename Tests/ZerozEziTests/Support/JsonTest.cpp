/*
 * Pins the JSON helpers from both ends: parsing text and reading typed members out of it, then
 * writing values back as exact bytes. A failed parse, an absent member and a member of the wrong
 * type all come back as no value, so callers need not tell them apart. The writer is compared byte
 * for byte, so a change of spacing, key order or escaping fails here even when the JSON means the
 * same.
 */
#include "Support/Json.h"
#include "Support/Printers.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

TEST(Json, LenientReadersTakeOnlyTheExpectedType)
{
    const auto o = Json::parseObject(R"({"s":"text","n":2.9,"neg":-2.9,"b":true,"zero":0,"ns":"100",
        "o":{"a":{"b":"deep"}},"arr":[1],"nul":null,"huge":1e300})");
    // The lines below dereference the optional, so a failed parse has to end the test here.
    ASSERT_TRUE(o);
    EXPECT_EQ(Json::string(*o, "s"), QStringLiteral("text"));
    EXPECT_EQ(Json::string(*o, "n"), std::nullopt);
    EXPECT_EQ(Json::string(*o, "missing"), std::nullopt);
    EXPECT_EQ(Json::boolean(*o, "b"), true);
    EXPECT_EQ(Json::boolean(*o, "zero"), std::nullopt); // a number is not a flag
    EXPECT_EQ(Json::integer(*o, "n"), 2);               // whole part
    // The fraction is cut toward zero: -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ(Json::integer(*o, "neg"), -2);
    EXPECT_EQ(Json::integer(*o, "ns"), std::nullopt);   // a text is not a number
    // 1e300 is a valid JSON number but fits no 64-bit integer, so it is refused, not clamped.
    EXPECT_EQ(Json::integer(*o, "huge"), std::nullopt);
    EXPECT_EQ(Json::number(*o, "b"), std::nullopt);
    EXPECT_TRUE(Json::object(*o, "o"));
    EXPECT_FALSE(Json::object(*o, "arr"));
    EXPECT_TRUE(Json::array(*o, "arr"));
    EXPECT_FALSE(Json::array(*o, "nul"));
    // dig takes the optional itself, so a parse result can be passed on unchecked; an empty one
    // gives no value, as the last check shows.
    EXPECT_EQ(Json::dig(o, {"o", "a", "b"}), QJsonValue(QStringLiteral("deep")));
    EXPECT_EQ(Json::dig(o, {"s", "x"}), std::nullopt);  // a text has no members
    EXPECT_EQ(Json::dig(std::nullopt, {"o"}), std::nullopt);
}

TEST(Json, ParsersRefuseOtherShapes)
{
    EXPECT_FALSE(Json::parseObject("[1]"));
    EXPECT_FALSE(Json::parseObject("{\"a\":"));
    EXPECT_FALSE(Json::parseObject(""));
    EXPECT_FALSE(Json::parseArray("{}"));
    // An empty array is still a result, distinct from a refusal.
    EXPECT_TRUE(Json::parseArray("[]"));
}

TEST(Json, WriterSortsEscapesAndKeepsNumbersExact)
{
    QJsonObject o;
    o["url"] = QStringLiteral("https://a.b/c");
    o["b"] = 1.5;
    o["a"] = 3;
    // The last character is the control character itself; in the raw string expected below, the
    // same spelling is six plain characters, the escape as written out.
    o["text"] = QStringLiteral("题\"\\\n\t\u0001");
    o["list"] = QJsonArray{true, QJsonValue::Null, 0.1};
    o["empty"] = QJsonObject();
    EXPECT_EQ(Json::write(o),
              QByteArray(R"({"a":3,"b":1.5,"empty":{},"list":[true,null,0.1],"text":"题\"\\\n\t\u0001","url":"https:\/\/a.b\/c"})"));
    EXPECT_EQ(Json::write(QStringLiteral("a/b"), {.escapeSlash = false}), QByteArray("\"a/b\""));

    // What the writer produces reads back to the same value.
    EXPECT_EQ(QJsonDocument::fromJson(Json::write(o)).object(), o);
}

TEST(Json, PrettyAndOrderedForms)
{
    QJsonObject inner;
    inner["z"] = 1;
    inner["y"] = QJsonArray{1, 2};
    // The outer pairs keep the order given, "second" before "first", while inner is a QJsonObject
    // and comes out sorted, y before z though z was set first.
    const QByteArray pretty = Json::writeOrdered({{"second", 2}, {"first", inner}}, {.pretty = true});
    EXPECT_EQ(pretty, QByteArray("{\n"
                                 "  \"second\" : 2,\n"
                                 "  \"first\" : {\n"
                                 "    \"y\" : [\n"
                                 "      1,\n"
                                 "      2\n"
                                 "    ],\n"
                                 "    \"z\" : 1\n"
                                 "  }\n"
                                 "}"));
    EXPECT_EQ(Json::writeOrdered({}), QByteArray("{}"));
}

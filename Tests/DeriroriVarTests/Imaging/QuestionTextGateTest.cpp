/*
 * Pins the rules that decide whether a crop holds question text, using scripted recognition
 * instead of a real engine. ScriptedPass stands in for the recogniser: hasQuestionText calls it at
 * the fast level and, if that is not enough, at the accurate one, and the script records each
 * call. The later tests feed made-up lines straight to tally and inspect, then check how languages
 * are chosen and named for the engine.
 */
#include "Imaging/ImageWorkPictures.h"
#include "Imaging/QuestionTextGate.h"
#include "Support/Printers.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

using Read = QuestionTextGate::OCRRead;
using Kind = QuestionTextGate::OCRRead::Kind;

// A pass that answers from a script and remembers what it was asked.
struct ScriptedPass {
    Read fast;
    Read accurate;
    QList<TextLevel> levels;
    QList<QSize> sizes;
    // The returned function holds this, so the script must stay alive and in place while the gate
    // runs. The recorded lists then show which levels were tried and at what size.
    QuestionTextGate::Pass pass()
    {
        return [this](const QImage &image, TextLevel level) {
            levels.append(level);
            sizes.append(image.size());
            return level == TextLevel::Fast ? fast : accurate;
        };
    }
};

// Grey noise around 128 with a fixed seed, so every run gets the same picture. A spread of 40
// gives values from 88 to 168; above 127 they would leave the 0 to 255 range.
QImage grainy(int width, int height, int spread)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator grain(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = 128 + int(grain.bounded(2 * spread + 1)) - spread;
            image.setPixel(x, y, qRgb(v, v, v));
        }
    return image;
}

QByteArray gateJpeg(const QImage &image)
{
    return ImageWork::jpeg(image, 0.9).value_or(QByteArray());
}

// The default box lies well inside the 960 x 720 page used below, so a line touches an edge only
// when a test asks for it.
TextLine line(const QString &text, double confidence, QRect box = {100, 100, 200, 40})
{
    TextLine l;
    l.text = text;
    l.confidence = confidence;
    l.box = box;
    return l;
}

}

TEST(QuestionTextGateRules, PassesAreTriedInOrderAndJudgedByTheRule)
{
    const QByteArray crop = gateJpeg(grainy(1600, 400, 40));
    // A crop below 2048 bytes would be refused before any pass ran, and the rows below would then
    // test nothing.
    ASSERT_GE(crop.size(), 2048);
    // Three characters at exactly 0.35 are the least that passes. Two fail even at 0.9, so the
    // count decides there, not the confidence.
    const Read three{Kind::Read, 3, 0.35};
    const Read two{Kind::Read, 2, 0.9};
    const Read failedPass{Kind::Failed, 0, 0};
    const Read nothing{Kind::Nothing, 0, 0};
    struct Case { const char *name; Read fast; Read accurate; bool expected; QList<TextLevel> levels; };
    const QList<TextLevel> both{TextLevel::Fast, TextLevel::Accurate};
    const Case cases[] = {
        {"fast pass enough: stops there", three, two, true, {TextLevel::Fast}},
        {"two characters fail, accurate finds three", two, three, true, both},
        {"both short", two, two, false, both},
        {"confidence above one is no confidence", {Kind::Read, 9, 1.2}, nothing, false, both},
        {"accurate fails: the fast pass is judged", two, failedPass, false, both},
        {"fast fails: accurate decides", failedPass, three, true, both},
        {"nothing found twice", nothing, nothing, false, both},
        {"both fail: a textured crop passes the luma rule", failedPass, failedPass, true, both},
    };
    // The levels are checked as well as the answer, since a wrongly skipped or repeated pass could
    // still give the right answer.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPass script{c.fast, c.accurate};
        EXPECT_EQ(QuestionTextGate::hasQuestionText(crop, script.pass()), c.expected);
        EXPECT_EQ(script.levels, c.levels);
        for (const QSize &s : script.sizes)
            EXPECT_EQ(s, QSize(960, 240)); // the work copy, cut to a 960-pixel long edge
    }
}

TEST(QuestionTextGateRules, BothPassesFailingLeaveTheLumaRuleOnTheWholeCrop)
{
    ScriptedPass script{{Kind::Failed}, {Kind::Failed}};
    QImage white(1200, 900, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray crop = gateJpeg(white);
    crop.append(QByteArray(2048, '\0')); // past the size floor; decoders stop at the end marker
    // A failed pass says nothing about the crop, so the brightness rule decides, and plain white
    // has no texture to pass it. The noisy crop in the last row above passes the same rule.
    EXPECT_FALSE(QuestionTextGate::hasQuestionText(crop, script.pass()));
    EXPECT_EQ(script.levels.size(), 2);
}

TEST(QuestionTextGateRules, TinyAndBrokenCropsAreRefusedUnread)
{
    QByteArray small = gateJpeg(grainy(24, 24, 10));
    // Keeps the padding lengths below from going negative.
    ASSERT_LT(small.size(), 2047);
    // The script always reports enough text, so examined is both the expected answer and whether a
    // pass was called at all.
    struct Case { const char *name; QByteArray bytes; bool examined; };
    const Case cases[] = {
        {"2047 bytes", small + QByteArray(2047 - small.size(), '\0'), false},
        {"2048 bytes", small + QByteArray(2048 - small.size(), '\0'), true},
        {"not a picture", QByteArray(4096, 'x'), false},
        {"empty", QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPass script{{Kind::Read, 5, 0.9}, {Kind::Read, 5, 0.9}};
        EXPECT_EQ(QuestionTextGate::hasQuestionText(c.bytes, script.pass()), c.examined);
        EXPECT_EQ(!script.levels.isEmpty(), c.examined);
    }
}

TEST(QuestionTextGateRules, TallyCountsConfidentLinesOnly)
{
    // No list means the pass failed, while an empty list means it ran and found nothing; the gate
    // treats the two differently.
    EXPECT_EQ(QuestionTextGate::tally(std::nullopt), (Read{Kind::Failed, 0, 0}));
    EXPECT_EQ(QuestionTextGate::tally(QList<TextLine>{}), (Read{Kind::Nothing, 0, 0}));
    const QList<TextLine> lines{line(QStringLiteral(" 面积是多少？ "), 0.8), line(QStringLiteral("x = 1 + 2。"), 0.34),
                                line(QStringLiteral("8 厘米"), 0.35), line(QStringLiteral("  "), 0.99)};
    // Spaces and punctuation do not count: the first line gives 5 characters and the third gives
    // 8, 厘 and 米. The line at 0.34 is dropped, and the blank one at 0.99 does not raise the best
    // confidence above 0.8.
    EXPECT_EQ(QuestionTextGate::tally(lines), (Read{Kind::Read, 5 + 3, 0.8}));
    // Lines that are all too doubtful still give Read, with zero characters, rather than Nothing.
    EXPECT_EQ(QuestionTextGate::tally(QList<TextLine>{line(QStringLiteral("题"), 0.2)}), (Read{Kind::Read, 0, 0}));
}

TEST(QuestionTextGateRules, PageInspectionCountsAndFindsCutEdges)
{
    // The 1.2 % margins come to 11.52 pixels across and 8.64 down. The last row just clears them:
    // it starts at (12, 9) and ends at 947 and 711, inside 948.48 and 711.36.
    const QSize page(960, 720);
    struct Case { const char *name; QList<TextLine> lines; int count; QStringList edges; };
    const Case cases[] = {
        {"a line at 0.3 counts here (not in the gate)", {line(QStringLiteral("x = 1 + 2。"), 0.3)}, 3, {}},
        {"under 0.3 adds nothing", {line(QStringLiteral("面积"), 0.29, {0, 0, 40, 20})}, 0, {}},
        {"one character at the left edge counts but cuts nothing",
         {line(QStringLiteral("题"), 0.9, {2, 300, 30, 30})}, 1, {}},
        {"two characters at the left and top edges",
         {line(QStringLiteral("长方"), 0.9, {5, 3, 80, 30})}, 2, {QStringLiteral("左边"), QStringLiteral("上边")}},
        {"edges listed left, right, top, bottom, once each",
         {line(QStringLiteral("底边文字"), 0.9, {300, 700, 200, 20}), line(QStringLiteral("右边文字"), 0.9, {800, 300, 160, 20}),
          line(QStringLiteral("左上"), 0.9, {0, 0, 50, 20}), line(QStringLiteral("又到右边"), 0.9, {850, 100, 110, 20})},
         14, {QStringLiteral("左边"), QStringLiteral("右边"), QStringLiteral("上边"), QStringLiteral("下边")}},
        {"inside the 1.2 % margins", {line(QStringLiteral("中间"), 0.9, {12, 9, 935, 702})}, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Edges come in a fixed order whatever the order of the lines. In the four-line row the
        // right edge is touched twice but listed once, and the count is 4 + 4 + 2 + 4 = 14.
        EXPECT_EQ(QuestionTextGate::inspect(c.lines, page), (QuestionTextGate::PageInspection{c.count, c.edges}));
    }
}

TEST(QuestionTextGateRules, PreferredLanguages)
{
    struct Case { const char *name; std::optional<QStringList> supported; bool chinese; QStringList set; };
    // A language outside the preferred set, so a request left alone can be told from one that was
    // rewritten.
    const QStringList before{QStringLiteral("fr")};
    // The result follows the preferred order, not the supported list's. en-US is taken only where
    // plain en is missing, and the return value says whether any Chinese was set.
    const Case cases[] = {
        {"everything", QStringList{"en-US", "fr", "en", "zh-Hant", "zh-Hans"}, true, {"zh-Hans", "zh-Hant", "en"}},
        {"simplified and US English", QStringList{"zh-Hans", "en-US"}, true, {"zh-Hans", "en-US"}},
        {"only US English", QStringList{"en-US"}, false, {"en-US"}},
        {"none of ours: nothing changes", QStringList{"de"}, false, before},
        {"the request cannot tell: nothing changes", std::nullopt, false, before},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextRequest request;
        request.languages = before;
        request.supportedLanguages = [&](const TextRequest &) { return c.supported; };
        EXPECT_EQ(QuestionTextGate::applyPreferredLanguages(request), c.chinese);
        EXPECT_EQ(request.languages, c.set);
    }
}

TEST(QuestionTextGateRules, EngineLanguageNames)
{
    EXPECT_EQ(TextRecognizer::engineLanguages({"zh-Hans", "zh-Hant", "en"}), QStringLiteral("chi_sim+chi_tra+eng"));
    // Both English names map to eng, which is written once, and fr has no engine name here and is
    // dropped.
    EXPECT_EQ(TextRecognizer::engineLanguages({"en", "en-US", "fr"}), QStringLiteral("eng"));
    EXPECT_EQ(TextRecognizer::engineLanguages({}), QString());
}

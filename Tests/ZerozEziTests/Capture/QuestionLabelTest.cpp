/*
 * Checks the small rules around one question box: what it is called, whether skipping removes it,
 * how it is coloured, and whether its crop holds enough text to be sent on. Labels come from the
 * box's source, and the skip rule in turn looks at both source and label. The text rules come in
 * two kinds, one counting recognised characters and one judging brightness statistics.
 * gateAllowsImage joins them: it goes by recognition when that worked and asks for brightness only
 * when it did not.
 */
#include "Capture/GradeNotices.h"
#include "Capture/QuestionChrome.h"
#include "Capture/QuestionLabel.h"
#include "Capture/QuestionSkip.h"
#include "Capture/QuestionTextStats.h"
#include "Support/Numbers.h"
#include "Support/Printers.h"

#include <limits>

#include <gtest/gtest.h>

TEST(QuestionLabel, Labels)
{
    // Question numbers start at 1, and anything lower is raised to it: 0 and -3 both read as
    // question 1. The fallback label is that same text.
    EXPECT_EQ(QuestionLabel::autoLabel(0), "第 1 题");
    EXPECT_EQ(QuestionLabel::autoLabel(1), QuestionLabel::fallback);
    EXPECT_EQ(QuestionLabel::autoLabel(-3), "第 1 题");
    EXPECT_EQ(QuestionLabel::autoLabel(12), "第 12 题");

    struct Case { const char *source; std::optional<int> index; const char *expected; };
    // Only the exact source "auto" uses the index. The hand-made sources have fixed names whatever
    // the index says, and an unknown source, including "Air" with a capital, gets question 1 even
    // when an index such as 7 is given.
    const Case cases[] = {
        {"auto", std::nullopt, "第 1 题"}, {"auto", 12, "第 12 题"}, {"auto", 0, "第 1 题"},
        {"air", 5, "空中框选题"}, {"mouse", std::nullopt, "手绘题框"}, {"gesture", 3, "手绘题框"},
        {"Air", 5, "第 1 题"}, {"camera", 7, "第 1 题"}, {"", std::nullopt, "第 1 题"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(QuestionLabel::forSource(c.source, c.index), c.expected);
    }
}

TEST(QuestionLabel, Display)
{
    // Text that is blank after trimming gives way to the label for the source. Text with content
    // wins over the source, and the trimming also takes the full-width space U+3000.
    EXPECT_EQ(QuestionLabel::display(" \n", "air"), "空中框选题");
    EXPECT_EQ(QuestionLabel::display("", "auto"), "第 1 题");
    EXPECT_EQ(QuestionLabel::display("", "mouse"), "手绘题框");
    EXPECT_EQ(QuestionLabel::display("\u3000第 3 题\n", "air"), "第 3 题");
}

TEST(QuestionSkip, HandMadeBoxesGoWhenSkipped)
{
    struct Case { const char *source; QString label; bool expected; };
    // Either sign of a hand-made box is enough: the source, even with an empty or numbered label,
    // or one of the two fixed labels, even when the source says "auto". The label is trimmed
    // before it is compared.
    const Case cases[] = {
        {"air", "第 2 题", true},
        {"mouse", "", true},
        {"gesture", "", true},
        {"auto", "手绘题框", true},
        {"auto", " 空中框选题 ", true},
        {"auto", QuestionLabel::autoLabel(4), false},
        {"", "题目", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(QuestionSkip::shouldClearBox(c.source, c.label), c.expected);
    }
    // The first flag refuses the image unless the second is set as well; without the first there
    // is no refusal.
    EXPECT_TRUE(QuestionSkip::refuseModelImage(true, false));
    EXPECT_FALSE(QuestionSkip::refuseModelImage(true, true));
    EXPECT_FALSE(QuestionSkip::refuseModelImage(false, false));
}

TEST(QuestionChrome, ColoursMatchTheirHex)
{
    for (const auto &colour : {QuestionChrome::box, QuestionChrome::selected, QuestionChrome::badgeFill,
                               QuestionChrome::badgeStroke}) {
        SCOPED_TRACE(colour.hex.toStdString());
        // Each colour is stored twice, as fractions and as text, and this keeps the two in step.
        // Padding to two digits matters for small channels: 10 has to become 0A, or the text would
        // come out short.
        const QString computed = QStringLiteral("#%1%2%3")
                                     .arg(qRound(colour.red * 255), 2, 16, QLatin1Char('0'))
                                     .arg(qRound(colour.green * 255), 2, 16, QLatin1Char('0'))
                                     .arg(qRound(colour.blue * 255), 2, 16, QLatin1Char('0'))
                                     .toUpper();
        EXPECT_EQ(computed, colour.hex);
    }
    EXPECT_EQ(GradeNotices::noQuestionText, "这张图没有题目文字，已跳过");
}

TEST(QuestionTextStats, LumaRule)
{
    struct Case { const char *name; int w, h; double mean, variance; bool expected; };
    // The rows sit on and just beyond each limit: sides of at least 8, a mean from 8 to 252
    // inclusive, a variance of at least 25. Values that are not finite are refused.
    const Case cases[] = {
        {"ordinary crop", 400, 120, 180, 900, true},
        {"too narrow whatever its statistics", 7, 400, 128, 2000, false},
        {"too low", 400, 7, 128, 2000, false},
        {"smallest sides", 8, 8, 128, 25, true},
        {"brightest mean", 400, 120, 252, 25, true},
        {"past the brightest mean", 400, 120, 252.5, 25, false},
        {"darkest mean", 400, 120, 8, 25, true},
        {"too dark", 400, 120, 7.9, 900, false},
        {"flat", 400, 120, 128, 24.9, false},
        {"mean not a number", 400, 120, notANumber, 900, false},
        {"variance infinite", 400, 120, 128, infinity, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The static rule, the object and the overload with a byte count must agree. The overload
        // adds one condition, 2048 bytes or more, so one byte fewer refuses even a crop with good
        // statistics.
        EXPECT_EQ(QuestionTextStats::accepts(c.w, c.h, c.mean, c.variance), c.expected);
        EXPECT_EQ((QuestionTextStats{c.w, c.h, c.mean, c.variance}.hasQuestionText()), c.expected);
        EXPECT_EQ(QuestionTextStats::hasQuestionText(2048, c.w, c.h, c.mean, c.variance), c.expected);
        EXPECT_FALSE(QuestionTextStats::hasQuestionText(2047, c.w, c.h, c.mean, c.variance));
    }
    EXPECT_TRUE(QuestionTextStats::rejectsTiny(2047));
    EXPECT_FALSE(QuestionTextStats::rejectsTiny(2048));
}

TEST(QuestionTextStats, RecognisedText)
{
    struct Case { const char *text; int expected; };
    // Letters and numbers count; spaces, punctuation and symbols do not. The Chinese line gives 计,
    // 算, 3, x, 5, 1, 7, 求 and x, which is 9. An accent written as a separate mark adds nothing, so
    // both spellings of é count once, and the emoji with its skin tone counts as 0.
    const Case cases[] = {
        {"x = 1 + 2.", 3},
        {"计算：3x+5=17，求 x。", 9},
        {"", 0},
        {"——。，！？ \n", 0},
        {"①②③", 3},
        {"e\u0301t\u00e9", 3},
        {"👍🏽 ok", 2},
        {"١٢٣ αβγ", 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QuestionTextStats::ocrCharCount(QString::fromUtf8(c.text)), c.expected);
    }

    // At least 3 characters and a confidence from 0.35 to 1, both ends included. More of one does
    // not make up for less of the other: 2 characters fail at 0.9.
    EXPECT_TRUE(QuestionTextStats::hasOCRText(3, 0.35));
    EXPECT_TRUE(QuestionTextStats::hasOCRText(40, 1));
    EXPECT_FALSE(QuestionTextStats::hasOCRText(2, 0.9));
    EXPECT_FALSE(QuestionTextStats::hasOCRText(3, 0.349));
    EXPECT_FALSE(QuestionTextStats::hasOCRText(3, 1.01));
    EXPECT_FALSE(QuestionTextStats::hasOCRText(3, notANumber));
}

TEST(QuestionTextStats, GateAsksLumaOnlyWhenRecognitionFailed)
{
    // Both callbacks raise the same counter, which shows whether the brightness check ran at all
    // and not only what the gate answered.
    int lumaCalls = 0;
    auto accepting = [&] { ++lumaCalls; return true; };
    auto refusing = [&] { ++lumaCalls; return false; };
    // Successful recognition decides alone, in both directions: 2 characters are refused although
    // the callback would accept, and 3 pass although it would refuse.
    EXPECT_FALSE(QuestionTextStats::gateAllowsImage(true, 2, 0.9, accepting));
    EXPECT_TRUE(QuestionTextStats::gateAllowsImage(true, 3, 0.9, refusing));
    EXPECT_EQ(lumaCalls, 0);
    // After a failed recognition the count and confidence are ignored: 0 characters with NaN pass,
    // 50 characters at 0.99 do not. With no callback to ask, the last call below is refused.
    EXPECT_TRUE(QuestionTextStats::gateAllowsImage(false, 0, notANumber, accepting));
    EXPECT_FALSE(QuestionTextStats::gateAllowsImage(false, 50, 0.99, refusing));
    EXPECT_EQ(lumaCalls, 2);
    EXPECT_FALSE(QuestionTextStats::gateAllowsImage(false, 50, 0.99, {}));
}

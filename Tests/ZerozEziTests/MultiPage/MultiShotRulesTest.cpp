/*
 * Checks the rules of multi-page shooting that are asked with plain values: reading typed text,
 * judging a picture, comparing fingerprints and wording the prompt. The text and quality tests run
 * tables, one call for each entry, while the fingerprint and prompt tests spell out their cases.
 * detectStart yields the goal and target that MultiShotState::start takes, and promptNote turns a
 * goal and a page count into the text sent with the pages.
 */
#include "MultiPage/MultiShotRules.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

using Kind = MultiShotCommand::Kind;

TEST(MultiShotRules, DetectStart)
{
    // An empty start means the text must not open a session. A phrase without a number, such as
    // 连拍, does open one, but with no target.
    struct Case { const char *name; QString text; std::optional<MultiShotStart> start; };
    // Start phrase and count are judged apart: 拍五页 alone is refused, yet after 拍几页 the same words
    // set the target to 5. Shooting words are cut from the note, so 帮我拍两页，然后讲一下 leaves 帮我讲一下, but
    // 拍 3 页 with its inner blanks stays in the note and is only trimmed at the ends.
    const Case cases[] = {
        {"ask with a note", QStringLiteral("帮我拍两页，然后讲一下"),
         MultiShotStart{MultiShotGoal::ask(QStringLiteral("帮我讲一下")), 2}},
        {"grade three pages", QStringLiteral("拍三页批改"), MultiShotStart{MultiShotGoal::grade(), 3}},
        {"burst alone", QStringLiteral("连拍"), MultiShotStart{MultiShotGoal::ask(QString()), std::nullopt}},
        {"blanks inside", QStringLiteral("  拍 3 页 "), MultiShotStart{MultiShotGoal::ask(QStringLiteral("拍 3 页")), 3}},
        {"five pages is no start phrase", QStringLiteral("拍五页"), std::nullopt},
        {"ten pages is no start phrase", QStringLiteral("拍十页"), std::nullopt},
        {"a later count names the target", QStringLiteral("拍几页，拍五页"),
         MultiShotStart{MultiShotGoal::ask(QStringLiteral("拍五页")), 5}},
        {"no start phrase", QStringLiteral("拍两次"), std::nullopt},
        {"check the pictures", QStringLiteral("拍2张帮我检查"), MultiShotStart{MultiShotGoal::grade(), 2}},
        {"several pages and a grade word", QStringLiteral("拍几页 判一下"), MultiShotStart{MultiShotGoal::grade(), std::nullopt}},
        {"empty", QStringLiteral(" \n"), std::nullopt},
        {"an ordinary question", QStringLiteral("这道题怎么做"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MultiShotRules::detectStart(c.text), c.start);
    }
}

TEST(MultiShotRules, InSessionCommands)
{
    struct Case { const char *name; QString text; MultiShotCommand command; };
    // Precedence matters here: 不拍了好了 holds both a cancel and a finish phrase, and cancel must win
    // or the pages would be sent. 批改 finishes only when it stands alone, since 批改吧 is passed on as
    // a note. A page number that is not known gives an undo without an index, the form
    // MultiShotState::undo answers by removing the last page.
    const Case cases[] = {
        {"empty shoots", QString(), MultiShotCommand::of(Kind::Shoot)},
        {"blanks shoot", QStringLiteral(" \t\n"), MultiShotCommand::of(Kind::Shoot)},
        {"cancel before finish", QStringLiteral("不拍了好了"), MultiShotCommand::of(Kind::Cancel)},
        {"begins with a finish phrase", QStringLiteral("好了吗"), MultiShotCommand::of(Kind::Finish)},
        {"grade alone finishes", QStringLiteral("批改"), MultiShotCommand::of(Kind::Finish)},
        {"start alone finishes", QStringLiteral(" 开 始 "), MultiShotCommand::of(Kind::Finish)},
        {"grade with more is a note", QStringLiteral("批改吧"), MultiShotCommand::finishWithNote(QStringLiteral("批改吧"))},
        {"remove page 2", QStringLiteral("删除第2张"), MultiShotCommand::undo(2)},
        {"retake page one", QStringLiteral("重拍第一页"), MultiShotCommand::undo(1)},
        {"retake page three", QStringLiteral("重拍第三张"), MultiShotCommand::undo(3)},
        {"page 9 is not known", QStringLiteral("删除第9张"), MultiShotCommand::undo(std::nullopt)},
        {"take back", QStringLiteral("撤回"), MultiShotCommand::undo(std::nullopt)},
        {"next page", QStringLiteral("下一页"), MultiShotCommand::of(Kind::Shoot)},
        {"taken well is a finish", QStringLiteral("拍好了"), MultiShotCommand::of(Kind::Finish)},
        {"a question is sent with the pages", QStringLiteral(" 这道题怎么做？ "),
         MultiShotCommand::finishWithNote(QStringLiteral("这道题怎么做？"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MultiShotRules::inSessionCommand(c.text), c.command);
    }
}

TEST(MultiShotRules, QualityCheck)
{
    const QString noText = QStringLiteral("没看到题目文字（29字），把那半页完整挪到画面里再试");
    // The defaults let an entry name only what it needs. An empty reason means the picture is
    // accepted.
    struct Case {
        const char *name;
        int chars;
        QStringList cut = {};
        bool manual = false, same = false;
        std::optional<QString> reason = {};
    };
    // The normal minimum is 30 characters. A repeated manual press lowers it to 12, so 29 and 12
    // pass but 11 does not. Repeating also overrides a cut edge, but not a cut edge together with
    // short text: 20 characters would pass alone and fail here. Without a manual press the limit
    // stays at 30 even for the same picture.
    const Case cases[] = {
        {"enough text", 30},
        {"29 characters, a first manual press", 29, {}, true, false, noText},
        {"29 characters pressed again", 29, {}, true, true},
        {"12 characters pressed again", 12, {}, true, true},
        {"11 characters pressed again", 11, {}, true, true,
         QStringLiteral("没看到题目文字（11字），把那半页完整挪到画面里再试")},
        {"short text and a cut edge", 20, {QStringLiteral("上")}, true, true,
         QStringLiteral("没看到题目文字（20字），把那半页完整挪到画面里再试")},
        {"automatic shots never insist", 29, {}, false, true, noText},
        {"cut edges", 40, {QStringLiteral("上边"), QStringLiteral("右边")}, true, false,
         QStringLiteral("有半行字被裁在边外（上边、右边），往里挪一点再拍；再按 Enter 可强拍")},
        {"cut edge pressed again", 40, {QStringLiteral("上边")}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MultiShotRules::checkQuality(c.chars, c.cut, c.manual, c.same), c.reason);
    }
}

TEST(MultiShotRules, Fingerprints)
{
    // Nine columns by eight rows, stored row after row. Each row gives eight neighbour pairs,
    // which makes the 64 bits of the fingerprint.
    QByteArray grid(72, char(100));
    EXPECT_EQ(MultiShotRules::dhash(grid), 0u); // equal neighbours set no bit
    EXPECT_EQ(MultiShotRules::dhash(grid.left(71)), 0u);
    // Row 2 falls from left to right: all eight bits of that row.
    for (int x = 0; x < 9; ++x)
        grid[2 * 9 + x] = char(9 - x);
    // A bit is set where the left value is greater than the right one, at position row * 8 +
    // column, so row 2 fills bits 16 to 23.
    EXPECT_EQ(MultiShotRules::dhash(grid), quint64(0xFF) << 16);
    // Unsigned: 200 > 100 sets bit 0, a signed read would not.
    grid[0] = char(200);
    EXPECT_EQ(MultiShotRules::dhash(grid), (quint64(0xFF) << 16) | 1u);
    // Values past the first 72 do not count.
    EXPECT_EQ(MultiShotRules::dhash(grid + QByteArray(9, char(255))), MultiShotRules::dhash(grid));
    // Bit 63 is the last column pair of the last row.
    QByteArray last(72, char(0));
    // Index 70 is row 7, column 7 (7 * 9 + 7). Its 1 against the 0 at index 71 sets bit 7 * 8 + 7
    // = 63.
    last[71 - 1] = char(1);
    EXPECT_EQ(MultiShotRules::dhash(last), quint64(1) << 63);

    EXPECT_EQ(MultiShotRules::hamming(0, ~quint64(0)), 64);
    // The two values differ in 0b1010, which has two bits set.
    EXPECT_EQ(MultiShotRules::hamming(0b1011, 0b0001), 2);

    EXPECT_DOUBLE_EQ(MultiShotRules::meanDiff({}, QByteArray("abc")), 0.0);
    // Only the common length counts: |10 - 13| = 3 and |20 - 10| = 10 average to 6.5, and the
    // third byte is ignored.
    EXPECT_DOUBLE_EQ(MultiShotRules::meanDiff(QByteArray::fromRawData("\x0a\x14", 2),
                                              QByteArray::fromRawData("\x0d\x0a\x63", 3)), 6.5);
    // Bytes must be read unsigned here too, since a signed 255 would be -1 and give a difference
    // of 1.
    EXPECT_DOUBLE_EQ(MultiShotRules::meanDiff(QByteArray(1, char(255)), QByteArray(1, char(0))), 255.0);
}

TEST(MultiShotRules, PromptNote)
{
    EXPECT_EQ(MultiShotRules::promptNote(3, MultiShotGoal::ask(QString()), QString()),
              QStringLiteral("这 3 张照片是连续的多页题目（第1张到第3张），请综合查看所有页内容后回答：请结合这几页帮我讲解题目"));
    // A blank note counts as no note, so the goal's own question is used.
    EXPECT_EQ(MultiShotRules::promptNote(2, MultiShotGoal::ask(QStringLiteral("讲一下")), QStringLiteral("  ")),
              QStringLiteral("这 2 张照片是连续的多页题目（第1张到第2张），请综合查看所有页内容后回答：讲一下"));
    // A real note is trimmed and replaces the goal's question instead of joining it.
    EXPECT_EQ(MultiShotRules::promptNote(2, MultiShotGoal::ask(QStringLiteral("讲一下")), QStringLiteral(" 第二题 \n")),
              QStringLiteral("这 2 张照片是连续的多页题目（第1张到第2张），请综合查看所有页内容后回答：第二题"));
    const QString grade = QStringLiteral(
        "这 4 张照片是同一个学生的连续多页作业。请严格按页面顺序（「第1张 第1题……」「第2张 第1题……」），"
        "逐张逐题批改，每张都标出题号、对错（未作答的题标「未作答」）和简短讲解；并在末尾给出总评。");
    EXPECT_EQ(MultiShotRules::promptNote(4, MultiShotGoal::grade(), QString()), grade);
    // When grading, the note is added on a new line, so the grading instructions stay complete.
    EXPECT_EQ(MultiShotRules::promptNote(4, MultiShotGoal::grade(), QStringLiteral("只看计算题")),
              grade + QStringLiteral("\n补充要求：只看计算题"));
}

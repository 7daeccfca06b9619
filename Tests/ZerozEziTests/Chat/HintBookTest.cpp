/*
 * Checks which single hint is shown for a desk state in which several things may be going on at
 * once. HintBook::line picks by a fixed order of precedence, so flags may overlap freely, and it
 * gives the idle hint when no state applies. The remaining hints are constants, compared word for
 * word.
 */
#include "Chat/HintBook.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(HintBook, FirstMatchingStateWins)
{
    using S = HintBook::DeskState;
    const QString idle = QStringLiteral("绿框关着。两手捏对角画框，松开就发送。按住空格左边的键说话。");
    const QString solving = QStringLiteral("正在看这道题。想插话，按住空格左边的键 说。");
    // With every field set, the listening line alone must come out.
    const S all{.watching = true, .listening = true, .drawing = true, .draft = true, .solving = true,
                .speaking = true, .chatOpen = true, .autoCut = true, .misTouchCount = 2,
                .gradeNotice = QStringLiteral("已批改 3 题"), .solveQueued = true};
    struct Case { const char *name; S state; QString line; };
    // Rows go down the order of precedence, and several also set a flag of a lower state to prove
    // that order: speaking with an open drawer gives the speaking line. A notice counts only if
    // something is left after trimming, and the false-touch count only while watching is set, so 5
    // without it stays idle.
    const Case cases[] = {
        {"listening wins over everything", all, QStringLiteral("按住快捷键接着说，松开就发送。")},
        {"grading notice, trimmed", {.watching = true, .draft = true, .gradeNotice = QStringLiteral(" \n已批改 3 题\n")},
         QStringLiteral("已批改 3 题")},
        {"blank notice does not show", {.gradeNotice = QStringLiteral(" \n\t ")}, idle},
        {"false touches, none yet", {.watching = true, .draft = true},
         QStringLiteral("记误触中。照常打字，系统记下误开的动作，不真正打开问答")},
        {"false touches, three", {.watching = true, .misTouchCount = 3},
         QStringLiteral("记误触中，已记 3 次。关按钮后仍可拉回 VornFires")},
        {"draft", {.drawing = true, .draft = true, .solving = true},
         QStringLiteral("两手已捏合。松开就发送这道题。要说话，按住空格左边的键。")},
        {"solving", {.solving = true, .speaking = true}, solving},
        {"queued without solving", {.chatOpen = true, .solveQueued = true}, solving},
        {"speaking", {.speaking = true, .chatOpen = true}, QStringLiteral("正在读。按 Esc 或 R 停播，或按住空格左边的键 说。")},
        {"drawer open", {.drawing = true, .chatOpen = true}, QStringLiteral("问答开着。Esc、点空白或 ✕ 关上。按住空格左边的键说话。")},
        {"drawing mode", {.drawing = true, .autoCut = true}, QStringLiteral("先双手捏合出框。松开发送截图。按住空格左边的键说话。")},
        {"green box", {.autoCut = true}, QStringLiteral("绿框已开。按住空格左边的键说话，或点问答。")},
        {"idle", {}, idle},
        {"a count without recording shows nothing of it", {.misTouchCount = 5}, idle},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HintBook::line(c.state), c.line);
    }
}

TEST(HintBook, FixedLines)
{
    EXPECT_EQ(HintBook::connecting, QStringLiteral("正在连接 iPhone 实拍…"));
    EXPECT_EQ(HintBook::keyboardMissing, QStringLiteral("键盘还没连上。接上之后才能用按键对讲。"));
    EXPECT_EQ(HintBook::listenTitle, QStringLiteral("正在倾听您的提问..."));
    EXPECT_EQ(HintBook::listenSubtitle, QStringLiteral("正在听…"));
    EXPECT_EQ(HintBook::noSpeechTitle, QStringLiteral("未检测到有效语音"));
    EXPECT_EQ(HintBook::waitingParent,
              QStringLiteral("已发给父母。父母点「给答案」后，答案会出现在这里，可以点喇叭朗读。父母只能看到这一次请求。"));
}

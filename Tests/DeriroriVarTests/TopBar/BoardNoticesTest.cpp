/*
 * Checks which banner notice and which hint line BoardNotices picks, with plain facts as input and
 * no session or window behind it. Both tests walk a table whose rows hold a name, the facts and
 * the exact text expected, so a change of wording, blanks or punctuation shows up here. Rows that
 * turn on several facts at once fix which of them wins, and they are the ones to read before
 * changing the order of the choices.
 */
#include "Board/BoardNotices.h"

#include "Chat/HintBook.h"
#include "Pose/OrientRules.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(BoardNotices, TheBannerNoticeTakesTheKeyboardFirst)
{
    struct Case {
        const char *name;
        bool sawKeyboard, live, imported, linking;
        // Without a value the row expects no banner at all, which is not the same as a banner with
        // an empty text.
        std::optional<QString> notice;
        // Comes last and defaults to true, so only the rows about a computer without a microphone
        // have to give it.
        bool microphone = true;
    };
    const QString connecting = QStringLiteral("正在连接手机实拍…"); // no linked phone said its kind
    // A keyboard not yet seen comes first, unless a live picture is up. Once it is seen, the
    // connecting line shows only while a phone is being linked and neither a live nor an imported
    // picture is there: the fourth row has linking on as well and still expects nothing.
    const Case cases[] = {
        {"no keyboard, no picture", false, false, false, false, HintBook::keyboardMissing},
        {"no keyboard over an imported picture", false, false, true, false, HintBook::keyboardMissing},
        {"no keyboard but a live picture", false, true, false, false, std::nullopt},
        {"keyboard, imported picture", true, false, true, true, std::nullopt},
        {"keyboard, live picture", true, true, false, false, std::nullopt},
        {"keyboard, sample page, a phone being linked", true, false, false, true, connecting},
        {"keyboard, sample page, no phone anywhere", true, false, false, false, std::nullopt},
        {"no keyboard, no microphone: the keys, no talking", false, false, false, false,
         QStringLiteral("键盘还没连上。接上之后才能用快捷键。"), false},
        {"no keyboard, no microphone, over an imported picture", false, false, true, false,
         QStringLiteral("键盘还没连上。接上之后才能用快捷键。"), false},
        {"keyboard, no microphone, a phone being linked", true, false, false, true, connecting, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto banner = BoardNotices::bannerNotice(c.sawKeyboard, c.live, c.imported, c.linking, c.microphone);
        EXPECT_EQ(banner ? std::optional<QString>(banner->text) : std::nullopt, c.notice);
    }
}

TEST(BoardNotices, TheHintLineWithItsNoticeAndTheOrientationTip)
{
    const QString tip = OrientRules::boardHint(); // the board has no straighten button: it says where it is
    const QString idleLine = QStringLiteral("绿框关着。两手捏对角画框，松开就发送。按住空格左边的键说话。");
    const QString drawingLine = QStringLiteral("先双手捏合出框。松开发送截图。按住空格左边的键说话。");
    // The blanks at both ends and the newline are there on purpose: the rows that show this notice
    // expect it trimmed.
    const QString notice = QStringLiteral("  第 2 页已批改，点看结果 \n");
    struct Case {
        const char *name;
        BoardNotices::HintFacts facts;
        QString text;
    };
    // Starts from the default facts and changes just what the row is about. The first row passes
    // the defaults untouched and expects the idle line with hands and talk key, so the defaults
    // have to mean an unlocked board with a microphone and hand models.
    const auto with = [](auto set) {
        BoardNotices::HintFacts f;
        set(f);
        return f;
    };
    // The tip is added straight after the text, and only where the desk counts as idle: green box
    // off, drawing mode or automatic box. Notices, drafts, listening, solving, reading, the open
    // drawer and false-touch recording go without it.
    const Case cases[] = {
        {"idle and unlocked: the tip follows without a separator", {}, idleLine + tip},
        {"idle but locked: no tip", with([](auto &f) { f.orientLocked = true; }), idleLine},
        {"drawing mode is still idle", with([](auto &f) { f.drawEnabled = true; }), drawingLine + tip},
        {"the automatic box is still idle", with([](auto &f) { f.autoCut = true; }),
         QStringLiteral("绿框已开。按住空格左边的键说话，或点问答。") + tip},
        {"preparing wins over everything, without the tip",
         with([&](auto &f) {
             // Listening and a notice are on too, so the row fails if either is looked at before
             // the preparation.
             f.gesturePreparing = true;
             f.listening = true;
             f.gradeNotice = notice;
         }),
         QStringLiteral("手势准备中…")},
        {"a grading notice shows and the desk is not idle", with([&](auto &f) { f.gradeNotice = notice; }),
         QStringLiteral("第 2 页已批改，点看结果")},
        {"a closed notice falls back to the state line and the tip",
         with([&](auto &f) {
             f.gradeNotice = notice;
             // The closed notice is kept in its trimmed form while gradeNotice still has its
             // blanks, so the two match only if both are compared trimmed. The desk is then idle
             // again, which brings the tip back.
             f.dismissedNotice = BoardNotices::dismissedForm(notice);
             f.drawEnabled = true;
         }),
         drawingLine + tip},
        {"a draft of pinched hands", with([](auto &f) { f.draft = true; }),
         QStringLiteral("两手已捏合。松开就发送这道题。要说话，按住空格左边的键。")},
        {"a draft the mouse draws names the mouse", with([](auto &f) {
             f.draft = true;
             f.mouseDrag = true;
         }),
         BoardNotices::mouseDraftLine},
        {"a mouse draft under a grading notice keeps the notice", with([&](auto &f) {
             f.draft = true;
             f.mouseDrag = true;
             f.gradeNotice = notice;
         }),
         QStringLiteral("第 2 页已批改，点看结果")},
        {"a waiting utterance counts as listening", with([](auto &f) { f.voicePending = true; }),
         QStringLiteral("按住快捷键接着说，松开就发送。")},
        {"a queued solve is not idle", with([](auto &f) { f.solveQueued = true; }),
         QStringLiteral("正在看这道题。想插话，按住空格左边的键 说。")},
        {"the open drawer is not idle", with([](auto &f) { f.chatOpen = true; }),
         QStringLiteral("问答开着。Esc、点空白或 ✕ 关上。按住空格左边的键说话。")},
        {"recording false touches is not idle", with([](auto &f) {
             f.watchFire = true;
             f.misTouchCount = 0;
         }),
         QStringLiteral("记误触中。照常打字，系统记下误开的动作，不真正打开问答")},
        {"no hand models: the mouse boxes", with([](auto &f) { f.handModels = false; }),
         QStringLiteral("绿框关着。用鼠标拖出框，松开就发送。按住空格左边的键说话。") + tip},
        {"neither microphone nor hand models: drawing with the mouse, no talk key", with([](auto &f) {
             // Drawing still counts as idle here, so the line keeps its ending about straightening
             // the picture while the talk key drops out.
             f.drawEnabled = true;
             f.microphone = false;
             f.handModels = false;
         }),
         QStringLiteral("先用鼠标拖出框。松开发送截图。画面不正？在「设置 → 画面」点「一键自动摆正」。")},
        {"no microphone: the green box", with([](auto &f) {
             f.autoCut = true;
             f.microphone = false;
         }),
         QStringLiteral("绿框已开。要提问，点问答。画面不正？在「设置 → 画面」点「一键自动摆正」。")},
        {"no microphone: solving", with([](auto &f) {
             f.solving = true;
             f.microphone = false;
         }),
         QStringLiteral("正在看这道题。")},
        {"no microphone: reading aloud", with([](auto &f) {
             f.speaking = true;
             f.microphone = false;
         }),
         QStringLiteral("正在读。按 Esc 或 R 停播。")},
        {"no microphone: a draft the mouse draws", with([](auto &f) {
             f.draft = true;
             f.mouseDrag = true;
             f.microphone = false;
         }),
         QStringLiteral("正在用鼠标框题。松开鼠标就发送这道题。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoardNotices::hintText(c.facts), c.text);
    }
    // Two leading spaces and the trailing space and newline go; the single spaces around the 2
    // stay.
    EXPECT_EQ(BoardNotices::dismissedForm(notice), QStringLiteral("第 2 页已批改，点看结果"));
}

/*
 * Checks the path from a key press to an action and the texts that tell the user about it. A press
 * becomes a token, and a map from action to token is searched for the action that holds it. Stored
 * maps are migrated before use and changed through assignment, which returns a map together with a
 * note when it refuses. The banner and reminder texts have a second form for computers without a
 * microphone.
 */
#include "Dialog/KeyboardPresence.h"
#include "Dialog/ShortcutBook.h"
#include "Dialog/ShortcutKeys.h"
#include "Dialog/ShortcutMap.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

using Map = ShortcutMap::Map;

TEST(ShortcutMap, TablesAndTokens)
{
    EXPECT_EQ(ShortcutMap::order().size(), 9);
    // The action tables are separate, so an action added to the order also needs a default key, a
    // title and a detail text.
    for (const QString &action : ShortcutMap::order()) {
        SCOPED_TRACE(action.toStdString());
        EXPECT_TRUE(ShortcutMap::defaults().contains(action));
        EXPECT_FALSE(ShortcutMap::titles().value(action).isEmpty());
        EXPECT_FALSE(ShortcutBook::detail(action).isEmpty());
    }
    // Code 58 overrides the characters, so "x" is ignored here. Other codes give their characters
    // with case kept, and with no characters the token is empty.
    EXPECT_EQ(ShortcutMap::token(58, QStringLiteral("x")), QStringLiteral("LeftAlt"));
    EXPECT_EQ(ShortcutMap::token(11, QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(ShortcutMap::token(11, QStringLiteral("B")), QStringLiteral("B"));
    EXPECT_EQ(ShortcutMap::token(200, std::nullopt), QString());
    EXPECT_EQ(ShortcutMap::action(QStringLiteral("Space"), ShortcutMap::defaults()), QStringLiteral("solve"));
    // Lookup compares tokens with their case, so "space" finds nothing.
    EXPECT_EQ(ShortcutMap::action(QStringLiteral("space"), ShortcutMap::defaults()), std::nullopt);
    EXPECT_EQ(ShortcutBook::detail(QStringLiteral("level2")), ShortcutBook::detail(QStringLiteral("level3")));
    EXPECT_EQ(ShortcutBook::detail(QStringLiteral("nope")), QString());
    EXPECT_EQ(ShortcutBook::display(QStringLiteral("LeftAlt")), QStringLiteral("空格左边"));
    // A token without a display name of its own is shown as it is.
    EXPECT_EQ(ShortcutBook::display(QStringLiteral("F5")), QStringLiteral("F5"));
}

TEST(ShortcutBook, Migration)
{
    Map withV = ShortcutMap::defaults();
    withV.insert("voice", "V");
    Map partial{{"solve", "s"}, {"chat", ""}, {"level1", "1"}};
    // The custom "s" for solve survives; the empty chat key and the absent actions take their
    // defaults.
    Map expectedPartial = ShortcutMap::defaults();
    expectedPartial.insert("solve", "s");
    struct Case {
        const char *name;
        Map stored;
        ShortcutBook::Migrated expected;
    };
    // The flag tells whether the result differs from what was stored. Stored defaults come back
    // with false, while an empty map is filled and gives true.
    const Case cases[] = {
        {"empty gives defaults", {}, {ShortcutMap::defaults(), true}},
        {"defaults unchanged", ShortcutMap::defaults(), {ShortcutMap::defaults(), false}},
        {"old voice key", withV, {ShortcutMap::defaults(), true}},
        {"unknown dropped, empty falls back", partial, {expectedPartial, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutBook::migrate(c.stored), c.expected);
    }
}

TEST(ShortcutBook, Assignment)
{
    const Map defaults = ShortcutMap::defaults();
    Map f5 = defaults;
    f5.insert("chat", "F5");
    struct Case {
        const char *name;
        QString action;
        QString token;
        ShortcutBook::Assigned expected;
    };
    // A refusal returns the map unchanged with a note, while success leaves the note empty. A key
    // held by another action is refused, so no two actions end up sharing it; giving an action the
    // key it already has is no conflict.
    const Case cases[] = {
        {"trimmed and stored", "chat", QStringLiteral("  F5 \n"), {f5, {}}},
        {"right alt refused", "voice", "RightAlt", {defaults, QStringLiteral("这个键不能用作快捷键")}},
        {"empty refused", "voice", "", {defaults, QStringLiteral("这个键不能用作快捷键")}},
        {"held by another", "chat", "Space", {defaults, QStringLiteral("空格 已经用于解答当前题目")}},
        {"own key again", "solve", "Space", {defaults, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutBook::assign(c.action, c.token, defaults), c.expected);
    }
}

TEST(KeyboardPresence, BannerRemindersAndQuietHours)
{
    // The first flag wins over the others. Without it, the second flag alone gives no banner at
    // all.
    EXPECT_EQ(KeyboardPresence::statusText(true, true, true), QStringLiteral("⌨️ 快捷键已就绪 · ") + KeyboardPresence::shortcutSummary);
    EXPECT_EQ(KeyboardPresence::statusText(false, true, false), QString());
    EXPECT_TRUE(KeyboardPresence::statusText(false, false, true).startsWith(QStringLiteral("⌨️ 手机主控")));
    EXPECT_TRUE(KeyboardPresence::statusText(false, false, false).startsWith(QStringLiteral("⌨️ 键盘还没连上")));
    const QString second = KeyboardPresence::studyReminders().at(1);
    EXPECT_EQ(KeyboardPresence::rotatingReminder(-1), second);
    EXPECT_EQ(KeyboardPresence::rotatingReminder(5), second);
    // The lowest qint64 has no positive counterpart, so simply negating it would overflow; it must
    // still land on a valid index.
    EXPECT_EQ(KeyboardPresence::rotatingReminder(std::numeric_limits<qint64>::min()), KeyboardPresence::studyReminders().at(0));
    // Quiet hours run from 23 up to but not including 8. Hours past 23 wrap round: 31 counts as 7
    // and is quiet, 32 counts as 8 and is not.
    const std::pair<int, bool> hours[] = {{22, false}, {23, true}, {-1, true}, {31, true}, {32, false}, {0, true}, {8, false}};
    for (auto [hour, quiet] : hours) {
        SCOPED_TRACE(hour);
        EXPECT_EQ(KeyboardPresence::isQuietHours(hour), quiet);
    }
}

// Where the computer lists no microphone, no banner or reminder offers the talk key; the
// keys the desk takes are still offered, and the reminders still take turns.
TEST(KeyboardPresence, WithoutAMicrophoneNothingOffersTalking)
{
    const QString ready = KeyboardPresence::statusText(true, false, false, false);
    EXPECT_EQ(ready, QStringLiteral("⌨️ 快捷键已就绪 · Space/Enter 解答与问答 · Esc 收起 · F8/R/M 静音朗读 · ?/H 快捷键帮助"));
    QStringList lines{ready, KeyboardPresence::statusText(false, false, false, false),
                      KeyboardPresence::statusText(false, false, true, false)};
    // Twelve numbers on both sides of 0 bring up each of the three reminders, for negative
    // counters too.
    for (qint64 n = -4; n < 8; ++n)
        lines << KeyboardPresence::rotatingReminder(n, false);
    // The const view keeps the range loop from detaching the list.
    for (const QString &line : std::as_const(lines)) {
        SCOPED_TRACE(line.toStdString());
        for (const char *talk : {"说话", "录音", "按住"})
            EXPECT_FALSE(line.contains(QString::fromUtf8(talk))) << talk;
    }
    const QStringList &reminders = KeyboardPresence::studyReminders(false);
    EXPECT_EQ(reminders.size(), 3);
    EXPECT_EQ(KeyboardPresence::rotatingReminder(4, false), reminders.at(1));
    // The sign is dropped rather than wrapped: -1 gives index 1, where wrapping over three lines
    // would give 2.
    EXPECT_EQ(KeyboardPresence::rotatingReminder(-1, false), reminders.at(1));
    EXPECT_TRUE(reminders.at(0).contains(QStringLiteral("按空格（Space）解答")));
}

TEST(ShortcutKeys, QtEventsBecomeTokens)
{
    using ShortcutKeys::KeyPress;
    struct Case {
        const char *name;
        KeyPress press;
        QString token;
    };
    // A press holds the Qt key, the keysym, the native key code and the text. The keysym tells
    // left Alt from right, and codes 64 and 108 do so when it is 0. Ctrl+B carries the text
    // "\x02", so the letter has to come from elsewhere in the press. F5 has no token of its own
    // and no text, hence the empty result.
    const Case cases[] = {
        {"left alt by keysym", {Qt::Key_Alt, 0xffe9, 64, {}}, "LeftAlt"},
        {"right alt by keysym", {Qt::Key_Alt, 0xffea, 108, {}}, "RightAlt"},
        {"AltGr", {Qt::Key_AltGr, 0xfe03, 108, {}}, "RightAlt"},
        {"left alt by key code only", {Qt::Key_Alt, 0, 64, {}}, "LeftAlt"},
        {"right alt by key code only", {Qt::Key_Alt, 0, 108, {}}, "RightAlt"},
        {"space", {Qt::Key_Space, 0x20, 65, " "}, "Space"},
        {"return", {Qt::Key_Return, 0xff0d, 36, "\r"}, "Return"},
        {"escape", {Qt::Key_Escape, 0xff1b, 9, "\x1b"}, "Escape"},
        {"F8", {Qt::Key_F8, 0xffc5, 74, {}}, "F8"},
        {"F5 unnamed, no characters", {Qt::Key_F5, 0xffc2, 71, {}}, ""},
        {"letter as produced", {Qt::Key_B, 0x62, 56, "b"}, "b"},
        {"shifted letter", {Qt::Key_B, 0x42, 56, "B"}, "B"},
        {"ctrl letter gives the letter", {Qt::Key_B, 0x62, 56, "\x02"}, "b"},
        {"question mark", {Qt::Key_Question, 0x3f, 61, "?"}, "?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutKeys::token(c.press), c.token);
    }
    // The token of right Alt is the one assignment always refuses.
    EXPECT_FALSE(ShortcutBook::assign("voice", ShortcutKeys::token({Qt::Key_Alt, 0xffea, 108, {}}), ShortcutMap::defaults())
                     .note.isEmpty());
}

TEST(ShortcutKeys, FunctionAndMediaKeysGetTheDeskNumbers)
{
    struct Case {
        const char *name;
        int key;
        std::optional<quint16> function;
        std::optional<quint16> media;
    };
    // The numbers do not follow the key order (F1 is 122, F8 is 100), so no offset from Qt's key
    // values can replace the mapping. In these rows a key has a function number, a media number or
    // neither, never both.
    const Case cases[] = {
        {"F1", Qt::Key_F1, 122, {}},
        {"F8", Qt::Key_F8, 100, {}},
        {"F9", Qt::Key_F9, 101, {}},
        {"F11", Qt::Key_F11, 103, {}},
        {"F20", Qt::Key_F20, 90, {}},
        {"F21 has none", Qt::Key_F21, {}, {}},
        {"page down", Qt::Key_PageDown, 121, {}},
        {"letter", Qt::Key_A, {}, {}},
        {"next track", Qt::Key_MediaNext, {}, 17},
        {"previous track", Qt::Key_MediaPrevious, {}, 18},
        {"fast forward", Qt::Key_AudioForward, {}, 19},
        {"rewind", Qt::Key_AudioRewind, {}, 20},
        {"play", Qt::Key_MediaTogglePlayPause, {}, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutKeys::functionKeyCode(c.key), c.function);
        EXPECT_EQ(ShortcutKeys::mediaKeyCode(c.key), c.media);
    }
}

TEST(ShortcutKeys, OpenChord)
{
    using ShortcutKeys::KeyPress;
    // With Ctrl held the text is the control character "\x0f", not "o", so a test on the text
    // alone would miss the chord.
    const KeyPress ctrlO{Qt::Key_O, 0x6f, 32, "\x0f"};
    EXPECT_TRUE(ShortcutKeys::isOpenChord(ctrlO, Qt::ControlModifier));
    EXPECT_TRUE(ShortcutKeys::isOpenChord(ctrlO, Qt::MetaModifier));
    // Exactly one of Ctrl and Meta may be held; both together are refused, as are Shift and Alt.
    EXPECT_FALSE(ShortcutKeys::isOpenChord(ctrlO, Qt::ControlModifier | Qt::MetaModifier));
    EXPECT_FALSE(ShortcutKeys::isOpenChord(ctrlO, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(ShortcutKeys::isOpenChord(ctrlO, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(ShortcutKeys::isOpenChord(ctrlO, Qt::NoModifier));
    EXPECT_FALSE(ShortcutKeys::isOpenChord({Qt::Key_P, 0x70, 33, "\x10"}, Qt::ControlModifier));
}

} // namespace

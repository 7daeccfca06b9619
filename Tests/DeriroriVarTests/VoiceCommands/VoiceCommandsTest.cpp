/*
 * Feeds spoken sentences to VoiceCommands::applyVoiceCommand on a fresh session and reads the
 * outcome back from the chat state, the desk settings, the orientation lock and the trace. The
 * return value tells whether the sentence was used up as a command; false leaves it to the caller
 * as a question. The tables set the session's state first, speak once, then compare everything a
 * command could have touched, so an unwanted side effect fails a row as surely as a missing one.
 */
#include "Orientation/OrientWatch.h"
#include "Session/SessionStore.h"
#include "Speech/VoiceCommands.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

// The member order matters: the store is opened from the kit, and the two references point into
// the store. Members are destroyed in reverse, so the store goes before its kit.
struct CommandSession {
    CommandSession()
    {
        // The drawer starts open, so a row can tell a command that closes it from one that leaves
        // it alone.
        chat.setChatOpen(true);
    }
    // Keeps only the voice route lines, so other trace output of the session does not disturb the
    // counts.
    [[nodiscard]] QStringList routeLines() const
    {
        return traceLines(kit.env).filter(QStringLiteral("voice route kind="));
    }
    SessionKit kit;
    std::unique_ptr<SessionStore> store = kit.open();
    VoiceCommands &commands = *store->controller<VoiceCommands>();
    ChatState &chat = *store->chat();
};

// The tests look only at whether a page address is set, not at its value.
const QString pageURL = QStringLiteral("http://127.0.0.1:47213/page/1.html");

} // namespace

// Each spoken command's effect on what the pupil sees: the drawer, the lesson page, the shot
// viewer, the mute switch and the status line.
TEST(VoiceCommands, EachCommandChangesTheSessionAsSaid)
{
    // The fields before status set the session up and those from status on are expectations. A row
    // names only what differs from the defaults: drawer open, everything else closed, unmuted and
    // idle. With pageOpen set and pageStays left out, for example, the row expects the page to be
    // closed.
    struct Case {
        const char *name;
        QString said;
        bool pageOpen = false;
        bool shotOpen = false;
        bool muted = false;
        bool solving = false;
        // afterwards
        QString status;
        bool chatOpen = true;
        bool pageStays = false;
        bool shotStays = false;
        bool mutedAfter = false;
        bool solvingAfter = false;
        // Left empty, the line's wording goes unchecked, but exactly one route line is still
        // required.
        QString traceLine;
    };
    // The close-front rows pin an order, one layer per command: with page and viewer open only the
    // page goes, with the viewer alone the viewer goes and the drawer stays, and with neither the
    // drawer itself closes.
    const Case cases[] = {
        {.name = "close the drawer: the drawer takes its page and viewer along",
         .said = QStringLiteral("关闭问答框"),
         .pageOpen = true,
         .shotOpen = true,
         .status = QStringLiteral("已关闭问答框"),
         .chatOpen = false,
         .traceLine = QStringLiteral("status voice route kind=close_chat visual= send=false cancel=true")},
        {.name = "close the front window takes the lesson page first",
         .said = QStringLiteral("关闭当前窗口"),
         .pageOpen = true,
         .shotOpen = true,
         .status = QStringLiteral("已关闭当前窗口"),
         .shotStays = true,
         .traceLine = QStringLiteral("status voice route kind=close_front visual= send=false cancel=true")},
        {.name = "close the front window takes the shot viewer next",
         .said = QStringLiteral("关掉弹窗"),
         .shotOpen = true,
         .status = QStringLiteral("已关闭当前窗口")},
        {.name = "close the front window with nothing in front closes the drawer",
         .said = QStringLiteral("关闭窗口"),
         .status = QStringLiteral("已关闭当前窗口"),
         .chatOpen = false},
        {.name = "a close stops the running answer",
         .said = QStringLiteral("关闭问答框"),
         .solving = true,
         .status = QStringLiteral("已关闭问答框"),
         .chatOpen = false},
        {.name = "stop reading",
         .said = QStringLiteral("别读了"),
         .status = QStringLiteral("已暂停朗读"),
         .traceLine = QStringLiteral("status voice route kind=stop_speaking visual= send=false cancel=false")},
        {.name = "mute",
         .said = QStringLiteral("静音"),
         .status = QStringLiteral("已静音"),
         .mutedAfter = true,
         .traceLine = QStringLiteral("status voice route kind=mute visual= send=true cancel=false")},
        {.name = "mute while muted does not toggle back",
         .said = QStringLiteral("静音"),
         .muted = true,
         .status = QStringLiteral("已静音"),
         .mutedAfter = true},
        {.name = "unmute",
         .said = QStringLiteral("取消静音"),
         .muted = true,
         .status = QStringLiteral("已取消静音")},
        {.name = "unmute while unmuted stays unmuted",
         .said = QStringLiteral("打开声音"),
         .status = QStringLiteral("已取消静音")},
        {.name = "the volume is the system's",
         .said = QStringLiteral("音量调到50"),
         .status = VoiceCommands::volumeLine},
        {.name = "other settings are for the settings window",
         .said = QStringLiteral("换手机"),
         .status = VoiceCommands::settingsOnlyLine,
         .traceLine = QStringLiteral("status voice route kind=setting_phone visual= send=false cancel=false")},
        {.name = "a mind map while an answer runs asks nothing and leaves the composer empty",
         .said = QStringLiteral("画张脑图"),
         .solving = true,
         .status = QStringLiteral("正在生成思维导图"),
         .solvingAfter = true,
         .traceLine = QStringLiteral("status voice route kind=diagram visual=diagram send=false cancel=false")},
    };
    // Each row needs its own session: trace lines and state left by an earlier row would break the
    // count of one and the starting conditions.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommandSession s;
        if (c.pageOpen)
            s.chat.setVisualPageURL(pageURL);
        if (c.shotOpen)
            s.chat.setChatShot(ChatShotPreview(QByteArray("jpeg")));
        // Written for unmuted rows too, so the starting point does not rest on the settings'
        // default.
        s.store->records()->editSettings([&c](DeskSettings &settings) { settings.muted = c.muted; });
        // Only the flag is set; no question is asked, so the flag stands in for a running answer.
        s.chat.setSolving(c.solving);

        EXPECT_TRUE(s.commands.applyVoiceCommand(c.said));

        EXPECT_EQ(s.chat.statusLine(), c.status);
        EXPECT_EQ(s.chat.chatOpen(), c.chatOpen);
        EXPECT_EQ(s.chat.visualPageURL().has_value(), c.pageStays);
        EXPECT_EQ(s.chat.chatShot().has_value(), c.shotStays);
        EXPECT_EQ(s.store->records()->settings().muted, c.mutedAfter);
        // Nothing was typed beforehand, so this fails if a command leaves its own words in the
        // composer.
        EXPECT_TRUE(s.chat.input().isEmpty());
        const QStringList lines = s.routeLines();
        // Must stop the test on an empty list, because first() is called next.
        ASSERT_EQ(lines.size(), 1);
        if (!c.traceLine.isEmpty())
            EXPECT_EQ(lines.first(), c.traceLine);
        // For rows that begin idle this also catches a command that starts an answer; for the
        // close row that begins solving it shows the answer was cancelled.
        EXPECT_EQ(s.chat.solving(), c.solvingAfter);
    }
}

// Sentences that are not commands go on as questions: nothing changes. Only plans with a
// kind leave a trace line.
TEST(VoiceCommands, OtherSentencesAreLeftForTheQuestionRoad)
{
    struct Case {
        const char *name;
        QString said;
        // Recognition and handling are separate: a sentence can be traced as a plan and still
        // return false, as the explain wish does with 1.
        int traceLines;
    };
    // The question about muting contains the very word that mutes when said alone, so matching on
    // the word anywhere in a sentence would fail that row.
    const Case cases[] = {
        {"a question", QStringLiteral("三角形的内角和是多少"), 0},
        {"a question about muting", QStringLiteral("为什么要静音"), 0},
        {"blank", QStringLiteral("  "), 0},
        {"an explain wish is traced but left to the caller", QStringLiteral("讲解一下"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommandSession s;
        // A draft is put in first so that clearing or overwriting the composer shows; an empty one
        // would hide it.
        s.chat.setInput(QStringLiteral("草稿"));
        // Compared with the line as it was, so the test does not depend on what a new session
        // shows.
        const QString before = s.chat.statusLine();

        EXPECT_FALSE(s.commands.applyVoiceCommand(c.said));

        EXPECT_EQ(s.chat.statusLine(), before);
        EXPECT_TRUE(s.chat.chatOpen());
        EXPECT_EQ(s.chat.input(), QStringLiteral("草稿"));
        EXPECT_EQ(s.routeLines().size(), c.traceLines);
    }
}

// Both commands run in one session and in this order, because clearing proves something only once
// the lock is set.
TEST(VoiceCommands, TheDirectionLockIsSetAndCleared)
{
    CommandSession s;
    // The same lock object is read after both commands, so the second check sees the state that
    // the first command left and the second one changed.
    OrientLock &lock = *s.store->controller<OrientWatch>()->lock();

    EXPECT_TRUE(s.commands.applyVoiceCommand(QStringLiteral("锁定方向")));
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(s.chat.statusLine(), VoiceCommands::lockedLine);

    EXPECT_TRUE(s.commands.applyVoiceCommand(QStringLiteral("解锁方向")));
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(s.chat.statusLine(), VoiceCommands::unlockedLine);
}

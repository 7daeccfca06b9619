/*
 * Runs short page scripts through LessonPageCommands and reads the result off the chat state and
 * the trace. A script reaches the page as a pair, its text in visualPageCommand and a counter in
 * visualPageToken, and the counter is what tells two equal scripts apart. A page URL has to be set
 * first, or the script is dropped.
 */
#include "SessionAskKit.h"

#include "Lesson/LessonPageCommands.h"
#include "Support/Printers.h"
#include "Support/Text.h"
#include "Support/TraceLines.h"

#include <gtest/gtest.h>

TEST(LessonPageCommands, EveryScriptRunsOnceWhilePageIsOpen)
{
    SessionWith<LessonPageCommands> s;
    s.chat.setVisualPageURL(QStringLiteral("http://127.0.0.1:47213/run/PAGE"));
    const qint64 before = s.chat.visualPageToken();
    s.feature.runVisualPage(QStringLiteral("zoomBy(1.2)"));
    s.feature.runVisualPage(QStringLiteral("zoomBy(1.2)"));
    // The text is the same after one call or two, so only the token, up by 2, shows that both ran.
    EXPECT_EQ(s.chat.visualPageCommand(), QStringLiteral("zoomBy(1.2)"));
    EXPECT_EQ(s.chat.visualPageToken(), before + 2);
    EXPECT_EQ(traceLines(s.kit.env).count(QStringLiteral("status visual js zoomBy(1.2)")), 2);
}

TEST(LessonPageCommands, AScriptWithoutPageIsDropped)
{
    SessionWith<LessonPageCommands> s;
    s.feature.runVisualPage(QStringLiteral("panBy(10, 0)"));
    EXPECT_EQ(traceLines(s.kit.env), QStringList{QStringLiteral("status visual js skip closed")});
    EXPECT_TRUE(s.chat.visualPageCommand().isEmpty());
    EXPECT_EQ(s.chat.visualPageToken(), 0);

    // Opening a page afterwards runs nothing that came before.
    s.chat.setVisualPageURL(QStringLiteral("http://127.0.0.1:47213/run/PAGE"));
    EXPECT_TRUE(s.chat.visualPageCommand().isEmpty());
    EXPECT_EQ(s.chat.visualPageToken(), 0);
}

TEST(LessonPageCommands, TheTraceKeepsTheFirst48CharactersOnOneLine)
{
    SessionWith<LessonPageCommands> s;
    s.chat.setVisualPageURL(QStringLiteral("http://127.0.0.1:47213/run/PAGE"));
    // 100 characters, two of them line breaks and one an emoji with a skin tone.
    const QString script = QStringLiteral("document.body.style.zoom='1.5';\nwindow.scrollTo(0, 0);\n👍🏽")
        + QString(100 - 56, u'x');
    // 55 characters up to the second line break, one emoji counted as a grapheme, then 44 x.
    ASSERT_EQ(Text::graphemeCount(script), 100);
    s.feature.runVisualPage(script);
    EXPECT_EQ(s.chat.visualPageCommand(), script);
    const QStringList trace = traceLines(s.kit.env);
    ASSERT_EQ(trace.size(), 1);
    // 31 characters, a space for the line break, then 16 more make 48.
    EXPECT_EQ(trace.first(), QStringLiteral("status visual js document.body.style.zoom='1.5'; window.scrollTo("));
}

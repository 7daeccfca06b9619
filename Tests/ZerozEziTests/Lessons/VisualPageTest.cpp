/*
 * Checks how a lesson's HTML is made ready for display: the root element gets a hold class, the
 * controls go at the top of the head, and pages with spoken slides also get the narration script
 * after their end. prepareAnimation combines these steps, and the tests take the steps singly
 * first and then the whole. Each step must leave its own output unchanged when run again, since a
 * page may already be prepared. Expected results are exact strings, so spaces and line breaks
 * count.
 */
#include "Lessons/AnimationCourse.h"
#include "Lessons/VisualPage.h"
#include "Support/Printers.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(VisualPage, MarkHoldPutsTheClassOnTheRootElement)
{
    struct Case {
        const char *name;
        QString html;
        QString expected;
    };
    // The hold class goes in front of an existing quoted list and keeps that list's quote style.
    // Tag, attribute and class names match in any case, and what is already written keeps its
    // spelling. Without a complete root tag the text comes back as it was.
    const Case cases[] = {
        {"attribute added", R"(<HTML lang="zh"><body></body></HTML>)", R"(<HTML lang="zh" class="rodaza-hold"><body></body></HTML>)"},
        {"single-quoted class list first", "<html class='a'>", "<html class='rodaza-hold a'>"},
        {"double-quoted class", R"(<html CLASS="x y">)", R"(<html CLASS="rodaza-hold x y">)"},
        {"unquoted class gets a second attribute", "<html class=a>", R"(<html class=a class="rodaza-hold">)"},
        {"already held", R"(<html class="Rodaza-Hold">)", R"(<html class="Rodaza-Hold">)"},
        {"no root element", "<p>x</p>", "<p>x</p>"},
        {"root never closed", "<html lang=zh", "<html lang=zh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisualPage::markHold(c.html), c.expected);
    }
}

TEST(VisualPage, ControlsGoAtTheTopOfTheHeadOnce)
{
    // The line breaks on both sides belong to what is inserted, so the expected pages below carry
    // them too.
    const QString block = u'\n' + VisualPage::controlsSnippet() + u'\n';
    struct Case {
        const char *name;
        QString html;
        QString expected;
    };
    const Case cases[] = {
        {"head present", R"(<html><HEAD lang="x"><title>t</title></HEAD></html>)",
         R"(<html class="rodaza-hold"><HEAD lang="x">)" + block + "<title>t</title></HEAD></html>"},
        {"no head: a new one after the root", "<html><body>x</body></html>",
         "<html class=\"rodaza-hold\">\n<head>" + block + "</head>\n<body>x</body></html>"},
        {"fragment: in front, not held", "<div>x</div>", block + "<div>x</div>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString once = VisualPage::injectControls(c.html);
        EXPECT_EQ(once, c.expected);
        // A second pass must find the controls already there; otherwise the page would hold two
        // copies of the same ids.
        EXPECT_EQ(VisualPage::injectControls(once), once);
        EXPECT_TRUE(VisualPage::hasControls(once));
    }
    EXPECT_FALSE(VisualPage::hasControls("<html>"));
    // The class is found on any element and in any case, here on a paragraph with no root element
    // around it.
    EXPECT_TRUE(VisualPage::startsHeld("<p class=\"RODAZA-HOLD\">"));
    EXPECT_FALSE(VisualPage::startsHeld("<html>"));
}

TEST(VisualPage, PreparingAddsNarrationOnlyForSpokenPages)
{
    EXPECT_EQ(VisualPage::prepareAnimation(" \n\t "), QString());

    // The line breaks around the page are trimmed, which is why the result can start with the root
    // tag and end with its closing tag.
    const QString silent = VisualPage::prepareAnimation("\n<html><head></head><body>x</body></html>\n");
    EXPECT_TRUE(silent.startsWith(QStringLiteral("<html class=\"rodaza-hold\"><head>\n<style id=\"rodaza-anim-style\">")));
    EXPECT_FALSE(silent.contains(QStringLiteral("rodaza-anim-speech")));
    EXPECT_TRUE(silent.endsWith(QStringLiteral("</html>")));

    // The data-speech attribute is what makes this page a spoken one; the silent page above has
    // none.
    const QString spoken = VisualPage::prepareAnimation(
        R"(<html><head></head><body><section class="rodaza-slide" data-speech="念"></section></body></html>)");
    EXPECT_TRUE(spoken.endsWith(QStringLiteral("</html>\n") + AnimationCourse::speechScript()));
    EXPECT_EQ(VisualPage::prepareAnimation(spoken), spoken) << "preparing twice changes nothing";
    EXPECT_EQ(spoken.count(QStringLiteral("id=\"rodaza-anim-style\"")), 1);
}

TEST(VisualPage, FixtureAndTexts)
{
    const QString page = VisualPage::lessonFixture();
    EXPECT_TRUE(page.contains(QStringLiteral("<title>分数加法</title>")));
    EXPECT_EQ(page.count(QStringLiteral("class=\"rodaza-slide\"")), 3);
    for (const char *title : {"第1步：通分对齐", "第2步：化为同分母", "第3步：分子相加"})
        EXPECT_TRUE(page.contains(QStringLiteral("data-title=\"") + QString::fromUtf8(title) + u'"')) << title;
    for (const char *eq : {"1/2 + 1/4 = 3/4", "1/2 = 2/4", "2/4 + 1/4 = ?"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(eq))) << eq;
    EXPECT_TRUE(page.contains(QStringLiteral("#0D1117")));
    EXPECT_TRUE(page.contains(QStringLiteral("2.4s linear infinite")));
    // The fixture itself isn't held; the class comes only from preparing it, as the next check
    // shows.
    EXPECT_FALSE(VisualPage::startsHeld(page));
    EXPECT_TRUE(VisualPage::startsHeld(VisualPage::prepareAnimation(page)));
    EXPECT_TRUE(VisualPage::escapeClosesPage(true));
    EXPECT_FALSE(VisualPage::escapeClosesPage(false));
    EXPECT_EQ(VisualPage::stateJS, QStringLiteral("window.rodazaAnimState ? JSON.stringify(window.rodazaAnimState()) : '{}'"));
}

// The injected blocks are compiled-in files; a page prepared from them must stay byte for byte
// what the desk has always produced.
TEST(VisualPage, PreparedPageMatchesItsGoldenCopy)
{
    QFile golden(QStringLiteral(VOZE_TEST_DATA_DIR "/prepared-lesson.html"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // QString::replace changes every match, so each section written this way gets speech, and the
    // narration script becomes part of the comparison along with the controls.
    const QString spoken = VisualPage::lessonFixture().replace(
        QStringLiteral("<section class=\"rodaza-slide\""),
        QStringLiteral("<section class=\"rodaza-slide\" data-speech=\"念这一页\""));
    // Compared as UTF-8 bytes, so even a changed space in an injected block fails here until the
    // golden copy is changed to match.
    EXPECT_EQ(VisualPage::prepareAnimation(spoken).toUtf8(), golden.readAll());
}

TEST(VisualPage, InjectedBlocksCloseOnlyTheirOwnTags)
{
    const QString controls = VisualPage::controlsSnippet();
    EXPECT_TRUE(controls.startsWith(QStringLiteral("<style id=\"rodaza-anim-style\">\n")));
    EXPECT_TRUE(controls.endsWith(QStringLiteral("})();\n</script>")));
    // One closes the style and one the script. An HTML parser ends a script block at the first
    // closing script tag, even inside a string, so a stray one would spill the rest of the code
    // onto the page.
    EXPECT_EQ(controls.count(QStringLiteral("</")), 2);
    const QString speech = AnimationCourse::speechScript();
    EXPECT_TRUE(speech.startsWith(QStringLiteral("<script id=\"rodaza-anim-speech\">\n")));
    EXPECT_TRUE(speech.endsWith(QStringLiteral("})();\n</script>")));
    EXPECT_EQ(speech.count(QStringLiteral("</")), 1);
}

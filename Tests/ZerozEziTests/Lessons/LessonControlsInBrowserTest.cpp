/*
 * Runs prepared lesson pages in a headless browser and checks how the control bar's scripts, its
 * close button and wheel events change the page. A test hands runPage a page and an ordered list
 * of commands; runPage prepares the page, appends the script built by probe, dumps the resulting
 * DOM and parses the state reports left in it. Reports are found by index, so adding or moving a
 * "snap" shifts the indexes the checks use. The dumped DOM shows the page after the last command.
 */
#include "Lessons/VisualPage.h"
#include "Support/HeadlessBrowser.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A probe the test adds after the page: it drives the page with the desk's own short scripts
// and writes every state report into <pre id="probe">. "snap" and "click:<id>" are commands.
QString probe(const QStringList &commands)
{
    // The commands become one script body run in a single timer callback, so nothing waits between
    // them and a snap sees the state right after the command before it.
    QString body;
    for (const QString &c : commands) {
        // stateJS yields JSON text; parsing it here puts an object into out, so the final
        // JSON.stringify does not encode it a second time as a string.
        if (c == QLatin1String("snap"))
            body += QStringLiteral("out.push(JSON.parse(") + VisualPage::stateJS + QStringLiteral("));\n");
        else if (c.startsWith(QLatin1String("click:")))
            body += QStringLiteral("document.getElementById('") + c.mid(6) + QStringLiteral("').click();\n");
        else
            body += c + u'\n';
    }
    // Waiting for the load event plus 100 ms lets the page's own load handlers run before the
    // first command. Setting textContent makes the browser treat the JSON as text, even where a
    // label holds markup characters.
    return QStringLiteral("<script>window.addEventListener('load', function () { setTimeout(function () {\n"
                          "var out = [];\n")
        + body
        + QStringLiteral("var pre = document.createElement('pre'); pre.id = 'probe';"
                         "pre.textContent = JSON.stringify(out); document.documentElement.appendChild(pre);\n"
                         "}, 100); });</script>\n");
}

// dom is the page after all commands; states holds one object per snap, in command order.
struct PageRun {
    QString dom;
    QJsonArray states;
};

// The checks in here are EXPECTs, so a failure still returns. Without a DOM or a probe element the
// states come back empty, and the caller's ASSERT on their number stops the test before an index
// is used.
PageRun runPage(const TestEnvironment &te, const QString &page, const QStringList &commands)
{
    const QString prepared = VisualPage::prepareAnimation(page);
    const QString file = te.writeFile(QStringLiteral("lesson.html"), (prepared + u'\n' + probe(commands)).toUtf8());
    const auto dom = HeadlessBrowser::dumpDomOfUrl(QUrl::fromLocalFile(file).toString(), 3000);
    EXPECT_TRUE(dom);
    PageRun run{dom.value_or(QString()), {}};
    const auto m = QRegularExpression(QStringLiteral("<pre id=\"probe\">(.*?)</pre>")).match(run.dom);
    EXPECT_TRUE(m.hasMatch()) << run.dom.toStdString();
    QString json = m.captured(1);
    // The order matters: a literal &quot; in a label is dumped as &amp;quot;, which the first pass
    // skips and the second turns back into &quot;. Undoing &amp; first would decode it twice and
    // end the JSON string early.
    json.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
    run.states = QJsonDocument::fromJson(json.toUtf8()).array();
    return run;
}

QStringList keys(const QJsonObject &o)
{
    return o.keys();
}

} // namespace

// Seven snaps give states 0 to 6: page 0 held, page 2 after two steps, still 2 at the end, back to
// 1, paused on 1, page 2 after the wheel, then closed.
TEST(LessonControlsInBrowser, PagedLessonStartsHeldAndPagesWithTheBar)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty()) << "chromium is part of the set-up list";
    TestEnvironment te;
    const PageRun run = runPage(te, VisualPage::lessonFixture(),
                            {"snap", VisualPage::nextJS, VisualPage::nextJS, "snap", VisualPage::nextJS, "snap",
                             VisualPage::prevJS, "snap", VisualPage::togglePlayJS, "snap",
                             "window.dispatchEvent(new WheelEvent('wheel', {deltaY: 120}));",
                             "window.dispatchEvent(new WheelEvent('wheel', {deltaY: 120}));", "snap",
                             "click:rodaza-anim-close", "snap"});
    ASSERT_EQ(run.states.size(), 7) << run.dom.toStdString();

    const QJsonObject first = run.states.at(0).toObject();
    // Pins the number of fields in a report, so a field added to or removed from stateJS shows up
    // here.
    EXPECT_EQ(keys(first).size(), 11);
    EXPECT_FALSE(first.value("playing").toBool());
    EXPECT_TRUE(first.value("hold").toBool());
    EXPECT_EQ(first.value("page").toInt(), 0);
    EXPECT_EQ(first.value("pageCount").toInt(), 3);
    EXPECT_EQ(first.value("label").toString(), QStringLiteral("播放"));
    EXPECT_EQ(first.value("stepLabel").toString(), QStringLiteral("1 / 3 · 第1步：通分对齐"));
    EXPECT_FALSE(first.value("dismissed").toBool());
    for (const auto mode : first.value("modes").toArray())
        EXPECT_EQ(mode.toString(), QStringLiteral("paused"));

    struct Expect {
        const char *name;
        int index;
        int page;
        bool playing;
        const char *stepLabel;
    };
    // A row picks its snap by index. Stepping from the held first page also starts playback, and
    // the wheel does the same after the pause in the row before it.
    const Expect steps[] = {
        {"two steps forward play the third page", 1, 2, true, "3 / 3 · 第3步：分子相加"},
        {"forward at the end stays", 2, 2, true, "3 / 3 · 第3步：分子相加"},
        {"back one", 3, 1, true, "2 / 3 · 第2步：化为同分母"},
        {"toggle pauses", 4, 1, false, "2 / 3 · 第2步：化为同分母"},
        {"two quick wheel turns move one page", 5, 2, true, "3 / 3 · 第3步：分子相加"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        const QJsonObject o = run.states.at(s.index).toObject();
        EXPECT_EQ(o.value("page").toInt(), s.page);
        EXPECT_EQ(o.value("playing").toBool(), s.playing);
        EXPECT_EQ(o.value("hold").toBool(), !s.playing);
        // The button names what a press would do, not the current state.
        EXPECT_EQ(o.value("label").toString(), s.playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
        EXPECT_EQ(o.value("stepLabel").toString(), QString::fromUtf8(s.stepLabel));
    }

    const QJsonObject closed = run.states.at(6).toObject();
    EXPECT_TRUE(closed.value("dismissed").toBool());
    EXPECT_FALSE(closed.value("playing").toBool());
    EXPECT_TRUE(run.dom.contains(QStringLiteral("<span id=\"rodaza-anim-note\">已关闭。可以关掉这个窗口。</span>")));
    // The html element must carry both classes in this order; other classes may stand around them.
    EXPECT_TRUE(run.dom.contains(QRegularExpression(QStringLiteral("<html lang=\"zh\" class=\"[^\"]*rodaza-paged[^\"]*rodaza-dismissed"))));

    // The bar: five buttons in order, one dot per slide with the current one active.
    const QRegularExpression buttons(QStringLiteral("<button id=\"(rodaza-anim-[a-z]+)\" type=\"button\">([^<]*)</button>"));
    QStringList seen;
    for (auto it = buttons.globalMatch(run.dom); it.hasNext();) {
        const auto m = it.next();
        seen.append(m.captured(1) + u'=' + m.captured(2));
    }
    // The DOM dates from after the close click, which stopped playback, so the play button reads
    // 播放 again.
    EXPECT_EQ(seen, (QStringList{"rodaza-anim-prev=上一步", "rodaza-anim-play=播放", "rodaza-anim-next=下一步",
                                 "rodaza-anim-replay=重播", "rodaza-anim-close=关闭"}));
    // The class text is left open at the end, so it counts dots with and without the active class.
    EXPECT_EQ(run.dom.count(QStringLiteral("class=\"rodaza-dot")), 3);
    EXPECT_EQ(run.dom.count(QStringLiteral("class=\"rodaza-dot active\"")), 1);
    EXPECT_EQ(run.dom.count(QStringLiteral("rodaza-slide-item rodaza-slide-active")), 1);
}

// With one slide, next and prev move the animation time instead of the page. Next goes from 0 to
// 800; next and prev then go to 1600 and back to 800; the wheel leaves it there. Snaps 1 to 3 must
// therefore be alike.
TEST(LessonControlsInBrowser, OneSlideStepsMoveTheAnimationTime)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty());
    TestEnvironment te;
    const QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><style>@keyframes spin{to{transform:rotate(360deg)}}"
        ".s{width:40px;height:40px;background:#38BDF8;animation:spin 4s linear infinite}</style></head>"
        "<body><div class=\"s\"></div></body></html>");
    const PageRun run = runPage(te, page,
                            {"snap", VisualPage::nextJS, "snap", VisualPage::nextJS, VisualPage::prevJS, "snap",
                             "window.dispatchEvent(new WheelEvent('wheel', {deltaY: 120}));", "snap", VisualPage::replayJS,
                             "snap"});
    ASSERT_EQ(run.states.size(), 5) << run.dom.toStdString();
    EXPECT_EQ(run.states.at(0).toObject().value("stepLabel").toString(), QStringLiteral("第 0 步"));
    EXPECT_EQ(run.states.at(0).toObject().value("pageCount").toInt(), 1);
    for (int i : {1, 2, 3}) {
        SCOPED_TRACE(i);
        const QJsonObject o = run.states.at(i).toObject();
        EXPECT_EQ(o.value("cursor").toDouble(), 800);
        EXPECT_EQ(o.value("step").toInt(), 1);
        EXPECT_EQ(o.value("stepLabel").toString(), QStringLiteral("第 1 步"));
        EXPECT_EQ(o.value("times").toArray(), QJsonArray({800}));
        EXPECT_EQ(o.value("modes").toArray(), QJsonArray({"paused"}));
    }
    const QJsonObject replayed = run.states.at(4).toObject();
    EXPECT_TRUE(replayed.value("playing").toBool());
    EXPECT_EQ(replayed.value("stepLabel").toString(), QStringLiteral("播放中"));
    EXPECT_EQ(replayed.value("modes").toArray(), QJsonArray({"running"}));
}

// The first heading has 19 characters, so its label keeps 14 and gains an ellipsis. The second
// section has no heading and is named by its page number.
TEST(LessonControlsInBrowser, SlideTitlesFallBackToShortenedHeadings)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty());
    TestEnvironment te;
    const QString heading = QStringLiteral("这是一个非常非常长的标题超过十四个字符");
    const QString page = QStringLiteral("<html><head></head><body><section><h2>") + heading
        + QStringLiteral("</h2></section><section><p>无标题</p></section></body></html>");
    const PageRun run = runPage(te, page, {"snap", VisualPage::nextJS, "snap"});
    ASSERT_EQ(run.states.size(), 2) << run.dom.toStdString();
    EXPECT_EQ(run.states.at(0).toObject().value("stepLabel").toString(),
              QStringLiteral("1 / 2 · ") + Text::graphemePrefix(heading, 14) + QStringLiteral("…"));
    EXPECT_EQ(run.states.at(1).toObject().value("stepLabel").toString(), QStringLiteral("2 / 2 · 第 2 页"));
}

/*
 * Drives the lesson card with a running page server and a real web view, then checks two static
 * functions of its state object on tables of values. The fixture publishes a page, opens its
 * address in the session and only then loads the view, so a test starts with one finished load.
 * From there scripts go in through the session's commands, and the effects are read from item
 * texts, signals and trace lines. Those arrive later, hence the polling with time limits. Trace
 * lines pile up during a test, so a repeated event is told from an old one by its count.
 */
#include "ViewRig.h"

#include "Lesson/LessonPageCommands.h"
#include "Lesson/VisualPageState.h"
#include "Lessons/VisualPage.h"
#include "Shots/ShotActions.h"
#include "Transport/PageServer.h"
#include "Views/WebPageHost.h"

#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QRegularExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

// The QML module is a static plugin: without this import the linker may drop it, and its types
// would be unknown to the engine.
Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

// A lesson page with a state function of its own: next moves a page on, and the test sets the
// state and posts messages through plain commands.
const QString lesson = QStringLiteral(R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#f7f1e6;font:32px sans-serif"><h1 style="margin:40px">分数加法</h1>
<script>
window.pageState = {};
window.rodazaAnimState = function () { return window.pageState; };
window.nextStep = function () { window.pageState.page = (window.pageState.page || 0) + 1; };
</script></body></html>)");

// The page server of a session serves the lesson; the view shows it in an offscreen window.
class VisualPageViewTest : public ::testing::Test {
protected:
    // The order matters: the server has to run before it can publish, and the address is in the
    // session before the view is made. The last wait leaves one "loaded" line in the trace, which
    // later counts build on.
    void SetUp() override
    {
        session = kit.open();
        session->pages().start();
        const auto address = session->pages().publish(lesson);
        ASSERT_TRUE(address);
        pageAddress = *address;
        shots()->openVisualPage(pageAddress);
        ASSERT_NO_FATAL_FAILURE(rig.load(QStringLiteral("Lesson/VisualPageView.qml"), session.get(), {1200, 760}));
        state = rig.find<VisualPageState>(QStringLiteral("VisualPageState"));
        ASSERT_NE(state, nullptr);
        host = rig.view->findChild<WebPageHost *>();
        ASSERT_NE(host, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(traceLines(kit.env).contains(QStringLiteral("status visual loaded")), 30000);
    }
    ShotActions *shots() { return session->controller<ShotActions>(); }
    void run(const QString &script) { session->controller<LessonPageCommands>()->runVisualPage(script); }
    // A missing item reads as an empty text, so a poll on it keeps trying instead of crashing on
    // null.
    QString indicator(const char *name) const
    {
        QQuickItem *item = rig.find(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    }
    // Counts whole lines equal to the given one since the test began, not lines that merely
    // contain it.
    [[nodiscard]] qsizetype count(const QString &line) const { return traceLines(kit.env).count(line); }

    // Members are destroyed from the bottom up: the rig's view goes before the session it was
    // given, and the session before the kit that opened it.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    QString pageAddress;
    ViewRig rig;
    // Both pointers are looked up among the children of the rig's view, so they are good only as
    // long as that view lives.
    VisualPageState *state = nullptr;
    WebPageHost *host = nullptr;
};

TEST_F(VisualPageViewTest, MirrorsThePageStateInHeaderAndFooter)
{
    // {} reads as page 1 of 1, not playing.
    QTRY_COMPARE_WITH_TIMEOUT(indicator("AnimPageIndicator"), QStringLiteral("1 / 1"), 10000);
    EXPECT_EQ(indicator("AnimPageIndicatorHeader"), QStringLiteral("第 1 / 1 页"));
    EXPECT_EQ(rig.find(QStringLiteral("AnimPlayPause"))->property("title").toString(), VisualPage::playTitle);
    EXPECT_DOUBLE_EQ(rig.find(QStringLiteral("AnimPrevPage"))->opacity(), 0.35);
    // Next stays lit on page 1 of 1: the page count does not limit it, only Previous is dimmed
    // here.
    EXPECT_DOUBLE_EQ(rig.find(QStringLiteral("AnimNextPage"))->opacity(), 1);
    rig.grab(QStringLiteral("lesson-page-1-of-1"));

    struct Case {
        const char *name;
        QString state;
        QString footer;
        QString header;
        bool playing;
    };
    // The page counts from 0 and the card from 1, so page 2 shows as 3. In the second case 1.9 is
    // cut to 1 and shown as 2, while the count of 0 shows as 1. That raise belongs to the display,
    // as readState below keeps a count of 0.
    const Case cases[] = {
        {"page 2 of 5 playing", QStringLiteral("{page: 2, pageCount: 5, playing: true}"), QStringLiteral("3 / 5"),
         QStringLiteral("第 3 / 5 页"), true},
        {"a fraction is cut, the count raised to 1", QStringLiteral("{page: 1.9, pageCount: 0}"),
         QStringLiteral("2 / 1"), QStringLiteral("第 2 / 1 页"), false},
        {"playing as a string is not playing", QStringLiteral("{page: 0, pageCount: 2, playing: 'yes'}"),
         QStringLiteral("1 / 2"), QStringLiteral("第 1 / 2 页"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("window.pageState = ") + c.state + u';');
        // The footer tells when the new state has arrived, and the checks after it rely on that.
        // It works because neighbouring cases differ in their footer: "1 / 1", "3 / 5", "2 / 1",
        // "1 / 2". A new case with the same footer as the one before would pass on the old state.
        QTRY_COMPARE_WITH_TIMEOUT(indicator("AnimPageIndicator"), c.footer, 10000);
        EXPECT_EQ(indicator("AnimPageIndicatorHeader"), c.header);
        EXPECT_EQ(state->isPlaying(), c.playing);
        EXPECT_EQ(rig.find(QStringLiteral("AnimPlayPause"))->property("title").toString(),
                  c.playing ? VisualPage::pauseTitle : VisualPage::playTitle);
        EXPECT_DOUBLE_EQ(rig.find(QStringLiteral("AnimPrevPage"))->opacity(), state->pageIndex() > 1 ? 1 : 0.35);
    }
    // The last case left the card on "1 / 2", so a page in the middle is set again for the
    // picture.
    run(QStringLiteral("window.pageState = {page: 2, pageCount: 5, playing: true};"));
    QTRY_COMPARE_WITH_TIMEOUT(indicator("AnimPageIndicator"), QStringLiteral("3 / 5"), 10000);
    rig.grab(QStringLiteral("lesson-page-3-of-5"));
}

// A lesson as the desk prepares it brings its own control bar; the card has the same controls
// in its footer, so the page's bar stays out of sight, and the header names no inner part.
TEST_F(VisualPageViewTest, TheCardShowsOneControlBar)
{
    const auto address = session->pages().publish(VisualPage::prepareAnimation(VisualPage::lessonFixture()));
    ASSERT_TRUE(address);
    shots()->openVisualPage(*address);
    // The load from the fixture is the first of the two, so waiting for a single line would pass
    // before this page is there.
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("status visual loaded")) >= 2, 30000);
    EXPECT_FALSE(indicator("AnimHeaderSubtitle").contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        << indicator("AnimHeaderSubtitle").toStdString();
    // The page reports, through the card's own page count, whether its bar is shown: 7 pages
    // when it is hidden, 5 when it shows.
    run(QStringLiteral("window.rodazaAnimState = function () {"
                       " var bar = document.getElementById('rodaza-anim-bar');"
                       " return {page: 0, pageCount: bar && getComputedStyle(bar).display === 'none' ? 7 : 5}; };"));
    // Waits for either answer, so a visible bar ends the wait at once and fails below with the
    // number that tells why, rather than by running out of time.
    QTRY_VERIFY_WITH_TIMEOUT(indicator("AnimPageIndicator").endsWith(QStringLiteral(" / 7"))
                                 || indicator("AnimPageIndicator").endsWith(QStringLiteral(" / 5")),
                             10000);
    EXPECT_EQ(indicator("AnimPageIndicator"), QStringLiteral("1 / 7")) << "the page's own bar shows under the card's";
    rig.grab(QStringLiteral("lesson-page-one-bar"));
}

// A lesson page is readable on the card whether or not its writer gave it colours: its words
// stand out from what is behind them, in the window's own pixels.
TEST_F(VisualPageViewTest, APageIsReadableWithOrWithoutColoursOfItsOwn)
{
    struct Case {
        const char *name;
        QString style; // of the page's body; empty: none
    };
    // The colour pairs leave plenty of room over the limit of 120 used below: by qGray the dark
    // page has 231 on 16, a distance of 215, and the light one 34 on 231, a distance of 197. The
    // page without colours depends on what the card puts behind it.
    const Case cases[] = {
        {"a page without colours", QString()},
        {"a page of its own dark colours", QStringLiteral("background:#0D1117;color:#E2E8F0")},
        {"a page of its own light colours", QStringLiteral("background:#dbeafe;color:#222")},
    };
    QQuickItem *slot = rig.find(QStringLiteral("VisualPageWebSlot"));
    ASSERT_NE(slot, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString body = c.style.isEmpty() ? QStringLiteral("<body>") : QStringLiteral("<body style=\"%1\">").arg(c.style);
        const auto page = session->pages().publish(
            QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>") + body
            + QStringLiteral("<h1 style=\"font-size:64px\">分数加法</h1><p style=\"font-size:40px\">"
                             "分母不同的分数不能直接相加。</p></body></html>"));
        ASSERT_TRUE(page.has_value());
        // Both are taken before the page opens: the count shows when a further load has finished,
        // and the picture shows when the pixels have changed.
        const qsizetype loads = count(QStringLiteral("status visual loaded"));
        const QImage before = rig.grab(QStringLiteral("lesson-page-colours-before"));
        shots()->openVisualPage(*page);
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("status visual loaded")) > loads, 30000);
        // The rectangle is worked out in window coordinates, which the grabbed picture is read by,
        // and drawn in by 4 on each side to keep the slot's edges out of the comparison and the
        // gray counts.
        const QRect area = slot->mapRectToScene(QRectF(0, 0, slot->width(), slot->height())).toAlignedRect().adjusted(4, 4, -4, -4);
        // The most common gray is what stands behind the words; the print is the gray farthest
        // from it that a few dozen sampled pixels share.
        int background = 0;
        int ink = 0;
        // Takes a fresh picture and sets background and ink from it, so the loops below can repeat
        // it until the page is ready. Sampling every second pixel both ways reads about a quarter
        // of the area.
        const auto read = [&] {
            const QImage shot = rig.grab(QStringLiteral("lesson-page-colours-%1").arg(&c - cases));
            std::map<int, int> counts;
            for (int y = area.top(); y < area.bottom(); y += 2)
                for (int x = area.left(); x < area.right(); x += 2)
                    ++counts[qGray(shot.pixel(x, y))];
            background = std::max_element(counts.begin(), counts.end(),
                                          [](const auto &a, const auto &b) { return a.second < b.second; })->first;
            // Starting at the background makes a blank page fail: with no other gray shared by 20
            // samples the distance stays 0. The threshold also keeps a few stray pixels from
            // passing for print.
            ink = background;
            for (const auto &[gray, n] : counts) {
                if (n >= 20 && std::abs(gray - background) > std::abs(ink - background))
                    ink = gray;
            }
            return shot;
        };
        // The page is drawn a little after its load: until then the card shows the one before.
        QImage shot = read();
        // Gives up after 50 rounds of 100 ms, about 5 s plus the time of the grabs, and leaves the
        // verdict to the checks at the end.
        for (int tries = 0; tries < 50 && shot.copy(area) == before.copy(area); ++tries) {
            QTest::qWait(100);
            shot = read();
        }
        // A changed picture does not prove that the words are in it yet, so up to 20 more rounds
        // are allowed for the contrast to appear.
        for (int tries = 0; tries < 20 && std::abs(ink - background) <= 120; ++tries) {
            QTest::qWait(100);
            shot = read();
        }
        EXPECT_NE(shot.copy(area), before.copy(area)) << "the page was drawn";
        EXPECT_GT(std::abs(ink - background), 120) << "text gray " << ink << " on gray " << background;
    }
}

TEST_F(VisualPageViewTest, EachTokenRunsItsCommandOnce)
{
    QTRY_COMPARE_WITH_TIMEOUT(indicator("AnimPageIndicator"), QStringLiteral("1 / 1"), 10000);
    // Counted from here on, so scripts that ran earlier do not matter: the two clicks must add
    // exactly 2.
    const qsizetype okBefore = count(QStringLiteral("status visual js ok"));
    // The page has no page number yet, so nextStep makes it 0 + 1 = 1, which the card shows as 2.
    // Being past the first page is also what enables Previous.
    rig.click(rig.find(QStringLiteral("AnimNextPage")));
    QTRY_COMPARE_WITH_TIMEOUT(indicator("AnimPageIndicator"), QStringLiteral("2 / 1"), 10000);
    // Anything else the view follows changing does not run the command again.
    session->chat()->setChatOpen(!session->chat()->chatOpen());
    // A second run of nextStep would show as "3 / 1" and as one more "js ok" line.
    session->chat()->setChatOffsetX(-40);
    rig.click(rig.find(QStringLiteral("AnimPrevPage"))); // enabled now: runs prevStep, which this page lacks
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("status visual js ok")), okBefore + 2, 10000);
    EXPECT_EQ(indicator("AnimPageIndicator"), QStringLiteral("2 / 1"));

    // Blanks only: the token is used up and nothing runs.
    run(QStringLiteral("  \n "));
    run(QStringLiteral("throw new Error('boom')"));
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("status visual js-fail boom")) == 1, 10000);
    // This does not even parse, so there is no error text of the page's own to report, unlike the
    // thrown "boom" above, and the trace has a fixed line for it.
    run(QStringLiteral("if ("));
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("status visual js-fail script did not run")) == 1, 10000);
    // Checked again after the later scripts have answered, which catches a late repeat or a run of
    // the blank script that the earlier wait could have missed.
    EXPECT_EQ(count(QStringLiteral("status visual js ok")), okBefore + 2);
    EXPECT_EQ(indicator("AnimPageIndicator"), QStringLiteral("2 / 1"));
}

TEST_F(VisualPageViewTest, OnlyTheExactCloseMessageCloses)
{
    // The host reports messages whatever their body, so the spy shows that all three arrived
    // before the test concludes that none of them closed the page.
    QSignalSpy messages(host, &WebPageHost::message);
    // Not a handler this view names, then three bodies that are not "close".
    run(QStringLiteral("if (window.webkit.messageHandlers.rodazaBoot) throw new Error('foreign handler');"
                       "var h = window.webkit.messageHandlers.zizivizo;"
                       "h.postMessage('Close'); h.postMessage('close '); h.postMessage({close: true});"));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 3, 10000);
    // Lets work queued by the last message run, so that a wrongly triggered close would be visible
    // in the next check.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(session->chat()->visualPageURL().has_value());
    // Had the other handler existed, the script would have thrown before posting and left this
    // line.
    EXPECT_EQ(count(QStringLiteral("status visual js-fail foreign handler")), 0);

    run(QStringLiteral("window.webkit.messageHandlers.zizivizo.postMessage('close');"));
    QTRY_VERIFY_WITH_TIMEOUT(!session->chat()->visualPageURL().has_value(), 10000);
    EXPECT_EQ(session->chat()->statusLine(), ShotActions::pageClosedLine);
}

TEST_F(VisualPageViewTest, TheHeaderButtonAndEscapeClose)
{
    rig.click(rig.find(QStringLiteral("VisualPageClose")));
    QTRY_VERIFY(!session->chat()->visualPageURL().has_value());

    shots()->openVisualPage(pageAddress);
    auto *web = rig.find(QStringLiteral("VisualPageWeb"));
    ASSERT_NE(web, nullptr);
    // With the focus inside the web item, Escape is tested where the page itself could take the
    // key.
    web->forceActiveFocus();
    QTest::keyClick(&rig.window, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!session->chat()->visualPageURL().has_value(), 10000);
}

TEST_F(VisualPageViewTest, ARequestToAnotherOriginIsRefused)
{
    // Another server means another port, and the port is part of an origin, so even a neighbour on
    // the same machine counts as foreign.
    LoopbackHttpServer elsewhere;
    elsewhere.route("*", "/", HttpResponse::text(200, "<p>elsewhere</p>", "text/html"));
    QSignalSpy refused(host, &WebPageHost::refused);
    run(QStringLiteral("location.href = '%1/';").arg(elsewhere.baseUrl()));
    QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty(), 10000);
    EXPECT_EQ(refused.first().first().toUrl().port(), elsewhere.port());
    // The refusal has to come before anything is sent: the other server saw no request at all.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST(VisualPageLayout, TheCardStaysLeftOfTheDrawer)
{
    struct Case {
        const char *name;
        double desk;
        bool chatOpen;
        double offset;
        double width;
    };
    // An open drawer takes 1200 - 764 = 436 from the desk. Dragging it left by 100 takes 100 more,
    // while dragging it right gives nothing back. The width never falls below 260: 600 - 436 would
    // be 164 and is raised.
    const Case cases[] = {
        {"drawer closed", 1200, false, 0, 1200},
        {"drawer closed, narrow desk", 200, false, 0, 260},
        {"drawer open", 1200, true, 0, 764},
        {"drawer dragged left", 1200, true, -100, 664},
        {"drawer dragged right", 1200, true, 80, 764},
        {"drawer open, narrow desk", 600, true, 0, 260},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(VisualPageState::leftDeskWidth(c.desk, c.chatOpen, c.offset), c.width);
    }
}

TEST(VisualPageStateRead, ReadsThePageStateLeniently)
{
    using S = VisualPageState::PageState;
    struct Case {
        const char *name;
        QVariant result;
        std::optional<S> state;
    };
    // Missing or mistyped fields fall back one by one to page 0, count 1, not playing, whereas a
    // result that is no JSON object gives no state at all. So do numbers outside 64 bits, which
    // cannot be converted. The largest 64-bit page is refused too, because the card shows the page
    // plus one and that would overflow.
    const Case cases[] = {
        {"no state function", QStringLiteral("{}"), S{0, 1, false}},
        {"a full state", QStringLiteral(R"({"page":2,"pageCount":5,"playing":true,"label":"x"})"), S{2, 5, true}},
        {"fractions cut toward zero", QStringLiteral(R"({"page":1.9,"pageCount":-0.5})"), S{1, 0, false}},
        {"not numbers", QStringLiteral(R"({"page":"2","pageCount":true,"playing":"yes"})"), S{0, 1, false}},
        {"not an object", QStringLiteral("[1,2]"), std::nullopt},
        {"not JSON", QStringLiteral("page 2"), std::nullopt},
        {"not text", QVariant(3), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
        {"a page beyond 64 bits", QStringLiteral(R"({"page":1e19})"), std::nullopt},
        {"a count beyond 64 bits", QStringLiteral(R"({"pageCount":-1e300})"), std::nullopt},
        {"the largest page cannot be raised", QStringLiteral(R"({"page":9223372036854775807})"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisualPageState::readState(c.result), c.state);
    }
}

} // namespace

/*
 * Checks how pictures, drawings, lesson pages, exported history and dropped files pass through the
 * desk, mostly by calling an action and reading the chat state and the trace. The picture viewer
 * and the page exclude each other: opening one closes the other. Folding works on the drawing in
 * the viewer, so a test must open one first, and without it the actions only leave a trace line.
 * Two tests go further: a lesson is fetched over loopback and rendered in a headless browser, and
 * a drop is followed until its frame is on the link.
 */
#include "ActionsRig.h"

#include "Capture/PictureImport.h"
#include "Dialog/ImportImageRules.h"
#include "Lessons/MindMapNodes.h"
#include "Support/HeadlessBrowser.h"
#include "Support/Printers.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Four marker bytes and the seven letters of "picture" make the length of 11. It only begins like
// a JPEG and does not decode, which is enough where bytes are merely compared. The last escape
// ends at the p because p is no hex digit; a letter from a to f there would become part of it.
const QByteArray jpegBytes("\xff\xd8\xff\xe0picture", 11);

// A valid drawing without any rodaza-node group, so the folding actions have no nodes to work on.
const QString flatSVG = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"3\"/></svg>");
// Two roots, no children: a mind map with nothing to fold.
const QString twoRootsSVG = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\">"
    "<g class=\"rodaza-node\" data-id=\"x\" data-parent=\"\" data-label=\"甲\"></g>"
    "<g class=\"rodaza-node\" data-id=\"y\" data-parent=\"\" data-label=\"乙\"></g></svg>");

// Gives an empty array when Qt has no writer for the format, as the result of save is not passed
// on. The drop test relies on this to notice a missing WebP writer.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The file is closed as the function returns, so the bytes are on disk before the path is used.
// Writing the same name again replaces the old content.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}
}

// The viewer needs a picture with bytes in it or a drawing that is more than blanks. Actual size
// is kept for pictures only; a drawing opens fitted even when actual size was asked for.
TEST(ShotActions, TheViewerOpensWhatItCanShow)
{
    struct Case {
        const char *name;
        // No value and an empty array are separate inputs, and both must count as having no
        // picture.
        std::optional<QByteArray> image;
        QString svg;
        bool actualSize;
        bool opens;
        bool actualAfter = false;
    };
    const Case cases[] = {
        {"a drawing always fits", std::nullopt, MindMapNodes::fixture, true, true, false},
        {"a picture at actual size", jpegBytes, QString(), true, true, true},
        {"a picture fitted", jpegBytes, QString(), false, true, false},
        {"empty bytes and a blank drawing", QByteArray(), QStringLiteral(" \n"), true, false},
        {"nothing at all", std::nullopt, QString(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionsRig rig;
        rig.shots.openChatShot(c.image, c.svg, c.actualSize);
        // Asserted, because the checks below read through the optional.
        ASSERT_EQ(rig.chat.chatShot().has_value(), c.opens);
        if (c.opens) {
            EXPECT_EQ(rig.chat.chatShot()->actualSize, c.actualAfter);
            EXPECT_EQ(rig.chat.chatShot()->svg(), c.svg);
        }
    }
}

TEST(ShotActions, AnEmptyRequestLeavesAnOpenViewerAlone)
{
    ActionsRig rig;
    rig.shots.openChatShot(jpegBytes, QString(), false);
    // The whole shot is kept and compared, so a refused request that still changed one field, such
    // as the actual size it asks for, would be noticed.
    const auto before = rig.chat.chatShot();
    rig.shots.openChatShot(QByteArray(), QStringLiteral("  "), true);
    EXPECT_EQ(rig.chat.chatShot(), before);

    rig.shots.toggleChatShotActual();
    EXPECT_TRUE(rig.chat.chatShot()->actualSize);
    // Replaces the picture with a drawing. The same toggle that switched the picture to actual
    // size must now do nothing.
    rig.shots.openChatShot(std::nullopt, MindMapNodes::fixture, false);
    rig.shots.toggleChatShotActual();
    EXPECT_FALSE(rig.chat.chatShot()->actualSize); // drawings always fit
}

// No viewer action is called here: asking a question that carries a picture opens the viewer by
// itself, with the very bytes of the request.
TEST(ShotActions, ThePictureOfAnAskedQuestionOpensTheViewer)
{
    ActionsRig rig;
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(QString(150, u'答')), sseDone}));
    AskRequest r;
    r.user = QStringLiteral("这题");
    r.jpeg = jpegBytes;
    rig.ask(r);
    ASSERT_TRUE(rig.chat.chatShot().has_value());
    EXPECT_EQ(rig.chat.chatShot()->image, jpegBytes);
}

TEST(ShotActions, MindMapFolds)
{
    // One folding action with the state and the trace line expected right after it. The steps of a
    // case share one viewer, so each builds on the folds left by the one before.
    struct Step {
        enum { Collapse, Expand, Toggle } action;
        // Used by Toggle alone; the other two actions concern the whole map.
        QString id;
        // The nodes that are folded, not the ones that are hidden. Collapsing the fixture folds
        // root and a, which hides a, a1, a2 and b, hence hidden=4 in the trace.
        QSet<QString> collapsed;
        QString trace;
    };
    struct Case {
        const char *name;
        std::optional<QByteArray> image;
        QString svg;
        QList<Step> steps;
    };
    // Toggling a hides its children a1 and a2. Toggling a1, which has no children, folds nothing
    // and still reports the 2 hidden nodes; an unknown id is only traced as missing; toggling a
    // again brings hidden back to 0. For a drawing without nodes collapse and toggle say "skip
    // flat" but expand says plain "skip", while for a picture all three say "skip".
    const Case cases[] = {
        {"collapse all, then open again",
         std::nullopt,
         MindMapNodes::fixture,
         {{Step::Collapse, {}, {"root", "a"}, "status map collapse hidden=4 ids=a,a1,a2,b"},
          {Step::Expand, {}, {}, "status map expand hidden=0"}}},
        {"one branch at a time",
         std::nullopt,
         MindMapNodes::fixture,
         {{Step::Expand, {}, {}, "status map expand hidden=0"},
          {Step::Toggle, "a", {"a"}, "status map toggle id=a collapsed=1 hidden=2 ids=a1,a2"},
          {Step::Toggle, "a1", {"a"}, "status map toggle id=a1 collapsed=0 hidden=2 ids=a1,a2"},
          {Step::Toggle, "zz", {"a"}, "status map toggle missing id=zz"},
          {Step::Toggle, "a", {}, "status map toggle id=a collapsed=0 hidden=0 ids="}}},
        {"roots without children hide nothing",
         std::nullopt,
         twoRootsSVG,
         {{Step::Collapse, {}, {}, "status map collapse hidden=0 ids="}}},
        {"a drawing that is no mind map",
         std::nullopt,
         flatSVG,
         {{Step::Collapse, {}, {}, "status map collapse skip flat"},
          {Step::Expand, {}, {}, "status map expand skip"},
          {Step::Toggle, "a", {}, "status map toggle skip flat"}}},
        {"a plain picture",
         jpegBytes,
         QString(),
         {{Step::Collapse, {}, {}, "status map collapse skip"},
          {Step::Expand, {}, {}, "status map expand skip"},
          {Step::Toggle, "a", {}, "status map toggle skip"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionsRig rig;
        rig.shots.openChatShot(c.image, c.svg, false);
        // Collected over the steps and compared once at the end with the full trace, so an extra
        // line written by any step fails the case too.
        QStringList expected;
        for (const Step &s : c.steps) {
            switch (s.action) {
            case Step::Collapse: rig.shots.collapseMindMap(); break;
            case Step::Expand: rig.shots.expandMindMap(); break;
            case Step::Toggle: rig.shots.toggleMindMapNode(s.id); break;
            }
            expected.append(s.trace);
            ASSERT_TRUE(rig.chat.chatShot().has_value());
            // The trace text is added to the message because a case has several steps and the
            // scope names only the case.
            EXPECT_EQ(rig.chat.chatShot()->collapsed, s.collapsed) << s.trace.toStdString();
        }
        EXPECT_EQ(rig.trace(), expected);
    }
}

TEST(ShotActions, MindMapActionsWithNoViewerOnlyTrace)
{
    ActionsRig rig;
    rig.shots.collapseMindMap();
    rig.shots.expandMindMap();
    // The id holds a line break, but a skipped toggle does not write the id, so the trace stays at
    // one line per action.
    rig.shots.toggleMindMapNode(QStringLiteral("a\nb"));
    EXPECT_FALSE(rig.chat.chatShot().has_value());
    EXPECT_EQ(rig.trace(), (QStringList{QStringLiteral("status map collapse skip"), QStringLiteral("status map expand skip"),
                                        QStringLiteral("status map toggle skip")}));
}

// Opening a page resets what an earlier page left (zoom and pending command), raises the token by
// one, opens the drawer and closes the picture viewer. A blank address must do none of this.
TEST(ShotActions, APageOpensInTheDeskOverTheViewer)
{
    ActionsRig rig;
    rig.shots.openChatShot(jpegBytes, QString(), false);
    // Zoom and command are given values that differ from their reset state, or the checks after
    // opening would prove nothing.
    rig.chat.setVisualZoom(2);
    rig.chat.setVisualPageCommand(QStringLiteral("old()"));
    const qint64 token = rig.chat.visualPageToken();

    rig.shots.openVisualPage(QStringLiteral("  \n"));
    EXPECT_TRUE(rig.chat.chatShot().has_value());
    EXPECT_EQ(rig.chat.visualPageToken(), token);

    rig.shots.openVisualPage(QStringLiteral(" http://127.0.0.1:5/p/1 \n"));
    EXPECT_FALSE(rig.chat.chatShot().has_value());
    EXPECT_EQ(rig.chat.visualPageURL(), QStringLiteral("http://127.0.0.1:5/p/1"));
    EXPECT_TRUE(rig.chat.visualPageCommand().isEmpty());
    // One step for the one accepted address; the blank one before it did not count.
    EXPECT_EQ(rig.chat.visualPageToken(), token + 1);
    EXPECT_EQ(rig.chat.visualZoom(), 1);
    EXPECT_TRUE(rig.chat.chatOpen());
    EXPECT_EQ(rig.chat.statusLine(), ShotActions::pageOpenLine);

    // A picture shown next closes the page.
    rig.shots.openChatShot(jpegBytes, QString(), false);
    EXPECT_FALSE(rig.chat.visualPageURL().has_value());
    EXPECT_EQ(rig.chat.statusLine(), ShotActions::pageClosedLine);
    // The full trace: the refused blank address has left no line of its own.
    EXPECT_EQ(rig.trace(), (QStringList{QStringLiteral("status visual open http://127.0.0.1:5/p/1"),
                                        QStringLiteral("status visual close")}));
}

// Follows a lesson from the model's reply to pixels: the HTML comes back from the provider, is put
// on the page server, its address is shown in the desk, and the page is then fetched and rendered.
TEST(ShotActions, ALessonIsServedOnLoopbackAndShownInTheDesk)
{
    ActionsRig rig;
    rig.store->pages().start();
    // The page server must have its port before the lesson is asked for, as the lesson's address
    // is built on it.
    ASSERT_TRUE(runUntil([&] { return rig.store->pages().boundPort() != 0; }));
    const QString html = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
        "<body style=\"background:#fff\"><h1 style=\"color:#c00;font-size:64px\">勾股定理</h1></body></html>");
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(html), sseDone}));
    ChatMessage explained = ChatMessage::notice(ChatRole::Assistant, QStringLiteral("a²+b²=c²，直角三角形的三边关系。"));
    explained.local = false; // the model's reply, not a notice of the desk's own
    rig.chat.setMessages({explained});
    rig.actions.explain(QStringLiteral("animate"));
    // Waits for both, since an address being shown does not by itself say that the answer has
    // ended.
    ASSERT_TRUE(runUntil([&] { return rig.chat.visualPageURL().has_value() && !rig.chat.solving(); }));
    const QString url = *rig.chat.visualPageURL();
    EXPECT_EQ(url, rig.answer().pageURL);
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_TRUE(rig.chat.chatOpen());

    QNetworkAccessManager nam;
    // The reply is owned here and declared after its manager, so it is destroyed first.
    std::unique_ptr<QNetworkReply> page(nam.get(QNetworkRequest(QUrl(url))));
    ASSERT_TRUE(runUntil([&] { return page->isFinished(); }));
    EXPECT_EQ(page->error(), QNetworkReply::NoError);
    EXPECT_TRUE(page->readAll().contains("勾股定理"));

    const QString browser = HeadlessBrowser::executable();
    // Without a browser the test ends as skipped, but the loopback checks above have already run
    // and still count.
    if (browser.isEmpty())
        GTEST_SKIP() << "no headless browser here";
    // The browser needs the event loop idle only for the page server, which has its own thread.
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("page.png"));
    QProcess p;
    // The profile lies in the temporary directory, so the run starts from an empty one and leaves
    // nothing behind.
    p.start(browser, HeadlessBrowser::switches(dir.filePath(QStringLiteral("profile")))
                         << QStringLiteral("--window-size=640,360") << QStringLiteral("--screenshot=") + shot << url);
    ASSERT_TRUE(p.waitForFinished(90000));
    QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The red heading is in the picture: the page rendered, not an error page.
    int red = 0;
    // Every second pixel in both directions is sampled: a 640 by 360 picture gives 320 times 180,
    // or 57600 samples. The heading's #c00 is red 204 with no green or blue and counts; the white
    // background has green and blue at 255 and does not.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor px = image.pixelColor(x, y);
            red += px.red() > 150 && px.green() < 80 && px.blue() < 80;
        }
    }
    EXPECT_GT(red, 50);
}

TEST(ShotActions, HistoryExportsInTheLocalTime)
{
    ActionsRig rig;
    rig.kit.env.set("TZ", QStringLiteral("Asia/Shanghai"));
    // Makes the C library take up the TZ value just set; without it the local time could still
    // follow the old zone.
    tzset();
    // Late evening in UTC, so that the date changes as well as the hour: 23:30 on 1 March is 07:30
    // on 2 March at UTC+8. The second item, a day earlier, becomes 07:30 on 1 March.
    const QDateTime at(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC);
    const HistoryItem first{QUuid::createUuid(), QStringLiteral("分数"), QStringLiteral("学生：约分\n导师：先找公因数"), at};
    const HistoryItem second{QUuid::createUuid(), QStringLiteral("方程"), QStringLiteral("学生：3x=15"), at.addDays(-1)};
    rig.store->records()->setHistory({first, second});

    struct Case {
        const char *name;
        // A set has no order of its own, so the order of the export has to come from the history.
        QSet<QUuid> ids;
        QString expected;
    };
    // Each item is written as title, local time and transcript, with an empty line between items.
    // An id that is not in the history adds nothing, so an unknown id alone gives an empty text.
    const Case cases[] = {
        {"none of them", {QUuid::createUuid()}, QString()},
        {"one", {second.id}, QStringLiteral("方程\n2026-03-01 07:30\n学生：3x=15")},
        {"in the history's order",
         {second.id, first.id},
         QStringLiteral("分数\n2026-03-02 07:30\n学生：约分\n导师：先找公因数\n\n方程\n2026-03-01 07:30\n学生：3x=15")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rig.shots.exportHistory(c.ids), c.expected);
    }
}

// A drop can be turned down in two ways. Content that is no picture makes importDropped return
// false; a file that is taken but cannot be used returns true and reports its failure afterwards
// in the trace and the status line.
TEST(ShotActions, ADropOnTheBoardIsImported)
{
    QTemporaryDir dir;
    const QByteArray png = encoded(paperPicture(), "PNG");
    const QByteArray webp = encoded(paperPicture(64, 48), "WEBP");
    ASSERT_FALSE(webp.isEmpty()) << "no WebP writer";
    // The upper-case extension is deliberate input: it must be accepted like .png. The next name
    // has two dots, and only its last part decides the type.
    const QUrl pngFile = QUrl::fromLocalFile(writeFile(dir, QStringLiteral("题目.PNG"), png));
    const QUrl webpFile = QUrl::fromLocalFile(writeFile(dir, QStringLiteral("scan.final.webp"), webp));
    // Refused by its extension, so the content plays no part; the case holds even if Qt cannot
    // write GIF and the file is empty.
    const QUrl gifFile = QUrl::fromLocalFile(writeFile(dir, QStringLiteral("动图.gif"), encoded(paperPicture(8, 8), "GIF")));

    struct Case {
        const char *name;
        QList<QUrl> urls;
        QList<QPair<QString, QByteArray>> data;
        QString trace = {}; // empty: the drop is refused
        QSize shown = {};   // empty: nothing imported
    };
    const Case cases[] = {
        {"a PNG file", {pngFile}, {}, "status import_image ok 320x240", {320, 240}},
        {"a WebP file", {webpFile}, {}, "status import_image ok 64x48", {64, 48}},
        {"only the first of two files", {webpFile, pngFile}, {}, "status import_image ok 64x48", {64, 48}},
        {"a refused type", {gifFile}, {}, "status import_image reject ext"},
        {"a file that is gone", {QUrl::fromLocalFile(dir.filePath(QStringLiteral("没了.png")))}, {},
         "status import_image read fail"},
        {"WebP data", {}, {{"image/webp", webp}}, "status import_image ok 64x48", {64, 48}},
        {"PNG data is tried before WebP", {}, {{"image/webp", webp}, {"image/png", png}},
         "status import_image ok 320x240", {320, 240}},
        {"a web page's address", {}, {{"text/uri-list", "https://example.com/a.png\r\n"}}},
        {"plain text", {}, {{"text/plain", "3x+5=20"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ActionsRig rig;
        QStringList solves;
        PictureImport &import = *rig.store->controller<PictureImport>();
        import.setSolve([&solves](const QString &prompt) { solves.append(prompt); });
        QMimeData drop;
        if (!c.urls.isEmpty())
            drop.setUrls(c.urls);
        // Added in the row's order. In the row with both formats WebP goes in first, so importing
        // the 320x240 PNG shows a preference and not the order of the data.
        for (const auto &[type, data] : c.data)
            drop.setData(type, data);
        const bool taken = !c.trace.isEmpty();
        EXPECT_EQ(import.importDropped(drop), taken);
        // A refused drop has no trace line to wait for, so the event loop simply runs for a short
        // while; an import started by mistake could then show up in the checks below.
        if (taken)
            ASSERT_TRUE(runUntil([&] { return rig.trace().contains(c.trace); }));
        else
            runUntil([] { return false; }, 20);
        const bool imported = !c.shown.isEmpty();
        EXPECT_EQ(rig.store->link()->staticImportActive(), imported);
        // An import asks for a solution exactly once, with the fixed prompt; a drop that failed or
        // was refused must not ask at all.
        EXPECT_EQ(solves, imported ? QStringList{ImportImageRules::solvePrompt} : QStringList());
        if (imported)
            EXPECT_EQ(QSize(int(rig.store->link()->frameWidth()), int(rig.store->link()->frameHeight())), c.shown);
        else if (taken)
            EXPECT_EQ(rig.chat.statusLine(), ImportImageRules::openFailed);
    }
}

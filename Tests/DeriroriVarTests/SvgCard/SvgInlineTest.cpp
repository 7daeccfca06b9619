/*
 * Checks SvgInline in two ways. The plain tests run its static helpers over tables of input and
 * expected output. The fixture tests put one item in a white window, set its canvas, fill rule and
 * drawing, then grab the window and judge the result by pixel colours. The setters come first and
 * frame() after them, since it processes pending events before it grabs. Loads are compared with a
 * count taken inside the test, so whatever set-up loaded does not matter.
 */
#include "Shots/SvgInline.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "SvgCardKit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Encodes in memory: the buffer writes into bytes without owning it, so bytes is declared first
// and outlives it.
QByteArray pngOf(const QColor &colour)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A green band across a drawing of w by h units.
QString band(int w, int h)
{
    // Each arg() call replaces every copy of the lowest-numbered marker, so the first fills all
    // the %1 and the second all the %2: band(400, 100) gets viewBox "0 0 400 100" and a rectangle
    // of that same size.
    return QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%2" viewBox="0 0 %1 %2">)"
                          R"(<rect x="0" y="0" width="%1" height="%2" fill="#00ff00"/></svg>)")
        .arg(w)
        .arg(h);
}

// One inline drawing at (100, 100) in a white window of its own, offscreen.
class SvgInlineView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // White matters: outside() counts every sampled pixel that is not near white as a spill
        // from the item.
        window.setColor(Qt::white);
        window.resize(400, 400);
        art = new SvgInline(window.contentItem());
        art->setPosition(QPointF(100, 100));
        art->setSize(QSizeF(200, 200));
        window.show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test judges pixels of a
        // window that was never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The window is a member and is destroyed only after TearDown, so the item goes first, while
    // its scene still exists.
    void TearDown() override { delete art; }

    // Pending events run before the grab, so changes the setters have queued can still reach the
    // picture.
    QImage frame()
    {
        QCoreApplication::processEvents();
        return window.grabWindow();
    }
    // Taken from the item's present place and size, then shrunk by one pixel a side to leave out
    // blended edges: 200 by 200 at (100, 100) becomes columns and rows 101 to 298.
    [[nodiscard]] QRect inside() const { return art->mapRectToScene(QRectF(0, 0, art->width(), art->height())).toRect().adjusted(1, 1, -1, -1); }
    // Everything of the window that is not the item.
    [[nodiscard]] static int outside(const QImage &image, const QRect &item)
    {
        int n = 0;
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4) {
                // Growing by one pixel undoes the shrinking in inside(): 101 to 298 becomes 100 to
                // 299 again. On the grid of 4 the nearest columns that count are then 96 and 300.
                if (!item.adjusted(-1, -1, 1, 1).contains(x, y) && !near(image.pixelColor(x, y), Qt::white))
                    ++n;
            }
        }
        return n;
    }

    QQuickWindow window;
    SvgInline *art = nullptr;
};

}

TEST(SvgInline, ReferencesOutsideTheDrawingAreEmptied)
{
    struct Case {
        const char *name;
        QString svg;
        QString expected;
    };
    // A value ends at the quote that opened it, so an apostrophe inside double quotes is part of
    // it. An emptied value is written with double quotes even where the input had single ones,
    // while the attribute's case and the blanks around the equals sign stay.
    const Case cases[] = {
        {"a local file", R"(<image href="file:///etc/passwd.png"/>)", R"(<image href=""/>)"},
        {"an address by xlink", R"(<image xlink:href='http://example.com/a.png'/>)", R"(<image xlink:href=""/>)"},
        {"a path without a scheme", R"(<image href = "../secret.png" />)", R"(<image href = "" />)"},
        {"a quote of the other kind inside", R"(<image href="file:///a'b.png"/>)", R"(<image href=""/>)"},
        {"upper case", R"(<image HREF="FILE:///x.png"/>)", R"(<image HREF=""/>)"},
        {"a reference inside the drawing stays", R"(<use href="#node-1"/>)", R"(<use href="#node-1"/>)"},
        {"inline data stays", R"(<image href="data:image/png;base64,AAAA"/>)", R"(<image href="data:image/png;base64,AAAA"/>)"},
        {"text that only mentions href stays", "<text>href is a word</text>", "<text>href is a word</text>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SvgInline::withoutOutsideReferences(c.svg), c.expected);
    }
}

TEST(SvgInline, FillingKeepsTheShapeCentredWhileOwnSizeNarrowsToTheViewFromTheTop)
{
    struct Case {
        const char *name;
        QSizeF drawing;
        QSizeF view;
        bool fill;
        QRectF expected;
    };
    // Filling scales by the smaller ratio and centres: 400 by 100 in 200 by 200 scales by 0.5 to
    // 200 by 50, with (200 - 50) / 2 = 75 above it. Own size only ever shrinks, and starts at the
    // top left. An empty QSizeF is invalid and stands for a drawing without a readable size.
    const Case cases[] = {
        {"a wide drawing filling", {400, 100}, {200, 200}, true, {0, 75, 200, 50}},
        {"a small drawing filling is enlarged", {100, 50}, {200, 200}, true, {0, 50, 200, 100}},
        {"a tall drawing filling", {100, 400}, {200, 200}, true, {75, 0, 50, 200}},
        {"a wide drawing at its own size is narrowed", {400, 100}, {200, 200}, false, {0, 0, 200, 50}},
        {"a small drawing at its own size stays small", {100, 50}, {200, 200}, false, {0, 0, 100, 50}},
        {"a huge declared size at its own size", {1e8, 5e7}, {200, 200}, false, {0, 0, 200, 100}},
        {"a huge declared size filling", {1e8, 5e7}, {200, 200}, true, {0, 50, 200, 100}},
        {"no readable size filling", {}, {200, 100}, true, {0, 0, 200, 100}},
        {"no readable size at its own size", {}, {200, 100}, false, {0, 0, 200, 124}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SvgInline::placement(c.drawing, c.view, c.fill), c.expected);
    }
}

TEST_F(SvgInlineView, AHostileDrawingRunsNothingFetchesNothingReadsNoFileAndStaysInItsItem)
{
    LoopbackHttpServer server;
    server.route("*", "/red.png", [](const HttpRequest &) {
        HttpResponse answer;
        answer.headers = {{"Content-Type", "image/png"}};
        answer.body = pngOf(Qt::red);
        return answer;
    });
    TestEnvironment env;
    // Red is the telltale: the server's picture and this file are both plain red, and the drawing
    // itself has no red.
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString file = env.root() + QStringLiteral("/red.png");
    ASSERT_TRUE(red.save(file));
    const QString address = server.baseUrl();
    // The raw strings need the x delimiter because the text itself contains a parenthesis followed
    // by a quote, as in the onload attribute. The pictures come after the green rectangle and
    // cover all of it, so one that was read would hide the green. Both arguments go into one arg()
    // call, so a percent sign in the file path is not taken for a marker.
    const QString svg =
        QStringLiteral(R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )x"
                       R"x(width="100000000" height="100000000" viewBox="0 0 400 400" onload="fetch('%1/onload')">)x"
                       R"x(<script type="text/javascript">fetch('%1/script'); document.body.innerHTML = '';</script>)x"
                       R"x(<script xlink:href="%1/script.js"/>)x"
                       R"x(<style>@import url(%1/style.css); rect { fill: #00ff00 }</style>)x"
                       R"x(<rect x="0" y="0" width="400" height="400" fill="#00ff00"/>)x"
                       R"x(<image x="0" y="0" width="400" height="400" xlink:href="%1/red.png"/>)x"
                       R"x(<image x="0" y="0" width="400" height="400" href="%1/red.png"/>)x"
                       R"x(<image x="0" y="0" width="400" height="400" xlink:href="file://%2"/>)x"
                       R"x(<image x="0" y="0" width="400" height="400" xlink:href="%2"/>)x"
                       R"x(<use xlink:href="%1/parts.svg#x"/>)x"
                       R"x(<foreignObject width="400" height="400"><iframe src="%1/frame"/></foreignObject>)x"
                       R"x(</svg>)x")
            .arg(address, file);
    const int before = art->loads();
    art->setCanvas(QStringLiteral("#0D1117"));
    art->setFillFrame(false);
    art->setSvg(svg);
    const QImage shown = frame();

    EXPECT_EQ(art->loads(), before + 1);
    // inside() is 198 pixels each way, which gives 50 samples a side at a step of 4, so 2000 of
    // 2500 have to be green.
    EXPECT_GT(pixelsNear(shown, Qt::green, inside()), 2000) << "the drawing itself is shown";
    EXPECT_EQ(pixelsNear(shown, Qt::red, shown.rect()), 0) << "a picture the drawing names was read";
    EXPECT_EQ(outside(shown, inside()), 0) << "the drawing reached past its item";
    QCoreApplication::processEvents();
    // The message is evaluated only when the check fails, so first() is not called on an empty
    // list.
    EXPECT_TRUE(server.requests().isEmpty()) << server.requests().first().target.toStdString();

    // The same drawing filling its item stays inside it too.
    art->setFillFrame(true);
    const QImage filled = frame();
    EXPECT_EQ(art->loads(), before + 2);
    EXPECT_EQ(outside(filled, inside()), 0);
    EXPECT_GT(pixelsNear(filled, Qt::green, inside()), 2000);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SvgInlineView, FillingCentresTheDrawingAndOwnSizeStartsAtTheTop)
{
    const QColor canvas(0x0D, 0x11, 0x17);
    art->setCanvas(canvas.name());
    art->setSvg(band(400, 100));
    struct Case {
        const char *name;
        bool fill;
        int greenRow;  // a row of the item where the drawing is
        int canvasRow; // a row where only the canvas shows
    };
    // The 400 by 100 band becomes 200 by 50 in the item. Filling puts it on rows 75 to 125, so row
    // 100 is green and row 20 canvas; at its own size it covers rows 0 to 50 and the two swap.
    const Case cases[] = {
        {"filling: the band in the middle", true, 100, 20},
        {"own size: the band at the top", false, 20, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        art->setFillFrame(c.fill);
        const QImage shown = frame();
        const QPoint origin = art->mapToScene(QPointF(0, 0)).toPoint();
        EXPECT_TRUE(near(shown.pixelColor(origin + QPoint(100, c.greenRow)), Qt::green));
        EXPECT_TRUE(near(shown.pixelColor(origin + QPoint(100, c.canvasRow)), canvas));
        EXPECT_TRUE(near(shown.pixelColor(origin + QPoint(5, c.greenRow)), Qt::green)) << "the band spans the width";
    }
}

TEST_F(SvgInlineView, OnlyAChangedDrawingCanvasOrRuleIsReadAgain)
{
    const int before = art->loads();
    art->setCanvas(QStringLiteral("#0D1117"));
    art->setFillFrame(true);
    art->setSvg(band(300, 120));
    (void)frame();
    EXPECT_EQ(art->loads(), before + 1) << "three inputs set together are read once";

    // Setting equal values must not count as a change, and a new size only places the drawing
    // afresh.
    art->setSvg(band(300, 120));
    art->setCanvas(QStringLiteral("#0D1117"));
    art->setFillFrame(true);
    art->setSize(QSizeF(180, 160));
    (void)frame();
    EXPECT_EQ(art->loads(), before + 1) << "equal inputs and a new size read nothing again";

    art->setFillFrame(false);
    (void)frame();
    EXPECT_EQ(art->loads(), before + 2);
    art->setCanvas(QStringLiteral("#000000"));
    (void)frame();
    EXPECT_EQ(art->loads(), before + 3);

    // The key joins the canvas, the fill rule as 1 and the drawing with line breaks, so a change
    // in one of the three changes the key.
    EXPECT_EQ(SvgInline::contentKey(QStringLiteral("<svg/>"), QStringLiteral("#0D1117"), true),
              QStringLiteral("#0D1117\n1\n<svg/>"));
}

TEST_F(SvgInlineView, AnEmptyOrUnreadableDrawingShowsOnlyTheCanvas)
{
    const QColor canvas(0x0D, 0x11, 0x17);
    art->setCanvas(canvas.name());
    // No text at all, text that is not markup, and markup cut off in the middle of a tag. One item
    // takes them in turn.
    for (const QString &svg : {QString(), QStringLiteral("不是图"), QStringLiteral("<svg><rect")}) {
        SCOPED_TRACE(svg.toStdString());
        art->setSvg(svg);
        const QImage shown = frame();
        const QRect area = inside();
        EXPECT_EQ(pixelsNear(shown, canvas, area), pixelsNear(shown, shown.pixelColor(area.topLeft()), area));
        EXPECT_TRUE(near(shown.pixelColor(area.center()), canvas));
        EXPECT_EQ(outside(shown, area), 0);
    }
}

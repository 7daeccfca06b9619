/*
 * Checks that mind map pages built from a stored SVG can be drawn by QtSvg and land where the
 * layout says. The markup is parsed into nodes and split into pages; a page is then laid out and
 * rendered separately, and pixels of the drawing are sampled at positions taken from the layout. A
 * change to box geometry or colours in the renderer therefore has to be matched here.
 */
#include "Lessons/MindMapNodes.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace {

// The macro must expand to a string literal, as it is joined to "/" at compile time. A file that
// fails to open is reported and yields empty text, which then fails the node count.
QString fixture(const char *name)
{
    QFile f(QStringLiteral(VOZE_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

// Draws the markup through QtSvg at its own size into a PNG file and reads the file back.
QImage drawnThroughPng(const QString &svg, const QString &pngPath)
{
    QSvgRenderer renderer(svg.toUtf8());
    EXPECT_TRUE(renderer.isValid());
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    EXPECT_TRUE(image.save(pngPath, "PNG"));
    return QImage(pngPath).convertToFormat(QImage::Format_RGB32);
}

// Compares channel by channel, limits included. For #FBBF24 with tolerance 70, red is 251, so a
// red of 181 or more passes.
bool near(QRgb got, const char *want, int tolerance = 40)
{
    const QColor w(QString::fromLatin1(want));
    return std::abs(qRed(got) - w.red()) <= tolerance && std::abs(qGreen(got) - w.green()) <= tolerance
        && std::abs(qBlue(got) - w.blue()) <= tolerance;
}

} // namespace

TEST(MindMapDrawn, ModelMapBecomesPagesThatQtSvgDraws)
{
    TestEnvironment te;
    const QString svg = fixture("equation-map.svg");
    const QList<MindNode> nodes = MindMapNodes::parse(svg);
    ASSERT_EQ(nodes.size(), 7);
    EXPECT_EQ(nodes.at(0), (MindNode{"root", "", "一元一次方程"}));
    EXPECT_EQ(nodes.at(5), (MindNode{"m2", "merge", "字母 & 数字"}));

    const QList<MindPage> pages = MindMapNodes::buildPages(svg);
    QStringList titles;
    for (const MindPage &p : pages)
        titles.append(p.title);
    // The overview comes first and the full map last. Of the three first-level branches, check
    // gets no page of its own.
    EXPECT_EQ(titles, (QStringList{"总览", "移项", "合并同类项", "完整导图"}));

    for (qsizetype i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages.at(i).title.toStdString());
        const MindLayout lay = MindMapNodes::layout(nodes, pages.at(i).collapsed);
        const QString drawn = MindMapNodes::renderPage(svg, pages.at(i));
        EXPECT_FALSE(drawn.contains(QStringLiteral("stroke=\"red\""))) << "the model's own geometry is dropped";
        const QImage image = drawnThroughPng(drawn, te.root() + QStringLiteral("/page%1.png").arg(i));
        // An ASSERT, because the pixel positions below make sense only if image and layout share
        // one size.
        ASSERT_EQ(image.size(), QSize(qRound(lay.width), qRound(lay.height)));
        EXPECT_TRUE(near(image.pixel(2, 2), "#0D1117"));
        for (const MindBox &b : lay.boxes) {
            SCOPED_TRACE(b.id.toStdString());
            // Inside the box, left of the label: the box fill.
            EXPECT_TRUE(near(image.pixel(int(b.x) + 6, int(b.y) + 20), "#1E293B"));
            if (b.toggle) {
                // The fold control's ring sits on the lower edge, in the middle.
                const int cx = int(b.x) + int(b.width) / 2;
                // The ring has radius 11 around a centre on the box's lower edge, 40 below its
                // top, so cx + 11 falls on its stroke. The thin curved line blends with its
                // surroundings, hence the wider tolerance.
                EXPECT_TRUE(near(image.pixel(cx + 11, int(b.y) + 40), "#FBBF24", 70));
            }
        }
    }
}

TEST(MindMapDrawn, OverviewThumbnailDrawsOnlyTheFirstLevel)
{
    const QString svg = fixture("equation-map.svg");
    const QString overview = MindMapNodes::overviewSVG(svg);
    QStringList shown;
    for (const MindNode &n : MindMapNodes::parse(overview))
        shown.append(n.id);
    EXPECT_EQ(shown, (QStringList{"root", "move", "merge", "check"}));
    QSvgRenderer renderer(overview.toUtf8());
    EXPECT_TRUE(renderer.isValid());
}

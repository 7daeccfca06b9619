/*
 * Checks what TranscriptModel does with a drawing that arrives as SVG text, first as text and then
 * as pixels. The table test passes short fragments to withoutOutsideReferences and compares the
 * exact string that comes back. The other test renders a whole document with drawingOf and counts
 * sampled pixels by colour, so that a picture on disk which the SVG names would show as red over
 * green.
 */
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Views/TranscriptModel.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

int pixelsNear(const QImage &image, const QColor &colour)
{
    // Every fourth pixel is sampled both ways, so a 720 x 360 image filled with the colour counts
    // 180 x 90 = 16200, not its full area.
    int n = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30
                && std::abs(c.blue() - colour.blue()) < 30)
                ++n;
        }
    }
    return n;
}

}

TEST(TranscriptDrawing, ReferencesOutsideTheDrawingAreEmptied)
{
    struct Case {
        const char *name;
        QString svg;
        QString expected;
    };
    // Just the value is emptied: the attribute's case and the spaces around its equals sign stay,
    // while single quotes come back as double ones.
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
        EXPECT_EQ(TranscriptModel::withoutOutsideReferences(c.svg), c.expected);
    }
}

TEST(TranscriptDrawing, AReplysDrawingIsDrawnWithoutTheFilesItNames)
{
    TestEnvironment env;
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString path = env.root() + QStringLiteral("/red.png");
    ASSERT_TRUE(red.save(path));

    // The same file is named twice, by file scheme and by bare path, and either image would cover
    // the green rectangle.
    const QString svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 400 200">)"
                                       R"(<rect x="0" y="0" width="400" height="200" fill="#00ff00"/>)"
                                       R"(<image x="0" y="0" width="400" height="200" xlink:href="file://%1"/>)"
                                       R"(<image x="0" y="0" width="400" height="200" xlink:href="%1"/></svg>)")
                            .arg(path);
    const QImage drawn = TranscriptModel::drawingOf(svg);
    ASSERT_FALSE(drawn.isNull());
    // 780 / 400 = 1.95 and 360 / 200 = 1.8; the smaller factor wins, giving 720 x 360.
    EXPECT_EQ(drawn.size(), QSize(720, 360)) << "fitted into 780 x 360, proportions kept";
    EXPECT_GT(pixelsNear(drawn, Qt::green), 1000);
    EXPECT_EQ(pixelsNear(drawn, Qt::red), 0) << "the file named by the drawing was read";

    EXPECT_TRUE(TranscriptModel::drawingOf(QStringLiteral("不是图")).isNull());
}

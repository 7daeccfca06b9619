/*
 * Checks the QR codes as SVG documents, from outside and from inside. One test draws the SVG into
 * an image and has a separate reader decode it, so encoder and drawing are proved together.
 * Another parses the XML and checks the size, the quiet zone and the shape of the modules. The
 * last covers input that yields no code, for which the result is empty.
 */
#include "Page/StudyProcessQR.h"
#include "Support/Printers.h"
#include "Support/QrRead.h"
#include "Support/TestEnvironment.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// The SVG drawn the way a browser would, 8 pixels a module, and read back by zbarimg.
QString readBack(const QByteArray &svg, const QString &folder)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return QStringLiteral("<invalid svg>");
    // The view box is measured in modules, so a one-letter code of 29 modules becomes an image of
    // 232 by 232 pixels.
    const int side = renderer.viewBox().width() * 8;
    QImage image(side, side, QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Grey also means that the white background has to come
    // from the SVG itself.
    image.fill(Qt::gray);
    QPainter painter(&image);
    renderer.render(&painter);
    // Painting must be finished before the image is saved, as the painter is still active on it
    // until then.
    painter.end();
    const QString path = folder + QStringLiteral("/qr.png");
    if (!image.save(path))
        return QStringLiteral("<not saved>");
    return readQrCode(path);
}

}

TEST(StudyProcessQR, CodesReadBackWithARealReader)
{
    TestEnvironment env;
    const QString texts[] = {
        QStringLiteral("http://192.168.1.20:28771/"),
        QStringLiteral("https://study.example.cn/v1/study-process/0123456789abcdef0123456789abcdef"),
        QStringLiteral("学习过程 · 二维码"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(readBack(StudyProcessQR::svg(text), env.root()), text);
    }
    // The text is trimmed before it is encoded.
    EXPECT_EQ(readBack(StudyProcessQR::svg(QStringLiteral("  http://10.0.0.5:28772/ \n")), env.root()),
              QStringLiteral("http://10.0.0.5:28772/"));
    // The loopback line is passed over and the query is dropped before encoding.
    EXPECT_EQ(readBack(StudyProcessQR::svgForPhoneURL(QStringLiteral("http://127.0.0.1:28771/\nhttp://10.0.0.5:28771/?a=1")), env.root()),
              QStringLiteral("http://10.0.0.5:28771/"));
}

TEST(StudyProcessQR, DocumentShape)
{
    const QByteArray svg = StudyProcessQR::svg(QStringLiteral("A"));
    const QRegularExpression start(QStringLiteral(
        "^<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 (\\d+) (\\d+)\" shape-rendering=\"crispEdges\">"
        "<rect width=\"(\\d+)\" height=\"(\\d+)\" fill=\"#FFFFFF\"/><rect "));
    const auto m = start.match(QString::fromUtf8(svg));
    ASSERT_TRUE(m.hasMatch()) << svg.left(200).toStdString();
    const int side = m.captured(1).toInt();
    // Version 1 has 21 modules a side, and 4 more on both sides make 29.
    EXPECT_EQ(side, 21 + 8) << "a one-letter code is version 1 with a quiet zone of 4";
    EXPECT_EQ(m.captured(2).toInt(), side);
    EXPECT_EQ(m.captured(3).toInt(), side);
    EXPECT_EQ(m.captured(4).toInt(), side);
    EXPECT_TRUE(svg.endsWith("</svg>"));
    EXPECT_FALSE(svg.contains('\n'));

    // After the background every element is a 1-by-1 dark module inside the quiet zone.
    QXmlStreamReader xml(svg);
    int rects = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("rect"))
            continue;
        // The first rect is the background, which fills the whole view box and would fail the
        // module checks below.
        if (rects++ == 0)
            continue;
        const auto a = xml.attributes();
        EXPECT_EQ(a.value(QStringLiteral("width")), QLatin1String("1"));
        EXPECT_EQ(a.value(QStringLiteral("height")), QLatin1String("1"));
        EXPECT_EQ(a.value(QStringLiteral("fill")), QLatin1String("#0F172A"));
        const int x = a.value(QStringLiteral("x")).toInt();
        const int y = a.value(QStringLiteral("y")).toInt();
        // With a side of 29, x and y may run from 4 to 24.
        EXPECT_TRUE(x >= 4 && x < side - 4 && y >= 4 && y < side - 4) << x << "," << y;
    }
    // The reader's loop also ends on malformed XML, so without this check a broken document could
    // pass with the modules read so far.
    EXPECT_FALSE(xml.hasError());
    EXPECT_GT(rects, 100);
}

// The 8000 letters are far above the 2953 bytes that the largest QR code takes in byte mode, so
// encoding must fail and give an empty result, the same as for blank text or a loopback address.
TEST(StudyProcessQR, NothingToEncode)
{
    EXPECT_TRUE(StudyProcessQR::svg(QStringLiteral(" \n\t ")).isEmpty());
    EXPECT_TRUE(StudyProcessQR::svg(QString()).isEmpty());
    EXPECT_TRUE(StudyProcessQR::svgForPhoneURL(QStringLiteral("http://127.0.0.1:28771/")).isEmpty());
    // Beyond what a QR code can hold.
    EXPECT_TRUE(StudyProcessQR::svg(QString(8000, u'x')).isEmpty());
}

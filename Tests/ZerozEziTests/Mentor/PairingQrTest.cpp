#include "Mentor/ParentGate.h"
#include "Support/Printers.h"
#include "Support/QrRead.h"
#include "Support/TestEnvironment.h"

#include <QImage>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <qrencode.h>

#include <gtest/gtest.h>

namespace {

// The link as a QR picture: 6 pixels a module and the 4-module quiet zone readers need.
QString writeQr(const QString &text, const QString &path)
{
    QRcode *code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int scale = 6;
    const int border = 4;
    const int side = (code->width + 2 * border) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar *line = image.scanLine((y + border) * scale + dy);
                for (int dx = 0; dx < scale; ++dx)
                    line[(x + border) * scale + dx] = 0;
            }
        }
    }
    QRcode_free(code);
    return image.save(path, "PNG") ? path : QString();
}

}

TEST(PairingQr, LinkSurvivesTheCodeAndReadsBackWhole)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) << "zbar-tools is part of the set-up list";
    TestEnvironment te;
    struct Case { const char *name; QString host; QString token; };
    const Case cases[] = {
        {"a fresh token", QStringLiteral("192.168.1.23"), ParentGate::newToken()},
        {"a token with query syntax", QStringLiteral("10.0.0.2"), QStringLiteral("a&host=evil#x y")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString link = ParentGate::pairingURL(c.host, 39216, c.token);
        const QString png = writeQr(link, te.root() + QStringLiteral("/qr%1.png").arg(++n));
        ASSERT_FALSE(png.isEmpty());
        const QString read = readQrCode(png);
        EXPECT_EQ(read, link);

        const QUrl url(read);
        EXPECT_EQ(url.scheme(), QStringLiteral("rodaza"));
        EXPECT_EQ(url.host(), QStringLiteral("parent-bind"));
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("v")), QStringLiteral("1"));
        EXPECT_EQ(query.allQueryItemValues(QStringLiteral("host")), QStringList{c.host});
        EXPECT_EQ(query.queryItemValue(QStringLiteral("port")), QStringLiteral("39216"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), c.token);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded), QStringLiteral("书桌"));
    }
}

/*
 * Checks the address rules around the QR codes, as tables of input and expected result. A snapshot
 * path has to match one exact form, and snapshotURL joins it to a base address only when both
 * parts are acceptable. isSiteRootQR tells the site's own LAN code from other QR addresses.
 * enlargedSource builds on that distinction to choose which image the enlarged view shows.
 */
#include "Page/StudyQRAddress.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {
// path is built from hex32 while the program starts. Objects in one source file are initialised in
// the order they are defined, so hex32 has to stay first.
const QString hex32 = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString path = QStringLiteral("/v1/study-process/") + hex32;
}

TEST(StudyQRAddress, SnapshotPaths)
{
    struct Case {
        const char *name;
        QString path;
        bool safe;
    };
    // The last case matters for a pattern that ends in "$", which also matches just before a final
    // line break. The path has to end right after the 32nd digit.
    const Case cases[] = {
        {"32 lower-case digits", path, true},
        {"upper case", QStringLiteral("/v1/study-process/") + hex32.toUpper(), false},
        {"31 digits", path.chopped(1), false},
        {"33 digits", path + u'0', false},
        {"a trailing slash", path + u'/', false},
        {"a query", path + QStringLiteral("?x=1"), false},
        {"something before", QStringLiteral("/api") + path, false},
        {"a line after", path + QStringLiteral("\n"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted path comes back unchanged; a refused one gives no value, which differs from
        // an empty string.
        EXPECT_EQ(StudyQRAddress::safeSnapshotPath(c.path), c.safe ? std::optional(c.path) : std::nullopt);
    }
}

TEST(StudyQRAddress, SnapshotAddresses)
{
    struct Case {
        const char *name;
        QString base;
        QString path;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"slash and blank at the end", QStringLiteral(" https://study.example.cn/// \n"), path,
         QStringLiteral("https://study.example.cn") + path},
        {"plain http", QStringLiteral("http://10.0.0.2:8080"), path, QStringLiteral("http://10.0.0.2:8080") + path},
        {"scheme in capitals", QStringLiteral("HTTPS://study.example.cn"), path, std::nullopt},
        {"no scheme", QStringLiteral("study.example.cn"), path, std::nullopt},
        {"another scheme", QStringLiteral("ftp://study.example.cn"), path, std::nullopt},
        {"an unsafe path", QStringLiteral("https://study.example.cn"), path + QStringLiteral("/.."), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyQRAddress::snapshotURL(c.base, c.path), c.expected);
    }
}

TEST(StudyQRAddress, OwnLanQr)
{
    struct Case {
        const char *name;
        QString address;
        bool own;
    };
    // After trimming, either the text is exactly "/qr.svg" or it is a full address whose whole
    // path is that. A snapshot's code also ends in "/qr.svg", but its path is longer, so it does
    // not count as the LAN code.
    const Case cases[] = {
        {"the bare path", QStringLiteral("/qr.svg"), true},
        {"the bare path with blanks", QStringLiteral("  /qr.svg \n"), true},
        {"any host", QStringLiteral("http://192.168.1.20:28771/qr.svg"), true},
        {"any scheme", QStringLiteral("ftp://x/qr.svg"), true},
        {"the bare path with a query", QStringLiteral("/qr.svg?x=1"), false},
        {"no slash", QStringLiteral("qr.svg"), false},
        {"a snapshot's QR", QStringLiteral("https://study.example.cn") + path + QStringLiteral("/qr.svg"), false},
        {"the cloud route", QStringLiteral("/cloud-qr.svg"), false},
        {"empty", QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyQRAddress::isSiteRootQR(c.address), c.own);
    }
}

TEST(StudyQRAddress, EnlargedView)
{
    EXPECT_EQ(StudyQRAddress::enlargedAlt(true), QStringLiteral("放大的云端二维码"));
    EXPECT_EQ(StudyQRAddress::enlargedAlt(false), QStringLiteral("放大的局域网二维码"));
    struct Case {
        const char *name;
        QString header;
        QString root;
        bool cloud;
        QString expected;
    };
    // The root comes into play only for the cloud view, when the header source is blank or is the
    // LAN code. Then "v1/s" gains a leading slash and becomes "/v1/s/qr.svg", while " / " has
    // nothing left after trimming and gives an empty source. In the other cases the trimmed header
    // source is returned and the root is ignored.
    const Case cases[] = {
        {"cloud over the LAN QR takes the snapshot root", QStringLiteral("/qr.svg"), QStringLiteral("/v1/study-process/abc/"),
         true, QStringLiteral("/v1/study-process/abc/qr.svg")},
        {"a root without leading slash gets one", QStringLiteral(""), QStringLiteral("v1/s"), true, QStringLiteral("/v1/s/qr.svg")},
        {"an absolute root stays", QStringLiteral(" "), QStringLiteral("https://c.cn/s"), true, QStringLiteral("https://c.cn/s/qr.svg")},
        {"empty root", QStringLiteral("/qr.svg"), QStringLiteral(" / "), true, QString()},
        {"cloud keeps its own header source", QStringLiteral(" /cloud-qr.svg?u=x "), QStringLiteral("/r"), true,
         QStringLiteral("/cloud-qr.svg?u=x")},
        {"LAN keeps the header source", QStringLiteral(" /qr.svg "), QStringLiteral("/r"), false, QStringLiteral("/qr.svg")},
        {"LAN keeps an empty source", QString(), QStringLiteral("/r"), false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyQRAddress::enlargedSource(c.header, c.root, c.cloud), c.expected);
    }
}

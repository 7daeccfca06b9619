/*
 * Checks the checkup's probes one by one, without a session or a window. The network probe runs
 * against a loopback service with an environment and limits made for each case, while the
 * brightness and keyboard probes get pictures and a device list written out here. The expected
 * values are exact, because the checkup rows show the details word for word.
 */
#include "Upkeep/CheckupProbes.h"

#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Any HTTP answer counts as reaching the service, even a 503; only silence or a failed connection
// makes the row a problem. The proxy part is added in either case and does not change the outcome.
TEST(CheckupProbes, NetworkRowAgainstAHealthServer)
{
    struct Case {
        const char *name;
        std::optional<HttpResponse> health; // none: the base is a name that never resolves
        bool ok;
        QString detail;
        QString proxy = {};
    };
    const QString tail = QStringLiteral(" · 系统代理未开");
    const Case cases[] = {
        {"200", HttpResponse::json(200, "{}"), true, QStringLiteral("192.168.1.20 · 外网可达") + tail},
        {"503 still reaches the service", HttpResponse::text(503, "busy"), true,
         QStringLiteral("192.168.1.20 · 外网可达") + tail},
        {"no answer", HttpResponse::stall(), false, QStringLiteral("超时（192.168.1.20）") + tail},
        {"a name that never resolves", std::nullopt, false, QStringLiteral("无法连接（本机地址 192.168.1.20）") + tail},
        {"a proxy in the environment", HttpResponse::json(200, "{}"), true,
         QStringLiteral("192.168.1.20 · 外网可达 · 系统代理已开"), QStringLiteral("http://127.0.0.1:3128")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer service;
        EnvMap env;
        if (c.health) {
            service.route("GET", "/v1/health", *c.health);
            env.insert(QStringLiteral("RODAZA_PUBLIC_URL"), service.baseUrl());
        } else {
            // The top-level domain "invalid" is reserved, so no real host can ever answer to this
            // name.
            env.insert(QStringLiteral("RODAZA_PUBLIC_URL"), QStringLiteral("http://desk-health.invalid"));
        }
        if (!c.proxy.isEmpty())
            env.insert(QStringLiteral("HTTPS_PROXY"), c.proxy);
        CheckupProbes::NetworkLimits limits;
        limits.path = 100ms;
        limits.health = {300, 600}; // the desk waits 4 s of silence, 5 s in all
        HttpClient http;
        QElapsedTimer took;
        took.start();
        const NetworkCheck::Result result = runTask(CheckupProbes::network(
            http, {QStringLiteral("127.0.0.1"), QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.2")}, env, limits));
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.detail, c.detail);
        // Leaves ample room above the short limits, but would catch a stalled service being waited
        // for with the desk's own 5 s.
        EXPECT_LT(took.elapsed(), 3000);
        if (c.health)
            EXPECT_EQ(service.requests().value(0).target, "/v1/health");
    }
}

// RGB32 has no transparency, so the brightness comes from the colour alone.
QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Brightness runs from 0 for black to 255 for white, and -1 means there was no picture to measure,
// which keeps it apart from a black one.
TEST(CheckupProbes, FrameLumaSamplesAGridOfAbout48)
{
    EXPECT_DOUBLE_EQ(CheckupProbes::frameLuma(filled(640, 480, Qt::black)), 0);
    EXPECT_DOUBLE_EQ(CheckupProbes::frameLuma(filled(640, 480, Qt::white)), 255);
    EXPECT_DOUBLE_EQ(CheckupProbes::frameLuma(QImage()), -1);
    // Nothing shows through a transparent picture: it is drawn on black.
    QImage clear(64, 64, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    EXPECT_DOUBLE_EQ(CheckupProbes::frameLuma(clear), 0);

    // 40 pixels wide: every column counts, so the mean is that of all of them.
    QImage narrow(40, 2, QImage::Format_RGB32);
    double all = 0;
    for (int x = 0; x < 40; ++x) {
        // Grey steps from 0 to 234. With equal red, green and blue the brightness is the value
        // itself, and the mean comes to 4680 / 40 = 117. A skipped column would shift it.
        const int v = x * 6;
        all += v;
        for (int y = 0; y < 2; ++y)
            narrow.setPixelColor(x, y, QColor(v, v, v));
    }
    EXPECT_NEAR(CheckupProbes::frameLuma(narrow), all / 40, 1e-9);

    // 4,032 pixels wide: only every 84th column is looked at.
    QImage wide = filled(4032, 3, Qt::black);
    // 4032 / 48 = 84, so the white columns are exactly the 48 sampled ones. A mean of 255 shows
    // that none of the black columns between them was read.
    for (int x = 0; x < 4032; x += 84)
        for (int y = 0; y < 3; ++y)
            wide.setPixelColor(x, y, Qt::white);
    EXPECT_DOUBLE_EQ(CheckupProbes::frameLuma(wide), 255);
    QImage offGrid = filled(4032, 3, Qt::black);
    // Column 85 lies just past the sampled column 84, so its white must not show in the mean.
    for (int y = 0; y < 3; ++y)
        offGrid.setPixelColor(85, y, Qt::white);
    EXPECT_DOUBLE_EQ(CheckupProbes::frameLuma(offGrid), 0);
}

TEST(CheckupProbes, KeyboardsAmongTheInputDevices)
{
    // Four devices, two of them keyboards. The power button is not counted although it has the kbd
    // handler too, so that handler alone does not make a keyboard; the mouse has none.
    const QString list = QStringLiteral(
        "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
        "N: Name=\"Power Button\"\n"
        "H: Handlers=kbd event0 \n"
        "B: EV=3\n"
        "B: KEY=10000000000000 0\n"
        "\n"
        "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
        "N: Name=\"AT Translated Set 2 keyboard\"\n"
        "H: Handlers=sysrq kbd event1 leds \n"
        "B: EV=120013\n"
        "B: KEY=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n"
        "\n"
        "I: Bus=0003 Vendor=046d Product=c52b Version=0111\n"
        "N: Name=\"Logitech USB Receiver Mouse\"\n"
        "H: Handlers=mouse0 event2 \n"
        "B: EV=17\n"
        "B: KEY=ffff0000 0 0 0 0\n"
        "\n"
        "I: Bus=0003 Vendor=05ac Product=024f Version=0111\n"
        "N: Name=\"USB Keyboard\"\n"
        "H: Handlers=sysrq kbd event3 leds \n"
        "B: EV=120013\n"
        "B: KEY=1000000000007 ff9f207ac14057ff febeffdfffefffff fffffffffffffffe\n");
    EXPECT_EQ(CheckupProbes::keyboardCountIn(list), 2);
    EXPECT_EQ(CheckupProbes::keyboardCountIn(QString()), 0);
    // A list that cannot be read gives -1, not 0, so "not known" stays apart from "no keyboard".
    EXPECT_EQ(CheckupProbes::keyboardCount(QStringLiteral("/nonexistent/input/devices")), -1);
}

} // namespace

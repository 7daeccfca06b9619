/*
 * Loads the real study page in a headless browser and checks what its script makes of the data. A
 * loopback server hands out the page, the JSON for status, events and talks, and the two QR
 * images. A probe script added to the page opens the enlarged code and leaves its findings in a
 * pre element. The test then reads the dumped DOM, unpacks the probe's JSON from it, and finally
 * looks at the server's request log. Routes must be set before the dump, since the page asks for
 * them while it loads.
 */
#include "Page/StudyProcessPage.h"
#include "Page/StudyProcessQR.h"
#include "Rules/StudyProcessRules.h"
#include "Support/HeadlessBrowser.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QByteArray photoID = "0123456789abcdef0123456789abcdef";

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The element with this id, as the browser left it.
QString element(const QString &dom, const QString &id)
{
    // Matches the opening tag alone, so callers see the element's attributes but not its content.
    // An id that is not found gives an empty string.
    const QRegularExpression re(QStringLiteral("<[a-z]+ [^>]*id=\"%1\"[^>]*>").arg(id));
    return re.match(dom).captured(0);
}

}

TEST(StudyPageInBrowser, ShowsTheRecordAsTextWithItsPhotosAndCodes)
{
    // Without a browser the test fails here instead of being skipped.
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty()) << "chromium is part of the set-up list";
    TestEnvironment env;
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const QString cloud = QStringLiteral("https://study.example.cn/v1/study-process/") + QString::fromLatin1(photoID);
    // The second event carries markup in its text on purpose: a page that inserted it as HTML
    // would create a bold element and an image with an error handler.
    const QList<QJsonObject> events{
        {{"id", "e1"}, {"kind", "hands"}, {"t", now - 120}, {"duration", 30}, {"text", "手在画面里 30 秒"}},
        {{"id", "e2"}, {"kind", "page"}, {"t", now - 60}, {"image_id", QString::fromLatin1(photoID)},
         {"text", "<b>粗体</b> & <img src=x onerror=alert(1)>"}},
    };
    const QJsonObject talk{{"id", "u1"}, {"title", "三角形<i>面积</i>"}, {"started_at", now - 90}, {"updated_at", now - 30},
                           {"count", 1}, {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"text", "怎么算？"}}}}};

    LoopbackHttpServer server;
    // The page as served, and a probe after it that opens the enlarged cloud code once the
    // header images are in and reports what the canvas shows.
    const QString probe = QStringLiteral(
        "<script>window.addEventListener('load', function () { setTimeout(function () {"
        "openQrZoom(true);"
        "var c = document.getElementById('zoom-canvas'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, dark = 0;"
        "for (var i = 0; i < d.length; i += 4) if (d[i] < 128) dark++;"
        "var pre = document.createElement('pre'); pre.id = 'probe';"
        "pre.textContent = JSON.stringify({open: document.getElementById('zoom').className, caption: document.getElementById('zoom-caption').textContent, dark: dark, total: d.length / 4});"
        "document.documentElement.appendChild(pre); }, 1500); });</script>");
    // The probe comes after the whole page, and an HTML parser still runs a script found there. By
    // the time its load handler fires, openQrZoom from the page is defined.
    server.route("GET", "/", HttpResponse::text(200, (StudyProcessPage::html() + probe).toUtf8(), "text/html; charset=utf-8"));
    server.route("GET", "/status", HttpResponse::json(200, json({{"phone", "http://192.168.1.20:28771/"},
                                                                   {"continuous_sync", true},
                                                                   {"cloud_state", "idle"},
                                                                   {"cloud_url", cloud}})));
    // The events go through the real paging rule, so the page gets the same envelope of page,
    // pages, total and events that paginate builds.
    server.route("GET", "/events", HttpResponse::json(200, json(StudyProcessRules::paginate(events, std::nullopt, 20))));
    server.route("GET", "/talks", HttpResponse::json(200, json({{"talks", QJsonArray{talk}}})));
    const QByteArray qr = StudyProcessQR::svg(QStringLiteral("http://192.168.1.20:28771/"));
    server.route("GET", "/qr.svg", HttpResponse::text(200, qr, "image/svg+xml"));
    server.route("GET", "/cloud-qr.svg", HttpResponse::text(200, StudyProcessQR::svg(cloud), "image/svg+xml"));
    // The body is no image, which does not matter here: the test looks at the src attribute and
    // not at a decoded picture.
    server.route("GET", "/p/" + photoID, HttpResponse::text(200, "not really a jpeg", "image/jpeg"));

    const auto dom = HeadlessBrowser::dumpDomOfUrl(server.baseUrl() + QStringLiteral("/"), 4000);
    ASSERT_TRUE(dom);
    // Texts from the record stay text.
    EXPECT_TRUE(dom->contains(QStringLiteral("&lt;b&gt;粗体&lt;/b&gt; &amp; &lt;img src=x onerror=alert(1)&gt;"))) << dom->toStdString();
    EXPECT_FALSE(dom->contains(QStringLiteral("<b>粗体</b>")));
    EXPECT_TRUE(dom->contains(QStringLiteral("手在画面里 30 秒")));
    EXPECT_TRUE(dom->contains(QStringLiteral("src=\"/p/") + QString::fromLatin1(photoID) + u'"'));
    // Both codes show, each from its own route.
    EXPECT_FALSE(element(*dom, QStringLiteral("qrbox-lan")).contains(QStringLiteral("empty")));
    EXPECT_FALSE(element(*dom, QStringLiteral("qrbox-cloud")).contains(QStringLiteral("empty")));
    EXPECT_TRUE(element(*dom, QStringLiteral("qr-lan")).contains(QStringLiteral("src=\"/qr.svg\"")));
    // The cloud address travels as a query value, so it must be percent-encoded: "://" becomes
    // "%3A%2F%2F". The expected text stops just before the photo id.
    EXPECT_TRUE(element(*dom, QStringLiteral("qr-cloud"))
                    .contains(QStringLiteral("src=\"/cloud-qr.svg?u=https%3A%2F%2Fstudy.example.cn%2Fv1%2Fstudy-process%2F")))
        << element(*dom, QStringLiteral("qr-cloud")).toStdString();
    EXPECT_TRUE(dom->contains(QStringLiteral("云端同步：开")));
    // Today has hand activity: its day in the week row carries a dot.
    EXPECT_TRUE(dom->contains(QRegularExpression(QStringLiteral("<button[^>]*class=\"[^\"]*sel[^\"]*dot"))))
        << dom->toStdString();

    // The enlarged view is the header image drawn on the canvas: dark modules, white around.
    const auto m = QRegularExpression(QStringLiteral("<pre id=\"probe\">(.*?)</pre>")).match(*dom);
    ASSERT_TRUE(m.hasMatch());
    QString probeJson = m.captured(1);
    // The dump holds the JSON as escaped HTML text. The ampersand has to be undone last; done
    // first, it could turn "&amp;quot;" into "&quot;" and the other step would then decode it a
    // second time.
    probeJson.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
    const QJsonObject zoom = QJsonDocument::fromJson(probeJson.toUtf8()).object();
    EXPECT_EQ(zoom.value("open").toString(), QStringLiteral("open"));
    EXPECT_EQ(zoom.value("caption").toString(), QStringLiteral("放大的云端二维码"));
    // The probe steps through the RGBA data four bytes at a time and counts pixels whose red value
    // is below 128. An all-white canvas gives a share of 0. An untouched one is transparent black
    // and gives 1, which is why there is an upper limit as well. With no pixels, 0 / 0 is NaN and
    // both comparisons fail.
    const double share = zoom.value("dark").toDouble() / zoom.value("total").toDouble();
    EXPECT_GT(share, 0.2) << probeJson.toStdString();
    EXPECT_LT(share, 0.7) << probeJson.toStdString();

    // The list is compared by whole entries, so "GET /cloud-qr.svg" is found only when path()
    // leaves out the u query that the page adds.
    QStringList asked;
    for (const HttpRequest &r : server.requests())
        asked << QString::fromLatin1(r.method + ' ' + r.path());
    for (const char *route : {"GET /status", "GET /events", "GET /talks", "GET /qr.svg", "GET /cloud-qr.svg"})
        EXPECT_TRUE(asked.contains(QString::fromLatin1(route))) << route;
}

/*
 * Checks which HTML the study page is served from and the two acceptance checks on a template's
 * text. The first test holds the shipped template to both checks and to the routes it must
 * mention. The others use small files and strings: one goes through lists of template places, one
 * breaks a good text in a single spot per case, and one puts a local template in the RODAZA_HOME
 * folder. The built-in page is the last resort, so a result that equals it means no usable
 * template was found.
 */
#include "Page/StudyProcessPage.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(StudyProcessPage, ShippedTemplatePassesBothChecks)
{
    const QString page = StudyProcessPage::html();
    // html() falls back to the built-in page without an error, so a lost template would go
    // unnoticed without this comparison.
    EXPECT_NE(page, StudyProcessPage::builtInPage()) << "the library carries its template";
    EXPECT_TRUE(page.contains(QStringLiteral("<title>学习过程</title>")));
    EXPECT_TRUE(StudyProcessPage::zoomReusesHeaderImage(page));
    EXPECT_TRUE(StudyProcessPage::showsDualQRLabels(page));
    // Outside text reaches the page only as text, never as markup.
    EXPECT_FALSE(page.contains(QStringLiteral("innerHTML")));
    EXPECT_FALSE(page.contains(QStringLiteral("eval(")));
    // The routes it uses.
    for (const char *route : {"\"/status\"", "\"/events", "\"/talks\"", "\"/p/\"", "/logo.png", "\"/qr.svg\"",
                              "/cloud-qr.svg", "\"/sync\"", "method: \"POST\""})
        EXPECT_TRUE(page.contains(QString::fromLatin1(route))) << route;
}

TEST(StudyProcessPage, TemplatePlaces)
{
    TestEnvironment env;
    const QString good = env.writeFile(QStringLiteral("good.html"), "<html><title>学习过程</title>mine</html>");
    const QString untitled = env.writeFile(QStringLiteral("untitled.html"), "<html><title>Study</title></html>");
    const QString missing = env.root() + QStringLiteral("/missing.html");
    const QString packaged = StudyProcessPage::packagedTemplatePath();
    struct Case {
        const char *name;
        QStringList places;
        QString expected;
    };
    // Places are tried in order, and the first file that exists decides. In the third case
    // good.html stands behind the untitled file and is still not used: a missing file moves the
    // search on, while a file without the expected title ends it with the built-in page.
    const Case cases[] = {
        {"an installed template wins", {good, packaged}, QStringLiteral("<html><title>学习过程</title>mine</html>")},
        {"a missing one is skipped", {missing, good}, QStringLiteral("<html><title>学习过程</title>mine</html>")},
        {"one without the title gives the built-in page", {untitled, good}, StudyProcessPage::builtInPage()},
        {"nothing at all", {missing}, StudyProcessPage::builtInPage()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyProcessPage::html(c.places), c.expected);
    }
    EXPECT_EQ(StudyProcessPage::builtInPage(),
              QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><title>学习过程</title><body><h1>学习过程</h1></body></html>"));
}

TEST(StudyProcessPage, AcceptanceChecksCatchBadTemplates)
{
    // The second function sets zoomImg.src and loads "/qr.svg", both of which are refused inside
    // openQrZoom. The text passes only if the check stops at the end of that function's body.
    const QString zoomOk = QStringLiteral(
        "function openQrZoom(cloud) {\n  ctx.drawImage(img, 0, 0);\n  alt = cloud ? \"放大的云端二维码\" : \"放大的局域网二维码\";\n}\n"
        "function next() { zoomImg.src = api(\"/qr.svg\"); }\n");
    struct Case {
        const char *name;
        QString text;
        bool expected;
    };
    // The failing cases built from zoomOk change one thing each, so one rule alone has to catch
    // them. The LAN QR case, for example, still calls drawImage and keeps both captions, and fails
    // for the "/qr.svg" it loads.
    const Case zoomCases[] = {
        {"draws the header image; later functions do not count", zoomOk, true},
        {"no such function", QStringLiteral("function other() { drawImage }"), false},
        {"loads the LAN QR again", QString(zoomOk).replace(QStringLiteral("ctx.drawImage(img, 0, 0);"), QStringLiteral("ctx.drawImage(img); x = api(\"/qr.svg\");")), false},
        {"sets the source", QString(zoomOk).replace(QStringLiteral("ctx.drawImage"), QStringLiteral("zoomImg.src = src; ctx.drawImage")), false},
        {"no canvas", QString(zoomOk).replace(QStringLiteral("drawImage"), QStringLiteral("draw")), false},
        {"one caption missing", QString(zoomOk).replace(QStringLiteral("放大的云端二维码"), QStringLiteral("云端")), false},
    };
    for (const Case &c : zoomCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StudyProcessPage::zoomReusesHeaderImage(c.text), c.expected);
    }
    const QString dual = QStringLiteral(
        "<div id=\"qrbox-lan\"><span>局域网</span></div><div id=\"qrbox-cloud\"><span>云端</span></div>"
        "<script>function paintCloudQr(u) { img.src = \"/cloud-qr.svg?u=\" + u; }</script>");
    EXPECT_TRUE(StudyProcessPage::showsDualQRLabels(dual));
    // Losing the cloud label is enough to fail although both box ids are still there.
    EXPECT_FALSE(StudyProcessPage::showsDualQRLabels(QString(dual).remove(QStringLiteral("<span>云端</span>"))));
    // Here both labels remain and the LAN box id is what is missing.
    EXPECT_FALSE(StudyProcessPage::showsDualQRLabels(QString(dual).replace(QStringLiteral("qrbox-lan"), QStringLiteral("qrbox"))));
}

TEST(StudyProcessPage, RodazaHomeOverridesTheShippedTemplate)
{
    TestEnvironment env;
    // This call comes before RODAZA_HOME is set and the last one after it, so html() has to look
    // the place up again; a page kept from the first call would fail the test.
    EXPECT_NE(StudyProcessPage::html(), StudyProcessPage::builtInPage());
    env.writeFile(QStringLiteral("rodaza/StudyProcessPage.html"), "<title>学习过程</title>local");
    env.set("RODAZA_HOME", env.root() + QStringLiteral("/rodaza"));
    EXPECT_EQ(StudyProcessPage::html(), QStringLiteral("<title>学习过程</title>local"));
}

#include "Guides/HelpDesk.h"
#include "Support/HeadlessBrowser.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

// The help page embeds the payload straight into a script; line and paragraph separators
// and a closing script tag inside an article must not break it.
TEST(HelpPayloadInPage, ScriptReadsTheArticlesBack)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty()) << "chromium is part of the set-up list";
    TestEnvironment te;
    HelpDesk::HelpBundle bundle;
    bundle.sections = {{QStringLiteral("s"), QStringLiteral("节"), {{QStringLiteral("p"), QStringLiteral("页"), QStringLiteral("p.html")}}}};
    bundle.articles.insert(QStringLiteral("s/p"), QStringLiteral("一\u2028二\u2029三</script><b>x</b>"));
    bundle.topic = QStringLiteral("phone/intro");
    const QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><pre id=\"out\">pending</pre><script>"
        "var payload = ") + HelpDesk::payloadJSON(bundle) + QStringLiteral(";"
        "var a = payload.articles['s/p'];"
        "document.getElementById('out').textContent = 'ok ' + payload.topic + ' ' + a.length + ' ' + "
        "a.charCodeAt(1).toString(16) + ' ' + a.charCodeAt(3).toString(16) + ' ' + payload.catalog.sections[0].pages[0].title;"
        "</script></body></html>");
    const QString file = te.writeFile(QStringLiteral("help.html"), page.toUtf8());
    const auto dom = HeadlessBrowser::dumpDom(file);
    ASSERT_TRUE(dom);
    // 5 characters before "</script>", 9 of the tag, 8 of "<b>x</b>".
    EXPECT_TRUE(dom->contains(QStringLiteral("<pre id=\"out\">ok phone/intro 22 2028 2029 页</pre>"))) << dom->toStdString();
}

/*
 * Checks how the help centre loads its catalog and articles from a folder and hands them to a
 * page. load reads catalog.json and stores each article under "section/page"; the resulting bundle
 * then feeds the fallback HTML, the one-line proof and the JSON payload. Tests of loading write
 * real files into a temporary environment, while tests of output alone fill a bundle by hand. A
 * separate group checks that allowsLocal accepts only URLs that resolve inside the help folder.
 */
#include "Guides/HelpDesk.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// A help folder inside a scoped environment; files written relative to it.
struct HelpFolder {
    TestEnvironment env;
    // Built from env, so env has to be declared first: members are initialised in order of
    // declaration.
    QString dir = env.root() + QStringLiteral("/help");
    // Paths land under help/. Tests that need a file outside the folder call env.writeFile
    // directly.
    void write(const QString &relative, const QByteArray &bytes) { env.writeFile(QStringLiteral("help/") + relative, bytes); }
};

QByteArray catalog(const QByteArray &pages)
{
    // The section id has blanks around it on purpose: load trims it, so the article keys start
    // with "s/".
    return R"({"sections":[{"id":" s ","title":"第一节","pages":[)" + pages + "]}]}";
}

} // namespace

TEST(HelpDesk, MissingCatalogIsAnEmptyBundle)
{
    HelpFolder h;
    h.write(QStringLiteral("index.html"), "<html></html>");
    // The topic is passed through and index.html is looked for even though there is no catalog.
    const auto bundle = HelpDesk::load(h.dir, QStringLiteral("phone/intro"));
    EXPECT_TRUE(bundle.sections.isEmpty());
    EXPECT_TRUE(bundle.articles.isEmpty());
    EXPECT_EQ(bundle.topic, QStringLiteral("phone/intro"));
    EXPECT_TRUE(bundle.indexExists);
    EXPECT_FALSE(HelpDesk::load(h.env.root() + QStringLiteral("/nowhere"), {}).indexExists);
}

TEST(HelpDesk, ArticlesStayInsideTheirFolder)
{
    HelpFolder h;
    h.write(QStringLiteral("articles/a/ok.html"), "<h1>好</h1>正文");
    h.write(QStringLiteral("secret.html"), "outside");
    h.env.writeFile(QStringLiteral("elsewhere.html"), "far outside");
    // The link sits inside articles but its target is outside the help folder, so a check of the
    // path text alone would accept it.
    ASSERT_TRUE(QFile::link(h.env.root() + QStringLiteral("/elsewhere.html"), h.dir + QStringLiteral("/articles/link.html")));
    h.write(QStringLiteral("articles/bad.html"), QByteArray("\xff\xfe bad utf8"));
    // File names are relative to articles/. Leading slashes are dropped and backslashes become
    // slashes, so "//a\ok.html" still finds a/ok.html. The last NUL entry reads as a/ok.html if
    // its dots are folded as text, but as link.html if the name is cut at the NUL; it has to be
    // refused either way.
    h.write(QStringLiteral("catalog.json"), catalog(R"(
        {"id":"plain","title":"t","file":"a/ok.html"},
        {"id":"slashes","title":"t","file":"//a\\ok.html"},
        {"id":"empty","title":"t","file":""},
        {"id":"up","title":"t","file":"/../secret.html"},
        {"id":"through","title":"t","file":"a/../../secret.html"},
        {"id":"colon","title":"t","file":"c:a/ok.html"},
        {"id":"link","title":"t","file":"link.html"},
        {"id":"badutf8","title":"t","file":"bad.html"},
        {"id":"absent","title":"t","file":"none.html"},
        {"id":"nul","title":"t","file":"link.html\u0000"},
        {"id":"nul-inside","title":"t","file":"link.html\u0000/../a/ok.html"},
        "not an object"
    )"));
    const auto bundle = HelpDesk::load(h.dir, {});
    ASSERT_EQ(bundle.sections.size(), 1);
    EXPECT_EQ(bundle.sections[0].id, QStringLiteral("s"));
    // Twelve entries were written; only the one that is not an object is dropped. A page with a
    // refused file stays in the section.
    EXPECT_EQ(bundle.sections[0].pages.size(), 11);
    EXPECT_EQ(bundle.articles.value(QStringLiteral("s/plain")), QStringLiteral("<h1>好</h1>正文"));
    EXPECT_EQ(bundle.articles.value(QStringLiteral("s/slashes")), QStringLiteral("<h1>好</h1>正文"));
    // Each refusal gives the same placeholder text, so the page still has something to show.
    for (const char *refused : {"empty", "up", "through", "colon", "link", "badutf8", "absent", "nul", "nul-inside"})
        EXPECT_EQ(bundle.articles.value(QStringLiteral("s/") + QString::fromLatin1(refused)), HelpDesk::missingArticle) << refused;
}

TEST(HelpDesk, LaterPageWinsAndFallbackPage)
{
    HelpFolder h;
    h.write(QStringLiteral("articles/one.html"), "<h1>One</h1>");
    h.write(QStringLiteral("articles/two.html"), "<p>Two</p>");
    h.write(QStringLiteral("articles/blank.html"), " \n ");
    // Both pages with id p stay in the section but share the key s/p, so the later file's text is
    // shown for each of them.
    h.write(QStringLiteral("catalog.json"), R"({"sections":[
        {"id":"s","title":"","pages":[{"id":"p","title":"T","file":"one.html"},{"id":"p","title":"T","file":"two.html"},
                                      {"id":"w","title":"","file":"blank.html"}]},
        {"id":"","title":"","pages":[{"id":"x","title":"X","file":"one.html"}]}]})");
    const auto bundle = HelpDesk::load(h.dir, {});
    EXPECT_EQ(bundle.articles.value(QStringLiteral("s/p")), QStringLiteral("<p>Two</p>"));
    const QString html = HelpDesk::fallbackHTML(bundle);
    // Headed by its id; the blank article is shown as the placeholder; the id-less section has no heading.
    EXPECT_TRUE(html.contains(QStringLiteral("<h2>s</h2><p>Two</p><p>Two</p><h1>w</h1><p>这篇还没有写。</p></body></html>")));
    EXPECT_EQ(html.count(QStringLiteral("<h2>")), 1);
    // The two articles are s/p and s/w. The 10 characters are those of "<p>Two</p>", the first
    // page's article, which has no h1 to report.
    EXPECT_EQ(HelpDesk::proof(bundle), QStringLiteral("articles=2 nonempty=2 index=0 first=s/p chars=10 h1="));
}

TEST(HelpDesk, FallbackOfAnEmptyBundle)
{
    const QString head = QStringLiteral(
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>zu帮助</title><style>body{background:#0b0e14;"
        "color:#e8eef7;font-family:'PingFang SC','Microsoft YaHei',sans-serif;margin:28px;line-height:1.6;} h1{font-size:28px;} "
        "h2{color:#7ee0ff;font-size:18px;}</style></head><body>");
    // The whole document is compared, so any change to the style or wording of the fallback has to
    // be made here too.
    EXPECT_EQ(HelpDesk::fallbackHTML({}),
              head + QStringLiteral("<p>zu帮助</p><p>这台电脑上没有找到帮助中心。</p></body></html>"));
    EXPECT_EQ(HelpDesk::proof({}), QStringLiteral("articles=0 nonempty=0 index=0 first= chars=0 h1="));
}

TEST(HelpDesk, HeadingAndProof)
{
    // The tag is matched in either case, inner tags are removed and the ends are trimmed.
    EXPECT_EQ(HelpDesk::heading(QStringLiteral("x<H1> <b>连接</b> 手机 </h1>")), QStringLiteral("连接 手机"));
    // Only a bare h1 tag that is also closed counts; an attribute or a missing end tag gives an
    // empty heading.
    EXPECT_EQ(HelpDesk::heading(QStringLiteral("<h1 class=\"a\">no</h1>")), QString());
    EXPECT_EQ(HelpDesk::heading(QStringLiteral("<h1>open")), QString());

    HelpDesk::HelpBundle bundle;
    // The ids and text contain %1 and %2 because a proof built with chained arg() calls would
    // replace them with later values.
    bundle.sections = {{QStringLiteral("s"), QStringLiteral("S"), {{QStringLiteral("p%1"), QStringLiteral("T"), {}}}}};
    bundle.articles.insert(QStringLiteral("s/p%1"), QStringLiteral("<h1>第一\n行 %2</h1>"));
    bundle.indexExists = true;
    // The line break in the heading becomes a space, which keeps the proof on one line. The count
    // uses the raw article: 4 for the opening tag, 7 inside, 5 for the closing tag, 16 in all.
    EXPECT_EQ(HelpDesk::proof(bundle), QStringLiteral("articles=1 nonempty=1 index=1 first=s/p%1 chars=16 h1=第一 行 %2"));
}

TEST(HelpDesk, PayloadEscapesLineSeparators)
{
    HelpDesk::HelpBundle bundle;
    bundle.sections = {{QStringLiteral("s"), QStringLiteral("节"), {{QStringLiteral("p"), QStringLiteral("页"), QStringLiteral("a/b.html")}}}};
    bundle.articles.insert(QStringLiteral("s/p"), QStringLiteral("a\u2028b\u2029c</script>"));
    bundle.topic = QStringLiteral("phone/intro");
    const QString json = HelpDesk::payloadJSON(bundle);
    EXPECT_EQ(json, QStringLiteral(R"({"articles":{"s\/p":"a\u2028b\u2029c<\/script>"},"catalog":{"sections":[{"id":"s","pages":[{"file":"a\/b.html","id":"p","title":"页"}],"title":"节"}]},"topic":"phone\/intro"})"));
    EXPECT_FALSE(json.contains(QChar(0x2028)));
    // Parsing the text again shows that the escapes change only the spelling, not the article.
    const QJsonObject back = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(back.value(QStringLiteral("articles")).toObject().value(QStringLiteral("s/p")).toString(),
              QStringLiteral("a\u2028b\u2029c</script>"));
}

TEST(HelpDesk, AllowsOnlyFilesInsideTheFolder)
{
    HelpFolder h;
    h.write(QStringLiteral("index.html"), "x");
    h.env.writeFile(QStringLiteral("outside.html"), "x");
    // This link leads from inside the folder back to its parent, so up/outside.html names a file
    // that exists but lies outside.
    ASSERT_TRUE(QFile::link(h.env.root(), h.dir + QStringLiteral("/up")));
    const QUrl folder = QUrl::fromLocalFile(h.dir);
    EXPECT_TRUE(HelpDesk::allowsLocal(QUrl::fromLocalFile(h.dir + QStringLiteral("/index.html")), folder));
    EXPECT_TRUE(HelpDesk::allowsLocal(folder, folder));
    EXPECT_FALSE(HelpDesk::allowsLocal(QUrl::fromLocalFile(h.dir + QStringLiteral("/up/outside.html")), folder));
    EXPECT_FALSE(HelpDesk::allowsLocal(QUrl::fromLocalFile(h.dir + QStringLiteral("/../outside.html")), folder));
    // The sibling's path starts with the same characters as the folder's, so a bare prefix
    // comparison would let it in.
    EXPECT_FALSE(HelpDesk::allowsLocal(QUrl::fromLocalFile(h.dir + QStringLiteral("-sibling/x.html")), folder));
    // A URL that is not a local file is refused, even though its path looks like one in the help
    // folder.
    EXPECT_FALSE(HelpDesk::allowsLocal(QUrl(QStringLiteral("https://example.com/help/index.html")), folder));
}

/*
 * Pins the SVG text written for a mind map, from single boxes and links up to whole pages and the
 * cached overview. The drawing keeps the node attributes of its source, so parsing the output must
 * give back the nodes it shows. Several checks compare exact text, which makes attribute order and
 * number format part of what is tested. The overview cache outlives a single call and is shared by
 * the tests in one process.
 */
#include "Lessons/MindMapNodes.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

// Shared by labels and fold signs, so the expected text names the font in one place.
const QString font = QStringLiteral("font-size=\"16\" font-family=\"-apple-system,sans-serif\"");

QSet<QString> nodeIds(std::initializer_list<const char *> names)
{
    QSet<QString> out;
    for (const char *n : names)
        out.insert(QString::fromUtf8(n));
    return out;
}

} // namespace

// With root folded one box is left: 24 + 88 + 24 = 136 wide and 24 + 40 + 24 high, plus 12 for the
// fold control, which makes 100. The control's circle sits at (44,40) relative to the translated
// group, the middle of the lower edge.
TEST(MindMapRender, FoldedRootIsOneBoxWithAPlus)
{
    const QString expected = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 136 100\" width=\"136\" height=\"100\" "
        "preserveAspectRatio=\"xMidYMid meet\"><rect width=\"100%\" height=\"100%\" fill=\"#0D1117\"/>"
        "<g class=\"rodaza-node\" data-id=\"root\" data-parent=\"\" data-label=\"分数\" transform=\"translate(24,24)\">"
        "<rect width=\"88\" height=\"40\" rx=\"8\" fill=\"#1E293B\" stroke=\"#38BDF8\" stroke-width=\"1.5\"/>"
        "<text x=\"16\" y=\"26\" fill=\"#F8FAFC\" ") + font + QStringLiteral(">分数</text>"
        "<g data-rodaza-toggle=\"root\"><circle cx=\"44\" cy=\"40\" r=\"11\" fill=\"#0F172A\" stroke=\"#FBBF24\" stroke-width=\"2\"/>"
        "<text x=\"44\" y=\"45\" text-anchor=\"middle\" fill=\"#FBBF24\" ") + font + QStringLiteral(">+</text></g></g></svg>");
    EXPECT_EQ(MindMapNodes::render(MindMapNodes::fixture, nodeIds({"root"})), expected);
}

// Five nodes under one root need four links, and root and a, the two with children, carry a minus
// sign. The link to a starts at x 140 + 44 = 184 and y 24 + 40 + 11 = 75, below the control's
// circle, and ends at the top middle of a, (126,116).
TEST(MindMapRender, OpenFixtureHasFiveBoxesFourLinksAndTwoMinusSigns)
{
    const QString out = MindMapNodes::render(MindMapNodes::fixture, {});
    EXPECT_EQ(out.count(QStringLiteral("<g class=\"rodaza-node\"")), 5);
    EXPECT_EQ(out.count(QStringLiteral("<path ")), 4);
    EXPECT_EQ(out.count(QStringLiteral("data-rodaza-toggle=")), 2);
    // The sign is U+2212, not the ASCII hyphen, so a search for "-" would not find it.
    EXPECT_EQ(out.count(QStringLiteral(">\u2212</text>")), 2);
    EXPECT_FALSE(out.contains(QStringLiteral(">+</text>")));
    EXPECT_TRUE(out.contains(QStringLiteral("data-rodaza-toggle=\"root\"")));
    EXPECT_TRUE(out.contains(QStringLiteral("data-rodaza-toggle=\"a\"")));
    // root (140,24) below its control to a (82,116): the middle height 95.5 rounds away from zero.
    EXPECT_TRUE(out.contains(QStringLiteral(
        "<path d=\"M 184 75 C 184 96, 126 96, 126 116\" stroke=\"#38BDF8\" stroke-opacity=\"0.55\" stroke-width=\"2\" fill=\"none\"/>")))
        << out.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 368 272\"")));
    // The drawing reads back as the same map.
    EXPECT_EQ(MindMapNodes::parse(out), MindMapNodes::parse(MindMapNodes::fixture));
}

TEST(MindMapRender, MarkupInLabelsAndIdsIsEscaped)
{
    // The label holds a bare < next to entities. Decoded once and escaped once on output, it must
    // come out without doubled entities; the single quote stays, as the attributes use double
    // quotes.
    const QString svg = QStringLiteral(
        R"(<g class="rodaza-node" data-id="r&amp;s" data-label="a<b &amp; &quot;c&quot; 'd'"></g>)"
        R"(<g class="rodaza-node" data-id="k" data-parent="r&amp;s" data-label="K"></g>)");
    const QString out = MindMapNodes::render(svg, {});
    EXPECT_TRUE(out.contains(QStringLiteral("data-id=\"r&amp;s\" data-parent=\"\" data-label=\"a&lt;b &amp; &quot;c&quot; 'd'\"")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(">a&lt;b &amp; &quot;c&quot; 'd'</text>")));
    EXPECT_TRUE(out.contains(QStringLiteral("data-parent=\"r&amp;s\" data-label=\"K\"")));
    EXPECT_EQ(MindMapNodes::parse(out), MindMapNodes::parse(svg));
}

TEST(MindMapRender, FewerThanTwoNodesComeBackUnchanged)
{
    // The self-closing group still counts as a node, so this is the case of exactly one.
    const QString one = QStringLiteral(R"(<svg viewBox="0 0 5 5"><g class="rodaza-node" data-id="x" data-label="X"/></svg>)");
    const QString none = QStringLiteral("<svg><circle r=\"3\"/></svg>");
    for (const QString &svg : {one, none}) {
        EXPECT_EQ(MindMapNodes::render(svg, {}), svg);
        EXPECT_EQ(MindMapNodes::renderPage(svg, MindPage{"总览", {}, {}}), svg);
        EXPECT_EQ(MindMapNodes::overviewSVG(svg), svg);
    }
}

TEST(MindMapRender, PagesUseExplicitMarkupOrTheirFoldedSet)
{
    const MindPage explicitPage{"全图", nodeIds({"root"}), QStringLiteral("<svg>own</svg>")};
    // The page's own markup wins over both its folded set and the set passed in.
    EXPECT_EQ(MindMapNodes::renderPage(MindMapNodes::fixture, explicitPage, nodeIds({"a"})), QStringLiteral("<svg>own</svg>"));
    const MindPage overview{"总览", nodeIds({"a"}), {}};
    EXPECT_EQ(MindMapNodes::renderPage(MindMapNodes::fixture, overview), MindMapNodes::render(MindMapNodes::fixture, nodeIds({"a"})));
    // A set passed as third argument replaces the page's own, even when empty: the page folds a,
    // but here the whole map is drawn open. Leaving the argument out keeps the page's set.
    EXPECT_EQ(MindMapNodes::renderPage(MindMapNodes::fixture, overview, QSet<QString>()),
              MindMapNodes::render(MindMapNodes::fixture, {}));
}

TEST(MindMapRender, OverviewIsTheFirstPageAndTheCacheEmptiesPast32)
{
    const QString first = MindMapNodes::overviewSVG(MindMapNodes::fixture);
    EXPECT_EQ(first, MindMapNodes::render(MindMapNodes::fixture, nodeIds({"a"})));
    EXPECT_EQ(MindMapNodes::overviewSVG(MindMapNodes::fixture), first);

    // Fill up to 33 entries; the next distinct text empties the cache before it is stored.
    int n = 0;
    // Loops on the count rather than a fixed number of calls, because earlier tests may have left
    // entries behind. The rising n makes the texts distinct; a repeated one would add no entry.
    while (MindMapNodes::overviewCacheCount() < 33)
        (void)MindMapNodes::overviewSVG(QStringLiteral("<svg>%1</svg>").arg(n++));
    EXPECT_EQ(MindMapNodes::overviewCacheCount(), 33);
    (void)MindMapNodes::overviewSVG(QStringLiteral("<svg>one more</svg>"));
    // The 33 old entries are gone and only the new text is stored.
    EXPECT_EQ(MindMapNodes::overviewCacheCount(), 1);
}

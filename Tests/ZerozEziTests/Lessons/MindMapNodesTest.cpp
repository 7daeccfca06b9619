/*
 * Pins the rules that turn SVG groups into a mind map: parsing nodes, folding, placing boxes and
 * splitting the map into pages. Parsing yields a flat list in document order in which a node names
 * its parent by id; the folding, layout and page checks build on that list or on markup parsed
 * into it. Folding state is a plain set of ids passed in and returned, so the calls tested here
 * need no set-up order. Many cases share the five-node fixture, where root holds a and b, and a
 * holds a1 and a2.
 */
#include "Lessons/MindMapNodes.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

// attrs goes in verbatim, so callers escape it themselves; inner nests further groups inside this
// one.
QString node(const QString &attrs, const QString &inner = {})
{
    return QStringLiteral("<g class=\"rodaza-node\" ") + attrs + u'>' + inner + QStringLiteral("</g>");
}

// Gives a braced list a definite type, since layout accepts markup as well as a node list.
QList<MindNode> chain(std::initializer_list<MindNode> nodes)
{
    return QList<MindNode>(nodes);
}

QSet<QString> ids(std::initializer_list<const char *> names)
{
    QSet<QString> out;
    for (const char *n : names)
        out.insert(QString::fromUtf8(n));
    return out;
}

// Keeps the order of the boxes, which is parent first, then its children's subtrees from left to
// right.
QStringList boxIds(const MindLayout &l)
{
    QStringList out;
    for (const MindBox &b : l.boxes)
        out.append(b.id);
    return out;
}

} // namespace

TEST(MindMapNodesParse, ReadsNodeGroupsByTheirRules)
{
    struct Case {
        const char *name;
        QString svg;
        QList<MindNode> expected;
    };
    // A node without data-parent takes the nearest enclosing node as its parent. A duplicate id
    // adds no node and lends no parent: nested in p, its child c looks past it to the outer p,
    // while at top level nothing lies beyond it and c becomes a root. A self-closing group
    // encloses nothing, so t after s is a root too. The 20-character id is cut to 18 for the label
    // but stays whole as the id. The named entities shown are decoded; the numeric &#20; stays as
    // written.
    const Case cases[] = {
        {"empty text", QString(), {}},
        {"fixture in document order", MindMapNodes::fixture,
         {{"root", "", "分数"}, {"a", "root", "约分"}, {"a1", "a", "分子"}, {"a2", "a", "分母"}, {"b", "root", "通分"}}},
        {"id with the node prefix", node(R"(id="rodaza-node-7" data-label="七")"), {{"7", "", "七"}}},
        {"bare node prefix stays", node(R"(id="rodaza-node-" data-label="x")"), {{"rodaza-node-", "", "x"}}},
        {"data-id wins over id", node(R"(id="rodaza-node-7" data-id=" k " data-label="x")"), {{"k", "", "x"}}},
        {"missing label takes 18 characters of the id",
         node(R"(data-id="一二三四五六七八九十一二三四五六七八九十")"),
         {{"一二三四五六七八九十一二三四五六七八九十", "", "一二三四五六七八九十一二三四五六七八"}}},
        {"nested group without data-parent is a child",
         node(R"(data-id="p" data-label="P")", node(R"(data-id="c" data-label="C")")),
         {{"p", "", "P"}, {"c", "p", "C"}}},
        {"explicit empty parent makes a root",
         node(R"(data-id="p" data-label="P")", node(R"(data-id="c" data-parent="" data-label="C")")),
         {{"p", "", "P"}, {"c", "", "C"}}},
        {"plain group between keeps the node parent",
         node(R"(data-id="p" data-label="P")", QStringLiteral("<g transform=\"x\">") + node(R"(data-id="c" data-label="C")") + "</g>"),
         {{"p", "", "P"}, {"c", "p", "C"}}},
        {"duplicate id takes a slot but no node",
         node(R"(data-id="p" data-label="P")",
              node(R"(data-id="p" data-label="again")", node(R"(data-id="c" data-label="C")"))),
         {{"p", "", "P"}, {"c", "p", "C"}}},
        {"duplicate at top level leaves its children as roots",
         node(R"(data-id="p" data-label="P")") + node(R"(data-id="p" data-label="P2")", node(R"(data-id="c" data-label="C")")),
         {{"p", "", "P"}, {"c", "", "C"}}},
        {"class token in the middle", QStringLiteral(R"(<g class="a rodaza-node b" data-id="x" data-label="X"></g>)"),
         {{"x", "", "X"}}},
        {"ideographic space parts class tokens",
         QStringLiteral("<g class=\"a\u3000rodaza-node\" data-id=\"x\" data-label=\"X\"></g>"), {{"x", "", "X"}}},
        {"rodaza-nodes is another class", QStringLiteral(R"(<g class="rodaza-nodes" data-id="x" data-label="X"></g>)"), {}},
        {"glyph and g-x are not groups",
         QStringLiteral(R"(<glyph class="rodaza-node" data-id="g" data-label="G"/><g-x class="rodaza-node" data-id="h" data-label="H"></g-x>)"),
         {}},
        {"upper-case G is a group", QStringLiteral(R"(<G class="rodaza-node" data-id="x" data-label="X"></G>)"), {{"x", "", "X"}}},
        {"quoted > does not end the tag",
         QStringLiteral(R"(<g data-note="a>b" class="rodaza-node" data-id="x" data-label="1 > 0"></g>)"), {{"x", "", "1 > 0"}}},
        {"single quotes", QStringLiteral(R"(<g class='rodaza-node' data-id='x' data-label='X'></g>)"), {{"x", "", "X"}}},
        {"entities decoded in id, parent and label",
         node(R"(data-id="a&amp;b" data-parent="&lt;r&gt;" data-label="&quot;x&apos; &#20;")"),
         {{"a&b", "<r>", "\"x' &#20;"}}},
        {"self-closing node takes no slot",
         QStringLiteral(R"(<g class="rodaza-node" data-id="s" data-label="S"/>)") + node(R"(data-id="t" data-label="T")"),
         {{"s", "", "S"}, {"t", "", "T"}}},
        {"blank label and no id is dropped", node(R"(data-label="  ")"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MindMapNodes::parse(c.svg), c.expected);
    }
}

// The name must match as a whole: xdata-id comes first and contains data-id, yet its value is not
// taken. The same markup shows that a single node does not make a mind map.
TEST(MindMapNodesParse, AttributeInsideALongerNameDoesNotCount)
{
    const QString svg = QStringLiteral(R"(<g class="rodaza-node" xdata-id="no" data-id="yes" data-label="Y"></g>)");
    EXPECT_EQ(MindMapNodes::parse(svg), (QList<MindNode>{{"yes", "", "Y"}}));
    EXPECT_TRUE(MindMapNodes::isMindMap(MindMapNodes::fixture));
    EXPECT_FALSE(MindMapNodes::isMindMap(svg));
}

TEST(MindMapNodesFolding, CollapseToggleAndHidden)
{
    const auto nodes = MindMapNodes::parse(MindMapNodes::fixture);
    // Only nodes with children can be folded, so the leaves a1, a2 and b are left out.
    EXPECT_EQ(MindMapNodes::collapseAll(nodes), ids({"root", "a"}));
    EXPECT_EQ(MindMapNodes::toggle("a", {}, nodes), ids({"a"}));
    EXPECT_EQ(MindMapNodes::toggle("a", ids({"a", "root"}), nodes), ids({"root"}));
    // Toggling a leaf or an unknown id returns the set as it was, so no id without children gets
    // in.
    EXPECT_EQ(MindMapNodes::toggle("a1", ids({"a"}), nodes), ids({"a"}));
    EXPECT_EQ(MindMapNodes::toggle("nobody", ids({"a"}), nodes), ids({"a"}));
    // A folded node hides all its descendants but stays visible itself, so root is missing from
    // the set.
    EXPECT_EQ(MindMapNodes::hiddenIDs(nodes, MindMapNodes::collapseAll(nodes)), ids({"a", "a1", "a2", "b"}));
    EXPECT_EQ(MindMapNodes::hiddenIDs(nodes, ids({"a"})), ids({"a1", "a2"}));
    // A lone node has no layout, so it counts as hidden even though nothing is folded.
    EXPECT_EQ(MindMapNodes::hiddenIDs(chain({{"solo", "", "S"}}), {}), ids({"solo"}));
}

// Boxes here are 88 wide with 28 between them, inside a margin of 24. A parent is centred over the
// full span of its subtree: a1 and a2 cover 24 to 228, so a starts at 126 - 44 = 82; with b the
// span is 24 to 344, so root starts at 184 - 44 = 140. Levels are 92 apart. The canvas is 344 + 24
// = 368 wide and 208 + 40 + 24 = 272 high.
TEST(MindMapNodesLayout, FixtureBoxesAndCanvas)
{
    const MindLayout open = MindMapNodes::layout(MindMapNodes::fixture, {});
    const QList<MindBox> expected{
        {"root", 140, 24, 88, 40, true, false}, {"a", 82, 116, 88, 40, true, false}, {"a1", 24, 208, 88, 40, false, false},
        {"a2", 140, 208, 88, 40, false, false}, {"b", 256, 116, 88, 40, false, false},
    };
    EXPECT_EQ(open.boxes, expected);
    EXPECT_EQ(open.width, 368);
    EXPECT_EQ(open.height, 272);

    const MindLayout overview = MindMapNodes::layout(MindMapNodes::fixture, ids({"a"}));
    EXPECT_EQ(boxIds(overview), (QStringList{"root", "a", "b"}));
    // The last two flags say that the box has a fold control and that it is folded. With its
    // children gone, a moves to the left margin.
    EXPECT_EQ(overview.boxes.at(1), (MindBox{"a", 24, 116, 88, 40, true, true}));
    EXPECT_EQ(overview.width, 252);
    EXPECT_EQ(overview.height, 192); // the folded box's control needs 12 more below
}

TEST(MindMapNodesLayout, ForestRules)
{
    struct Case {
        const char *name;
        QList<MindNode> nodes;
        QStringList order;
        // Left empty where a case checks the order alone.
        QList<double> xs = {};
    };
    // No input may lose a node or loop for ever: a missing, unknown or own id as parent makes a
    // root, and a closed loop is entered at its first node. A further root starts right of the
    // tree before it, so o sits at 24 + 88 + 28 = 140. The ten-character parent is 192 wide, yet
    // its 88-wide child stays at 24 instead of being centred at 76.
    const Case cases[] = {
        {"one node is no layout", {{"a", "", "A"}}, {}},
        {"mutual parents: first in the document is the root", {{"x", "y", "X"}, {"y", "x", "Y"}}, {"x", "y"}},
        {"unknown parent is a further root to the right", {{"r", "", "R"}, {"k", "r", "K"}, {"o", "ghost", "O"}},
         {"r", "k", "o"}, {24, 24, 140}},
        {"self parent is a root", {{"a", "a", "A"}, {"b", "a", "B"}}, {"a", "b"}},
        {"later duplicate ignored", {{"a", "", "A"}, {"b", "a", "B"}, {"b", "", "again"}}, {"a", "b"}},
        {"long parent keeps its children flush left",
         {{"p", "", "一二三四五六七八九十"}, {"c", "p", "C"}}, {"p", "c"}, {24, 24}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MindLayout l = MindMapNodes::layout(c.nodes, {});
        EXPECT_EQ(boxIds(l), c.order);
        if (!c.xs.isEmpty()) {
            QList<double> xs;
            for (const MindBox &b : l.boxes)
                xs.append(b.x);
            EXPECT_EQ(xs, c.xs);
        }
    }
    // Equality covers the canvas size too, so a lone node gives the same result as a default-built
    // layout.
    EXPECT_EQ(MindMapNodes::layout(chain({{"a", "", "A"}}), {}), MindLayout{});
}

TEST(MindMapNodesLayout, CycleBelowARootIsCutAtItsFirstNode)
{
    // p and q name each other; neither hangs off r, so p becomes a further root with q under it.
    const auto l = MindMapNodes::layout(chain({{"r", "", "R"}, {"p", "q", "P"}, {"q", "p", "Q"}}), {});
    EXPECT_EQ(boxIds(l), (QStringList{"r", "p", "q"}));
    EXPECT_TRUE(l.boxes.at(1).toggle);
    EXPECT_FALSE(l.boxes.at(2).toggle); // its only child is p, already on the trail
}

// The widths fit 16 per character plus 32, but at least 88: three characters would need 80 and get
// 88, ten get 192. A thumb with a skin tone is two code points but counts once, so four of them
// give 96.
TEST(MindMapNodesLayout, BoxWidthCountsCharacters)
{
    EXPECT_EQ(MindMapNodes::boxWidth("分数线"), 88);
    EXPECT_EQ(MindMapNodes::boxWidth("一二三四五六七八九十"), 192);
    EXPECT_EQ(MindMapNodes::boxWidth("👍🏽👍🏽👍🏽👍🏽"), 96);
}

TEST(MindMapNodesPages, PagesFollowTheMainBranches)
{
    const QList<MindPage> fixturePages = MindMapNodes::buildPages(MindMapNodes::fixture);
    // The overview folds the main branches that have children. As a is the only one, its page
    // already shows the whole map and no 完整导图 page follows.
    EXPECT_EQ(fixturePages, (QList<MindPage>{{"总览", ids({"a"}), {}}, {"约分", {}, {}}}));

    // Two branches have children, so a branch's page folds the other one and a full map closes the
    // list. The leaf z gets no page, and x, whose label is empty, is titled by its id.
    const QString two = node(R"(data-id="r" data-label="R")") + node(R"(data-id="x" data-parent="r" data-label="")")
        + node(R"(data-id="x1" data-parent="x" data-label="X1")") + node(R"(data-id="y" data-parent="r" data-label="Y")")
        + node(R"(data-id="y1" data-parent="y" data-label="Y1")") + node(R"(data-id="z" data-parent="r" data-label="Z")");
    EXPECT_EQ(MindMapNodes::buildPages(two), (QList<MindPage>{{"总览", ids({"x", "y"}), {}},
                                                             {"x", ids({"y"}), {}},
                                                             {"Y", ids({"x"}), {}},
                                                             {"完整导图", {}, {}}}));

    // No main branch has children, so there is nothing to fold and the overview is the only page.
    const QString flat = node(R"(data-id="r" data-label="R")") + node(R"(data-id="leaf" data-parent="r" data-label="L")");
    EXPECT_EQ(MindMapNodes::buildPages(flat), (QList<MindPage>{{"总览", {}, {}}}));

    // With fewer than two nodes there is one page that carries the original markup instead of a
    // folded set.
    const QString single = QStringLiteral("<svg>") + node(R"(data-id="r" data-label="R")") + "</svg>";
    EXPECT_EQ(MindMapNodes::buildPages(single), (QList<MindPage>{{"全图", {}, single}}));
    EXPECT_EQ(MindMapNodes::buildPages(QString()), (QList<MindPage>{{"全图", {}, {}}}));
}

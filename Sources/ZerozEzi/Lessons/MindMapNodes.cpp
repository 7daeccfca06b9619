/*
 * Turns SVG text into a flat node list and derives the folding, box positions and pages from it.
 * parse reads the groups and settles each node's parent; forestOf then links children and picks
 * roots so that every node can be reached from one. Placer walks that forest twice over, measuring
 * subtrees to know how much room a box needs and then placing it. Folded sets are plain sets of
 * identifiers that the caller holds and passes back in, and no state is kept between calls.
 */
#include "Lessons/MindMapNodes.h"

#include "Lessons/MarkupTag.h"
#include "Support/Regex.h"
#include "Support/Text.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace MindMapNodes {

const QString fixture = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
    "<g class=\"rodaza-node\" data-id=\"root\" data-parent=\"\" data-label=\"分数\"></g>"
    "<g class=\"rodaza-node\" data-id=\"a\" data-parent=\"root\" data-label=\"约分\"></g>"
    "<g class=\"rodaza-node\" data-id=\"a1\" data-parent=\"a\" data-label=\"分子\"></g>"
    "<g class=\"rodaza-node\" data-id=\"a2\" data-parent=\"a\" data-label=\"分母\"></g>"
    "<g class=\"rodaza-node\" data-id=\"b\" data-parent=\"root\" data-label=\"通分\"></g>"
    "</svg>");

namespace {

// The ampersand goes last: decoded first, "&amp;lt;" would turn into "&lt;" and then into "<", one
// level too many.
QString decodeEntities(QString s)
{
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

// A missing attribute and a blank one both come back empty, so callers that must tell them apart
// read the attribute directly, as parse does for data-parent.
QString cleanAttribute(const QString &tag, const QString &name)
{
    return Text::trimmed(decodeEntities(MarkupTag::attribute(tag, name).value_or(QString())));
}

// data-id wins over id. An id of "rodaza-node-a" gives "a", so it matches a data-parent of "a"; an
// id that is just the prefix is kept whole rather than made empty.
QString resolvedID(const QString &tag)
{
    const QString dataId = cleanAttribute(tag, QStringLiteral("data-id"));
    if (!dataId.isEmpty())
        return dataId;
    const QString id = cleanAttribute(tag, QStringLiteral("id"));
    static const QString prefix = QStringLiteral("rodaza-node-");
    if (id.startsWith(prefix) && id.size() > prefix.size())
        return id.mid(prefix.size());
    return id;
}

// Splitting into whole tokens keeps a class such as "rodaza-node-label" from counting as
// "rodaza-node".
QStringList classTokens(const QString &tag)
{
    const auto value = MarkupTag::attribute(tag, QStringLiteral("class"));
    if (!value)
        return {};
    static const QRegularExpression blanks = Regex::compiled(QStringLiteral("\\s+"));
    return value->split(blanks, Qt::SkipEmptyParts);
}

// Ordered nodes (first of each identifier), children by parent and labels by identifier.
struct Forest {
    QList<MindNode> nodes;
    // Holds a key just for nodes with at least one child, in document order; collapseAll relies on
    // that.
    QHash<QString, QStringList> children;
    // Doubles as the set of known identifiers, which is what has() tests.
    QHash<QString, QString> labels;
    QStringList roots;

    [[nodiscard]] bool has(const QString &id) const { return labels.contains(id); }
    [[nodiscard]] QStringList childrenOf(const QString &id) const { return children.value(id); }
    [[nodiscard]] double width(const QString &id) const
    {
        const QString label = labels.value(id);
        return boxWidth(label.isEmpty() ? id : label);
    }
};

// Fills everything but the roots, which is enough for collapseAll and toggle. Layout and paging
// need forestOf.
Forest childLists(const QList<MindNode> &input)
{
    Forest f;
    for (const MindNode &n : input) {
        if (f.labels.contains(n.id))
            continue;
        f.nodes.append(n);
        f.labels.insert(n.id, n.label);
    }
    // A second pass, because a child may come before its parent in the document. A node that names
    // itself as parent is left out of its own child list.
    for (const MindNode &n : std::as_const(f.nodes)) {
        if (n.parent != n.id && f.has(n.parent))
            f.children[n.parent].append(n.id);
    }
    return f;
}

// Chooses roots so that walking down from them reaches every node, even when the parent links form
// a loop. Needs the child lists to be filled first.
void rootNodes(Forest &f)
{
    QSet<QString> marked;
    // Iterative, so a deep chain from a model cannot run the stack out.
    auto walk = [&](const QString &start) {
        std::vector<QString> todo{start};
        while (!todo.empty()) {
            const QString id = todo.back();
            todo.pop_back();
            if (marked.contains(id))
                continue;
            marked.insert(id);
            for (const QString &c : f.childrenOf(id))
                todo.push_back(c);
        }
    };
    // The plain roots: no parent, itself as parent, or a parent that is not in the map.
    for (const MindNode &n : std::as_const(f.nodes)) {
        if (n.parent.isEmpty() || n.parent == n.id || !f.has(n.parent))
            f.roots.append(n.id);
    }
    if (f.roots.isEmpty() && !f.nodes.isEmpty())
        f.roots.append(f.nodes.first().id);
    for (const QString &r : std::as_const(f.roots))
        walk(r);
    // Whatever is still unmarked hangs on a loop. With r as a plain root and x and y naming each
    // other as parent, x becomes a root and its walk marks y, so y is not added too.
    for (const MindNode &n : std::as_const(f.nodes)) {
        if (marked.contains(n.id))
            continue;
        f.roots.append(n.id);
        walk(n.id);
    }
}

Forest forestOf(const QList<MindNode> &nodes)
{
    Forest f = childLists(nodes);
    rootNodes(f);
    return f;
}

// Lays out one forest. It holds references, so the forest and the folded set must outlive it. A
// trail is the set of ancestors on the current path and cuts loops, while placed spans all roots
// and keeps a node from getting two boxes.
struct Placer {
    const Forest &forest;
    const QSet<QString> &folded;
    QSet<QString> placed;
    QList<MindBox> boxes;

    [[nodiscard]] QStringList openChildren(const QString &id, const QSet<QString> &trail) const
    {
        QStringList out;
        for (const QString &c : forest.childrenOf(id)) {
            if (!trail.contains(c))
                out.append(c);
        }
        return out;
    }

    // Width of the strip a node and its visible descendants need. In the fixture 约分 has two
    // children of 88 and a gap of 28, so 204; with 通分 beside it the root needs 204 + 28 + 88 =
    // 320. Folded, 约分 needs just its own 88.
    [[nodiscard]] double subtreeWidth(const QString &id, const QSet<QString> &trail) const
    {
        const double own = forest.width(id);
        if (trail.contains(id) || folded.contains(id))
            return own;
        const QStringList kids = openChildren(id, trail);
        if (kids.isEmpty())
            return own;
        QSet<QString> deeper = trail;
        deeper.insert(id);
        double sum = gapX * double(kids.size() - 1);
        for (const QString &c : kids)
            sum += subtreeWidth(c, deeper);
        return std::max(own, sum);
    }

    // Centres the box in its strip and hands the strip's left edge on to the children. With the
    // whole fixture open the root sits at x = 24 + (320 - 88) / 2 = 140, and 约分 at 24 + (204 - 88)
    // / 2 = 82, one row (40 + 52) lower.
    void place(const QString &id, double left, double top, const QSet<QString> &trail)
    {
        if (trail.contains(id) || placed.contains(id))
            return;
        placed.insert(id);
        const double own = forest.width(id);
        const double span = subtreeWidth(id, trail);
        const QStringList kids = openChildren(id, trail);
        MindBox box;
        box.id = id;
        box.x = left + (span - own) / 2;
        box.y = top;
        box.width = own;
        box.height = boxHeight;
        // Set from the children still open on this trail, so a node whose one child is also its
        // ancestor gets no fold control.
        box.toggle = !kids.isEmpty();
        box.collapsed = box.toggle && folded.contains(id);
        boxes.append(box);
        if (kids.isEmpty() || box.collapsed)
            return;
        QSet<QString> deeper = trail;
        deeper.insert(id);
        double childLeft = left;
        for (const QString &c : kids) {
            place(c, childLeft, top + boxHeight + gapY, deeper);
            // Uses the same trail as the place call above, so the step matches the strip that
            // child was given.
            childLeft += subtreeWidth(c, deeper) + gapX;
        }
    }
};

} // namespace

QList<MindNode> parse(const QString &svg)
{
    QList<MindNode> out;
    if (svg.isEmpty())
        return out;
    // One entry per open group: the identifier of a node, or nullopt for a group that is not one.
    // The empty entries keep closing tags paired with the right opening tag.
    std::vector<std::optional<QString>> stack;
    QSet<QString> taken;
    qsizetype pos = 0;
    const qsizetype end = svg.size();
    while (pos < end) {
        const qsizetype open = svg.indexOf(QLatin1String("<g"), pos, Qt::CaseInsensitive);
        const qsizetype close = svg.indexOf(QLatin1String("</g"), pos, Qt::CaseInsensitive);
        if (open < 0 && close < 0)
            break;
        if (open < 0 || (close >= 0 && close < open)) {
            // A stray closing tag with nothing open is skipped.
            if (!stack.empty())
                stack.pop_back();
            pos = close + 3;
            continue;
        }
        if (open + 2 < end && MarkupTag::isNameChar(svg.at(open + 2))) {
            pos = open + 2; // <glyph>, <g-x>: another element
            continue;
        }
        const QString tag = MarkupTag::openingTag(svg, open);
        // Continue after the whole tag, so that "<g" inside one of its attribute values is not
        // taken for a group.
        pos = std::min(end, open + std::max<qsizetype>(tag.size(), 2));
        // A self-closing group has no closing tag to pop it, so it must not be pushed.
        const bool selfClosing = tag.endsWith(QLatin1String("/>"));
        if (!classTokens(tag).contains(nodeClass)) {
            if (!selfClosing)
                stack.emplace_back(std::nullopt);
            continue;
        }
        const QString id = resolvedID(tag);
        QString label = cleanAttribute(tag, QStringLiteral("data-label"));
        if (label.isEmpty())
            label = Text::graphemePrefix(id, 18);
        // Groups without an identifier and repeated ones yield no node but are still pushed as
        // empty entries. Nodes nested in them then attach to the next enclosing node that was
        // kept.
        if (id.isEmpty() || label.isEmpty() || taken.contains(id)) {
            if (!selfClosing)
                stack.emplace_back(std::nullopt);
            continue;
        }
        taken.insert(id);
        QString parent;
        // A data-parent that is present decides even when blank, which makes the node a root. Just
        // when it is absent does nesting count: the nearest enclosing node is the parent, past any
        // plain groups between.
        if (const auto explicitParent = MarkupTag::attribute(tag, QStringLiteral("data-parent"))) {
            parent = Text::trimmed(decodeEntities(*explicitParent));
        } else {
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                if (*it) {
                    parent = **it;
                    break;
                }
            }
        }
        out.append({id, parent, label});
        if (!selfClosing)
            stack.emplace_back(id);
    }
    return out;
}

bool isMindMap(const QString &svg)
{
    return parse(svg).size() > 1;
}

QSet<QString> collapseAll(const QList<MindNode> &nodes)
{
    const Forest f = childLists(nodes);
    QSet<QString> out;
    for (auto it = f.children.cbegin(); it != f.children.cend(); ++it) {
        if (!it.value().isEmpty())
            out.insert(it.key());
    }
    return out;
}

// Works on a copy; the caller's set is not changed.
QSet<QString> toggle(const QString &id, const QSet<QString> &collapsed, const QList<MindNode> &nodes)
{
    const Forest f = childLists(nodes);
    if (f.childrenOf(id).isEmpty())
        return collapsed;
    QSet<QString> out = collapsed;
    if (!out.remove(id))
        out.insert(id);
    return out;
}

// Starts from all identifiers and takes away those that got a box. With fewer than two nodes there
// are no boxes, so a lone node is reported as hidden.
QSet<QString> hiddenIDs(const QList<MindNode> &nodes, const QSet<QString> &collapsed)
{
    QSet<QString> out;
    for (const MindNode &n : nodes)
        out.insert(n.id);
    for (const MindBox &b : layout(nodes, collapsed).boxes)
        out.remove(b.id);
    return out;
}

// Three characters need 80 and are raised to 88; four need 96, so the minimum matters up to three.
double boxWidth(const QString &label)
{
    return std::max(fontSize * double(Text::graphemeCount(label)) + 2 * padX, minBoxWidth);
}

MindLayout layout(const QList<MindNode> &nodes, const QSet<QString> &collapsed)
{
    if (nodes.size() < 2)
        return {};
    const Forest f = forestOf(nodes);
    if (f.roots.isEmpty())
        return {};
    Placer placer{f, collapsed, {}, {}};
    double left = margin;
    // Roots stand side by side on the top row, each strip one gap to the right of the one before.
    for (const QString &r : f.roots) {
        placer.place(r, left, margin, {});
        left += placer.subtreeWidth(r, {}) + gapX;
    }
    MindLayout out;
    double right = 0;
    double bottom = 0;
    for (const MindBox &b : std::as_const(placer.boxes)) {
        right = std::max(right, b.x + b.width);
        // The fold control is a circle of radius 11 with a stroke of 2 centred on the box's lower
        // edge, so it reaches 12 below it.
        bottom = std::max(bottom, b.y + b.height + (b.toggle ? 12 : 0));
    }
    out.width = right + margin;
    out.height = bottom + margin;
    out.boxes = placer.boxes;
    return out;
}

MindLayout layout(const QString &svg, const QSet<QString> &collapsed)
{
    return layout(parse(svg), collapsed);
}

// Pages differ just in their folded sets; render draws each from the same SVG. For the fixture the
// result is 总览 with 约分 folded and a page 约分 with nothing folded.
QList<MindPage> buildPages(const QString &svg)
{
    const QList<MindNode> nodes = parse(svg);
    if (nodes.size() < 2)
        return {MindPage{QStringLiteral("全图"), {}, svg}};
    const Forest f = forestOf(nodes);
    const QSet<QString> roots(f.roots.cbegin(), f.roots.cend());
    QList<MindNode> branches;
    for (const MindNode &n : f.nodes) {
        // A main branch is a root's child that has children itself; 通分 in the fixture is a leaf
        // and gets no page.
        if (n.parent != n.id && roots.contains(n.parent) && !f.childrenOf(n.id).isEmpty())
            branches.append(n);
    }
    const QString overview = QStringLiteral("总览");
    if (branches.isEmpty())
        return {MindPage{overview, {}, {}}};
    QSet<QString> all;
    for (const MindNode &b : std::as_const(branches))
        all.insert(b.id);
    QList<MindPage> pages{MindPage{overview, all, {}}};
    for (const MindNode &b : std::as_const(branches)) {
        // A branch page folds the other branches, so they stay visible as single boxes, and opens
        // its own branch to full depth.
        QSet<QString> others = all;
        others.remove(b.id);
        pages.append({b.label.isEmpty() ? b.id : b.label, others, {}});
    }
    // With a single branch its own page already shows everything, so the whole map is added from
    // two branches on.
    if (branches.size() >= 2)
        pages.append({QStringLiteral("完整导图"), {}, {}});
    return pages;
}

} // namespace MindMapNodes

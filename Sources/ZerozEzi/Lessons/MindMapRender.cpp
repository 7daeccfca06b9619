/*
 * Draws laid-out mind maps as SVG text and keeps the overview drawings in a small cache. render
 * parses the markup, asks layout for boxes, then writes connecting curves and boxes; renderPage
 * and overviewSVG choose which folded set it gets. The node groups written carry the same class
 * and data attributes that parse reads, so a drawing can be parsed again. The cache is shared by
 * all threads and is touched just under its mutex.
 */
#include "Lessons/MindMapNodes.h"

#include <QHash>
#include <QMutex>

#include <cmath>

namespace MindMapNodes {

namespace {

// Nearest integer, halves away from zero.
QString coord(double v)
{
    return QString::number(qint64(std::round(v)));
}

// The ampersand goes first, or the ones written by the later replacements would be escaped again.
QString escaped(QString s)
{
    s.replace(u'&', QLatin1String("&amp;"));
    s.replace(u'<', QLatin1String("&lt;"));
    s.replace(u'>', QLatin1String("&gt;"));
    s.replace(u'"', QLatin1String("&quot;"));
    return s;
}

const QString labelFont = QStringLiteral("font-size=\"16\" font-family=\"-apple-system,sans-serif\"");

// A curve from the parent's lower edge to the top of the child, with both control points at half
// height so it leaves and arrives vertically. When the parent has a fold control, it starts 11
// lower, at the circle's rim. Root to 约分 in the open fixture: from 184,75 to 126,116 with control
// points at height 96.
QString link(const MindBox &p, const MindBox &b)
{
    const qint64 x1 = qint64(std::round(p.x + p.width / 2));
    const qint64 y1 = qint64(std::round(p.toggle ? p.y + p.height + 11 : p.y + p.height));
    const qint64 x2 = qint64(std::round(b.x + b.width / 2));
    const qint64 y2 = qint64(std::round(b.y));
    const QString ym = coord((double(y1) + double(y2)) / 2);
    const QString sx1 = QString::number(x1), sy1 = QString::number(y1);
    const QString sx2 = QString::number(x2), sy2 = QString::number(y2);
    return QStringLiteral("<path d=\"M ") + sx1 + u' ' + sy1 + QStringLiteral(" C ") + sx1 + u' ' + ym
        + QStringLiteral(", ") + sx2 + u' ' + ym + QStringLiteral(", ") + sx2 + u' ' + sy2
        + QStringLiteral("\" stroke=\"#38BDF8\" stroke-opacity=\"0.55\" stroke-width=\"2\" fill=\"none\"/>");
}

// Without a node the identifier serves as label and the parent stays blank. The literals here
// repeat layout constants: height 40 is boxHeight, text x 16 is padX, and the font size in
// labelFont is fontSize. Change them together, or text and boxes no longer fit.
QString nodeGroup(const MindBox &box, const MindNode *node)
{
    const QString id = escaped(box.id);
    const QString parent = node ? escaped(node->parent) : QString();
    const QString label = escaped(node ? node->label : box.id);
    const qint64 wb = qint64(std::round(box.width));
    QString out = QStringLiteral("<g class=\"rodaza-node\" data-id=\"") + id + QStringLiteral("\" data-parent=\"") + parent
        + QStringLiteral("\" data-label=\"") + label + QStringLiteral("\" transform=\"translate(") + coord(box.x) + u','
        + coord(box.y) + QStringLiteral(")\">") + QStringLiteral("<rect width=\"") + QString::number(wb)
        + QStringLiteral("\" height=\"40\" rx=\"8\" fill=\"#1E293B\" stroke=\"#38BDF8\" stroke-width=\"1.5\"/>")
        + QStringLiteral("<text x=\"16\" y=\"26\" fill=\"#F8FAFC\" ") + labelFont + u'>' + label + QStringLiteral("</text>");
    if (box.toggle) {
        const QString half = QString::number(wb / 2);
        // This inner group lacks the node class, so parse does not read it as a node. Its
        // attribute names the node to fold or open.
        out += QStringLiteral("<g data-rodaza-toggle=\"") + id + QStringLiteral("\">") + QStringLiteral("<circle cx=\"") + half
            + QStringLiteral("\" cy=\"40\" r=\"11\" fill=\"#0F172A\" stroke=\"#FBBF24\" stroke-width=\"2\"/>")
            + QStringLiteral("<text x=\"") + half + QStringLiteral("\" y=\"45\" text-anchor=\"middle\" fill=\"#FBBF24\" ")
            + labelFont + u'>' + (box.collapsed ? QStringLiteral("+") : QStringLiteral("\u2212"))
            + QStringLiteral("</text></g>");
    }
    return out + QStringLiteral("</g>");
}

// Built on first use, which the language makes thread-safe for a local static.
QMutex &overviewCacheLock()
{
    static QMutex lock;
    return lock;
}

// Callers must hold overviewCacheLock for as long as they use the reference or an iterator into
// it.
QHash<QString, QString> &overviewCache()
{
    static QHash<QString, QString> cache;
    return cache;
}

} // namespace

QString render(const QString &svg, const QSet<QString> &collapsed)
{
    const QList<MindNode> nodes = parse(svg);
    if (nodes.size() < 2)
        return svg;
    const MindLayout lay = layout(nodes, collapsed);
    if (!(lay.width > 1 && lay.height > 1))
        return svg;
    const QString w = coord(lay.width);
    const QString h = coord(lay.height);
    // Points into lay.boxes, which must not change while the map is in use.
    QHash<QString, const MindBox *> boxes;
    for (const MindBox &b : lay.boxes)
        boxes.insert(b.id, &b);
    QHash<QString, const MindNode *> byId;
    for (const MindNode &n : nodes) {
        if (!byId.contains(n.id))
            byId.insert(n.id, &n);
    }
    QString body = QStringLiteral("<rect width=\"100%\" height=\"100%\" fill=\"#0D1117\"/>");
    // Curves go first because SVG paints in document order; the boxes then cover the line ends. A
    // parent that has no box, such as an unknown one, gets no curve.
    for (const MindBox &b : lay.boxes) {
        const MindNode *n = byId.value(b.id);
        if (!n || n->parent.isEmpty() || n->parent == b.id)
            continue;
        if (const MindBox *p = boxes.value(n->parent))
            body += link(*p, b);
    }
    for (const MindBox &b : lay.boxes)
        body += nodeGroup(b, byId.value(b.id));
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ") + w + u' ' + h
        + QStringLiteral("\" width=\"") + w + QStringLiteral("\" height=\"") + h
        + QStringLiteral("\" preserveAspectRatio=\"xMidYMid meet\">") + body + QStringLiteral("</svg>");
}

// A given folded set replaces the page's own, even when it is empty, which opens everything. A
// page with its own SVG ignores both.
QString renderPage(const QString &svg, const MindPage &page, const std::optional<QSet<QString>> &collapsed)
{
    if (!page.explicitSVG.isEmpty())
        return page.explicitSVG;
    return render(svg, collapsed.value_or(page.collapsed));
}

// Markup with fewer than two nodes is cached too, as itself, so it is not parsed again on the next
// call.
QString overviewSVG(const QString &svg)
{
    {
        QMutexLocker locker(&overviewCacheLock());
        const auto hit = overviewCache().constFind(svg);
        // The copy is made before the lock is released, since another thread may clear the cache
        // right after.
        if (hit != overviewCache().cend())
            return *hit;
    }
    // Rendered outside the lock: two callers may draw the same text; both get equal output.
    QString output;
    if (parse(svg).size() < 2) {
        output = svg;
    } else {
        const QList<MindPage> pages = buildPages(svg);
        output = render(svg, pages.isEmpty() ? QSet<QString>() : pages.first().collapsed);
    }
    // The first locker's scope has ended by now; QMutex is not recursive, so locking again while
    // it was held would deadlock.
    QMutexLocker locker(&overviewCacheLock());
    // Drops everything instead of the oldest entry: at 33 entries the cache is emptied and the new
    // drawing becomes the first.
    if (overviewCache().size() > 32)
        overviewCache().clear();
    overviewCache().insert(svg, output);
    return output;
}

qsizetype overviewCacheCount()
{
    QMutexLocker locker(&overviewCacheLock());
    return overviewCache().size();
}

} // namespace MindMapNodes

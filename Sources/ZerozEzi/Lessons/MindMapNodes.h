#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// One node group read from a model's mind-map SVG.
struct MindNode {
    QString id;     // unique within one parse
    QString parent; // empty for a root
    QString label;
    bool operator==(const MindNode &) const = default;
};

// One laid-out box, in the rendered SVG's user units.
struct MindBox {
    QString id;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool toggle = false;    // children are drawn under it when open; it carries a fold control
    bool collapsed = false; // toggle set and folded: its children are not laid out
    bool operator==(const MindBox &) const = default;
};

struct MindLayout {
    double width = 0;  // margins included
    double height = 0;
    QList<MindBox> boxes; // depth first, parent before children, children left to right
    bool operator==(const MindLayout &) const = default;
};

// One page of a paged mind map.
struct MindPage {
    QString title;
    QSet<QString> collapsed;
    QString explicitSVG; // when not empty, shown verbatim without layout
    bool operator==(const MindPage &) const = default;
};

// The mind-map model: the model's own geometry is dropped; node groups of the class
// "rodaza-node" become a forest that is folded, laid out top-down and cut into pages.
// Pure functions, callable from any thread.
namespace MindMapNodes {
inline const QString nodeClass = QStringLiteral("rodaza-node");
inline const QString pageClass = QStringLiteral("rodaza-page");
inline constexpr double fontSize = 16; // also the width allowed per label character
inline constexpr double boxHeight = 40;
inline constexpr double padX = 16;
inline constexpr double gapX = 28;
inline constexpr double gapY = 52;
inline constexpr double margin = 24;
inline constexpr double minBoxWidth = 88;

inline const QString collapseTitle = QStringLiteral("收起");
inline const QString expandTitle = QStringLiteral("展开");
inline const QString prevPageTitle = QStringLiteral("上一页");
inline const QString nextPageTitle = QStringLiteral("下一页");
// Five nodes: 分数 with 约分 (分子, 分母) and 通分.
extern const QString fixture;

// Node groups in document order; a repeated identifier keeps its first group.
[[nodiscard]] QList<MindNode> parse(const QString &svg);
[[nodiscard]] bool isMindMap(const QString &svg);
// Every node with at least one child, roots included.
[[nodiscard]] QSet<QString> collapseAll(const QList<MindNode> &nodes);
// Adds or removes id; a leaf or an unknown id leaves the set as it is.
[[nodiscard]] QSet<QString> toggle(const QString &id, const QSet<QString> &collapsed, const QList<MindNode> &nodes);
// Nodes that the layout of this folded set does not show.
[[nodiscard]] QSet<QString> hiddenIDs(const QList<MindNode> &nodes, const QSet<QString> &collapsed);
// max(16 x characters + 32, 88): "约分" -> 88, ten characters -> 192.
[[nodiscard]] double boxWidth(const QString &label);
// Empty (0 x 0, no boxes) for fewer than two nodes.
[[nodiscard]] MindLayout layout(const QList<MindNode> &nodes, const QSet<QString> &collapsed);
[[nodiscard]] MindLayout layout(const QString &svg, const QSet<QString> &collapsed);
// Overview, one page per main branch, then the whole map; never empty.
[[nodiscard]] QList<MindPage> buildPages(const QString &svg);

// The dark drawing of a laid-out map; markup with fewer than two nodes comes back unchanged.
[[nodiscard]] QString render(const QString &svg, const QSet<QString> &collapsed);
[[nodiscard]] QString renderPage(const QString &svg, const MindPage &page,
                                 const std::optional<QSet<QString>> &collapsed = std::nullopt);
// The first page's drawing, cached per input text for the transcript's thumbnails.
[[nodiscard]] QString overviewSVG(const QString &svg);
// Entries the overview cache holds now; at most 33.
[[nodiscard]] qsizetype overviewCacheCount();
}

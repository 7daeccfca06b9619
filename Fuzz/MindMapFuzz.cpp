/*
 * Parses the SVG once and uses the resulting nodes and their ids to judge the layout, while
 * drawing and paging start again from the SVG text. The steps without a check are run only for
 * crashes.
 */
#include "FuzzInput.h"

#include "Lessons/MindMapNodes.h"

// A model's mind-map SVG: read into nodes, folded, laid out, paged and drawn again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString svg = FuzzInput::text(data, size);
    const QList<MindNode> nodes = MindMapNodes::parse(svg);
    QSet<QString> ids;
    for (const MindNode &node : nodes) {
        // Ids must be unique, since folding and the boxes below refer to nodes by id alone.
        FUZZ_CHECK(!ids.contains(node.id));
        ids.insert(node.id);
    }
    (void)MindMapNodes::isMindMap(svg);
    const QSet<QString> folded = MindMapNodes::collapseAll(nodes);
    (void)MindMapNodes::hiddenIDs(nodes, folded);
    if (!nodes.isEmpty())
        (void)MindMapNodes::toggle(nodes.first().id, folded, nodes);
    const MindLayout layout = MindMapNodes::layout(nodes, {});
    FUZZ_CHECK(layout.boxes.size() <= nodes.size());
    for (const MindBox &box : layout.boxes) {
        FUZZ_CHECK(ids.contains(box.id) && box.x >= 0 && box.y >= 0);
        // The 0.001 absorbs floating-point rounding: in a layout 300 wide, a right edge at
        // 300.0005 passes and one at 300.002 fails.
        FUZZ_CHECK(box.x + box.width <= layout.width + 0.001 && box.y + box.height <= layout.height + 0.001);
    }
    (void)MindMapNodes::render(svg, folded);
    for (const MindPage &page : MindMapNodes::buildPages(svg))
        (void)MindMapNodes::renderPage(svg, page);
    (void)MindMapNodes::overviewSVG(svg);
    return 0;
}

/*
 * Holds what the picture viewer shows: an image or an SVG split into pages, with zoom, pan and
 * collapsed nodes. The page list is rebuilt when the SVG text changes, but the page index is not,
 * so readers go through clampedPageIndex. stepPage leads into selectPage, which starts the chosen
 * page afresh.
 */
#include "Lessons/ChatShotPreview.h"

#include "Lessons/ChatShotIO.h"
#include "Lessons/OverlayViewport.h"
#include "Support/Text.h"

#include <algorithm>

namespace {

QList<MindPage> pagesOf(const QString &svg)
{
    return Text::trimmed(svg).isEmpty() ? QList<MindPage>() : MindMapNodes::buildPages(svg);
}

} // namespace

ChatShotPreview::ChatShotPreview(std::optional<QByteArray> image, const QString &svg, bool actualSize, double zoom,
                                 double panX, double panY, std::optional<QSet<QString>> collapsed, int pageIndex)
    : image(std::move(image)), actualSize(actualSize), zoom(ChatShotIO::clampZoom(zoom)), panX(OverlayViewport::clampedPan(panX)),
      panY(OverlayViewport::clampedPan(panY)), m_svg(svg), m_pages(pagesOf(svg))
{
    if (m_pages.isEmpty()) {
        this->pageIndex = 0;
        this->collapsed = collapsed.value_or(QSet<QString>());
        return;
    }
    this->pageIndex = std::clamp(pageIndex, 0, int(m_pages.size()) - 1);
    // A collapsed set passed in wins, even an empty one; without one the page's own set applies.
    this->collapsed = collapsed.value_or(m_pages.at(this->pageIndex).collapsed);
}

void ChatShotPreview::setSvg(const QString &svg)
{
    if (svg == m_svg)
        return;
    m_svg = svg;
    // pageIndex, collapsed, zoom and pan keep their old values here.
    m_pages = pagesOf(svg);
}

bool ChatShotPreview::isSVG() const
{
    return !Text::trimmed(m_svg).isEmpty();
}

int ChatShotPreview::clampedPageIndex() const
{
    if (m_pages.isEmpty())
        return 0;
    return std::clamp(pageIndex, 0, int(m_pages.size()) - 1);
}

MindPage ChatShotPreview::currentPage() const
{
    if (m_pages.isEmpty())
        return MindPage{QStringLiteral("全图"), {}, {}};
    return m_pages.at(clampedPageIndex());
}

QString ChatShotPreview::pageIndicator() const
{
    // With no pages this reads "1 / 1".
    return QStringLiteral("%1 / %2").arg(clampedPageIndex() + 1).arg(std::max<qsizetype>(1, m_pages.size()));
}

void ChatShotPreview::selectPage(int index)
{
    if (m_pages.isEmpty())
        return;
    pageIndex = std::clamp(index, 0, int(m_pages.size()) - 1);
    collapsed = m_pages.at(pageIndex).collapsed;
    zoom = 1;
    panX = 0;
    panY = 0;
}

void ChatShotPreview::stepPage(int step)
{
    const qint64 target = qint64(clampedPageIndex()) + step; // no overflow at the ends of int
    // selectPage clamps again, so a step past the last of 3 pages goes from 3 back to 2; it still
    // resets zoom and pan.
    selectPage(int(std::clamp<qint64>(target, 0, m_pages.size())));
}

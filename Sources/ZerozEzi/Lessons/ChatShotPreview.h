#pragma once
#include "Lessons/MindMapNodes.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// What the full-size picture viewer shows while it is open: a raster picture or an SVG (a
// paged mind map included), fit or actual size, zoom and pan.
class ChatShotPreview {
public:
    // Zoom kept within 0.5...3 and pans within -2000...2000 (not finite: 1 and 0). With pages
    // the index is clamped and, without a given set, the page's own folded set is taken.
    ChatShotPreview(std::optional<QByteArray> image = std::nullopt, const QString &svg = {}, bool actualSize = false,
                    double zoom = 1, double panX = 0, double panY = 0,
                    std::optional<QSet<QString>> collapsed = std::nullopt, int pageIndex = 0);

    std::optional<QByteArray> image;
    bool actualSize = false;
    double zoom = 1;
    double panX = 0;
    double panY = 0;
    QSet<QString> collapsed;
    int pageIndex = 0;

    [[nodiscard]] const QString &svg() const { return m_svg; }
    // Recomputes the pages when the text differs.
    void setSvg(const QString &svg);
    // The mind-map pages of a non-blank SVG; none otherwise.
    [[nodiscard]] const QList<MindPage> &pages() const { return m_pages; }

    [[nodiscard]] bool isSVG() const;
    [[nodiscard]] int clampedPageIndex() const;
    // A "全图" page with nothing folded when there are no pages.
    [[nodiscard]] MindPage currentPage() const;
    // "2 / 3"; "1 / 1" without pages.
    [[nodiscard]] QString pageIndicator() const;
    // Go to a page (clamped): its folded set, zoom 1 and no pan. Nothing without pages.
    void selectPage(int index);
    void stepPage(int step);

    bool operator==(const ChatShotPreview &) const = default;

private:
    QString m_svg;
    QList<MindPage> m_pages;
};

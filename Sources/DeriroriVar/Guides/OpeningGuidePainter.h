#pragma once
#include "Guides/OpeningGuideHandModel.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <optional>

class QPainter;

// One frame of the opening guide as a pure function of the canvas size and the run's elapsed
// milliseconds: a companion card, then two drawn hands framing a question that moves into a
// tutor dialog. Nothing is kept between frames. Where the desk cannot track hands the box
// draws itself, no hands are drawn, and the caption names the mouse.
namespace OpeningGuidePainter {
struct Palette {
    QColor accent{255, 122, 47};
    QColor ink{255, 246, 236};
    QColor inkSoft{232, 220, 206};
    QColor paper{247, 241, 230};
    QColor paperInk{44, 38, 31};
    QColor shade{8, 12, 20};
    QColor dialogFill{16, 22, 32};
    QColor paperLine{214, 206, 192};
    QColor replyFill{34, 46, 64};
    QColor skin{255, 214, 186};
    QColor skinOutline{230, 170, 140};
    QColor highlightFill{255, 220, 195};
    QColor highlight{255, 140, 70};
};
[[nodiscard]] const Palette &palette();

// smoothstep of x clamped to [0, 1]; below 0 or not a number counts as 0.
[[nodiscard]] double ss(double x);
// max(min(height / 800, width / 1280), 0.72)
[[nodiscard]] double sceneScale(QSizeF size);
// The fade of the whole frame; 0 at t = 0, 0.5 at t = 160.
[[nodiscard]] double master(double elapsedMs);

// The framing scene's places inside the canvas rectangle at scale s.
struct FrameGeometry {
    QRectF paper;    // P
    QRectF dialog;   // D
    QRectF question; // Q
    QRectF slot;     // C, where the question card lands
    QRectF reply;    // B
};
[[nodiscard]] FrameGeometry frameGeometry(const QRectF &canvas, double s);
// The frame box at local time L, or none while it is not drawn.
[[nodiscard]] std::optional<QRectF> frameBox(const FrameGeometry &g, double s, double localMs);

// The dark plate the two caption lines stand on, so that the light ink reads over a light page
// as well as over a dark one: both lines with 28·s beside the wider one and 12·s above and below.
[[nodiscard]] QRectF captionPlate(const QRectF &canvas, double s, bool hands = true);
// The caption's two lines: the pinch with hands, else the mouse.
[[nodiscard]] QStringList captionLines(bool hands);
// The same for the companion card's title, line and bar: 40·s beside the wider text, 20·s
// above the title and 24·s below the bar.
[[nodiscard]] QRectF companionPlate(const QRectF &canvas, double s);
// The caption's plate is the vignette's shade at this opacity.
inline constexpr double captionPlateAlpha = 0.72;
// The companion card's plate is the shade whole: it comes while the sample page's text is in
// view, and that text must not read through the card's words.
inline constexpr double companionPlateAlpha = 1.0;

// Where on a canvas of this size the cards are laid out. drawer: the open chat drawer's card in
// the canvas's coordinates, empty while none shows. Without a drawer, the whole canvas; beside
// one, the wider of the strips it leaves free left and right of it and its padding, as long as
// the cards and the question's lines fit there (a drawer dragged towards the middle leaves no
// such strip, and the whole canvas is used).
// banners: the area of the banners under the top bar, empty while none shows. When a card
// would lie on them or their padding, the stage's top comes down just far enough that none
// does; when the cards no longer fit there, they keep the place they had.
[[nodiscard]] QRectF stage(QSizeF size, const QRectF &drawer, const QRectF &banners = QRectF());
// The room kept clear on both sides of the drawer's card.
inline constexpr double drawerPadding = 8;
// The room kept clear beside and below the banners.
inline constexpr double bannerPadding = 8;
// Every card the run draws on the stage, each where it lies largest: the companion card's plate,
// the paper with its shadow, the tutor dialog with the slot the question card lands in and the
// reply, and the caption's plate.
[[nodiscard]] QList<QRectF> cards(const QRectF &stage);

// The vignette covers the whole canvas; the cards stand on stage(size, drawer, banners), scaled
// by sceneScale of its size.
void paint(QPainter &painter, QSizeF size, double elapsedMs, const QRectF &drawer = QRectF(),
           const QRectF &banners = QRectF(), bool hands = true);
// The same on a stage worked out before: a canvas keeps its stage until its size, the drawer or
// the banners change, rather than laying the cards out afresh on every frame.
void paintOnStage(QPainter &painter, QSizeF size, double elapsedMs, const QRectF &stage, bool hands = true);
}

namespace OpeningGuideHandPainter {
// One hand pinching at palm, its wrist-to-fingertip line aimed at center.
void drawOne(QPainter &painter, OpeningGuidePoint palm, OpeningGuidePoint center, double scale, double pinch,
             bool mirror);
// Empty for fewer than 18 points.
[[nodiscard]] QPainterPath palmOutline(const QList<OpeningGuidePoint> &points);
// Empty for fewer than 2 points; a band narrowing from root to tip with a rounded tip.
[[nodiscard]] QPainterPath fingerOutline(const QList<OpeningGuidePoint> &points, double widthRoot, double widthTip);
}

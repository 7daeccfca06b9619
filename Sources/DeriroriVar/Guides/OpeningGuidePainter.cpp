/*
 * Paints the guide for a given elapsed time and works out where its cards may stand. paint finds
 * the stage and passes it to paintOnStage, which applies the overall fade and cross-fades from the
 * companion card to paintFrame, whose own clock starts at 2400 ms. The stage search and the
 * drawing take their places from the same geometry and plate functions, so a size or font changed
 * in a paint function must be changed in its plate function too. The hands are built from landmark
 * points as filled outlines, with the pinching fingers on top.
 */
#include "Guides/OpeningGuidePainter.h"

#include "Guides/OpeningGuideCopy.h"
#include "Guides/OpeningGuideTiming.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Replaces the colour's own alpha; a result outside 0 to 1 is clamped because setAlphaF expects
// that range.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

}

namespace OpeningGuidePainter {

namespace {

enum class Anchor { Top, Bottom, Centre, Leading };

// Where the companion card's title ends and where the caption block starts; its plate and its
// text are placed from the same line.
double companionBaseline(const QRectF &rect, double s)
{
    return rect.top() + 0.3 * rect.height() + 84 * s;
}
double captionTop(const QRectF &rect, double s)
{
    return rect.bottom() - 168 * s;
}
// The floor of 3 takes over below s = 0.75: at the smallest scene scale, 0.72, 4 * s would be
// 2.88. The plate adds the same height, so it still encloses the bar.
double accentBarHeight(double s)
{
    return std::max(4 * s, 3.0);
}

QPainterPath rr(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// k = 0 gives a and k = 1 gives b. k is not clamped here; the callers pass values that already lie
// between 0 and 1.
QRectF lerp(const QRectF &a, const QRectF &b, double k)
{
    const auto mix = [k](double x, double y) { return x + (y - x) * k; };
    return {mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height())};
}

QFont font(double pixelSize, bool bold)
{
    QFont f;
    // Qt takes whole pixel sizes greater than zero, so the size is rounded and kept at 1 or more.
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setBold(bold);
    return f;
}

// The text's line box is placed so that its anchor lies on at.
void text(QPainter &p, const QString &line, const QFont &f, const QColor &colour, QPointF at, Anchor anchor)
{
    const QFontMetricsF metrics(f);
    const double width = metrics.horizontalAdvance(line);
    const double height = metrics.height();
    double left = at.x() - width / 2;
    double top = at.y() - height / 2;
    // Each case moves one axis and leaves the other centred: Top and Bottom stay centred across,
    // Leading stays centred in height.
    switch (anchor) {
    case Anchor::Top: top = at.y(); break;
    case Anchor::Bottom: top = at.y() - height; break;
    case Anchor::Leading: left = at.x(); break;
    case Anchor::Centre: break;
    }
    p.setFont(f);
    p.setPen(colour);
    // drawText at a point puts the baseline there, so the ascent is added to get from the box's
    // top to the baseline.
    p.drawText(QPointF(left, top + metrics.ascent()), line);
}

// Drawing "in a layer" of opacity a: everything inside is drawn at the current opacity times a.
template <typename Draw>
void layer(QPainter &p, double alpha, Draw draw)
{
    p.save();
    // Multiplying lets layers nest: a layer of 0.4 inside a fade of 0.5 draws at 0.2. The opacity
    // applies to each shape drawn, so overlapping shapes in one layer still blend with each other.
    p.setOpacity(p.opacity() * alpha);
    draw();
    p.restore();
}

void paintVignette(QPainter &p, const QRectF &rect, double strength)
{
    if (strength <= 0.01)
        return;
    const QColor shade = palette().shade;
    const QRectF top(rect.left(), rect.top(), rect.width(), 0.22 * rect.height());
    QLinearGradient down(top.topLeft(), top.bottomLeft());
    down.setColorAt(0, withAlpha(shade, strength * 70 / 255));
    down.setColorAt(1, withAlpha(shade, 0));
    p.fillRect(top, down);
    const QRectF bottom(rect.left(), rect.bottom() - 0.18 * rect.height(), rect.width(), 0.18 * rect.height());
    QLinearGradient up(bottom.topLeft(), bottom.bottomLeft());
    up.setColorAt(0, withAlpha(shade, 0));
    up.setColorAt(1, withAlpha(shade, strength * 50 / 255));
    p.fillRect(bottom, up);
}

void paintCompanion(QPainter &p, const QRectF &rect, double s)
{
    const Palette &c = palette();
    // Light ink on the board, like the caption: the same plate keeps it readable on a light page.
    const QRectF plate = companionPlate(rect, s);
    p.fillPath(rr(plate, 24 * s), withAlpha(c.shade, companionPlateAlpha));
    const double y0 = companionBaseline(rect, s);
    // The title's bottom, the line's centre and the bar's top hang at 0, 33 * s and 68 * s from
    // y0; companionPlate relies on the first and last of these.
    text(p, OpeningGuideCopy::companionTitle, font(68 * s, true), c.ink, {rect.center().x(), y0}, Anchor::Bottom);
    text(p, OpeningGuideCopy::companionLine, font(28 * s, false), c.inkSoft, {rect.center().x(), y0 + 33 * s},
         Anchor::Centre);
    const double barHeight = accentBarHeight(s);
    p.fillPath(rr({rect.center().x() - 38 * s, y0 + 68 * s, 76 * s, barHeight}, barHeight / 2), c.accent);
}

// Uses nothing of the box but its centre and neither wraps nor clips, which is why holds()
// measures both lines against the paper and the slot. The lines stand 30.8 * s apart, 1.4 times
// the font size.
void paintTwoLines(QPainter &p, const QRectF &box, double s)
{
    const Palette &c = palette();
    const QFont f = font(22 * s, true);
    text(p, OpeningGuideCopy::questionLine1, f, c.paperInk, {box.center().x(), box.center().y() - 15.4 * s},
         Anchor::Centre);
    text(p, OpeningGuideCopy::questionLine2, f, c.paperInk, {box.center().x(), box.center().y() + 15.4 * s},
         Anchor::Centre);
}

void paintQuestionCard(QPainter &p, const QRectF &card, double s)
{
    const Palette &c = palette();
    p.fillPath(rr(card, 14 * s), c.paper);
    p.fillPath(rr({card.left(), card.top(), 6 * s, card.height()}, 3 * s), c.accent);
    paintTwoLines(p, card.adjusted(16 * s, 8 * s, -16 * s, -8 * s), s);
}

void paintDialog(QPainter &p, const QRectF &dialog, double s)
{
    const Palette &c = palette();
    const QPainterPath frame = rr(dialog, 18 * s);
    p.fillPath(frame, c.dialogFill);
    p.strokePath(frame, QPen(withAlpha(c.accent, 2.0 / 3), std::max(1.4 * s, 1.0)));
    text(p, OpeningGuideCopy::frameTitle, font(24 * s, true), c.ink, {dialog.left() + 22 * s, dialog.top() + 34 * s},
         Anchor::Leading);
    p.fillPath(rr({dialog.left() + 22 * s, dialog.top() + 54 * s, 36 * s, std::max(3 * s, 3.0)}, 2 * s), c.accent);
}

// w is the progress of the question's move. The lines on the paper fade out by 1 - w while
// paintFrame fades in the travelling card by w.
void paintPaper(QPainter &p, const FrameGeometry &g, double s, double w)
{
    const Palette &c = palette();
    const QRectF &paper = g.paper;
    // The shadow reaches 8 * s below the paper, and cards() extends the paper by the same amount.
    p.fillPath(rr(paper.translated(0, 8 * s), 16 * s), withAlpha(Qt::black, 40.0 / 255));
    p.fillPath(rr(paper, 16 * s), c.paper);
    p.fillPath(rr({paper.left(), paper.top(), paper.width(), 8 * s}, 4 * s), c.accent);
    for (int i = 0; i < 4; ++i) {
        const double y = paper.top() + 28 * s + 16 * s * i;
        // The sample lines stop 8 * s above the question. On a stage 400 high s is 0.72, so the
        // limit lies 54.2 below the paper's top and the lines fall at 20.2, 31.7, 43.2 and 54.7:
        // the fourth is left out.
        if (y > g.question.top() - 8 * s)
            break;
        const double f = i % 2 == 0 ? 0.46 : 0.62;
        p.fillPath(rr({paper.left() + 22 * s, y, f * paper.width(), 6 * s}, 3), c.paperLine);
    }
    if (1 - w > 0.02)
        layer(p, 1 - w, [&] { paintTwoLines(p, g.question, s); });
}

void paintCaption(QPainter &p, const QRectF &rect, double s, bool hands)
{
    const Palette &c = palette();
    // The caption is light ink straight on the board; over a light page only the plate under
    // it keeps it readable.
    const QRectF plate = captionPlate(rect, s, hands);
    p.fillPath(rr(plate, 16 * s), withAlpha(c.shade, captionPlateAlpha));
    const double y0 = captionTop(rect, s);
    const QStringList lines = captionLines(hands);
    text(p, lines.at(0), font(24 * s, true), c.ink, {rect.center().x(), y0 + 12 * s}, Anchor::Top);
    text(p, lines.at(1), font(18 * s, false), c.inkSoft, {rect.center().x(), y0 + 42 * s}, Anchor::Top);
}

// L is the scene's local time in milliseconds and may be negative at first, which turns every
// curve below to 0. At L = 3400, for example, w is 0.5: the question card is halfway to its slot
// and half opaque, and the dialog stands at 0.64.
void paintFrame(QPainter &p, const QRectF &rect, double s, double L, bool hands)
{
    const Palette &c = palette();
    const FrameGeometry g = frameGeometry(rect, s);
    const double a = ss(L / 700);
    const double h = ss(L / 900);
    const double s1 = ss((L - 1000) / 900);
    const double s2 = ss((L - 1400) / 1600);
    const double s3 = ss((L - 3000) / 600);
    const double w = ss((L - 3000) / 800);
    const double r = ss((L - 4000) / 1400);

    if (a > 0.01)
        layer(p, a, [&] { paintPaper(p, g, s, w); });
    // The dialog waits at 0.28 of the paper's opacity until the question starts moving at L =
    // 3000, then rises to full with w.
    const double dialog = a * (0.28 + 0.72 * w);
    if (dialog > 0.01)
        layer(p, dialog, [&] { paintDialog(p, g.dialog, s); });
    const std::optional<QRectF> drawnBox = frameBox(g, s, L);
    if (drawnBox) {
        // The box first exists after L = 1000, when a has already reached 1, so it is drawn at
        // this scene's full opacity from the start.
        layer(p, std::max({a, s1, s2}), [&] {
            const QPainterPath path = rr(*drawnBox, 12 * s);
            p.strokePath(path, QPen(withAlpha(c.accent, 160.0 / 255), std::max(2.6 * s, 2.0)));
            p.fillPath(path, withAlpha(c.accent, 28.0 / 255));
        });
    }
    // Until the box exists the hands take their places from the question's rectangle; after that
    // they follow two opposite corners of the box as it opens.
    const QRectF box = drawnBox.value_or(g.question);
    // Without hands this is 0 and just the hands are skipped; the box above opens on the same
    // timing either way.
    const double shown = hands ? (1 - s3) * std::max({h, s1, s2}) : 0;
    if (shown > 0.02) {
        layer(p, shown, [&] {
            // The hands come down from 220 * s above their places during the first 900 ms; at h =
            // 0.5 they are still 110 * s too high.
            const double lift = (1 - h) * 220 * s;
            const OpeningGuidePoint centre{box.center().x(), box.center().y()};
            OpeningGuideHandPainter::drawOne(p, {box.left() + 18 * s, box.top() + 28 * s - lift}, centre, s, s1, true);
            OpeningGuideHandPainter::drawOne(p, {box.right() - 18 * s, box.bottom() - 22 * s - lift}, centre, s, s1,
                                             false);
        });
    }
    if (w > 0.02)
        layer(p, w, [&] { paintQuestionCard(p, lerp(g.question, g.slot, w), s); });
    if (r > 0.02) {
        layer(p, r, [&] {
            p.fillPath(rr(g.reply, 14 * s), c.replyFill);
            p.setFont(font(20 * s, false));
            p.setPen(c.ink);
            // Unlike text(), this wraps the reply inside its rectangle, since no width check is
            // made for it.
            p.drawText(g.reply.adjusted(16 * s, 8 * s, -16 * s, -8 * s),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, OpeningGuideCopy::reply);
        });
    }
    const double caption = ss((L - 200) / 500);
    if (caption > 0)
        layer(p, caption, [&] { paintCaption(p, rect, s, hands); });
}

} // namespace

const Palette &palette()
{
    // Built once on first use, so the references the paint functions hold stay valid.
    static const Palette colours;
    return colours;
}

double ss(double x)
{
    // Clamping cannot be relied on to bring a NaN into range, as it compares false with both ends,
    // so it is replaced first.
    const double c = std::isnan(x) ? 0 : std::clamp(x, 0.0, 1.0);
    // The slope is 0 at both ends, so fades start and stop softly: 0.25 gives 0.156, 0.5 gives
    // 0.5.
    return c * c * (3 - 2 * c);
}

double sceneScale(QSizeF size)
{
    // A 1920 by 1080 stage gives min(1.35, 1.5) = 1.35. A 640 by 400 stage would give 0.5 and is
    // held at 0.72, so on small stages the cards stop shrinking and may no longer fit.
    return std::max(std::min(size.height() / 800, size.width() / 1280), 0.72);
}

double master(double elapsedMs)
{
    // Rises over the first 320 ms and falls from 8000 to 8700 ms; at 8350 ms it is back at 0.5.
    return ss(elapsedMs / 320) * (1 - ss((elapsedMs - 8000) / 700));
}

QStringList captionLines(bool hands)
{
    if (hands)
        return {OpeningGuideCopy::caption, OpeningGuideCopy::captionSub};
    return {OpeningGuideCopy::mouseCaption, OpeningGuideCopy::mouseCaptionSub};
}

QRectF captionPlate(const QRectF &rect, double s, bool hands)
{
    const double y0 = captionTop(rect, s);
    // These sizes and weights have to match the ones paintCaption draws with, or the text would
    // outgrow its plate.
    const QFontMetricsF caption(font(24 * s, true));
    const QFontMetricsF sub(font(18 * s, false));
    const QStringList lines = captionLines(hands);
    const double width = std::max(caption.horizontalAdvance(lines.at(0)), sub.horizontalAdvance(lines.at(1)))
                         + 2 * 28 * s;
    // The caption's top is y0 + 12·s; the sub-caption's ends at y0 + 42·s plus its line.
    const double bottom = y0 + 42 * s + sub.height() + 12 * s;
    return {rect.center().x() - width / 2, y0, width, bottom - y0};
}

QRectF companionPlate(const QRectF &rect, double s)
{
    const double y0 = companionBaseline(rect, s);
    const QFontMetricsF title(font(68 * s, true));
    const QFontMetricsF line(font(28 * s, false));
    const double width = std::max(title.horizontalAdvance(OpeningGuideCopy::companionTitle),
                                  line.horizontalAdvance(OpeningGuideCopy::companionLine))
                         + 2 * 40 * s;
    // The title ends at y0; the bar ends at y0 + 68·s plus its height.
    const double top = y0 - title.height() - 20 * s;
    const double bottom = y0 + 68 * s + accentBarHeight(s) + 24 * s;
    return {rect.center().x() - width / 2, top, width, bottom - top};
}

namespace {

// Every card lies inside the stage, the caption stays off the paper and the dialog it shows
// with, and the question's lines fit on the paper and on the card that lands in the dialog.
bool holds(const QRectF &stage)
{
    if (stage.isEmpty())
        return false;
    const QList<QRectF> laid = cards(stage);
    for (const QRectF &card : laid) {
        if (!stage.contains(card))
            return false;
    }
    // Relies on the order cards() returns: 1 is the paper, 2 the dialog and the last one the
    // caption's plate.
    const QRectF &caption = laid.constLast();
    if (caption.intersects(laid.at(1)) || caption.intersects(laid.at(2)))
        return false;
    const double s = sceneScale(stage.size());
    const FrameGeometry g = frameGeometry(stage, s);
    const QFontMetricsF metrics(font(22 * s, true));
    const double widest = std::max(metrics.horizontalAdvance(OpeningGuideCopy::questionLine1),
                                   metrics.horizontalAdvance(OpeningGuideCopy::questionLine2));
    // The narrower place decides. On a 1280 by 800 stage the question is 430 wide on the paper,
    // but the slot is only 391.
    return widest <= std::min(g.question.width(), g.slot.width());
}

QRectF besideDrawer(QSizeF size, const QRectF &drawer)
{
    const QRectF whole(QPointF(0, 0), size);
    if (drawer.isEmpty())
        return whole;
    // The clamps keep a strip from getting a negative width when the drawer touches or passes an
    // edge. With a canvas 1280 wide and a drawer from 900 to 1280, the left strip is 892 wide and
    // the right one 0.
    const double leftEnd = std::clamp(drawer.left() - drawerPadding, 0.0, whole.right());
    const double rightStart = std::clamp(drawer.right() + drawerPadding, 0.0, whole.right());
    const QRectF left(0, 0, leftEnd, size.height());
    const QRectF right(rightStart, 0, whole.right() - rightStart, size.height());
    const QRectF &wider = left.width() >= right.width() ? left : right;
    // A strip that cannot hold the cards is given up entirely, even though the scene then lies
    // partly under the drawer's area.
    return holds(wider) ? wider : whole;
}

bool clearOf(const QRectF &stage, const QRectF &keepOut)
{
    const QList<QRectF> laid = cards(stage);
    return std::none_of(laid.begin(), laid.end(), [&](const QRectF &card) { return card.intersects(keepOut); });
}

QRectF from(const QRectF &stage, double top)
{
    return {stage.left(), top, stage.width(), stage.bottom() - top};
}

} // namespace

QRectF stage(QSizeF size, const QRectF &drawer, const QRectF &banners)
{
    const QRectF base = besideDrawer(size, drawer);
    if (banners.isEmpty())
        return base;
    // The top edge gets no padding; the sides and the bottom do.
    const QRectF keepOut = banners.adjusted(-bannerPadding, 0, bannerPadding, bannerPadding);
    if (clearOf(base, keepOut))
        return base;
    // The stage's top comes down only as far as the cards need: the less it shrinks, the less
    // the scene changes from its place on the whole board. Cards laid out below the keep-out
    // line are clear of it, so the search runs between the two.
    double lo = base.top();
    double hi = std::max(keepOut.bottom(), lo);
    // A lower top also changes the stage's height, and with it the scale and every card's place,
    // so the position is searched for by halving. lo stays a top where a card collides and hi one
    // taken as clear; from a span of 100 it takes seven rounds to get within 1.
    while (hi - lo > 1) {
        const double mid = (lo + hi) / 2;
        if (clearOf(from(base, mid), keepOut))
            hi = mid;
        else
            lo = mid;
    }
    const QRectF lowered = from(base, std::ceil(hi));
    // Rounding up moves the top past the value that was tested, and the shorter stage may be too
    // small for the cards, so both conditions are checked on the final rectangle.
    return holds(lowered) && clearOf(lowered, keepOut) ? lowered : base;
}

QList<QRectF> cards(const QRectF &stage)
{
    const double s = sceneScale(stage.size());
    const FrameGeometry g = frameGeometry(stage, s);
    // holds() picks cards by index, so a new card must not shift the paper, the dialog or the
    // closing caption plate.
    return {companionPlate(stage, s), g.paper.adjusted(0, 0, 0, 8 * s), g.dialog, g.slot, g.reply,
            captionPlate(stage, s)};
}

FrameGeometry frameGeometry(const QRectF &R, double s)
{
    FrameGeometry g;
    const double W = R.width();
    const double H = R.height();
    // Paper and dialog follow the stage's size, while the slot and reply below use fixed distances
    // times s. On 1280 by 800 the dialog spans 128 to 624 in height, the slot 200 to 308 and the
    // reply 326 to 404; the caption's plate starts at 632, just under the dialog.
    g.paper = {R.left() + 0.08 * W, R.top() + 0.2 * H, 0.4 * W, 0.5 * H};
    g.dialog = {R.left() + 0.56 * W, R.top() + 0.16 * H, 0.34 * W, 0.62 * H};
    const QRectF &P = g.paper;
    g.question = {P.left() + 0.08 * P.width(), P.top() + 0.3 * P.height(), 0.84 * P.width(), 0.46 * P.height()};
    const QRectF &D = g.dialog;
    g.slot = {D.left() + 22 * s, D.top() + 72 * s, D.width() - 44 * s, 108 * s};
    g.reply = {D.left() + 22 * s, g.slot.bottom() + 18 * s, D.width() - 44 * s, 78 * s};
    return g;
}

std::optional<QRectF> frameBox(const FrameGeometry &g, double s, double L)
{
    const double s1 = ss((L - 1000) / 900);
    const double s2 = ss((L - 1400) / 1600);
    // The first condition is met at about L = 1220, before s2 starts to move, so the closing pinch
    // is what brings the box up.
    if (!(s1 > 0.15 || s2 > 0.02))
        return std::nullopt;
    // The box opens in two overlapping stages: the pinch takes it to 0.35 by L = 1900, and s2
    // overtakes that at about L = 2040 and carries it to the whole question at L = 3000.
    const double k = std::max(0.35 * s1, s2);
    const QRectF &Q = g.question;
    const QRectF square(Q.center().x() - 8 * s, Q.center().y() - 8 * s, 16 * s, 16 * s);
    return lerp(square, Q, k);
}

void paint(QPainter &p, QSizeF size, double t, const QRectF &drawer, const QRectF &banners, bool hands)
{
    paintOnStage(p, size, t, stage(size, drawer, banners), hands);
}

void paintOnStage(QPainter &p, QSizeF size, double t, const QRectF &rect, bool hands)
{
    if (size.width() <= 8 || size.height() <= 8)
        return;
    // Written as a negation so that NaN is caught along with negative times; both become 0, where
    // the fade is 0 and nothing is drawn.
    if (!(t >= 0))
        t = 0;
    if (t >= OpeningGuideTiming::totalMs)
        return;
    const double m = master(t);
    if (m <= 0.001)
        return;
    // The scale comes from the stage, not the canvas, so the cards shrink when a drawer or banners
    // narrow the stage.
    const double s = sceneScale(rect.size());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(p.opacity() * m);
    // The vignette gets m as its strength on top of the painter's opacity, so it fades with the
    // square of m: at 0.5 it shows at a quarter.
    paintVignette(p, QRectF(QPointF(0, 0), size), m);
    // The companion leaves between 2000 and 2600 ms and the frame's layer comes in between 2100
    // and 2700 ms. The paper's own fade begins at 2400 ms, when that layer is already at 0.5.
    const double companion = 1 - ss((t - 2000) / 600);
    if (companion > 0.01)
        layer(p, companion, [&] { paintCompanion(p, rect, s); });
    const double frame = ss((t - 2100) / 600);
    if (frame > 0.01)
        layer(p, frame, [&] { paintFrame(p, rect, s, t - 2400, hands); });
    p.restore();
}

} // namespace OpeningGuidePainter

namespace OpeningGuideHandPainter {

namespace {

using OpeningGuidePainter::palette;

QPointF at(const OpeningGuidePoint &p)
{
    return {p.x, p.y};
}

QPointF mid(QPointF a, QPointF b)
{
    return (a + b) / 2;
}

// One finger as four consecutive landmarks from first on, with its widths at scale 1. {5, 9, 6}
// covers points 5 to 8 and narrows from 9 to 6; drawOne multiplies the widths by the scale.
struct Finger {
    int first;
    double root;
    double tip;
};
// thumb, index, middle, ring, little
constexpr Finger fingers[] = {{1, 11, 7.5}, {5, 9, 6}, {9, 9.2, 6}, {13, 8.4, 5.6}, {17, 7.2, 5}};

} // namespace

QPainterPath palmOutline(const QList<OpeningGuidePoint> &o)
{
    QPainterPath path;
    if (o.size() < 18)
        return path;
    // An extra control point between landmarks 17 and 0 that rounds the lower edge of the palm.
    const QPointF H(0.5 * o[0].x + 0.5 * o[17].x, 0.7 * o[0].y + 0.3 * o[17].y);
    path.moveTo(at(o[0]));
    const QPointF chain[] = {at(o[1]), at(o[5]), at(o[9]), at(o[13]), at(o[17]), H, at(o[0]), at(o[1])};
    // Each landmark is a control point and each curve ends midway to the next one. Neighbouring
    // curves therefore share a tangent where they meet, and the outline has no corners there.
    for (int i = 0; i + 1 < int(std::size(chain)); ++i)
        path.quadTo(chain[i], mid(chain[i], chain[i + 1]));
    path.closeSubpath();
    return path;
}

QPainterPath fingerOutline(const QList<OpeningGuidePoint> &pts, double widthRoot, double widthTip)
{
    QPainterPath path;
    const qsizetype n = pts.size();
    if (n < 2)
        return path;
    QList<QPointF> left;
    QList<QPointF> right;
    for (qsizetype j = 0; j < n; ++j) {
        // The end points have one neighbour and take that segment's direction; inner points take
        // the direction between both neighbours, which evens out the bend.
        const QPointF d = j == 0 ? at(pts[1]) - at(pts[0])
                          : j == n - 1 ? at(pts[n - 1]) - at(pts[n - 2])
                                       : at(pts[j + 1]) - at(pts[j - 1]);
        // The floor avoids a division by zero when two landmarks coincide.
        const double length = std::max(std::hypot(d.x(), d.y()), 0.001);
        // Half the width, interpolated from root to tip: widths 9 and 6 over four points give 4.5,
        // 4, 3.5 and 3.
        const double half = (widthRoot + (widthTip - widthRoot) * double(j) / double(n - 1)) * 0.5;
        const QPointF normal(-d.y() / length, d.x() / length);
        left.append(at(pts[j]) + half * normal);
        right.append(at(pts[j]) - half * normal);
    }
    path.moveTo(left[0]);
    for (qsizetype j = 1; j < n; ++j)
        path.lineTo(left[j]);
    const QPointF last = at(pts[n - 1]) - at(pts[n - 2]);
    const double lastLength = std::max(std::hypot(last.x(), last.y()), 0.001);
    // The control point lies 0.55 of the tip width beyond the last landmark and the curve reaches
    // half that far: a tip 6 wide bulges by 1.65.
    path.quadTo(at(pts[n - 1]) + widthTip * 0.55 * last / lastLength, right[n - 1]);
    // Runs back from tip to root, so that the two sides form one band and do not cross.
    for (qsizetype j = n - 2; j >= 0; --j)
        path.lineTo(right[j]);
    path.closeSubpath();
    return path;
}

void drawOne(QPainter &p, OpeningGuidePoint palm, OpeningGuidePoint center, double s, double pinch, bool mirror)
{
    const double aim = OpeningGuideHandModel::hukouAimDegrees(palm, center);
    const QList<OpeningGuidePoint> points =
        OpeningGuideHandModel::transform(OpeningGuideHandModel::landmarks(pinch), palm, s, aim, mirror);
    // The little finger reads landmarks 17 to 20 and the ring below reads 4 and 8, so nothing is
    // drawn without the full set.
    if (points.size() != 21)
        return;
    const auto &c = palette();
    const QPainterPath palmPath = palmOutline(points);
    QList<QPainterPath> fingerPaths;
    for (const Finger &f : fingers)
        fingerPaths.append(fingerOutline(points.mid(f.first, 4), f.root * s, f.tip * s));

    p.save();
    p.setOpacity(p.opacity() * 0.35);
    const QPointF offset(2.5 * s, 3.5 * s);
    p.fillPath(palmPath.translated(offset), Qt::black);
    for (const QPainterPath &finger : fingerPaths)
        p.fillPath(finger.translated(offset), Qt::black);
    p.restore();

    const QPen skinPen(withAlpha(c.skinOutline, 160.0 / 255), std::max(1.5 * s, 1.2));
    const auto skin = [&](const QPainterPath &path) {
        p.fillPath(path, withAlpha(c.skin, 120.0 / 255));
        p.strokePath(path, skinPen);
    };
    skin(palmPath);
    // Middle, ring and little finger go down first; thumb and index follow in the highlight
    // colours, so the pinch lies on top of the hand.
    for (int i : {2, 3, 4})
        skin(fingerPaths[i]);
    const QPen highlightPen(withAlpha(c.highlight, 210.0 / 255), std::max(2 * s, 1.6));
    for (int i : {0, 1}) {
        p.fillPath(fingerPaths[i], withAlpha(c.highlightFill, 150.0 / 255));
        p.strokePath(fingerPaths[i], highlightPen);
    }

    double v = (pinch - 0.2) / 0.8;
    // Below a pinch of about 0.24 there is no ring; at 0.6 it is drawn at half opacity. The
    // negated test also leaves on NaN.
    if (!(v > 0.05))
        return;
    v = std::min(v, 1.0);
    const QPointF T = at(points[4]);
    const QPointF I = at(points[8]);
    const QPointF m0 = mid(T, I);
    // Points at right angles to the line from thumb tip to index tip. The ellipse below is 11 * s
    // across that line and 15 * s along it, so with both tips level it is wider than it is high.
    const double phi = std::atan2(I.y() - T.y(), I.x() - T.x()) + std::numbers::pi / 2;
    QPainterPath ring;
    for (int k = 0; k <= 28; ++k) {
        const double theta = 2 * std::numbers::pi * k / 28;
        const QPointF point = m0 + 11 * s * std::cos(theta) * QPointF(std::cos(phi), std::sin(phi))
                              + 15 * s * std::sin(theta) * QPointF(-std::sin(phi), std::cos(phi));
        if (k == 0)
            ring.moveTo(point);
        else
            ring.lineTo(point);
    }
    ring.closeSubpath();
    p.save();
    p.setOpacity(p.opacity() * v);
    p.strokePath(ring, QPen(withAlpha(c.highlight, 0.9), std::max(3 * s, 2.2)));
    p.restore();
}

} // namespace OpeningGuideHandPainter

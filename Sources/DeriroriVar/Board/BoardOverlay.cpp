/*
 * Paints the marks that lie over the board's picture: paper outline, question boxes with badges,
 * the draft box, hands and the laser. Positions arrive as fractions of the picture and are mapped
 * into the fitted rectangle, while pen widths and dot sizes stay in view points. Session signals
 * either repaint the standing layer or go through placeMoving, which measures the moving marks,
 * fits their layer around them and asks for a repaint. The painting closures then read the session
 * afresh through scene or movingScene. A drawing size changed in a draw function has to be matched
 * in movingReach, or the mark is cut at the layer's edge.
 */
#include "Board/BoardOverlay.h"

#include "Capture/MouseBoxEdit.h"
#include "Capture/QuestionChrome.h"
#include "Capture/QuestionLabel.h"
#include "Chat/FingerPaint.h"
#include "Gestures/BoxHandles.h"
#include "Gestures/VisionJointNames.h"
#include "Session/SessionStore.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QQuickPaintedItem>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

QColor colour(const QuestionChrome::RGB &rgb, double alpha = 1)
{
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), float(alpha));
}

QColor colour(const FingerPaint::RGB &rgb, double alpha = 1)
{
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), float(alpha));
}

QColor rgb(double r, double g, double b, double alpha = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(alpha));
}

const QColor draftYellow = rgb(1.0, 0.86, 0.05);
const QColor draftCyan = rgb(56 / 255.0, 242 / 255.0, 1.0);
const QColor laserTeal = rgb(0, 245 / 255.0, 212 / 255.0);

// Turns a fraction of the picture into a view point: x 0.5 in an image that starts at 100 and is
// 800 wide gives 500.
QPointF mapped(double x, double y, const QRectF &image)
{
    return {image.x() + x * image.width(), image.y() + y * image.height()};
}

QRectF mapped(const QRectF &r, const QRectF &image)
{
    return {mapped(r.x(), r.y(), image), QSizeF(r.width() * image.width(), r.height() * image.height())};
}

// A dash pattern in view points for a pen of this width (Qt counts dashes in pen widths).
QPen dashed(QColor c, double width, const QList<double> &points, Qt::PenCapStyle cap)
{
    QPen pen(c, width, Qt::CustomDashLine, cap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    QList<qreal> pattern;
    // With a pen 3 wide, 14 points on and 10 off become about 4.67 and 3.33 pen widths.
    for (double p : points)
        pattern.append(p / width);
    pen.setDashPattern(pattern);
    pen.setDashOffset(0);
    return pen;
}

void dot(QPainter &painter, QPointF centre, double diameter, QColor fill)
{
    // Leaves the painter without a pen and with this fill as its brush, so whoever draws next must
    // set its own.
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}

void drawPaperQuad(QPainter &painter, const OverlayScene &scene, const QRectF &image)
{
    if (!scene.paper || !scene.paper->isValid())
        return;
    const PaperQuad &q = *scene.paper;
    // The corners go round the sheet in order; any two neighbours swapped would make the outline
    // cross itself.
    const QList<QPointF> corners{mapped(q.tl.x, q.tl.y, image), mapped(q.tr.x, q.tr.y, image),
                                 mapped(q.br.x, q.br.y, image), mapped(q.bl.x, q.bl.y, image)};
    QPainterPath path;
    path.addPolygon(QPolygonF(corners));
    path.closeSubpath();
    painter.fillPath(path, rgb(1, 1, 1, QuestionChrome::paperFillAlpha));
    painter.strokePath(path, dashed(rgb(1, 1, 1, QuestionChrome::paperStrokeAlpha), QuestionChrome::paperLineWidth,
                                    QuestionChrome::paperDash, Qt::FlatCap));
    for (const QPointF &corner : corners)
        dot(painter, corner, 2 * QuestionChrome::paperCornerRadius, Qt::white);
}

QFont badgeFont()
{
    QFont font;
    // A pixel size does not follow the screen's font DPI, so the text keeps its proportion to the
    // badge, whose height is a fixed number.
    font.setPixelSize(int(QuestionChrome::badgeFontSize));
    font.setBold(true);
    return font;
}

void drawQuestionBox(QPainter &painter, const OverlayScene &scene, const QuestionBox &box, const QRectF &image)
{
    const bool selected = scene.selected == box.id;
    const QColor tint = colour(selected ? QuestionChrome::selected : QuestionChrome::box);
    const double width = selected ? QuestionChrome::selectedLineWidth : QuestionChrome::boxLineWidth;
    const double fill = selected ? QuestionChrome::selectedFillAlpha : QuestionChrome::fillAlpha;
    const QRectF r = mapped(box.rect, image);
    QPainterPath shape;
    shape.addRoundedRect(r, QuestionChrome::boxCornerRadius, QuestionChrome::boxCornerRadius);
    // Only this copy is made translucent; the outline and the handles below keep the full tint.
    QColor fillColour = tint;
    fillColour.setAlphaF(float(fill));
    painter.fillPath(shape, fillColour);
    painter.strokePath(shape, QPen(tint, width));

    const QFont font = badgeFont();
    const QFontMetricsF metrics(font);
    // Measured within 280 x 20; a longer label is cut.
    const QString text = metrics.elidedText(QuestionLabel::display(box.label, box.source), Qt::ElideRight, 280);
    const QSizeF measured(std::min(metrics.horizontalAdvance(text), 280.0), std::min(metrics.height(), 20.0));
    const QRectF badge = BoardOverlay::badgeRect(measured, r, image);
    QPainterPath plate;
    plate.addRoundedRect(badge, QuestionChrome::badgeCornerRadius, QuestionChrome::badgeCornerRadius);
    painter.fillPath(plate, colour(QuestionChrome::badgeFill));
    painter.strokePath(plate, QPen(colour(QuestionChrome::badgeStroke), 1));
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The measured text block is centred in the badge by hand and then drawn from its top left. A
    // badge widened to its minimum width therefore still has its text in the middle.
    painter.drawText(QRectF(badge.center() - QPointF(measured.width() / 2, measured.height() / 2), measured),
                     Qt::AlignLeft | Qt::AlignTop, text);

    if (!selected)
        return;
    // The anchors are worked out in picture fractions and mapped one by one, so each handle stays
    // a 12 point square however large the picture is shown.
    for (const auto &anchor : BoxHandles::anchors(box.rect)) {
        const QPointF at = mapped(anchor.second.x(), anchor.second.y(), image);
        QPainterPath handle;
        handle.addRoundedRect(QRectF(at - QPointF(6, 6), QSizeF(12, 12)), 2, 2);
        painter.fillPath(handle, Qt::white);
        painter.strokePath(handle, QPen(tint, 2));
    }
}

void drawDraft(QPainter &painter, const QRectF &rect, const QRectF &image)
{
    QPainterPath shape;
    shape.addRoundedRect(mapped(rect, image), 8, 8);
    QColor fill = draftYellow;
    fill.setAlphaF(0.28f);
    painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(draftYellow, 5));
    // The cyan dashes are 3 wide on a yellow line of 5, which leaves a point of yellow along both
    // sides and the whole yellow line in the gaps. Round caps add 1.5 points to each end of a
    // dash, so a gap of 10 looks like 7.
    painter.strokePath(shape, dashed(draftCyan, 3, {14, 10}, Qt::RoundCap));
}

// Draws opaque strokes on a layer of their own, then lays it on at the given opacity. Qt's
// raster engine hands every long translucent stroke to its thread pool, which costs tens of
// times more than drawing it opaque; here only the one layer is blended.
void translucent(QPainter &painter, double opacity, const std::function<void(QPainter &)> &draw)
{
    const QPaintDevice *device = painter.device();
    // The layer takes the target's pixel size, ratio and world transform, so the strokes fall on
    // the same pixels as if drawn straight onto the target.
    QImage layer(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(device->devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        // This painter ends with its block, so the drawing is finished before the layer is read
        // below.
        QPainter strokes(&layer);
        strokes.setRenderHints(painter.renderHints());
        strokes.setWorldTransform(painter.worldTransform());
        draw(strokes);
    }
    painter.save();
    // The strokes already carry the transform; left in place here, it would shift the layer a
    // second time.
    painter.resetTransform();
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}

void drawHands(QPainter &painter, const OverlayScene &scene, const QRectF &image)
{
    const QColor ring = rgb(20 / 255.0, 20 / 255.0, 20 / 255.0, 220 / 255.0);
    for (const Hand21 &hand : scene.hands) {
        if (!hand.tracked())
            continue;
        // The opacity is applied to the finished layer, so bones that cross or meet do not show
        // darker where they overlap.
        translucent(painter, 0.95, [&](QPainter &bones) {
            for (const auto &[from, to] : Hand21::bones()) {
                const auto a = hand.paintJoint(from);
                const auto b = hand.paintJoint(to);
                // A bone is drawn when both its joints are known; a missing joint drops the bones
                // that touch it and leaves the rest.
                if (!a || !b)
                    continue;
                // A bone takes the colour of the joint it leads to.
                bones.setPen(QPen(colour(FingerPaint::rgb(VisionJointNames::toString(to))), 3));
                bones.drawLine(mapped(a->x, a->y, image), mapped(b->x, b->y, image));
            }
        });
        // Each joint's disc, then its translucent dark ring: the rings go on together.
        QList<QPointF> joints;
        for (VisionJointName name : VisionJointNames::allCases()) {
            const auto joint = hand.paintJoint(name);
            if (!joint)
                continue;
            // The places are kept because the rings are drawn in a second pass, after all of this
            // hand's discs.
            joints.append(mapped(joint->x, joint->y, image));
            dot(painter, joints.last(), 12, colour(FingerPaint::rgb(VisionJointNames::toString(name))));
        }
        translucent(painter, ring.alphaF(), [&](QPainter &rings) {
            // The ring colour is given without its alpha, since the layer supplies it: 220 / 255,
            // about 0.86. With both, the rings would be faded twice.
            rings.setPen(QPen(QColor(ring.red(), ring.green(), ring.blue()), 1.5));
            rings.setBrush(Qt::NoBrush);
            for (const QPointF &at : joints)
                rings.drawEllipse(at, 6, 6);
        });
    }
}

void drawDraftCorners(QPainter &painter, const OverlayScene &scene, const QRectF &rect, const QRectF &image)
{
    // The same function gives movingReach its corner dots, so the place measured and the place
    // painted agree.
    const auto points = BoardOverlay::draftCornerPoints(scene, rect, image);
    for (size_t k = 0; k < points.size(); ++k) {
        painter.setPen(QPen(Qt::white, 3));
        painter.setBrush(k % 2 == 0 ? draftYellow : draftCyan);
        painter.drawEllipse(points[k], 9, 9);
    }
}

void drawLaser(QPainter &painter, const OverlayScene &scene, const QRectF &image)
{
    if (!scene.laser || !scene.laser->active)
        return;
    if (scene.trail.size() >= 2) {
        for (qsizetype i = 1; i < scene.trail.size(); ++i) {
            const LaserTrailSample &a = scene.trail[i - 1];
            const LaserTrailSample &b = scene.trail[i];
            QColor c = laserTeal;
            c.setAlphaF(float(std::clamp(b.alpha, 0.0, 1.0)));
            painter.setPen(QPen(c, std::max(4 * b.alpha, 1.0), Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(mapped(a.x, a.y, image), mapped(b.x, b.y, image));
        }
    }
    const QPointF at = mapped(scene.laser->x, scene.laser->y, image);
    // The glow is the same every time: drawn once per thread and pixel ratio, then stamped.
    constexpr double size = 44;
    const double ratio = painter.device()->devicePixelRatioF();
    thread_local QImage sprite;
    if (sprite.isNull() || sprite.devicePixelRatio() != ratio) {
        // Rounded up so that no part of the glow is cut at a broken pixel ratio: 44 points at 1.3
        // are 57.2 pixels, so the image gets 58.
        sprite = QImage(QSize(int(std::ceil(size * ratio)), int(std::ceil(size * ratio))),
                        QImage::Format_ARGB32_Premultiplied);
        sprite.setDevicePixelRatio(ratio);
        sprite.fill(Qt::transparent);
        QPainter glow(&sprite);
        glow.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(size / 2, size / 2);
        QColor outer = draftCyan;
        outer.setAlphaF(0.2f);
        // The discs go from the largest to the smallest, each over the one before, so the white
        // centre ends on top.
        dot(glow, centre, 44, outer);
        QColor halo = laserTeal;
        halo.setAlphaF(0.35f);
        dot(glow, centre, 40, halo);
        dot(glow, centre, 14, laserTeal);
        dot(glow, centre, 6, Qt::white);
    }
    painter.drawImage(at - QPointF(size / 2, size / 2), sprite);
}

// One painted layer of the overlay; what it paints is given by its owner.
class OverlayLayer final : public QQuickPaintedItem
{
public:
    explicit OverlayLayer(QQuickItem *parent) : QQuickPaintedItem(parent)
    {
        // The layer covers other items, so its background must stay see-through for them to show.
        setOpaquePainting(false);
        setAntialiasing(true);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    std::function<void(QPainter &)> painting;

protected:
    void paint(QPainter *painter) override
    {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        if (painting)
            painting(*painter);
    }
};

QRectF around(QPointF p, double reach)
{
    return {p - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)};
}

// Where the moving marks can reach in view points, strokes and dots included.
QRectF movingReach(const OverlayScene &scene, const QRectF &image)
{
    // A null rectangle adds nothing to a union. With no mark to show, the result stays empty, and
    // placeMoving hides the layer.
    QRectF reach;
    if (scene.draft) {
        // The draft's widest pen is 5, which reaches 2.5 points outside the rectangle; 4 leaves
        // room for smoothed edges.
        reach |= mapped(*scene.draft, image).adjusted(-4, -4, 4, 4);
        // A corner dot has radius 9 and a pen of 3, so it reaches 10.5 points; 11 covers it.
        for (const QPointF &p : BoardOverlay::draftCornerPoints(scene, *scene.draft, image))
            reach |= around(p, 11);
    }
    for (const Hand21 &hand : scene.hands) {
        if (!hand.tracked())
            continue;
        // A disc with its ring reaches 6.75 points, within the 8 allowed. Bones run straight
        // between joints, so the rectangle around the joints holds them as well.
        for (VisionJointName name : VisionJointNames::allCases())
            if (const auto joint = hand.paintJoint(name))
                reach |= around(mapped(joint->x, joint->y, image), 8);
    }
    if (scene.laser && scene.laser->active) {
        // The glow is 44 points across, so it reaches 22 from its centre, with one more to spare.
        reach |= around(mapped(scene.laser->x, scene.laser->y, image), 23);
        if (scene.trail.size() >= 2)
            for (const LaserTrailSample &t : scene.trail)
                reach |= around(mapped(t.x, t.y, image), 3);
    }
    return reach;
}

} // namespace

// Two layers: what stands (paper, boxes) repaints only when it changes, over the whole area;
// what moves with every frame (draft, hands, corner dots, laser) repaints only the rectangle
// it reaches, which keeps a frame with hands cheap.
BoardOverlay::BoardOverlay(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    // The standing layer is created first, so the moving one, a later sibling, lies above it.
    auto *standing = new OverlayLayer(this);
    // The closures read m_fitted and the session when they paint, so a new session or rectangle
    // needs a repaint but no new closure.
    standing->painting = [this](QPainter &painter) {
        const OverlayScene now = scene();
        drawPaperQuad(painter, now, m_fitted);
        for (const QuestionBox &box : now.boxes)
            drawQuestionBox(painter, now, box, m_fitted);
    };
    auto *moving = new OverlayLayer(this);
    moving->painting = [this](QPainter &painter) {
        // The painter's origin is the layer's own corner, while the draw functions work in the
        // overlay's coordinates. With the layer at (300, 200), a mark at (310, 205) is painted at
        // (10, 5).
        painter.translate(-m_movingAt);
        const OverlayScene now = movingScene();
        if (now.draft)
            drawDraft(painter, *now.draft, m_fitted);
        // The hands go over the draft's fill, and the corner dots over the hands, so a finger does
        // not hide the corner it holds.
        drawHands(painter, now, m_fitted);
        if (now.draft)
            drawDraftCorners(painter, now, *now.draft, m_fitted);
        drawLaser(painter, now, m_fitted);
    };
    m_standing = standing;
    m_moving = moving;
}

void BoardOverlay::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    if (m_session) {
        disconnect(m_session->hands(), nullptr, this, nullptr);
        // The standing layer's connections have that layer as their receiver, so disconnecting
        // this object alone would leave them, and the former session would go on causing repaints.
        disconnect(m_session->hands(), nullptr, m_standing, nullptr);
        disconnect(m_session->link(), nullptr, this, nullptr);
    }
    m_session = session;
    if (m_session) {
        HandsState *hands = m_session->hands();
        for (auto signal : {&HandsState::paperQuadChanged, &HandsState::boxesChanged, &HandsState::selectedChanged,
                            &HandsState::drawHidesBoxesChanged})
            connect(hands, signal, m_standing, [this] { m_standing->update(); });
        // These do not call update directly: the marks may have left the layer's present
        // rectangle, so it has to be placed anew first.
        for (auto signal : {&HandsState::handsChanged, &HandsState::laserChanged, &HandsState::laserTrailChanged,
                            &HandsState::draftChanged})
            connect(hands, signal, this, &BoardOverlay::placeMoving);
        connect(m_session->link(), &LinkState::frameChanged, this, &BoardOverlay::frameMaybeChanged);
    }
    // Taken from the new session here, so that its next frame is compared with its own state and
    // not with that of the session before.
    m_hasFrame = m_session && m_session->link()->frame();
    Q_EMIT sessionChanged();
    repaintAll();
}

void BoardOverlay::setFitted(const QRectF &fitted)
{
    if (m_fitted == fitted)
        return;
    m_fitted = fitted;
    Q_EMIT fittedChanged();
    repaintAll();
}

void BoardOverlay::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    // The base class has to handle the change as well. A mere move needs no repaint, since the
    // layers are children and move along.
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        repaintAll();
}

void BoardOverlay::repaintAll()
{
    m_standing->setSize(size());
    m_standing->update();
    placeMoving();
}

void BoardOverlay::placeMoving()
{
    // Marks can lie partly outside the overlay, so the rectangle is cut to its bounds; marks
    // wholly outside leave it empty.
    const QRectF reach = movingReach(movingScene(), m_fitted) & QRectF(QPointF(0, 0), size());
    // Rounds outwards, so a reach from 10.3 to 50.2 becomes 10 to 51 and no edge is lost.
    const QRect whole = reach.toAlignedRect();
    m_moving->setVisible(!whole.isEmpty());
    if (whole.isEmpty())
        return;
    // Position and translation must be the same value: the painting closure takes m_movingAt off
    // again, and a difference would shift the marks against the picture.
    m_movingAt = whole.topLeft();
    m_moving->setPosition(m_movingAt);
    m_moving->setSize(whole.size());
    // Needed even when the rectangle is unchanged, since marks can move or change colour inside
    // it.
    m_moving->update();
}

// Every frame changes the picture; only its coming and going matters to the paper outline.
void BoardOverlay::frameMaybeChanged()
{
    const bool has = m_session && m_session->link()->frame();
    if (has == m_hasFrame)
        return;
    m_hasFrame = has;
    m_standing->update();
}

OverlayScene BoardOverlay::scene() const
{
    OverlayScene scene = movingScene();
    if (!m_session)
        return scene;
    SessionStore &s = *m_session;
    const HandsState &hands = *s.hands();
    // Without a frame the paper stays unset and drawPaperQuad draws nothing. This is why
    // frameMaybeChanged repaints the standing layer when a frame comes or goes.
    if (s.link()->frame())
        scene.paper = hands.paperQuad();
    if (!hands.drawHidesBoxes()) {
        // With no edit controller the list stays empty, so no boxes are drawn.
        if (const auto *edit = s.controller<MouseBoxEdit>())
            scene.boxes = edit->overlayBoxes();
    }
    scene.selected = hands.selected();
    return scene;
}

// Read on every frame with hands, twice (placing the layer, then painting it): the boxes'
// copy is left out.
OverlayScene BoardOverlay::movingScene() const
{
    // Without a session the scene stays at its defaults, so callers need no check of their own.
    OverlayScene scene;
    if (!m_session)
        return scene;
    SessionStore &s = *m_session;
    const HandsState &hands = *s.hands();
    scene.draft = hands.draft();
    scene.hands = hands.hands();
    scene.activeCorners = s.engine().activeCorners();
    scene.mouseDrag = s.picture().mouseDrag;
    scene.laser = hands.laser();
    scene.trail = hands.laserTrail();
    return scene;
}

std::array<QPointF, 2> BoardOverlay::draftCornerPoints(const OverlayScene &scene, const QRectF &rect,
                                                       const QRectF &image)
{
    // The engine's two corners come first, unless the mouse is drawing the box.
    if (!scene.mouseDrag && scene.activeCorners.size() >= 2) {
        const HandJoint &a = scene.activeCorners[0];
        const HandJoint &b = scene.activeCorners[1];
        return {mapped(a.x, a.y, image), mapped(b.x, b.y, image)};
    }
    QList<QPointF> held;
    for (const Hand21 &hand : scene.hands) {
        if (!hand.tracked())
            continue;
        if (const auto corner = hand.corner())
            held.append(mapped(corner->x, corner->y, image));
    }
    // Two corners are needed, so one hand alone is not enough; then the draft's own top left and
    // bottom right serve. A mouse draft with no hand in view gets its dots there.
    if (held.size() >= 2)
        return {held[0], held[1]};
    return {mapped(rect.left(), rect.top(), image), mapped(rect.right(), rect.bottom(), image)};
}

QRectF BoardOverlay::badgeRect(QSizeF text, const QRectF &box, const QRectF &picture)
{
    // Leaves 8 points on each side of the text, unless the minimum width gives more.
    const double width = std::max(text.width() + 16, QuestionChrome::badgeMinWidth);
    const double height = QuestionChrome::badgeHeight;
    double x = box.left();
    double y = box.top() - height - QuestionChrome::badgeGap;
    // The badge sits above its box; where the picture's top leaves no room for that, it slides
    // down over the box.
    y = std::max(y, picture.top());
    x = std::max(x, picture.left());
    // A badge 116 wide on a box at 750, in a picture from 0 to 800, moves left to 684. The inner
    // limit holds the left edge when the badge is wider than the picture, so the start of the
    // label stays inside.
    if (x + width > picture.right())
        x = std::max(picture.right() - width, picture.left());
    if (y + height > picture.bottom())
        y = std::max(picture.bottom() - height, picture.top());
    return {x, y, width, height};
}

SessionStore *BoardOverlay::session() const
{
    return m_session;
}

// Compiled here, where the types its properties name are complete.
#include "moc_BoardOverlay.cpp"

#pragma once
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPointF>

#include <array>
#include <optional>

// Hands drawn from a jointed hand shape rather than taken from a font: as an outline, as a
// skeleton of joints and bones, or filled in a skin tone, now and then in a sleeve. The shape is
// a right hand's back with the fingers up, so the thumb is on the picture's left; mirrored it is
// a left hand's back or a right hand's palm, and the palm side is told by its creases where
// the back shows nails and knuckles. A skeleton has no side to face: it is always a back.
namespace DrawnHands {

enum class Style { Outline, Skeleton, Skin };

// Joints of the right hand's back, hand length 1: the wrist at the origin, the middle
// fingertip at (0, -0.9), y downward. In the joint model's order: wrist, then thumb, index,
// middle, ring and little finger, each from its base to its tip.
inline const std::array<QPointF, 21> &rightBack()
{
    static const std::array<QPointF, 21> joints{{
        {0, 0},
        {-0.17, -0.08}, {-0.29, -0.2}, {-0.37, -0.31}, {-0.43, -0.41},
        {-0.13, -0.45}, {-0.16, -0.62}, {-0.17, -0.73}, {-0.18, -0.83},
        {-0.03, -0.47}, {-0.03, -0.67}, {-0.03, -0.79}, {-0.03, -0.9},
        {0.07, -0.45}, {0.09, -0.63}, {0.1, -0.74}, {0.11, -0.84},
        {0.16, -0.4}, {0.2, -0.53}, {0.22, -0.61}, {0.24, -0.69},
    }};
    return joints;
}

inline constexpr std::array<double, 5> fingerWidth{0.1, 0.085, 0.09, 0.085, 0.07};

inline QPainterPath chain(int finger)
{
    const auto &j = rightBack();
    QPainterPath path(j[size_t(1 + 4 * finger)]);
    for (int k = 2; k <= 4; ++k)
        path.lineTo(j[size_t(k + 4 * finger)]);
    return path;
}

// The hand with its forearm as one outline.
inline QPainterPath silhouette()
{
    const auto &j = rightBack();
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    shape.addPolygon(QPolygonF({QPointF(-0.13, 0.02), j[1], j[2], j[5], j[9], j[13], j[17] + QPointF(0.04, 0.02),
                                QPointF(0.12, 0.02), QPointF(-0.13, 0.02)}));
    shape.addRect(QRectF(-0.125, 0, 0.245, 0.5));
    for (int f = 0; f < 5; ++f) {
        QPainterPathStroker stroker;
        stroker.setWidth(fingerWidth[size_t(f)]);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        shape.addPath(stroker.createStroke(chain(f)));
    }
    return shape.simplified();
}

// What tells a back from a palm: nails and knuckle marks, or the palm's creases and the
// fingers' folds.
inline void drawFaceMarks(QPainter &painter, bool palm, const QColor &ink, const QColor &nail)
{
    const auto &j = rightBack();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink, 0.008, Qt::SolidLine, Qt::RoundCap));
    if (palm) {
        QPainterPath creases;
        creases.moveTo(-0.2, -0.16);
        creases.quadTo(-0.12, -0.05, -0.04, -0.03);
        creases.moveTo(-0.16, -0.3);
        creases.quadTo(-0.02, -0.24, 0.12, -0.3);
        creases.moveTo(-0.1, -0.38);
        creases.quadTo(0.04, -0.33, 0.17, -0.37);
        painter.drawPath(creases);
        for (int f = 1; f < 5; ++f) {
            for (int k = 2; k <= 3; ++k) {
                const QPointF p = j[size_t(k + 4 * f)];
                const double half = fingerWidth[size_t(f)] * 0.3;
                painter.drawLine(p - QPointF(half, 0), p + QPointF(half, 0));
            }
        }
        return;
    }
    for (int f = 0; f < 5; ++f) {
        const QPointF tip = j[size_t(4 + 4 * f)];
        const QPointF before = j[size_t(3 + 4 * f)];
        const QPointF along = (tip - before) / std::hypot(tip.x() - before.x(), tip.y() - before.y());
        const double w = fingerWidth[size_t(f)] * 0.55;
        const QPointF centre = tip - along * (w * 0.55);
        painter.save();
        painter.translate(centre);
        painter.rotate(std::atan2(along.y(), along.x()) * 180 / M_PI + 90);
        painter.setBrush(nail);
        painter.drawRoundedRect(QRectF(-w / 2, -w * 0.6, w, w * 1.2), w * 0.3, w * 0.3);
        painter.restore();
        if (f > 0) {
            const QPointF knuckle = j[size_t(2 + 4 * f)];
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(QRectF(knuckle.x() - 0.02, knuckle.y() - 0.012, 0.04, 0.024), 0, 180 * 16);
        }
    }
}

struct Look {
    Style style = Style::Skin;
    bool left = false;
    bool palm = false;
    QColor skin = QColor(224, 172, 105);
    std::optional<QColor> sleeve;
    bool filledPaper = false; // an outline on a sheet-coloured hand rather than the desk showing through
};

// The hand centred on centre (the middle of its joints), about size pixels from the wrist to
// the fingertips' reach, turned by degrees clockwise.
inline void draw(QPainter &painter, const Look &look, QPointF centre, double size, double degrees)
{
    const double length = 0.8 * size;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    painter.rotate(degrees);
    // A left back and a right palm both have the thumb on the right.
    const bool mirrored = look.left != look.palm;
    painter.scale(mirrored ? -length : length, length);
    painter.translate(0, 0.5);
    const auto &j = rightBack();
    switch (look.style) {
    case Style::Skeleton: {
        const QColor bone = look.skin;
        painter.setPen(QPen(bone, 0.025, Qt::SolidLine, Qt::RoundCap));
        for (int f = 0; f < 5; ++f) {
            painter.drawLine(j[0], j[size_t(1 + 4 * f)]);
            painter.drawPath(chain(f));
        }
        painter.drawPolyline(QPolygonF({j[5], j[9], j[13], j[17]}));
        painter.setPen(Qt::NoPen);
        painter.setBrush(bone.darker(160));
        for (const QPointF &p : j)
            painter.drawEllipse(p, 0.025, 0.025);
        break;
    }
    case Style::Outline: {
        const QColor ink(35, 32, 30);
        painter.setPen(QPen(ink, 0.016, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(look.filledPaper ? QBrush(QColor(250, 248, 240)) : QBrush(Qt::NoBrush));
        painter.drawPath(silhouette());
        drawFaceMarks(painter, look.palm, ink, Qt::transparent);
        break;
    }
    case Style::Skin: {
        QLinearGradient shade(QPointF(-0.3, -0.8), QPointF(0.3, 0.2));
        shade.setColorAt(0, look.skin.lighter(112));
        shade.setColorAt(1, look.skin.darker(110));
        painter.setPen(QPen(look.skin.darker(135), 0.008));
        painter.setBrush(shade);
        painter.drawPath(silhouette());
        drawFaceMarks(painter, look.palm, look.skin.darker(140), look.skin.lighter(135));
        break;
    }
    }
    if (look.sleeve && look.style != Style::Skeleton) {
        painter.setPen(QPen(look.sleeve->darker(140), 0.01));
        painter.setBrush(*look.sleeve);
        painter.drawRoundedRect(QRectF(-0.19, 0.1, 0.38, 0.5), 0.04, 0.04);
        painter.drawLine(QPointF(-0.19, 0.16), QPointF(0.19, 0.16));
    }
    painter.restore();
}

}

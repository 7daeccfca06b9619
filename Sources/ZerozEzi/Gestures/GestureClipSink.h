#pragma once
#include "Gestures/PCHandFeatures.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

// One tracked hand of a recorded picture: its key, 21 points and confidences in joint order,
// and its features when the extractor gave some.
struct GestureClipHandRow {
    QString id;
    QList<QPointF> points;
    QList<double> confidence;
    std::optional<PCHand> hand;
    bool operator==(const GestureClipHandRow &) const = default;
};

// Where the rule-driven engine records pictures and box events (the desk's gesture clip
// recorder). Times are seconds since 1970. Implementations lock for themselves.
class GestureClipSink {
public:
    virtual ~GestureClipSink() = default;
    virtual void add(double t, const QList<GestureClipHandRow> &hands, const QString &phase, const QString &status) = 0;
    // kind: "start", "send", "drop" or "block".
    virtual void event(const QString &kind, double t, const QString &reason, const std::optional<QRectF> &rect,
                       const QJsonObject &extra) = 0;
};

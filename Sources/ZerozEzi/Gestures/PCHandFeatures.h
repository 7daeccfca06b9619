#pragma once
#include "Gestures/GestureRules.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <optional>

class Hand21;

// What the pinch-box machine knows of one hand in one picture.
struct PCHand {
    QString id;
    QPointF indexTip;       // as detected, not smoothed
    double pinchRatio = 0;  // thumb-to-index distance / palm / ratio scale
    bool isPinching = false;
    bool isFist = false;
    bool isOpenPalm = false;
    bool isTightPinch = false;
    double tipSpeed = 0;    // picture units per second; 0 at an id's first sighting
    bool operator==(const PCHand &) const = default;
};

// Hand features with pinch hysteresis and tip speed kept per caller-given hand id.
class PCHandFeatures {
public:
    PCHandFeatures(const GestureRules &rules, const QString &model);

    // The 21 points in joint order, or none unless wrist, thumb tip, index tip and middle
    // knuckle are visible. A joint that is not visible takes the wrist's place at the root of
    // its finger and the previous point's place further out.
    [[nodiscard]] static std::optional<QList<QPointF>> points(const Hand21 &hand);
    // The 21 confidences in joint order.
    [[nodiscard]] static QList<double> confidences(const Hand21 &hand);

    // None for fewer than 21 points (and nothing remembered).
    std::optional<PCHand> hand(const QString &id, const QList<QPointF> &points, double now);
    void reset();

    [[nodiscard]] const GestureRules::Hand &rules() const { return m_rules; }
    [[nodiscard]] double ratioScale() const { return m_ratioScale; }

private:
    struct Last {
        double t = 0;
        QPointF tip;
    };
    GestureRules::Hand m_rules;
    double m_ratioScale = 1.0;
    QHash<QString, bool> m_pinchOn;
    QHash<QString, Last> m_last;
};

/*
 * Gives each hand a name that follows it from picture to picture. keys first hands out the
 * previous names by distance, then names the remaining hands by side or place, and last stores the
 * new names and places for the next call. Because each call builds on the one before, pictures
 * must be passed in order.
 */
#include "Gestures/HandKeys.h"

#include <QLineF>

#include <algorithm>
#include <optional>

namespace {

const QString left = QStringLiteral("left");
const QString right = QStringLiteral("right");

QPointF placeOf(const Hand21 &hand)
{
    if (const auto wrist = hand.joint(VisionJointName::Wrist))
        return {wrist->x, wrist->y};
    if (const auto tip = hand.joint(VisionJointName::IndexTip))
        return {tip->x, tip->y};
    // Last resort, so that every hand has a place even when neither joint is usable.
    const HandJoint &stored = hand.stored(VisionJointName::Wrist);
    return {stored.x, stored.y};
}

}

QList<QString> HandKeys::keys(const QList<Hand21> &hands)
{
    QList<QString> named(hands.size());
    QList<QPointF> places;
    for (const Hand21 &hand : hands)
        places.append(placeOf(hand));

    // The closest hand-and-name pairs first, so two hands near each other sort themselves out.
    struct Pair {
        double distance;
        qsizetype hand;
        QString key;
    };
    QList<Pair> pairs;
    for (qsizetype i = 0; i < hands.size(); ++i) {
        for (auto it = m_last.cbegin(); it != m_last.cend(); ++it) {
            const double d = QLineF(places.at(i), it.value()).length();
            if (d <= reach)
                pairs.append({d, i, it.key()});
        }
    }
    // QHash has no fixed order, so equal distances are settled by name.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) {
        return a.distance < b.distance || (a.distance == b.distance && a.key < b.key);
    });
    // An accepted pair uses up both hand and name: if "left" was 0.05 from one hand and 0.10 from
    // another, the nearer gets it.
    for (const Pair &p : pairs) {
        if (named.at(p.hand).isEmpty() && !named.contains(p.key))
            named[p.hand] = p.key;
    }

    for (qsizetype i = 0; i < hands.size(); ++i) {
        if (!named.at(i).isEmpty())
            continue;
        const QString side = hands.at(i).chirality();
        std::optional<QString> key;
        if (side == left || side == right) {
            const QString other = side == left ? right : left;
            if (!named.contains(side))
                key = side;
            else if (!named.contains(other))
                key = other;
        }
        // Counts upwards until a name is free, so it always ends.
        for (qsizetype place = i; !key; ++place) {
            const QString byPlace = QStringLiteral("h%1").arg(place);
            if (!named.contains(byPlace))
                key = byPlace;
        }
        named[i] = *key;
    }

    // A picture without hands empties the table, so names do not survive a gap.
    m_last.clear();
    for (qsizetype i = 0; i < hands.size(); ++i)
        m_last.insert(named.at(i), places.at(i));
    return named;
}

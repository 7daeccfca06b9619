/*
 * Drops untracked hands and sorts the rest by one horizontal reference per hand, so detection
 * order matters only between equal places.
 */
#include "Gestures/BoxRecogniser.h"

#include <algorithm>

double BoxRecogniser::referenceX(const Hand21 &hand)
{
    if (const auto wrist = hand.joint(VisionJointName::Wrist))
        return wrist->x;
    if (const auto tip = hand.joint(VisionJointName::IndexTip))
        return tip->x;
    // A hand with neither joint sorts as if it stood at the left edge.
    return 0;
}

QList<Hand21> BoxRecogniser::trackedLeftToRight(const QList<Hand21> &hands)
{
    QList<Hand21> kept;
    for (const Hand21 &h : hands) {
        if (h.tracked())
            kept.append(h);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Hand21 &a, const Hand21 &b) { return referenceX(a) < referenceX(b); });
    return kept;
}

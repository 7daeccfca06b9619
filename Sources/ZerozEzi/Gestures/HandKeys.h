#pragma once
#include "Gestures/Hand21.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

// Names the hands of each picture for whoever keeps state per hand. A hand keeps the name it
// had in the picture before as long as it is the nearest hand to where that one was (within
// reach), whatever side the detector calls it now: sides can be wrong, change, or be the same
// for two hands. A hand seen anew is named by its side, "left" or "right", when that name is
// free, else by the free one of the two, else "h" and its place. Main thread only.
class HandKeys {
public:
    static constexpr double reach = 0.2; // picture units a hand may move between pictures

    // One name per hand, in the order given, all different.
    QList<QString> keys(const QList<Hand21> &hands);
    void reset() { m_last.clear(); }

private:
    QHash<QString, QPointF> m_last; // name -> where that hand was in the picture before
};

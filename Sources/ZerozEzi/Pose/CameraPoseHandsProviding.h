#pragma once
#include "Gestures/Hand21.h"

#include <QByteArray>
#include <QList>
#include <optional>

// A seam for whoever can find hands in a picture; the desk passes the hands to
// CameraPoseDetector::detect directly.
class CameraPoseHandsProviding {
public:
    virtual ~CameraPoseHandsProviding() = default;
    [[nodiscard]] virtual std::optional<QList<Hand21>> hands(const QByteArray &jpeg) = 0;
};

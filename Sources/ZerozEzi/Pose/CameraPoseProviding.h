#pragma once
#include "Gestures/Hand21.h"
#include "Pose/CameraPoseAdvice.h"

#include <QByteArray>
#include <QList>
#include <optional>

// Seams for whoever can read text lines or hands off a picture; the desk passes both lists
// to CameraPoseDetector::detect directly.
class CameraPoseOCRProviding {
public:
    virtual ~CameraPoseOCRProviding() = default;
    [[nodiscard]] virtual QList<OCRTextBox> textBoxes(const QByteArray &jpeg) = 0;
};

class CameraPoseHandsProviding {
public:
    virtual ~CameraPoseHandsProviding() = default;
    [[nodiscard]] virtual std::optional<QList<Hand21>> hands(const QByteArray &jpeg) = 0;
};

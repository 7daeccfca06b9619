#pragma once
#include "Pose/OCRTextBox.h"

#include <QByteArray>
#include <QList>

// A seam for whoever can read text lines off a picture; the desk passes the lines to
// CameraPoseDetector::detect directly.
class CameraPoseOCRProviding {
public:
    virtual ~CameraPoseOCRProviding() = default;
    [[nodiscard]] virtual QList<OCRTextBox> textBoxes(const QByteArray &jpeg) = 0;
};

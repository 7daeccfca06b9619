#pragma once
#include <QString>
#include <optional>

// One recognised text line, normalised to the picture (origin top-left, y downward).
struct OCRTextBox {
    double centerX = 0;
    double centerY = 0;
    double width = 0;
    double height = 0;
    double angleDegrees = 0; // reading direction, from CameraPoseOCRMath::readingAngleDegrees
    double confidence = 0;   // 0 to 1
    std::optional<QString> text;
    bool operator==(const OCRTextBox &) const = default;
};

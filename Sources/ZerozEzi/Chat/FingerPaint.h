#pragma once
#include <QString>

// The colour of each hand joint by its finger, for drawing hand skeletons over the desk
// picture. Joints are named by their raw names ("wrist", "thumbCMC" … "littleTip").
namespace FingerPaint {
struct RGB {
    double red = 1;   // 0...1, the byte divided by 255
    double green = 1;
    double blue = 1;
    QString hex = QStringLiteral("#FFFFFF");
    bool operator==(const RGB &) const = default;
};
// "wrist", "thumb", "index", "middle", "ring" or "little"; an unknown name reads as the wrist.
[[nodiscard]] QString finger(const QString &jointName);
[[nodiscard]] RGB rgb(const QString &jointName);
}

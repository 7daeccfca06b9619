#pragma once
#include <QSet>
#include <QString>

// Labels of a box that stands for a whole sent frame rather than a region of it; such boxes
// are not drawn over the picture nor hit by the mouse.
namespace SentFrameLabel {
inline const QSet<QString> all{QStringLiteral("空中框选题"), QStringLiteral("手绘题框")};
}

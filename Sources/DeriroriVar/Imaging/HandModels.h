#pragma once
#include <QDir>
#include <QString>
#include <QStringList>

// Whether hand tracking has its models, for what the desk says about it: the lab page's badges
// and the hardware card's gesture row say the same.
namespace HandModels {
inline const QString missingLine = QStringLiteral("没有手部模型");

// At least one converted model (".onnx") lies in the folder.
[[nodiscard]] inline bool present(const QString &folder)
{
    return !QDir(folder).entryList({QStringLiteral("*.onnx")}, QDir::Files).isEmpty();
}
}

#pragma once
#include <QString>

// The model vendor the first-run key sheet sets up: a row of DialogSkills::providers().
namespace FirstRunModel {
inline const QString presetID = QStringLiteral("deepseek");
inline const QString displayName = QStringLiteral("DeepSeek");
}

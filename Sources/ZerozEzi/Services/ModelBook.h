#pragma once
#include <QList>
#include <QString>
#include <optional>

struct ModelPreset {
    QString id;
    QString name;
    QString base;  // OpenAI-compatible base, no trailing "/"
    QString model;
    bool operator==(const ModelPreset &) const = default;
};

// The built-in model presets: one, the service's own model behind its gateway.
namespace ModelBook {
inline const QString customID = QStringLiteral("custom");
// Built once on first use from the environment and client defaults, then fixed.
[[nodiscard]] const QList<ModelPreset> &presets();
// Exact match, no trimming.
[[nodiscard]] std::optional<ModelPreset> preset(const QString &id);
struct Fields {
    QString base;
    QString model;
    bool operator==(const Fields &) const = default;
};
[[nodiscard]] std::optional<Fields> fields(const QString &id);
// " deepseek " -> "deepseek", "builtin-deepseek" -> "deepseek", "acct-7" kept, "" -> the first
// preset, anything else -> "custom".
[[nodiscard]] QString storedID(const QString &raw);
// "系统保底 · 系统大模型".
[[nodiscard]] QString pickerLabel(const ModelPreset &preset);
// The presets after the failed one, then those before it; all of them for an unknown id.
[[nodiscard]] QList<ModelPreset> failover(const QString &id);
}

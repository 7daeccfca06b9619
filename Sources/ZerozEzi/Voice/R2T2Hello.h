#pragma once
#include <QJsonObject>
#include <QString>
#include <optional>

// The first text frame of a recognition stream.
namespace R2T2Hello {
[[nodiscard]] QJsonObject meta(const QString &key, const QString &requestId);
[[nodiscard]] std::optional<QString> jsonString(const QString &key, const QString &requestId);
}

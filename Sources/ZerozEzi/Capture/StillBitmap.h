#pragma once
#include <QByteArray>
#include <QImage>
#include <optional>

// The first picture of JPEG, PNG, WebP … bytes; nothing for empty or unreadable bytes.
namespace StillBitmap {
[[nodiscard]] std::optional<QImage> decode(const QByteArray &bytes);
}

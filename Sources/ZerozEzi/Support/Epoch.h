#pragma once
#include <QDateTime>

// Stored times counted in seconds since 2001-01-01 00:00:00 UTC.
namespace Epoch {
inline constexpr qint64 unixOf2001 = 978307200;
[[nodiscard]] double secondsSince2001(const QDateTime &t);
[[nodiscard]] QDateTime fromSecondsSince2001(double seconds);
}

#pragma once
#include <QString>
#include <QStringList>

// The clarity ID of the phone's stream: canonical forms, the spellings they absorb, their
// stream numbers and the labels shown for them.
namespace ClarityTier {
inline const QString id720p4M = QStringLiteral("720p4M");
inline const QString id1080p8M = QStringLiteral("1080p8M");
inline const QString id1080p12M = QStringLiteral("1080p12M");
inline const QString id4k = QStringLiteral("4k");
inline const QString id2k = QStringLiteral("2k");
inline const QStringList pickerIDs = {id4k, id2k, id1080p12M, id1080p8M, id720p4M};
inline const QStringList displayRows = {QStringLiteral("4k"), QStringLiteral("2k"), QStringLiteral("1080p"),
                                        QStringLiteral("720p")};
inline constexpr double stillJPEG = 0.9;

[[nodiscard]] QString workDefaultID(); // "1080p8M"
// Trimmed and lower-cased first: " 1080P " -> "1080p12M", "1080p-stable" -> "1080p8M",
// unknown or empty -> "1080p8M".
[[nodiscard]] QString canonical(const QString &id);
// 1080p8M -> 1080p12M -> 720p4M -> 1080p8M; 4k and 2k -> 1080p8M.
[[nodiscard]] QString next(const QString &id);
[[nodiscard]] int targetBitrateMbps(const QString &id);
[[nodiscard]] int suggestedFps(const QString &id);
[[nodiscard]] int longEdge(const QString &id);
[[nodiscard]] double jpegQuality(const QString &id);
// Known spellings are matched exactly first: "1080p" -> "1080p清晰·12M档", "1080P" -> "1080P · 12M".
[[nodiscard]] QString label(const QString &id);
[[nodiscard]] QString pickerLabel(const QString &id);
// "4k", "2k", "720p" or "1080p".
[[nodiscard]] QString displayRow(const QString &id);
[[nodiscard]] QString displayLabel(const QString &id);
// Picking the row the stored ID already shows keeps it: ("1080p", "1080p12M") -> "1080p12M".
[[nodiscard]] QString applying(const QString &displayRow, const QString &stored);
}

#pragma once
#include <QString>
#include <QStringList>

// Which files the desk imports as question pictures, the chord that opens the import panel,
// and the texts of an import.
namespace ImportImageRules {
[[nodiscard]] const QStringList &allowedExtensions(); // "png", "jpg", "jpeg", "bmp", "webp"
inline constexpr quint16 ansiOKeyCode = 31;
inline const QString solvePrompt = QStringLiteral("请解这道题，给出答案。");
inline const QString started = QStringLiteral("已导入图片，开始解题…");
inline const QString openFailed = QStringLiteral("打不开图片");
// " .JPG " -> true; "gif", "", ".." -> false.
[[nodiscard]] bool allowsExtension(const QString &extension);
// By the part after the last full stop of the file name: "a/scan.final.WEBP" -> true.
[[nodiscard]] bool allows(const QString &path);
// O (by its characters, or by key code 31 when it produced none) with exactly one of Command
// and Control, and neither Shift nor Option.
[[nodiscard]] bool isOpenChord(const QString &character, quint16 keyCode, bool command, bool control, bool shift,
                               bool option);
}

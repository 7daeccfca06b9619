#pragma once
#include <QString>
#include <optional>

// The label of a question box, from how the box was made: "auto" (cut from a page),
// "air" (two-hand gesture), "mouse" or "gesture" (drawn by hand).
namespace QuestionLabel {
inline const QString handDrawn = QStringLiteral("手绘题框");
inline const QString air = QStringLiteral("空中框选题");
inline const QString fallback = QStringLiteral("第 1 题");

// "第 12 题"; below 1 counts as 1.
[[nodiscard]] QString autoLabel(int n);
// Unknown sources get the fallback whatever the index; "auto" without an index is number 1.
[[nodiscard]] QString forSource(const QString &source, std::optional<int> autoIndex);
// "mouse" and "gesture": boxes the pupil drew by hand.
[[nodiscard]] bool isHandMade(const QString &source);
// The stored label trimmed, or the source's label when that is blank.
[[nodiscard]] QString display(const QString &label, const QString &source);
}

#pragma once
#include <QString>

// The reply-length rule of the tutor prompt.
namespace TutorLength {
// The length sentence with the current shared reply limits.
[[nodiscard]] QString sentence();
// "100到500个字", "3 到 5 字" -> true; "三到五个字" -> false.
[[nodiscard]] bool containsRule(const QString &text);
}

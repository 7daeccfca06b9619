#pragma once
#include <QString>

// Guesses the school subject of a page from its recognised text.
namespace PageSubject {
// "数学", "语文", "物理", "化学", "生物", "历史", "地理", "英语", or "" when it cannot tell.
[[nodiscard]] QString guess(const QString &text);
}

#pragma once
#include <QString>

// Placing a block of markup at the top of a model-written page's head.
namespace PageHead {
// Right after "<head ...>"; else a new head right after "<html ...>"; else in front of all.
[[nodiscard]] QString insert(const QString &html, const QString &block);
}

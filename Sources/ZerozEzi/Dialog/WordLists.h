#pragma once
#include <QString>
#include <QStringView>
#include <initializer_list>

// Phrase tests of the dialog rules: case-sensitive, "contains" is a substring and "is one of"
// exact equality.
namespace WordLists {
using Words = std::initializer_list<const char16_t *>;

[[nodiscard]] inline bool isOneOf(const QString &text, Words words)
{
    for (const char16_t *w : words)
        if (text == QStringView(w))
            return true;
    return false;
}

[[nodiscard]] inline bool containsAny(const QString &text, Words words)
{
    for (const char16_t *w : words)
        if (text.contains(QStringView(w)))
            return true;
    return false;
}
}

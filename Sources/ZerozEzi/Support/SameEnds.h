#pragma once

#include <QtGlobal>

#include <algorithm>

// How many items two lists share at their start and, of the rest, at their end; only what lies
// between changed. same(a, b) compares an item of now with one of was.
struct SameEnds {
    qsizetype head = 0;
    qsizetype tail = 0;
};

// Reads both lists through const references, so a shared list is never detached and copied.
template <typename Now, typename Was, typename Same>
[[nodiscard]] SameEnds sameEnds(const Now &now, const Was &was, Same same)
{
    const qsizetype shorter = std::min<qsizetype>(now.size(), was.size());
    SameEnds ends;
    while (ends.head < shorter && same(now[ends.head], was[ends.head]))
        ++ends.head;
    while (ends.tail < shorter - ends.head && same(now[now.size() - 1 - ends.tail], was[was.size() - 1 - ends.tail]))
        ++ends.tail;
    return ends;
}

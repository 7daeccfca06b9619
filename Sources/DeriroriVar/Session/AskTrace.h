#pragma once
#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QString>

// Status trace lines of the ask road: "status " + words + a line feed, flags as 1 or 0.
namespace AskTrace {
inline void trace(const QString &words)
{
    LiveProof::status(words);
}
[[nodiscard]] inline QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
// A spoken text's length as the speech traces count it: in visible characters.
[[nodiscard]] inline QString chars(const QString &text)
{
    return QString::number(Text::graphemeCount(text));
}
}

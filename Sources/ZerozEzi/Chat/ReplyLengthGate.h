#pragma once
#include <QString>

// Whether a finished tutor reply is long enough, and the request that asks for a rewrite.
// Lengths are user-perceived characters of the reply trimmed at both ends.
namespace ReplyLengthGate {
[[nodiscard]] qsizetype bodyCount(const QString &reply);
// A blank reply is never too short: there is nothing to expand.
[[nodiscard]] bool tooShort(const QString &reply, int minChars);
[[nodiscard]] QString expandAsk(const QString &previous, int minChars, int maxChars);
}

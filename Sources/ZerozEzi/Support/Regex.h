#pragma once
#include <QRegularExpression>

namespace Regex {
// A pattern compiled up front with Unicode classes (\s, \d, \w and \b as in ICU), so that one
// shared instance serves every thread read-only. Keep the result in a function-local static.
[[nodiscard]] inline QRegularExpression compiled(const QString &pattern,
                                                 QRegularExpression::PatternOptions extra = {})
{
    QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
    re.optimize();
    Q_ASSERT(re.isValid());
    return re;
}
}

#include "FollowContext.h"

#include <QStringList>
#include <algorithm>

namespace FollowContext {

QString text(const QList<Turn> &turns, qsizetype anchor, const QString &extra)
{
    QStringList lines;
    if (!turns.isEmpty()) {
        // A stale index (a bubble removed meanwhile) still gets its neighbourhood quoted.
        const qsizetype last = std::clamp<qsizetype>(anchor, 0, turns.size() - 1);
        for (qsizetype i = std::max<qsizetype>(last - 7, 0); i <= last; ++i)
            lines << turns.at(i).role + QStringLiteral("：") + turns.at(i).text;
    }
    return QStringLiteral("针对这条继续问：\n") + lines.join(u'\n') + u'\n' + extra;
}

} // namespace FollowContext

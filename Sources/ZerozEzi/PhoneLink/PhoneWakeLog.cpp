/*
 * Formats wake attempts as one-line records and appends them to a size-capped log. line() sends
 * the detail through clip(), so tool output of several lines still fills one record, and append()
 * adds the closing line break itself.
 */
#include "PhoneWakeLog.h"

#include "Support/Files.h"
#include "Support/Places.h"
#include "Support/Text.h"

#include <QStringList>

namespace PhoneWakeLog {

QString fileURL()
{
    QString state = Text::trimmed(qEnvironmentVariable("XDG_STATE_HOME"));
    // A relative XDG_STATE_HOME is ignored like an unset one.
    if (state.isEmpty() || !state.startsWith(u'/'))
        state = Places::home() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/voze/wake.log");
}

QString clip(const QString &text, int limit)
{
    QString flat = text;
    flat.replace(u'\r', u' ').replace(u'\n', u' ');
    flat = flat.simplified();
    return Text::graphemeCount(flat) > limit ? Text::graphemePrefix(flat, limit) : flat;
}

QString line(const QDateTime &at, const QString &device, PhoneWake::Kind kind, const QString &reason,
             const QString &detail, const QString &bundle)
{
    // The Z is literal text in the format, so the conversion to UTC must come first.
    const QString time = at.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    return QStringList{time, PhoneWake::toString(kind), device, bundle, reason, clip(detail, 300)}.join(QStringLiteral(" | "));
}

bool append(const QString &line, const QString &path)
{
    return Files::appendLineKeepingNewest(path, (line + u'\n').toUtf8(), capBytes, Files::Torn::NewLine);
}

} // namespace PhoneWakeLog

/*
 * Maps drop notes to and from their record words through one list, indexed by enum value, so its
 * order must match the enum's.
 */
#include "Gestures/BoxDropNotes.h"

#include <QStringList>

namespace {
const QStringList names{QStringLiteral("released_unformed"), QStringLiteral("hand_lost")};
}

namespace BoxDropNotes {

QString toString(BoxDropNote note)
{
    return names.at(int(note));
}

std::optional<BoxDropNote> fromString(const QString &raw)
{
    const qsizetype i = names.indexOf(raw);
    return i < 0 ? std::nullopt : std::optional(BoxDropNote(i));
}

}

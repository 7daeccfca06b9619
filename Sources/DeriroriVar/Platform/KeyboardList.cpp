/*
 * Turns the kernel's text listing of input devices into keyboard names and into a three-way answer
 * on whether a keyboard is there. contents() does the reading, while parse() and presence() work
 * on a string alone, so either can be given text from anywhere.
 */
#include "Platform/KeyboardList.h"

#include <QFile>

namespace KeyboardList {

QStringList parse(const QString &listing)
{
    // The EV= mask is hexadecimal with one bit per event type: 120013 has bits 0, 1, 4, 17 and 20
    // set, so both tests pass.
    constexpr quint64 evKey = 1u << 1;
    constexpr quint64 evRep = 1u << 20;
    QStringList names;
    QString name;
    bool kbd = false;
    quint64 events = 0;
    const auto close = [&] {
        if (kbd && (events & evKey) && (events & evRep) && !name.isEmpty() && !names.contains(name))
            names << name;
        name.clear();
        kbd = false;
        events = 0;
    };
    for (const QString &line : listing.split(u'\n')) {
        if (line.trimmed().isEmpty()) {
            close();
        } else if (line.startsWith(QStringLiteral("N: Name="))) {
            name = line.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
                name = name.mid(1, name.size() - 2);
        } else if (line.startsWith(QStringLiteral("H: Handlers="))) {
            kbd = line.mid(12).split(u' ', Qt::SkipEmptyParts).contains(QStringLiteral("kbd"));
        } else if (line.startsWith(QStringLiteral("B: EV="))) {
            events = line.mid(6).trimmed().toULongLong(nullptr, 16);
        }
    }
    // The last device may end without a blank line after it; a second close() adds nothing, as the
    // name is already cleared.
    close();
    return names;
}

namespace {

QString contents(const QString &path)
{
    QFile file(path);
    // The listing is a virtual file of unknown size: read until its end, capped.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.read(1024 * 1024));
}

} // namespace

QStringList read(const QString &path)
{
    return parse(contents(path));
}

Presence presence(const QString &listing)
{
    if (!parse(listing).isEmpty())
        return Presence::Listed;
    // The newline put in front lets a name on the very first line match too.
    const bool anyDevice = (u'\n' + listing).contains(QStringLiteral("\nN: Name="));
    return anyDevice ? Presence::Absent : Presence::Unknown;
}

Presence readPresence(const QString &path)
{
    return presence(contents(path));
}

} // namespace KeyboardList

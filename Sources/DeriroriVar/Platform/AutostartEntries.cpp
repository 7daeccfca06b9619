#include "Platform/AutostartEntries.h"

#include "Support/Files.h"
#include "Support/Places.h"

#include <QDir>

#include <cerrno>
#include <cstring>

namespace {

// An entry is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 entryCap = 64 * 1024;

// The string-value escapes: \s \n \t \r \\.
QString unescapeValue(const QString &raw)
{
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar n = raw.at(++i);
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += c; out += n;
        }
    }
    return out;
}

// The first word of an Exec value: up to a blank, or a double-quoted word in which a
// backslash keeps the next of " ` $ \ literally; "%%" is undone by the caller.
QString firstWord(const QString &exec)
{
    const QString value = exec.trimmed();
    if (!value.startsWith(u'"'))
        return value.section(u' ', 0, 0);
    QString word;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'"')
            return word;
        if (c == u'\\' && i + 1 < value.size() && QStringView(u"\"`$\\").contains(value.at(i + 1)))
            word += value.at(++i);
        else
            word += c;
    }
    return {}; // unclosed quote
}

// program as one quoted Exec word, then escaped once more as a string value.
QString execWord(const QString &program)
{
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'%', QStringLiteral("%%"));
    QString value = u'"' + quoted + u'"';
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\n', QStringLiteral("\\n"));
    return value;
}

} // namespace

namespace AutostartEntries {

QString folder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME").trimmed();
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = Places::home() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

std::optional<Entry> read(const QString &path)
{
    const auto text = Files::readText(path, entryCap);
    if (!text)
        return std::nullopt;
    Entry entry;
    bool inGroup = false, sawGroup = false;
    for (const QString &raw : text->split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inGroup = line == u"[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == u"Exec")
            entry.program = firstWord(value).replace(QStringLiteral("%%"), QStringLiteral("%"));
        else if (key == u"Hidden" && value == u"true")
            entry.switchedOff = true;
        else if (key == u"X-GNOME-Autostart-enabled" && value == u"false")
            entry.switchedOff = true;
    }
    if (!sawGroup)
        return std::nullopt;
    return entry;
}

QByteArray text(const QString &name, const QString &program, const QString &icon)
{
    return (QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=")
            + name + QStringLiteral("\nExec=") + execWord(program) + QStringLiteral("\nIcon=") + icon
            + QStringLiteral("\nTerminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n"))
        .toUtf8();
}

QString write(const QString &path, const QByteArray &text)
{
    errno = 0;
    if (Files::writeAtomically(path, text))
        return {};
    const int error = errno;
    QString message = QStringLiteral("could not write ") + path;
    if (error != 0)
        message += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return message;
}

} // namespace AutostartEntries

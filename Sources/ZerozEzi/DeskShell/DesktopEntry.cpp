/*
 * Reads desktop entry files into a name, icon and command, splits the command into arguments, and
 * writes a command line back. Text passes two layers: parse undoes the string escapes of a value,
 * then arguments undoes the Exec quoting and field codes. The execLine function applies the same
 * layers in reverse, so a change to one side needs its match on the other. The last two functions
 * build the autostart and application folders from the environment, with defaults when it gives
 * nothing usable.
 */
#include "DeskShell/DesktopEntry.h"

#include "Support/Files.h"
#include "Support/Places.h"

#include <QDir>

namespace {

// The string-value escapes: \s \n \t \r \\.
QString unescapeValue(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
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
        // An unknown escape keeps both characters, so \$ reaches the Exec splitter intact.
        default: out += c; out += n;
        }
    }
    return out;
}

// Splits the Exec value into words: blanks separate, double quotes group, and inside quotes a
// backslash keeps the next of " ` $ \ literally. Nullopt for an unclosed quote.
std::optional<QList<QPair<QString, bool>>> words(const QString &exec)
{
    QList<QPair<QString, bool>> out; // word, whether it was quoted
    QString word;
    bool inWord = false, quoted = false, inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\' && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec.at(i + 1))) {
                word += exec.at(++i);
            } else {
                word += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                out.append({word, quoted});
            word.clear();
            inWord = quoted = false;
        } else if (c == u'"') {
            // The quote itself starts a word, so "" yields an empty argument instead of vanishing.
            // The flag covers the whole word: in a"b c" the word is ab c and counts as quoted.
            inWord = quoted = inQuotes = true;
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inQuotes)
        return std::nullopt;
    // The last word has no blank after it to close it.
    if (inWord)
        out.append({word, quoted});
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(const QString &text, const QString &path)
{
    DesktopEntry entry;
    entry.path = path;
    bool inGroup = false, sawGroup = false, hasExec = false;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header switches reading off, so the Exec of an action group can't
            // overwrite the main one.
            inGroup = line == u"[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        // Keys must match in full: a translated Name[de] is ignored and the plain Name stays.
        const QString key = line.left(eq).trimmed();
        // Trimming comes before unescaping, so a leading blank written as \s survives.
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == u"Exec") {
            entry.exec = value;
            hasExec = true;
        } else if (key == u"Name") {
            entry.name = value;
        } else if (key == u"Icon") {
            entry.icon = value;
        } else if (key == u"Hidden") {
            entry.hidden = value == u"true";
        } else if (key == u"X-GNOME-Autostart-enabled") {
            entry.autostartOff = value == u"false";
        }
    }
    if (!sawGroup || !hasExec)
        return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::find(const QString &id, const QStringList &dirs)
{
    // The id is a file name, never a way out of the folder.
    if (id.isEmpty() || id.contains(u'/') || id.startsWith(u'.'))
        return std::nullopt;
    // The order of the folders is the precedence: the first usable entry wins.
    for (const QString &dir : dirs) {
        const QString path = dir + u'/' + id + QStringLiteral(".desktop");
        const auto text = Files::readText(path, 256 * 1024);
        if (!text)
            continue;
        const auto entry = parse(*text, path);
        if (entry && !entry->hidden && !entry->arguments().isEmpty())
            return entry;
    }
    return std::nullopt;
}

QStringList DesktopEntry::arguments() const
{
    const auto split = words(exec);
    if (!split)
        return {};
    QStringList args;
    for (const auto &[word, quoted] : *split) {
        if (quoted) {
            // In a quoted word only %% is folded to %; a field code such as %c stays as text.
            args.append(QString(word).replace(QStringLiteral("%%"), QStringLiteral("%")));
            continue;
        }
        // A word that is a field code on its own may stand for several arguments or none.
        if (word == u"%i") {
            // With an icon set, %i becomes two arguments; without one it disappears.
            if (!icon.isEmpty())
                args << QStringLiteral("--icon") << icon;
            continue;
        }
        QString out;
        bool dropWord = false;
        for (qsizetype i = 0; i < word.size(); ++i) {
            // A lone % at the end of a word is kept.
            if (word.at(i) != u'%' || i + 1 == word.size()) {
                out += word.at(i);
                continue;
            }
            const QChar code = word.at(++i);
            switch (code.unicode()) {
            case '%': out += u'%'; break;
            case 'c': out += name; break;
            case 'k': out += path; break;
            default:
                // Files and links we never pass, and deprecated codes: gone, with the word
                // when the code was all of it.
                dropWord = dropWord || word.size() == 2;
            }
        }
        if (!dropWord)
            args.append(out);
    }
    return args;
}

QString DesktopEntry::execLine(const QStringList &args)
{
    // Every argument is quoted, even a plain one, so blanks and empty arguments survive the
    // splitting.
    QStringList parts;
    for (const QString &arg : args) {
        QString quoted;
        for (const QChar c : arg) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        // Doubling keeps 100% from being read as the start of a field code; arguments folds 100%%
        // back.
        quoted.replace(u'%', QStringLiteral("%%"));
        parts.append(u'"' + quoted + u'"');
    }
    // The value itself is a string: its backslashes and line breaks are escaped once more.
    QString value = parts.join(u' ');
    // Backslashes go first, or the one added for a line break below would be doubled too. For the
    // argument a$b the quoted form "a\$b" becomes "a\\$b" in the file.
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\n', QStringLiteral("\\n"));
    return value;
}

QString DesktopEntry::autostartDir()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME").trimmed();
    // A relative path is treated like an unset one, so the result doesn't depend on the working
    // directory.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = Places::home() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QStringList DesktopEntry::applicationDirs()
{
    // The user's own folder comes first, so a search in this order prefers it to the shared ones.
    QStringList dirs{Places::dataHome() + QStringLiteral("/applications")};
    QString shared = qEnvironmentVariable("XDG_DATA_DIRS").trimmed();
    if (shared.isEmpty())
        shared = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &d : shared.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(d))
            dirs.append(d + QStringLiteral("/applications"));
    }
    return dirs;
}

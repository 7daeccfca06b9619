/*
 * Picks the change log to show: the app's copy is tried first, then the library's, and the first
 * one that names the given version wins. Both files are read on each call, even when the first is
 * current. A missing copy and one of another release are passed over alike, and with none left the
 * fixed missing line comes back.
 */
#include "Updates/AppChangelog.h"

#include "Support/DeskVersion.h"
#include "Support/Files.h"
#include "Support/LibraryResources.h"
#include "Support/Places.h"
#include "Support/Regex.h"
#include "Updates/ProductFace.h"

namespace AppChangelog {

QString withoutByteOrderMarks(const QString &text)
{
    QString out = text;
    out.remove(QChar(0xFEFF));
    return out;
}

bool isCurrent(const QString &body, const QString &marketing)
{
    const QString text = withoutByteOrderMarks(body);
    // Escaping makes the dots of the version match only dots, and the word boundary keeps 1.2 from
    // matching a heading for 1.23. The multiline option lets the heading stand at the start of any
    // line.
    const QRegularExpression heading = Regex::compiled(
        QStringLiteral("^## ") + QRegularExpression::escape(marketing) + QStringLiteral("\\b"), QRegularExpression::MultilineOption);
    return heading.match(text).hasMatch() && text.contains(ProductFace::name) && text.contains(QStringLiteral("[Mac]"))
        && text.contains(QStringLiteral("[iOS]"));
}

QString resolve(const std::optional<QString> &mainBody, const std::optional<QString> &packageBody,
                const QString &marketing)
{
    for (const auto &body : {mainBody, packageBody}) {
        if (body && isCurrent(*body, marketing))
            return withoutByteOrderMarks(*body);
    }
    return missing;
}

std::optional<QString> read(const QString &path)
{
    const auto got = Files::readAll(path, 4 * 1024 * 1024);
    if (!got.ok)
        return std::nullopt;
    return withoutByteOrderMarks(QString::fromUtf8(got.bytes));
}

QString mainPath()
{
    return Places::installedDataFolder() + u'/' + fileName;
}

QString packagePath()
{
    return LibraryResources::path(fileName);
}

QString text(const QString &mainPath, const QString &packagePath, const QString &marketing)
{
    return resolve(read(mainPath), read(packagePath), marketing);
}

QString text()
{
    return text(mainPath(), packagePath(), DeskVersion::marketing());
}

QString shown(const QString &text)
{
    // Replaces in a copy. isCurrent looks for the original markers, so it has to see the text
    // before this step.
    return QString(text).replace(QStringLiteral("[Mac]"), QStringLiteral("[电脑]")).replace(QStringLiteral("[iOS]"), QStringLiteral("[手机]"));
}

} // namespace AppChangelog

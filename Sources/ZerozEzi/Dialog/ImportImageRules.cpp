/*
 * Judges pictures by file name alone, without opening them, and recognises the key chord for the
 * import panel.
 */
#include "ImportImageRules.h"

#include "Support/Text.h"

namespace ImportImageRules {

const QStringList &allowedExtensions()
{
    static const QStringList list{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                  QStringLiteral("bmp"), QStringLiteral("webp")};
    return list;
}

bool allowsExtension(const QString &extension)
{
    QString e = Text::trimmed(extension).toLower();
    // One leading full stop is dropped, so "..png" becomes ".png" and is refused.
    if (e.startsWith(u'.'))
        e.remove(0, 1);
    return allowedExtensions().contains(e);
}

bool allows(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // The folders were cut off first, so "a.png/scan" has no extension and is refused.
    return allowsExtension(dot < 0 ? QString() : name.mid(dot + 1));
}

bool isOpenChord(const QString &character, quint16 keyCode, bool command, bool control, bool shift, bool option)
{
    const bool isO = character.toLower() == u"o" || (character.isEmpty() && keyCode == ansiOKeyCode);
    return isO && command != control && !shift && !option;
}

} // namespace ImportImageRules

#include "HelpWiki.h"

#include "Support/Text.h"
#include "Support/UrlEncoding.h"

namespace HelpWiki {

QString url(const QString &topic, const QString &base)
{
    QString root = Text::trimmed(base);
    while (root.endsWith(u'/'))
        root.chop(1);
    root += QStringLiteral("/wiki/");
    QString t = Text::trimmed(topic);
    while (t.startsWith(u'#'))
        t.remove(0, 1);
    if (t.isEmpty())
        return root;
    return root + u'#' + UrlEncoding::encodeKeepingLetters(t, QStringLiteral("/-._"));
}

} // namespace HelpWiki

/*
 * Builds the online help address; leading "#" marks are dropped, so "#phone/intro" and
 * "phone/intro" lead to the same page.
 */
#include "HelpWiki.h"

#include "Services/AccountGate.h"
#include "Support/Text.h"
#include "Support/UrlEncoding.h"

namespace HelpWiki {

QString url(const QString &topic, const QString &base)
{
    const QString root = AccountGate::normalizeH5AuthBase(base) + QStringLiteral("/wiki/");
    QString t = Text::trimmed(topic);
    while (t.startsWith(u'#'))
        t.remove(0, 1);
    if (t.isEmpty())
        return root;
    return root + u'#' + UrlEncoding::encodeKeepingLetters(t, QStringLiteral("/-._"));
}

} // namespace HelpWiki

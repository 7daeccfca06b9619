/*
 * Decides whether a requested address lies inside a page's scope. Schemes must match first; then a
 * scope with a host compares host and port, and one without compares folders by path prefix.
 */
#include "Views/WebOrigin.h"

#include <QDir>

namespace WebOrigin {

namespace {

int portOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int fallback = scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? 443
                         : scheme == QLatin1String("http") || scheme == QLatin1String("ws") ? 80
                                                                                             : -1;
    return url.port(fallback);
}

QString folderOf(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // Keeps the trailing slash: "/boot/page.html" gives "/boot/", which "/bootx/a.png" does not
    // start with. A path without a slash gives an empty folder, which allows refuses.
    return clean.left(clean.lastIndexOf(u'/') + 1);
}

}

bool allows(const QUrl &scope, const QUrl &request)
{
    if (!scope.isValid() || scope.isEmpty() || !request.isValid())
        return false;
    if (scope.scheme().compare(request.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    if (!scope.host().isEmpty())
        return scope.host().compare(request.host(), Qt::CaseInsensitive) == 0 && portOf(scope) == portOf(request);
    // A page without a host reaches only what lies in its folder; ".." is resolved first.
    if (!request.host().isEmpty())
        return false;
    const QString folder = folderOf(scope.path());
    return !folder.isEmpty() && QDir::cleanPath(request.path()).startsWith(folder);
}

QUrl loopbackServer(quint16 port)
{
    if (port == 0)
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    return url;
}

}

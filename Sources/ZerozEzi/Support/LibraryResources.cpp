/*
 * Registers the library's compiled-in files on first use, then names or reads them; text() goes
 * through path(), which registers first, so callers of either need no call of their own.
 */
#include "LibraryResources.h"

#include "Support/Files.h"

// Outside any namespace, as the resource initialiser requires.
static void registerLibraryResources()
{
    Q_INIT_RESOURCE(ZerozEzi);
}

namespace LibraryResources {

void ensureLoaded()
{
    static const bool once = [] {
        registerLibraryResources();
        return true;
    }();
    Q_UNUSED(once);
}

QString path(const QString &name)
{
    ensureLoaded();
    return QStringLiteral(":/ZerozEzi/") + name;
}

QString text(const QString &name)
{
    return QString::fromUtf8(Files::readAll(path(name)).bytes);
}

} // namespace LibraryResources

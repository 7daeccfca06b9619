/*
 * Finds the boot page among the compiled-in resources, which the first builtIn call registers.
 */
#include "Guides/BootPage.h"

#include <QFile>

// Outside any namespace, as the resource initialiser requires.
static void registerBootPage()
{
    Q_INIT_RESOURCE(DeriroriVarBoot);
}

BootPage::BootPage(SessionStore &store) : SessionController(store) {}

std::optional<QUrl> BootPage::builtIn()
{
    static const bool once = [] {
        registerBootPage();
        return true;
    }();
    Q_UNUSED(once);
    const QString path = QStringLiteral(":/DeriroriVar/boot/boot_animation.html");
    if (!QFile::exists(path))
        return std::nullopt;
    // The resource path ":/x" becomes the URL "qrc:/x", naming the same file.
    return QUrl(QStringLiteral("qrc") + path);
}

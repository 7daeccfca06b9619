/*
 * Compares the running bundle's cleaned path with the install path, which is taken as given and so
 * must already be clean.
 */
#include "DeskLoginPolicy.h"

#include <QDir>

namespace DeskLoginPolicy {

bool mayRegisterLoginItem(const QString &bundlePath, const QString &installedPath)
{
    return QDir::cleanPath(bundlePath) == installedPath;
}

bool shouldRegister(const QString &bundlePath, bool alreadyEnabled, const QString &installedPath)
{
    return mayRegisterLoginItem(bundlePath, installedPath) && !alreadyEnabled;
}

} // namespace DeskLoginPolicy

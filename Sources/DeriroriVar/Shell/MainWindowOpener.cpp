#include "Shell/ZizivizoAppDelegate.h"

bool ZizivizoAppDelegate::hasMainWindow()
{
    return false;
}

bool ZizivizoAppDelegate::openMainWindowIfMissing()
{
    return false;
}

bool ZizivizoAppDelegate::isProductWindowTitle(const QString &title)
{
    return title.contains(QStringLiteral("电脑主控")) || title.contains(QStringLiteral("手机主控"))
        || title.contains(QStringLiteral("voze"));
}

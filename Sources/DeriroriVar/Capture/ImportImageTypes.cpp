#include "ImportImageTypes.h"

#include <QMimeDatabase>

const QStringList &ImportImageTypes::content()
{
    static const QStringList types = [] {
        QStringList t{QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/bmp"),
                      QStringLiteral("image/webp")};
        // Some desktops name WebP by its older alias; taken too when the system knows it.
        const QString alias = QStringLiteral("image/x-webp");
        if (QMimeDatabase().mimeTypeForName(alias).isValid() && !t.contains(alias))
            t.append(alias);
        return t;
    }();
    return types;
}

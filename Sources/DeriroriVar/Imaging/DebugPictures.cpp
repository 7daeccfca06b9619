/*
 * Writes named debug pictures behind a switch that is read from the environment at each call,
 * before the folder is looked up.
 */
#include "Imaging/DebugPictures.h"

#include "Support/Files.h"
#include "Support/Places.h"

#include <QDir>

namespace DebugPictures {

bool enabled()
{
    return qEnvironmentVariable("ZIZIVIZO_DEBUG_PICTURES").trimmed() == QLatin1String("1");
}

QString path(const QString &name)
{
    const QString folder = Places::traceFolder();
    // QDir takes an empty path as the current directory, hence the check.
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

void write(const QString &name, const QByteArray &bytes)
{
    if (!enabled())
        return;
    const QString target = path(name);
    if (!target.isEmpty())
        (void)Files::writeAtomically(target, bytes, Files::Privacy::Private);
}

}

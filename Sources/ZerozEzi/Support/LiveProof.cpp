#include "LiveProof.h"

#include "Files.h"
#include "Places.h"

#include <mutex>

namespace LiveProof {

QString path()
{
    const QString folder = Places::traceFolder();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/zizivizo-live.txt");
}

void appendLocked(const QString &line)
{
    static std::mutex writeLock;
    const QByteArray bytes = line.toUtf8();
    const QString file = path();
    if (file.isEmpty())
        return;
    std::lock_guard lock(writeLock);
    // Opened per line: a trace deleted while the desk runs is made again by the next line.
    (void)Files::appendLine(file, bytes);
}

void status(const QString &words)
{
    appendLocked(QStringLiteral("status ") + words + u'\n');
}

} // namespace LiveProof

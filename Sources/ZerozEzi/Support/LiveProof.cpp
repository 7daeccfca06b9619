/*
 * Builds status lines and appends them to one trace file, with every public writer ending in
 * append(), which finds the path anew each time and gives up quietly when there is none.
 */
#include "LiveProof.h"

#include "Places.h"
#include "TraceWriter.h"

#include <atomic>
#include <mutex>

namespace LiveProof {

namespace {
std::atomic<qint64> s_written{0};

void append(const QString &line, TraceWriter::Repeats repeats)
{
    static std::mutex writeLock;
    const QString file = path();
    if (file.isEmpty())
        return;
    std::lock_guard lock(writeLock);
    // Built under the lock by the first append that has a path, then shared by all later ones.
    static TraceWriter writer(Clock::system());
    writer.append(file, line, repeats);
    s_written = writer.written();
}

} // namespace

qint64 writtenBytes()
{
    return s_written;
}

QString path()
{
    const QString folder = Places::traceFolder();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/zizivizo-live.txt");
}

void appendLocked(const QString &line)
{
    append(line, TraceWriter::Repeats::Written);
}

void status(const QString &words)
{
    appendLocked(QStringLiteral("status ") + words + u'\n');
}

void statusRepeating(const QString &words)
{
    append(QStringLiteral("status ") + words + u'\n', TraceWriter::Repeats::Folded);
}

} // namespace LiveProof

#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <qcoro/qcorotask.h>

// What every fuzz target shares: libFuzzer's bytes in the forms our readers take, a check that
// turns a broken promise into a crash libFuzzer keeps, and a private folder for file readers.
namespace FuzzInput {
[[nodiscard]] QByteArray bytes(const uint8_t *data, size_t size);
[[nodiscard]] QString text(const uint8_t *data, size_t size);
// The stream cut into pieces of 1 to 16 bytes, the lengths drawn from seed, so that one input
// also tries the chunk boundaries a socket may produce.
[[nodiscard]] QList<QByteArrayView> chunks(QByteArrayView stream, uint8_t seed);
// The lines of the text, split at "\n" (a "\r" before it stays on the line).
[[nodiscard]] QList<QByteArray> lines(const QByteArray &bytes);
// A 0700 folder of this process, removed when it ends.
[[nodiscard]] QString scratchFolder();
// Writes bytes to name in the scratch folder; the file's path.
QString writeScratch(const QString &name, const QByteArray &bytes);
[[noreturn]] void fail(const char *what, const char *file, int line);
// Makes the process's QCoreApplication once, for servers that run an event loop of their own.
void application();
// The status trace lines written since the last call (into the scratch folder), which is then
// emptied so that a long run does not fill it. Each must be one "status …" line of at most
// maxLine bytes: a broken promise otherwise.
QList<QByteArray> takeTrace(qsizetype maxLine = 1024);
// The request sent to a server on 127.0.0.1:port, the sending side then shut, and everything
// the server wrote until it closed; nullopt when it had not closed within waitMs.
[[nodiscard]] std::optional<QByteArray> exchange(quint16 port, QByteArrayView request, int waitMs = 8000);
// exchange() with a page server's promise: it closes within the wait, and what it wrote, if
// anything, starts with one HTTP/1.1 status line. What it wrote.
[[nodiscard]] QByteArray httpExchange(quint16 port, QByteArrayView request);
// The request with each mark ("@HOST@", "@TOKEN@", …) replaced by its value, so inputs can
// name the server's port and reach routes behind a secret.
[[nodiscard]] QByteArray withMarks(QByteArray request, const QList<std::pair<QByteArray, QByteArray>> &marks);
// An empty folder of that name in the scratch folder, emptied anew for every input, for
// readers that keep bad files aside or write beside what they read.
[[nodiscard]] QString freshFolder(const QString &name);
}

// A promise of the reader under test; a broken one aborts, so libFuzzer saves the input.
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) \
            FuzzInput::fail(#condition, __FILE__, __LINE__); \
    } while (false)

namespace FuzzInput {
// A stream splitter (FrameParser, AnnexStream) fed the stream whole and in the chunks of seed:
// both give the same pieces and keep the same leftover. The pieces of the whole feed.
template <typename Splitter>
QList<QByteArray> sameWhateverTheChunks(QByteArrayView stream, uint8_t seed)
{
    Splitter whole;
    const QList<QByteArray> all = whole.append(stream);
    Splitter chunked;
    QList<QByteArray> pieces;
    for (const QByteArrayView chunk : chunks(stream, seed))
        pieces += chunked.append(chunk);
    FUZZ_CHECK(pieces == all);
    FUZZ_CHECK(chunked.buffer() == whole.buffer());
    return all;
}
}

namespace FuzzInput {
namespace detail {
template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T> *out)
{
    out->emplace(co_await task);
}
inline QCoro::Task<> keep(QCoro::Task<> task, bool *out)
{
    co_await task;
    *out = true;
}
}

// The result of a task that needs no event loop (secrets in memory, no network): such a task
// has finished by the time it returns; one that has not is a broken promise.
template <typename T>
T settled(QCoro::Task<T> task)
{
    std::optional<T> out;
    (void)detail::keep(std::move(task), &out);
    FUZZ_CHECK(out.has_value());
    return std::move(*out);
}
inline void settled(QCoro::Task<> task)
{
    bool done = false;
    (void)detail::keep(std::move(task), &done);
    FUZZ_CHECK(done);
}
}

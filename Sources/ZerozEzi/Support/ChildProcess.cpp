/*
 * Starts a tool, collects its two output streams up to a cap and stops it when time runs out. The
 * capture helper goes through run and then utf8, passing on text only from a fully successful run.
 * One process-wide flag, set by endWaits and polled in the wait loop, cuts short the waits of
 * whichever threads are blocked here.
 */
#include "ChildProcess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringDecoder>

#include <atomic>

namespace ChildProcess {

namespace {

std::atomic<bool> ended{false};

// Reads both streams even once the cap is reached, so the surplus is discarded rather than left to
// pile up. With a cap of 10 and 8 bytes held, 5 more bytes add 2.
void drain(QProcess &p, Outcome &o, qint64 cap)
{
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    if (o.out.size() < cap)
        o.out += out.left(cap - o.out.size());
    if (o.err.size() < cap)
        o.err += err.left(cap - o.err.size());
}

// Waits up to ms for the end, reading output meanwhile so a chatty child never blocks on a full
// pipe; gives up at once when the process quits.
bool waitEnd(QProcess &p, Outcome &o, qint64 cap, int ms)
{
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning) {
        const qint64 left = ms - t.elapsed();
        if (left <= 0 || ended.load())
            return false;
        // Slices of at most 50 ms let the loop notice the quit flag soon, even with a silent
        // child.
        p.waitForReadyRead(int(std::min<qint64>(left, 50)));
        drain(p, o, cap);
        if (p.state() != QProcess::NotRunning)
            p.waitForFinished(0);
    }
    // Output that arrived just before the exit may still be unread here.
    drain(p, o, cap);
    return true;
}

} // namespace

Outcome run(const QString &program, const QStringList &arguments, int timeoutMs, qint64 capBytes,
            const std::optional<QProcessEnvironment> &environment)
{
    Outcome o;
    if (ended.load()) {
        o.failure = QStringLiteral("the desk is quitting");
        return o;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    if (environment)
        p.setProcessEnvironment(*environment);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(5000)) {
        o.failure = p.errorString();
        return o;
    }
    o.started = true;
    if (!waitEnd(p, o, capBytes, timeoutMs)) {
        o.timedOut = true;
        if (ended.load()) {
            // Only reaped: its output no longer counts.
            p.kill();
            (void)p.waitForFinished(100);
        } else {
            p.terminate();
            // timedOut stays true even when the tool ends cleanly within this grace period.
            if (!waitEnd(p, o, capBytes, 400)) {
                p.kill();
                waitEnd(p, o, capBytes, 1000);
            }
        }
    }
    o.crashed = p.exitStatus() == QProcess::CrashExit;
    o.exitCode = p.exitCode();
    return o;
}

std::optional<QString> utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> capture(const QString &program, const QStringList &arguments, int timeoutMs)
{
    const Outcome o = run(program, arguments, timeoutMs);
    if (!o.started || o.timedOut || o.crashed || o.exitCode != 0)
        return std::nullopt;
    const auto text = utf8(o.out);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

void endWaits()
{
    ended.store(true);
}

} // namespace ChildProcess

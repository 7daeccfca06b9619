#pragma once
#include <QString>
#include <QStringList>

#include <functional>

// Retires the older, separate display agent that earlier installations ran beside the desk.
// Its launch-agent tools do not exist here, so the commands report them missing; the trace
// line keeps their outcome. No process is ever stopped by its name.
namespace SeparateViewer {
inline const QString agentLabel = QStringLiteral("com.tamrel.vorn-display-auto");
inline const QString processName = QStringLiteral("VornDisplayReceiver");

// A command's exit status, -1 when it could not start, -2 when it was stopped after its limit.
using Done = std::function<void(int status)>;
// Starts one command with its arguments (never through a shell) and hands its status to done,
// once, on the calling thread: at once or later from its event loop.
using Runner = std::function<void(const QString &path, const QStringList &arguments, Done done)>;
// The real runner: the command runs beside the event loop, never waited for; its output is
// dropped. Main thread.
void start(const QString &path, const QStringList &arguments, Done done, int timeoutMs = 5000);

// Both launch-agent commands through runner, one after the other, then one trace line
// "retire viewer bootout=… disable=… kill=-1".
void retire(const Runner &runner = [](const QString &p, const QStringList &a, Done done) { start(p, a, std::move(done)); });
}

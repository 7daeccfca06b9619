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

// Runs one command with its arguments (never through a shell): its exit status, -1 when it
// could not start, -2 when it was stopped after timeoutMs.
using Runner = std::function<int(const QString &path, const QStringList &arguments)>;
[[nodiscard]] int run(const QString &path, const QStringList &arguments, int timeoutMs = 5000);

// Both launch-agent commands through runner, then one trace line
// "retire viewer bootout=… disable=… kill=-1"; blocks until they end.
void retire(const Runner &runner = [](const QString &p, const QStringList &a) { return run(p, a); });
}

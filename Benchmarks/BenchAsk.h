#pragma once
#include "Ask/AskPipeline.h"
#include "Session/SessionStore.h"
#include "Support/RunTask.h"

#include <memory>

// The long-reply benchmarks' question through the desk's ask road.
namespace BenchAsk {

inline const QString longQuestion = QStringLiteral("解方程 3x+5=20，每一步都写出来。");

// Asks it and runs the event loop until its answer ended; false when it did not within 5
// minutes (the ask may then outlive the caller).
[[nodiscard]] inline bool askAndWait(SessionStore &session)
{
    const auto done = std::make_shared<bool>(false);
    AskRequest ask;
    ask.user = longQuestion;
    QCoro::connect(session.controller<AskPipeline>()->ask(ask), &session, [done] { *done = true; });
    return runUntil([done] { return *done; }, 300000);
}

} // namespace BenchAsk

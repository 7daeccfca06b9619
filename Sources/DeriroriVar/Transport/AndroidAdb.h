#pragma once
#include "Support/ChildProcess.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// How the desk runs adb: found by the one lookup, every call bounded and killed past its
// limit (a phone scan must never hang), output read while it runs. Serials and other phone
// values reach adb only as arguments.
struct AndroidAdb {
    static constexpr int defaultLimitMs = 5000;
    // Where adb is; nothing without one.
    std::function<std::optional<QString>()> locate;
    int limitMs = defaultLimitMs;

    // The real lookup and limit.
    [[nodiscard]] static AndroidAdb system();
    [[nodiscard]] std::optional<QString> path() const;
    [[nodiscard]] ChildProcess::Outcome run(const QString &adb, const QStringList &arguments) const;
    // Standard output when adb ran to its end in time and printed valid UTF-8; the exit
    // status is not looked at. Nothing otherwise.
    [[nodiscard]] std::optional<QString> strictText(const QString &adb, const QStringList &arguments) const;
};

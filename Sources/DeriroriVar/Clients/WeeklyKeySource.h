#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// What routing and the speech fallback read of the service's weekly fallback key: the key
// (given even when no longer valid), whether it is valid now, when it expires, the last
// outcome of fetching it and the gateway base that goes with it.
struct WeeklyKeyPeek {
    QString key;
    bool valid = false;
    std::optional<QDateTime> expiresAt;
    QString lastStatus;
    QString base;
    bool operator==(const WeeklyKeyPeek &) const = default;
};

// The holder of the weekly key, as its readers see it. Awaited on the reader's thread.
class WeeklyKeySource {
public:
    virtual ~WeeklyKeySource() = default;
    [[nodiscard]] virtual QCoro::Task<WeeklyKeyPeek> peek() = 0;
};

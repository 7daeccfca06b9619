#pragma once
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// Where secrets live: entries named by a service and an account. Every call is awaited and
// completes on the thread that awaits it, which needs a running event loop; no call blocks
// that thread while the store answers.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Absent when there is no such entry or the store does not answer.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString service, QString account) = 0;
    // Replaces any old value; false leaves the old value in place.
    [[nodiscard]] virtual QCoro::Task<bool> write(QString service, QString account, QString secret) = 0;
    // A missing entry counts as removed.
    [[nodiscard]] virtual QCoro::Task<bool> remove(QString service, QString account) = 0;
};

#pragma once
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

// Where a bounded task leaves its answer; an answer after the limit lands in a box nobody reads.
class TaskLimitBox : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

namespace TaskLimit {
// The task's value when it completes within limit, else none. A task still running then is
// not waited for and its value is dropped; stopping it is the caller's business.
template <typename T>
QCoro::Task<std::optional<T>> within(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    // Deleted later rather than here: the answer may arrive while the box is emitting.
    auto *box = new TaskLimitBox;
    auto value = std::make_shared<std::optional<T>>();
    const auto settle = [box, value](const T &got) {
        *value = got;
        Q_EMIT box->finished();
    };
    QCoro::connect(std::move(task), box, settle);
    if (!value->has_value())
        (void)co_await qCoro(box, &TaskLimitBox::finished, limit);
    box->deleteLater();
    co_return std::optional<T>(*value);
}
}

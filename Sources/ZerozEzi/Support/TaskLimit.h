#pragma once
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

// Where a bounded task leaves its answer; an answer after the limit lands in a box nobody reads.
class TaskLimitBox : public QObject {
    Q_OBJECT
public:
    // Ends the wait, once: the answer and the limit can both come in one turn of the loop, and a
    // second queued signal would reach a wait that is already over.
    void close()
    {
        if (std::exchange(m_closed, true))
            return;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();

private:
    bool m_closed = false;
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
        box->close();
    };
    QCoro::connect(std::move(task), box, settle);
    if (!value->has_value()) {
        QTimer::singleShot(limit, box, [box] { box->close(); });
        (void)co_await qCoro(box, &TaskLimitBox::finished);
    }
    box->deleteLater();
    co_return std::optional<T>(*value);
}
}

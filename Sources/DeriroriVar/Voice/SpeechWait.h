#pragma once
#include <QCoreApplication>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

// Where one wait of the speech road ends. The end is told in a turn of its own, so that whoever
// ends the wait (a stop, a new reading) is never re-entered by the coroutine that was waiting.
class SpeechWaitBox : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] bool isClosed() const { return m_closed; }
    void close()
    {
        if (std::exchange(m_closed, true))
            return;
        QMetaObject::invokeMethod(this, [this] { Q_EMIT closed(); }, Qt::QueuedConnection);
    }
Q_SIGNALS:
    void closed();

private:
    bool m_closed = false;
};

// A wait of the main thread that ends once: with the value handed over, or empty when it is
// cancelled or its limit passes. Copies share the one wait; it is given and cancelled on the
// main thread only, and a copy may travel through another thread to be handed back there.
template <typename T>
class SpeechWait {
public:
    SpeechWait()
        : m_box(new SpeechWaitBox, [](SpeechWaitBox *box) {
            // Not from inside its own signal, hence later. A copy may be let go while the
            // application itself is being destroyed (a call still queued for it is dropped
            // then): posting would lock the queue being emptied, so the box is left to the
            // process's end.
            if (QCoreApplication::instance())
                box->deleteLater();
        })
        , m_value(std::make_shared<std::optional<T>>())
    {
    }

    void give(T value) const
    {
        if (m_box->isClosed())
            return;
        *m_value = std::move(value);
        m_box->close();
    }
    void cancel() const { m_box->close(); }
    // Given, cancelled or past its limit.
    [[nodiscard]] bool isOver() const { return m_box->isClosed(); }
    // The value, or none when cancelled or after limit.
    QCoro::Task<std::optional<T>> until(std::chrono::milliseconds limit) const
    {
        const auto box = m_box;
        const auto value = m_value;
        if (!box->isClosed()) {
            SpeechWaitBox *raw = box.get();
            QTimer::singleShot(limit, raw, [raw] { raw->close(); });
            (void)co_await qCoro(raw, &SpeechWaitBox::closed);
        }
        co_return *value;
    }

private:
    std::shared_ptr<SpeechWaitBox> m_box;
    std::shared_ptr<std::optional<T>> m_value;
};

// Blocking work of the speech road (tool runs, sound server questions, file reads) runs on a
// pool of its own. The pool is never waited for: a tool that hangs past its own limit cannot
// hold up the desk's quitting, which waits for Qt's shared pool.
namespace SpeechWork {
[[nodiscard]] QThreadPool &pool();

// Runs work on the pool; the wait gets its value on the main thread, unless it ended before.
template <typename T>
void start(std::function<T()> work, SpeechWait<T> wait)
{
    pool().start([work = std::move(work), wait]() mutable {
        T value = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [wait, value = std::move(value)]() mutable { wait.give(std::move(value)); },
            Qt::QueuedConnection);
    });
}

// The work's value, or none when it takes longer than limit (it then runs on, unheard).
template <typename T>
QCoro::Task<std::optional<T>> run(std::function<T()> work, std::chrono::milliseconds limit)
{
    SpeechWait<T> wait;
    start<T>(std::move(work), wait);
    co_return co_await wait.until(limit);
}
}

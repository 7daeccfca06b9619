#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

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

    // False while the store gives no answers (a keyring that went unanswered): a read's nothing
    // then says nothing about the entry.
    [[nodiscard]] virtual bool answering() const { return true; }
    // A store that stopped answering (a locked keyring) is left alone for a while; the pupil
    // acting lets the next call ask it again at once.
    virtual void askAgain() {}
    // Calls answering on the store's thread each time the store answers again after not
    // answering, so what could not be read meanwhile can be read now; until context is gone.
    void whenAnswering(QObject *context, std::function<void()> answering)
    {
        m_listeners.emplace_back(QPointer<QObject>(context), std::move(answering));
    }

protected:
    void tellAnswering()
    {
        std::erase_if(m_listeners, [](const auto &listener) { return listener.first.isNull(); });
        // A copy: a listener may add another.
        const auto listeners = m_listeners;
        for (const auto &[context, answering] : listeners) {
            if (context)
                answering();
        }
    }

private:
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_listeners;
};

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
    // True while the pupil's last word to the store's prompt was Cancel: it holds what the desk
    // asked for and gives none of it; nothing read meanwhile says anything about an entry.
    [[nodiscard]] virtual bool withheld() const { return false; }
    // Why a store that gives no answers does not: it waits (locked or slow: an unlock or a moment
    // ends that), it answers with errors, or it cannot be reached this run (the session bus did
    // not answer at the start). Meaningful while answering() is false.
    enum class Unknown { Waiting, Erring, Unreached };
    [[nodiscard]] virtual Unknown unknownAs() const { return Unknown::Waiting; }
    // The pupil asked for something that needs what the store withheld: it may prompt once more.
    // Other acts of the pupil (askAgain) do not bring a cancelled prompt back.
    virtual void askForPupil() {}
    // Calls answering on the store's thread each time the store answers again after not
    // answering, so what could not be read meanwhile can be read now; until context is gone.
    void whenAnswering(QObject *context, std::function<void()> answering)
    {
        m_listeners.emplace_back(QPointer<QObject>(context), std::move(answering));
    }
    // Calls withheld on the store's thread each time the pupil cancels its prompt.
    void whenWithheld(QObject *context, std::function<void()> withheld)
    {
        m_withheldListeners.emplace_back(QPointer<QObject>(context), std::move(withheld));
    }

protected:
    using Listeners = std::vector<std::pair<QPointer<QObject>, std::function<void()>>>;
    void tellAnswering() { tell(m_listeners); }
    void tellWithheld() { tell(m_withheldListeners); }

private:
    static void tell(Listeners &listeners)
    {
        std::erase_if(listeners, [](const auto &listener) { return listener.first.isNull(); });
        // A copy: a listener may add another.
        const Listeners now = listeners;
        for (const auto &[context, heard] : now) {
            if (context)
                heard();
        }
    }

    Listeners m_listeners;
    Listeners m_withheldListeners;
};

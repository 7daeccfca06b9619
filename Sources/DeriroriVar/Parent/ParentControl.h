#pragma once
#include "Mentor/ParentFlow.h"
#include "Records/ChatMessage.h"
#include "Session/SessionController.h"

#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>

class ParentListener;
class QTimer;

// What the parent gate takes from outside the session; tests replace them.
struct ParentSeams {
    std::function<QStringList()> ipv4Hosts; // empty: the machine's own addresses
    // Reads an answer aloud for its bubble; empty until the desk has a reading road.
    std::function<void(const QString &text, const QUuid &bubble)> speak;
    // Puts the bubble that waits for the parent back; empty until the ask road has one.
    std::function<void()> ensureWaitingBubble;
    QTimeZone zone = QTimeZone::systemTimeZone(); // where "today" ends
};

// The session's side of the parent gate: the flow and its record "parent.json", the parent
// panel's state, the snapshot for the parent pages, the one-second clock, the listener's six
// events and the listener itself, which serves the parent pages on the local network from
// the end of boot. State lives in the store (parentPlain(), parentState()). Main thread.
class ParentControl : public SessionController
{
    Q_OBJECT
public:
    explicit ParentControl(SessionStore &store);
    ~ParentControl() override;

    void bootStep(BootStep step) override;
    [[nodiscard]] ParentSeams &seams() { return m_seams; }

    void armClock(); // once; later calls do nothing
    void tick();

    void storeParent();
    void refresh();
    void publishLink();

    void bind(const QString &phone);
    void setGrant(ParentFlow::Grant grant);
    void revokeGrant();
    void release();
    void notePort(quint16 port);
    void noteListenFailed(const QString &note);

    // The last waiting bubble gets the parent's answer, else a new parent bubble does; the
    // id of the bubble that holds it.
    [[nodiscard]] static QUuid placeAnswer(QList<ChatMessage> &messages, const QString &answer);

    // The port the parent pages are served on; 0 while none is.
    [[nodiscard]] quint16 listenerPort() const;

private:
    [[nodiscard]] QStringList hosts() const;
    [[nodiscard]] QString boundNote(bool autoNow) const;
    void startListener();

    ParentSeams m_seams;
    bool m_rewrite = false; // the start-up restore asks for the record to be written again
    QTimer *m_clockTimer = nullptr;
    std::unique_ptr<ParentListener> m_listener;
};

#pragma once
#include "Mentor/ParentFlow.h"
#include "Records/ChatMessage.h"
#include "Records/ParentRecord.h"
#include "Support/Clock.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>

class ParentDesk;
class QTimer;

// The parent gate's published fields, as the views read them.
struct ParentView {
    bool showParent = false; // the parent panel is shown
    QString note = QStringLiteral("未绑定。点「答案」后选择局域网。");
    QString link;           // the pairing link while the gate waits for a parent
    QImage qr;              // that link as a QR code; null while there is no link
    QString addressCaption; // "局域网地址 host:port" while the listener is up
    bool isBound = false;
    QString phaseName = QStringLiteral("choose");
    QString mask; // the bound number with its middle hidden
    int grantTick = 0; // bumped when the grant or how it shows changes
    bool operator==(const ParentView &) const = default;
};

// What the gate needs of the rest of the session; unset members do nothing.
struct ParentSeams {
    std::function<QStringList()> ipv4Hosts;
    std::function<void(const ParentView &)> publish; // called only when the view changed
    std::function<QList<ChatMessage>()> messages;
    std::function<void(const QList<ChatMessage> &)> setMessages;
    std::function<bool()> readsAnswersAloud; // "always read" on and the sound not muted
    std::function<void(const QString &text, const QUuid &bubble)> speak;
    std::function<void()> ensureWaitingBubble;
};

// The session's side of the parent gate: the flow and its record "parent.json", the view, the
// snapshot for the parent listener, the one-second clock and the listener's six events.
// Main thread; the listener's events reach it through attach().
class ParentControl : public QObject
{
    Q_OBJECT
public:
    ParentControl(QString root, Clock clock, ParentSeams seams, QTimeZone zone = QTimeZone::systemTimeZone(),
                  QObject *parent = nullptr);

    // Start-up: a record without a pairing token gets one, a waiting request is not resumed,
    // and the record is written again when either happened or it held a question.
    void restore(const ParentRecord &record);
    // Sets desk's six hooks; each carries its values to the main thread and is dropped once
    // this controller is gone.
    void attach(ParentDesk &desk);
    void armClock(); // once; later calls do nothing
    void tick();

    void store();
    void refresh();
    void publishLink();

    void bind(const QString &phone);
    void setGrant(ParentFlow::Grant grant);
    void revokeGrant();
    void release();
    void notePort(quint16 port);
    void noteListenFailed(const QString &note);
    void hidePanel();

    // The last waiting bubble gets the parent's answer, else a new parent bubble does; the
    // id of the bubble that holds it.
    [[nodiscard]] static QUuid placeAnswer(QList<ChatMessage> &messages, const QString &answer);

    [[nodiscard]] const ParentView &view() const { return m_view; }
    [[nodiscard]] const ParentFlow &flow() const { return m_flow; }
    [[nodiscard]] const ParentRecord &record() const { return m_record; }
    [[nodiscard]] bool listenUp() const { return m_listenUp; }
    [[nodiscard]] quint16 activePort() const { return m_activePort; }
    [[nodiscard]] QDateTime clockTime() const { return m_clockTime; }

private:
    [[nodiscard]] QString boundNote(bool autoNow) const;
    void push();

    const QString m_root;
    const Clock m_clock;
    const ParentSeams m_seams;
    const QTimeZone m_zone;
    ParentDesk *m_desk = nullptr;

    ParentRecord m_record;
    ParentFlow m_flow;
    quint16 m_activePort = 0;
    bool m_listenUp = false;
    QDateTime m_clockTime; // the previous tick, or the last grant change
    QString m_requestID;   // nothing here opens a request, so it stays empty
    QTimer *m_clockTimer = nullptr;

    ParentView m_view;
    ParentView m_pushed;
};

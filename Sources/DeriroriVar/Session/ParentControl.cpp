/*
 * Runs the parent gate on the main thread. Listener events, grant choices and clock ticks change
 * the flow; store() then writes the record, refresh() rebuilds the view and the listener's
 * snapshot, and push() publishes the view if it differs from the last one sent. Notes are set
 * before refresh(), because the snapshot carries a copy of the note. An answer held back in the
 * flow reaches the chat through release(), called by the parent or by a grant that lets it pass.
 */
#include "Session/ParentControl.h"

#include "Chat/HintBook.h"
#include "Imaging/ImageWorkPictures.h"
#include "Mentor/ParentGate.h"
#include "Session/ParentClock.h"
#include "Support/MainThread.h"
#include "Transport/ParentDesk.h"

#include <QTimer>

namespace {

// An unset time becomes 0; 1500 ms after the epoch becomes 1.5.
double secondsSince1970(const std::optional<QDateTime> &t)
{
    return t ? double(t->toMSecsSinceEpoch()) / 1000.0 : 0;
}

// Starts with the full stop because it is joined straight onto the masked number.
const QString bindAgain = QStringLiteral("。请再点一次答案，才会送出这一次题。");

}

ParentControl::ParentControl(QString root, Clock clock, ParentSeams seams, QTimeZone zone, QObject *parent)
    : QObject(parent),
      m_root(std::move(root)),
      m_clock(std::move(clock)),
      m_seams(std::move(seams)),
      m_zone(std::move(zone)),
      m_clockTime(m_clock.now())
{
    // Both copies start equal, so push() publishes nothing until the view really changes.
    m_pushed = m_view;
}

void ParentControl::restore(const ParentRecord &record)
{
    m_record = record;
    const ParentRecord::Restored restored = record.restore(ParentRecord::newToken());
    m_flow = restored.flow;
    if (m_flow.bound())
        m_view.note = QStringLiteral("已绑定 ") + ParentGate::maskPhone(m_flow.phone) + bindAgain;
    if (restored.rewrite)
        store();
    push();
}

void ParentControl::attach(ParentDesk &desk)
{
    // Kept as a bare pointer for refresh(), so the desk must stay alive as long as this controller
    // may refresh.
    m_desk = &desk;
    // Each hook runs on the listener's thread: it only carries its values over.
    const QPointer<ParentControl> self(this);
    // The controller can go between posting and running, so the pointer is checked again inside
    // the posted work. Arguments are captured by value, since the hook's references end when it
    // returns.
    const auto later = [self](auto work) {
        postToMain(QPointer<QObject>(self.data()), [self, work = std::move(work)] {
            if (self)
                work(*self);
        });
    };
    desk.onBind = [later](const QString &phone) { later([phone](ParentControl &c) { c.bind(phone); }); };
    desk.onGrant = [later](const QString &word) {
        // Only the four grant words count; anything else a peer sends is ignored.
        if (const auto grant = ParentFlow::grantFromString(word))
            later([g = *grant](ParentControl &c) { c.setGrant(g); });
    };
    desk.onRevoke = [later] { later([](ParentControl &c) { c.revokeGrant(); }); };
    desk.onAnswer = [later] { later([](ParentControl &c) { c.release(); }); };
    desk.onPort = [later](quint16 port) { later([port](ParentControl &c) { c.notePort(port); }); };
    desk.onListenFailed = [later](const QString &note) {
        later([note](ParentControl &c) { c.noteListenFailed(note); });
    };
}

void ParentControl::armClock()
{
    if (m_clockTimer)
        return;
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &ParentControl::tick);
    m_clockTimer->start();
}

void ParentControl::tick()
{
    // The old time is kept before it is replaced, so decide() sees both ends of the span since the
    // last tick or grant change.
    const QDateTime previous = m_clockTime;
    const QDateTime now = m_clock.now();
    m_clockTime = now;
    const ParentClock::Tick found = ParentClock::decide(m_flow, previous, now, {m_listenUp, m_activePort},
                                                        m_view.link, m_seams.ipv4Hosts);
    if (found.relink)
        publishLink();
    // A grant can run out with no event from the parent; refresh() then works out autoGrant anew
    // for the listener's snapshot.
    if (found.grantChanged) {
        ++m_view.grantTick;
        refresh();
    }
    push();
}

void ParentControl::store()
{
    m_record = m_record.stored(m_flow, m_activePort);
    (void)m_record.save(m_root); // the gate goes on from memory when the disk refuses
}

// The question and request id go out only while a request is pending. Of the held answer the
// snapshot says just that it is ready, never its text.
void ParentControl::refresh()
{
    const bool bound = m_flow.bound();
    const bool pending = m_flow.phase == ParentFlow::Phase::Pending;
    m_view.isBound = bound;
    m_view.phaseName = ParentFlow::toString(m_flow.phase);
    m_view.mask = bound ? ParentGate::maskPhone(m_flow.phone) : QString();
    if (m_desk) {
        ParentDesk::Snap snap;
        snap.token = m_flow.token;
        snap.phone = m_flow.phone;
        snap.secret = m_flow.secret;
        snap.question = pending ? m_flow.question : QString();
        snap.note = m_view.note;
        snap.phase = m_view.phaseName;
        snap.grant = ParentFlow::toString(m_flow.grant);
        snap.grantUntil = secondsSince1970(m_flow.grantUntil);
        snap.requestID = pending ? m_requestID : QString();
        snap.bound = bound;
        snap.autoGrant = m_flow.grantAllowsAuto(m_clock.now());
        snap.sealReady = pending && !m_flow.sealed.isEmpty();
        m_desk->setSnap(snap);
    }
    push();
}

void ParentControl::publishLink()
{
    // Port 1024 is the lowest that gets a link. With the listener up on port 80 the link goes but
    // the caption is left as it was; with the listener down the caption goes too.
    if (!m_listenUp || m_activePort <= 1023) {
        m_view.link.clear();
        m_view.qr = QImage();
        if (!m_listenUp)
            m_view.addressCaption.clear();
        push();
        return;
    }
    const QString host = ParentGate::preferredLAN(m_seams.ipv4Hosts ? m_seams.ipv4Hosts() : QStringList());
    m_view.addressCaption = ParentGate::addressCaption(host, m_activePort);
    // The address stays visible here, but a link is offered only in the Lan phase and before a
    // parent is bound.
    if (m_flow.phase != ParentFlow::Phase::Lan || m_flow.bound()) {
        m_view.link.clear();
        m_view.qr = QImage();
        push();
        return;
    }
    // A host without a LAN rank changes the note but still gets a link.
    if (!ParentGate::lanRank(host))
        m_view.note = ParentGate::noLANCaption;
    m_view.link = ParentGate::pairingURL(host, m_activePort, m_flow.token);
    // If the code cannot be drawn, the image is null and the link stays usable as text.
    m_view.qr = ImageWork::qr(m_view.link).value_or(QImage());
    push();
}

QString ParentControl::boundNote(bool autoNow) const
{
    return QStringLiteral("已绑定 ") + ParentGate::maskPhone(m_flow.phone)
        + (autoNow ? QStringLiteral("。请再点一次答案。定时还有效时会直接放行。") : bindAgain);
}

void ParentControl::bind(const QString &phone)
{
    // The pairing link shown so far stops binding anyone, and the parent gets a secret of
    // their own that every later request must carry.
    const auto bound = m_flow.bind(phone, ParentRecord::newToken(), ParentGate::newToken());
    // A refused number leaves the flow, its token and any earlier binding as they were.
    if (!bound) {
        m_view.note = ParentGate::phoneInvalid;
        refresh();
        return;
    }
    m_requestID.clear();
    m_flow = *bound;
    // Must follow the assignment above, because boundNote() masks the phone held in m_flow.
    m_view.note = boundNote(m_flow.grantAllowsAuto(m_clock.now()));
    m_view.link.clear();
    m_view.qr = QImage();
    store();
    refresh();
    // refresh() has already pushed the view, so closing the panel needs a push of its own.
    m_view.showParent = false;
    push();
}

void ParentControl::setGrant(ParentFlow::Grant grant)
{
    const QDateTime now = m_clock.now();
    m_clockTime = now;
    // Counted even when the same grant is chosen again, so the view differs and is published.
    ++m_view.grantTick;
    m_flow.applyGrant(grant, now, m_zone);
    const bool passes = m_flow.grantAllowsAuto(now);
    m_view.note = QStringLiteral("定时：") + ParentFlow::grantTitle(grant)
        + (passes ? QStringLiteral("。这一次会直接放行。") : QStringLiteral("。这一次要等父母点给答案。"));
    store();
    refresh();
    // Comes last, since release() writes its own note and clears the held answer. Without a
    // pending request that has an answer, the grant just waits for the next one.
    if (m_flow.phase == ParentFlow::Phase::Pending && !m_flow.sealed.isEmpty() && passes)
        release();
}

void ParentControl::revokeGrant()
{
    const QDateTime now = m_clock.now();
    m_clockTime = now;
    ++m_view.grantTick;
    m_flow.revoke(now);
    m_view.note = QStringLiteral("已撤销定时。下一次要等父母点给答案。");
    // A pending request must now wait for the parent, so the session is asked to show its waiting
    // bubble.
    if (m_flow.phase == ParentFlow::Phase::Pending && m_seams.ensureWaitingBubble)
        m_seams.ensureWaitingBubble();
    store();
    refresh();
}

// Searches from the end and matches the waiting text exactly. With waiting bubbles at 0 and 2, the
// one at 2 is filled and the one at 0 stays. Filling keeps the bubble's id.
QUuid ParentControl::placeAnswer(QList<ChatMessage> &messages, const QString &answer)
{
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->role == ChatRole::Parent && it->text == HintBook::waitingParent) {
            it->text = answer;
            return it->id;
        }
    }
    ChatMessage bubble;
    bubble.role = ChatRole::Parent;
    bubble.text = answer;
    messages.append(bubble);
    return bubble.id;
}

void ParentControl::release()
{
    const auto released = m_flow.release();
    // Without an answer to give, the flow is left alone and only the note changes.
    if (!released) {
        m_view.note = ParentGate::answerNotReady;
        refresh();
        return;
    }
    m_requestID.clear();
    m_flow = released->first;
    // Emptied before store() and refresh(), so the released answer is neither kept in the flow nor
    // reported as ready again.
    m_flow.sealed.clear();
    const QString &answer = released->second;
    // Both hooks are needed; without them the answer is not read aloud either, as there is no
    // bubble to name.
    if (m_seams.messages && m_seams.setMessages) {
        QList<ChatMessage> messages = m_seams.messages();
        const QUuid bubble = placeAnswer(messages, answer);
        m_seams.setMessages(messages);
        if (m_seams.readsAnswersAloud && m_seams.readsAnswersAloud() && m_seams.speak)
            m_seams.speak(answer, bubble);
    }
    m_view.note = QStringLiteral("父母已放行。答案出现在问答里。");
    store();
    refresh();
}

void ParentControl::notePort(quint16 port)
{
    m_listenUp = true;
    m_activePort = port;
    m_record.lastPort = port;
    (void)m_record.save(m_root);
    // Only the failure note is replaced, so any other message survives a listener restart.
    if (m_view.note == ParentDesk::listenFailedNote) {
        if (m_flow.bound())
            m_view.note = boundNote(false);
        else if (m_flow.phase == ParentFlow::Phase::Lan)
            m_view.note = QStringLiteral("用手机zu扫下面的二维码。这一步不送题。");
        else
            m_view.note = ParentView().note;
    }
    // Goes before refresh(), because it may change the note that the snapshot copies.
    publishLink();
    refresh();
}

void ParentControl::noteListenFailed(const QString &note)
{
    m_listenUp = false;
    m_activePort = 0;
    m_view.link.clear();
    m_view.addressCaption.clear();
    m_view.qr = QImage();
    m_view.note = note;
    refresh();
}

// Touches the view alone; a pending request or running grant goes on.
void ParentControl::hidePanel()
{
    m_view.showParent = false;
    push();
}

void ParentControl::push()
{
    if (m_view == m_pushed)
        return;
    // Recorded before publishing, so a publish hook that leads back here with the same view stops
    // at the check above.
    m_pushed = m_view;
    if (m_seams.publish)
        m_seams.publish(m_view);
}

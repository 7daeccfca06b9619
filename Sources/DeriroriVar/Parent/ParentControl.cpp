/*
 * Runs the gate that holds an answer until a parent lets it through. Session events for binding,
 * grants, release and the listener's port arrive in slots that update the flow and record shared
 * in the store's parent state. They set the note, save what must outlast a restart, and call
 * refresh, which copies the result to the view and to the desk snapshot. Refresh takes the note
 * from the view, so a note has to be set before it. Boot steps build this state in stages, and a
 * one-second clock covers what changes through time alone.
 */
#include "Parent/ParentControl.h"

#include "Chat/HintBook.h"
#include "Imaging/ImageWorkPictures.h"
#include "Mentor/ParentGate.h"
#include "Parent/ParentClock.h"
#include "Session/SessionRoutines.h"
#include "Session/SessionStore.h"
#include "Transport/ParentListener.h"

#include <QTimer>

namespace {

double secondsSince1970(const std::optional<QDateTime> &t)
{
    // Milliseconds become fractional seconds, so 1500 gives 1.5; an absent time gives 0.
    return t ? double(t->toMSecsSinceEpoch()) / 1000.0 : 0;
}

const QString bindAgain = QStringLiteral("。请再点一次答案，才会送出这一次题。");

}

ParentControl::ParentControl(SessionStore &s) : SessionController(s)
{
    SessionEvents &events = s.events();
    connect(&events, &SessionEvents::parentBound, this, &ParentControl::bind);
    connect(&events, &SessionEvents::parentGranted, this, &ParentControl::setGrant);
    connect(&events, &SessionEvents::parentRevoked, this, &ParentControl::revokeGrant);
    connect(&events, &SessionEvents::parentAnswered, this, &ParentControl::release);
    connect(&events, &SessionEvents::parentPort, this, &ParentControl::notePort);
    connect(&events, &SessionEvents::parentListenFailed, this, &ParentControl::noteListenFailed);
    connect(&events, &SessionEvents::settingsSaved, this, &ParentControl::refresh);
}

// The listener stops here, before the parent desk it reads goes with the store.
ParentControl::~ParentControl() = default;

void ParentControl::bootStep(BootStep step)
{
    SessionPlain::Parent &p = store().parentPlain();
    // The steps lean on each other: the flow is restored from the record that the token step
    // completed, the note reads the restored flow, and the refresh copies the note.
    switch (step) {
    case BootStep::ParentToken:
        if (p.parentRecord.token.isEmpty()) {
            p.parentRecord.token = ParentRecord::newToken();
            (void)p.parentRecord.save(store().root());
        }
        break;
    case BootStep::ParentFlow: {
        // A waiting request is not resumed; question and held answer start empty.
        const ParentRecord::Restored restored = p.parentRecord.restore(ParentRecord::newToken());
        p.parentFlow = restored.flow;
        // Kept in a member because the save it asks for happens in a later boot step.
        m_rewrite = restored.rewrite;
        break;
    }
    case BootStep::ParentNote:
        if (p.parentFlow.bound())
            store().parentState()->setParentNote(QStringLiteral("已绑定 ") + ParentGate::maskPhone(p.parentFlow.phone)
                                                 + bindAgain);
        break;
    case BootStep::ParentStore:
        if (m_rewrite)
            storeParent();
        break;
    case BootStep::ParentClock:
        armClock();
        break;
    case BootStep::ParentRefresh:
        refresh();
        break;
    case BootStep::ParentLink:
        publishLink();
        startListener();
        break;
    default:
        break;
    }
}

void ParentControl::startListener()
{
    // A second call must not replace a running listener. With listening disabled none is created,
    // and listenerPort then answers 0.
    if (m_listener || !store().parentListenConfig().enabled)
        return;
    m_listener = std::make_unique<ParentListener>(store().parentDesk(), store().parentListenConfig());
    // Hands over the port of the last run, so the listener can try to keep the address a parent
    // already knows.
    m_listener->start(store().parentPlain().parentRecord.lastPort);
}

quint16 ParentControl::listenerPort() const
{
    return m_listener ? m_listener->port() : 0;
}

QStringList ParentControl::hosts() const
{
    return m_seams.ipv4Hosts ? m_seams.ipv4Hosts() : SessionRoutines::ipv4Hosts();
}

void ParentControl::armClock()
{
    // One timer only: a second would double the ticks.
    if (m_clockTimer)
        return;
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &ParentControl::tick);
    m_clockTimer->start();
}

void ParentControl::tick()
{
    SessionPlain::Parent &p = store().parentPlain();
    // Taken before the shared clock is overwritten; otherwise both moments would be equal and an
    // expired grant would go unnoticed.
    const QDateTime previous = p.parentClock;
    const QDateTime now = store().clock().now();
    p.parentClock = now;
    const ParentClock::Tick found = ParentClock::decide(p.parentFlow, previous, now, {p.parentListenUp, p.parentActivePort},
                                                        store().parentState()->parentLink(), [this] { return hosts(); });
    if (found.relink)
        publishLink();
    if (found.grantChanged) {
        ParentState &view = *store().parentState();
        // The counter's value carries no meaning here; raising it gives the view a change to react
        // to when only time has moved.
        view.setParentGrantTick(view.parentGrantTick() + 1);
        refresh();
    }
}

void ParentControl::storeParent()
{
    SessionPlain::Parent &p = store().parentPlain();
    // The active port is stored with the flow, so it is at hand for the next start.
    p.parentRecord = p.parentRecord.stored(p.parentFlow, p.parentActivePort);
    (void)p.parentRecord.save(store().root()); // the gate goes on from memory when the disk refuses
}

void ParentControl::refresh()
{
    const SessionPlain::Parent &p = store().parentPlain();
    const ParentFlow &flow = p.parentFlow;
    ParentState &view = *store().parentState();
    const bool bound = flow.bound();
    // Decides which request details leave the flow: outside the pending phase the snapshot gets an
    // empty question and request ID, and no ready seal.
    const bool pending = flow.phase == ParentFlow::Phase::Pending;
    view.setParentIsBound(bound);
    view.setParentPhaseName(ParentFlow::toString(flow.phase));
    view.setParentMask(bound ? ParentGate::maskPhone(flow.phone) : QString());
    ParentDesk::Snap snap;
    snap.token = flow.token;
    snap.phone = flow.phone;
    snap.secret = flow.secret;
    snap.question = pending ? flow.question : QString();
    snap.note = view.parentNote();
    // Read back from the view, so the phase name must have been set above first.
    snap.phase = view.parentPhaseName();
    snap.grant = ParentFlow::toString(flow.grant);
    snap.grantUntil = secondsSince1970(flow.grantUntil);
    snap.requestID = pending ? p.parentRequestID : QString();
    snap.bound = bound;
    // Evaluated at this moment and then frozen in the snapshot, which is why the tick refreshes
    // when a grant runs out.
    snap.autoGrant = flow.grantAllowsAuto(store().clock().now());
    snap.sealReady = pending && !flow.sealed.isEmpty();
    // The snapshot is built completely and handed over in one call, so the desk does not see half
    // of an update.
    store().parentDesk().setSnap(snap);
}

void ParentControl::publishLink()
{
    const SessionPlain::Parent &p = store().parentPlain();
    ParentState &view = *store().parentState();
    // Uses the same port limit as ParentClock::decide: 1023 publishes no link, 1024 does. The
    // caption is cleared only when the listener is down.
    if (!p.parentListenUp || p.parentActivePort <= 1023) {
        view.setParentLink({});
        view.setParentQR(std::nullopt);
        if (!p.parentListenUp)
            view.setParentAddressCaption({});
        return;
    }
    const QString host = ParentGate::preferredLAN(hosts());
    view.setParentAddressCaption(ParentGate::addressCaption(host, p.parentActivePort));
    // The address caption above stays useful once a parent is bound, but the link and its QR code
    // exist only while the gate waits for pairing.
    if (p.parentFlow.phase != ParentFlow::Phase::Lan || p.parentFlow.bound()) {
        view.setParentLink({});
        view.setParentQR(std::nullopt);
        return;
    }
    // An address without a LAN rank still gets a link; the note tells the user about the problem.
    if (!ParentGate::lanRank(host))
        view.setParentNote(ParentGate::noLANCaption);
    const QString link = ParentGate::pairingURL(host, p.parentActivePort, p.parentFlow.token);
    view.setParentLink(link);
    view.setParentQR(ImageWork::qr(link));
}

QString ParentControl::boundNote(bool autoNow) const
{
    return QStringLiteral("已绑定 ") + ParentGate::maskPhone(store().parentPlain().parentFlow.phone)
        + (autoNow ? QStringLiteral("。请再点一次答案。定时还有效时会直接放行。") : bindAgain);
}

void ParentControl::bind(const QString &phone)
{
    SessionPlain::Parent &p = store().parentPlain();
    ParentState &view = *store().parentState();
    // The pairing link shown so far stops binding anyone, and the parent gets a secret of
    // their own that every later request must carry.
    const auto bound = p.parentFlow.bind(phone, ParentRecord::newToken(), ParentGate::newToken());
    // On a refused phone number the existing flow, request and saved record stay as they were;
    // only the note changes.
    if (!bound) {
        view.setParentNote(ParentGate::phoneInvalid);
        refresh();
        return;
    }
    // A request made before this binding is no longer current, so its ID must not reach the next
    // snapshot.
    p.parentRequestID.clear();
    p.parentFlow = *bound;
    view.setParentNote(boundNote(p.parentFlow.grantAllowsAuto(store().clock().now())));
    view.setParentLink({});
    view.setParentQR(std::nullopt);
    // Saved before the window closes below, so the new token and secret are in the record by then.
    storeParent();
    refresh();
    view.setShowParent(false);
}

void ParentControl::setGrant(ParentFlow::Grant grant)
{
    SessionPlain::Parent &p = store().parentPlain();
    ParentState &view = *store().parentState();
    const QDateTime now = store().clock().now();
    // Moves the clock to the moment of the grant, so the next tick measures from here and not from
    // an earlier second.
    p.parentClock = now;
    view.setParentGrantTick(view.parentGrantTick() + 1);
    p.parentFlow.applyGrant(grant, now, m_seams.zone);
    // Asked only after the grant is applied, and with the same moment, so the note and the release
    // below agree.
    const bool passes = p.parentFlow.grantAllowsAuto(now);
    view.setParentNote(QStringLiteral("定时：") + ParentFlow::grantTitle(grant)
                       + (passes ? QStringLiteral("。这一次会直接放行。") : QStringLiteral("。这一次要等父母点给答案。")));
    storeParent();
    refresh();
    // A grant given while a sealed answer is waiting lets it through at once. Without a sealed
    // answer there is nothing to release yet, and the request stays pending. The release then
    // replaces the note set above.
    if (p.parentFlow.phase == ParentFlow::Phase::Pending && !p.parentFlow.sealed.isEmpty() && passes)
        release();
}

void ParentControl::revokeGrant()
{
    SessionPlain::Parent &p = store().parentPlain();
    ParentState &view = *store().parentState();
    const QDateTime now = store().clock().now();
    p.parentClock = now;
    view.setParentGrantTick(view.parentGrantTick() + 1);
    p.parentFlow.revoke(now);
    view.setParentNote(QStringLiteral("已撤销定时。下一次要等父母点给答案。"));
    // Revoking does not drop a pending request; its waiting bubble is ensured so that the chat
    // still shows that a parent must act.
    if (p.parentFlow.phase == ParentFlow::Phase::Pending && m_seams.ensureWaitingBubble)
        m_seams.ensureWaitingBubble();
    storeParent();
    refresh();
}

QUuid ParentControl::placeAnswer(QList<ChatMessage> &messages, const QString &answer)
{
    // Searches from the newest message backwards and fills the first waiting bubble, keeping its
    // ID and place. With two waiting bubbles the later one gets the answer and the earlier one
    // stays. If none is left, the answer is appended as a new bubble.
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
    SessionPlain::Parent &p = store().parentPlain();
    ParentState &view = *store().parentState();
    const auto released = p.parentFlow.release();
    // Nothing has been altered at this point, so a release that comes too early leaves the request
    // waiting.
    if (!released) {
        view.setParentNote(ParentGate::answerNotReady);
        refresh();
        return;
    }
    p.parentRequestID.clear();
    p.parentFlow = released->first;
    // The sealed copy is emptied before the save, so the same answer is not released a second
    // time.
    p.parentFlow.sealed.clear();
    const QString answer = released->second;
    QList<ChatMessage> messages = store().chat()->messages();
    // Works on a copy of the list, which is then set back as a whole. The bubble's ID is kept so
    // that speech can be tied to that message.
    const QUuid bubble = placeAnswer(messages, answer);
    store().chat()->setMessages(messages);
    const DeskSettings &settings = store().records()->settings();
    // Reading aloud needs the setting switched on, the sound not muted and a speak seam installed.
    if (settings.alwaysRead && !settings.muted && m_seams.speak)
        m_seams.speak(answer, bubble);
    view.setParentNote(QStringLiteral("父母已放行。答案出现在问答里。"));
    storeParent();
    refresh();
}

void ParentControl::notePort(quint16 port)
{
    SessionPlain::Parent &p = store().parentPlain();
    ParentState &view = *store().parentState();
    p.parentListenUp = true;
    p.parentActivePort = port;
    p.parentRecord.lastPort = port;
    (void)p.parentRecord.save(store().root());
    // Only the failure note is replaced, by one that suits the current phase; any other note is
    // still valid and stays.
    if (view.parentNote() == ParentDesk::listenFailedNote) {
        if (p.parentFlow.bound())
            view.setParentNote(boundNote(false));
        else if (p.parentFlow.phase == ParentFlow::Phase::Lan)
            view.setParentNote(QStringLiteral("用手机zu扫下面的二维码。这一步不送题。"));
        else
            view.setParentNote(ParentState::unboundNote);
    }
    // Needs the port and the up flag set above; with the old values it would clear the link.
    publishLink();
    refresh();
}

void ParentControl::noteListenFailed(const QString &note)
{
    SessionPlain::Parent &p = store().parentPlain();
    ParentState &view = *store().parentState();
    p.parentListenUp = false;
    // Port 0 together with the down flag keeps the tick from asking for hosts or publishing a link
    // until a port is reported again.
    p.parentActivePort = 0;
    view.setParentLink({});
    view.setParentAddressCaption({});
    view.setParentQR(std::nullopt);
    view.setParentNote(note);
    refresh();
}

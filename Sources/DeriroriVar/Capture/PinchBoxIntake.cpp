/*
 * Turns tracked hands into question boxes on the board. Each batch of hands runs through
 * handsStep, which updates the hand count and status line, ends a mouse drag gone silent, steps
 * the gesture engine, publishes the laser and feeds the chat gestures. The engine's events move a
 * draft on the board, and a commit becomes a box that is solved at once or staged. A delayed
 * commit covers hands that leave the picture while a draft is armed. Engine and board each hold a
 * draft, and a step without an event brings the board's back in line. During a mouse drag the
 * engine is not stepped.
 */
#include "Capture/PinchBoxIntake.h"

#include "Ask/AskPipeline.h"
#include "Capture/BoxHitTest.h"
#include "Capture/BoxSolving.h"
#include "Capture/FireShotBook.h"
#include "Capture/MouseBoxEdit.h"
#include "Capture/PaperHints.h"
#include "Capture/PictureIntake.h"
#include "Capture/QuestionLabel.h"
#include "Chat/VisualPrompt.h"
#include "Drawer/DrawerActions.h"
#include "Drawer/StagedShot.h"
#include "Gestures/BoxShape.h"
#include "Gestures/DrawChrome.h"
#include "Gestures/GestureTuning.h"
#include "Gestures/MouseBox.h"
#include "Phone/PhonePadActions.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Shots/ShotSaving.h"
#include "Support/Epoch.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

using AskTrace::flag;
using AskTrace::trace;

namespace {

using namespace std::chrono_literals;

// A fixed pinch threshold for the coaching lines and the "see pinch" trace; the hands-drop
// decision uses the threshold of the user's preset instead.
constexpr double seePinchEnter = 0.42;
constexpr double proofEvery = 0.5;
constexpr double mouseDragSilence = 0.8;
// Box coordinates are fractions of the preview, so this floor and the smallest side do not depend
// on the picture's resolution: 0.06 of a 1000 pixel wide preview is 60 pixels.
constexpr double draftMoveFloor = 0.0008;
constexpr double smallestSide = 0.06;
constexpr auto handsDropDelay = 220ms;

QString three(double v)
{
    return QString::asprintf("%.3f", v);
}

// Negative when "to" lies before "from", so a throttle comparing with >= stays shut if the clock
// steps back.
double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

qint64 pinchingCount(const QList<Hand21> &hands, double enter)
{
    return std::count_if(hands.begin(), hands.end(), [enter](const Hand21 &h) { return h.pinching(false, enter); });
}

// One edge value past the floor is enough; a difference of exactly the floor does not count as
// movement.
bool movedBeyond(const QRectF &a, const QRectF &b, double floor)
{
    return std::abs(a.x() - b.x()) > floor || std::abs(a.y() - b.y()) > floor
        || std::abs(a.width() - b.width()) > floor || std::abs(a.height() - b.height()) > floor;
}

}

PinchBoxIntake::PinchBoxIntake(SessionStore &store) : SessionController(store)
{
    connect(&store.events(), &SessionEvents::dropGestureDraftRequested, this, &PinchBoxIntake::dropGestureDraft);
    connect(&store.events(), &SessionEvents::writeBoxRectRequested, this,
            [this](const QUuid &id, const QRectF &rect) { BoxHitTest::writeBoxRect(this->store(), id, rect); });
    // Looked up once, here: without a PictureIntake in the store at this moment no hands are
    // connected, and nothing tries again later.
    if (auto *intake = store.controller<PictureIntake>()) {
        connect(intake, &PictureIntake::handsTracked, this, [this](const QList<Hand21> &hands, double seconds) {
            // The picture's time on the wall clock: the detection itself took a while.
            const Clock &clock = this->store().clock();
            // Both times are on the monotonic clock, in milliseconds. A picture taken at 12.300 s
            // and handled at 12.380 s gives an age of 80, so the step is dated 80 ms before the
            // wall clock's now. The clamp to 0 keeps a step from being dated in the future.
            const qint64 age = clock.elapsedMs() - qRound64(seconds * 1000);
            handsStep(hands, clock.now().addMSecs(-std::max<qint64>(age, 0)));
        });
    }
}

QString PinchBoxIntake::seenHandsLine(qint64 tracked)
{
    return QStringLiteral("画框: 看到%1只手，请双手拇指+食指捏合").arg(tracked);
}

void PinchBoxIntake::setStatus(const QString &text)
{
    store().chat()->setStatusLine(text);
}

// Coaching may overwrite the idle line and the drawing hints, but not a line some other feature
// wrote, such as the outcome of a commit.
bool PinchBoxIntake::gestureCoachReplaceable() const
{
    const QString &line = store().chat()->statusLine();
    return line == QStringLiteral("空闲") || line == drawingLine || line == releasingLine || line == drawOffLine
        || line.startsWith(QStringLiteral("画框:"));
}

QString PinchBoxIntake::ratiosText() const
{
    QStringList parts;
    for (const double r : store().engine().lastPinchRatios())
        parts << QString::asprintf("%.2f", r);
    return parts.join(u',');
}

// One step per picture, dated by when the picture was taken. The order matters: the mouse drag is
// settled before the engine, because a drag still running keeps the engine from stepping, and the
// laser follows the engine, because a cancel clears it.
void PinchBoxIntake::handsStep(const QList<Hand21> &hands, const QDateTime &at)
{
    SessionStore &s = store();
    HandsState &h = *s.hands();
    SessionPlain::Picture &p = s.picture();
    const double now = Epoch::secondsSince2001(at);

    p.seeingHands = false;
    h.setHands(hands);
    // Counts and hints go by the tracked hands alone, while the engine, the laser and the chat
    // gestures are given the full list.
    QList<Hand21> tracked;
    for (const Hand21 &hand : hands) {
        if (hand.tracked())
            tracked.append(hand);
    }
    const qint64 trackedCount = tracked.size();
    noteTrackedHands(trackedCount);

    const bool drawing = h.drawEnabled();
    const qint64 seePinching = pinchingCount(tracked, seePinchEnter);
    if (drawing && !p.mouseDrag && trackedCount > 0 && seePinching >= 1
        && secondsBetween(p.lastGestureSeeProof, at) >= proofEvery) {
        p.lastGestureSeeProof = at;
        trace(QStringLiteral("gesture see pinch=%1/%2").arg(seePinching).arg(trackedCount));
    }

    // Hints are shown only while nothing is being framed. With no hands, a line is replaced only
    // if it belongs to drawing; with hands, only while fewer than two of them pinch.
    if (drawing && !h.draft() && !p.mouseDrag) {
        const QString &line = s.chat()->statusLine();
        if (trackedCount == 0) {
            if (line == drawingLine || line.startsWith(QStringLiteral("画框:")))
                setStatus(noHandsLine);
        } else if (seePinching < 2 && gestureCoachReplaceable()) {
            setStatus(seenHandsLine(trackedCount));
        }
    }

    // A drag that has sent nothing for more than 0.8 s is taken as ended, otherwise a lost release
    // would keep the hands from drawing. The engine can then step on this same picture.
    if (p.mouseDrag && secondsBetween(p.lastMouseDragAt, at) > mouseDragSilence) {
        trace(QStringLiteral("mouse drag stuck endDrag"));
        if (auto *mouse = s.controller<MouseBoxEdit>())
            mouse->endDrag();
        // Whatever the mouse feature did, the drag is over: the hands may draw again.
        p.mouseDrag = false;
    }

    // With drawing off, the laser and the chat gestures still run; the engine is replaced by a
    // fresh one on each such step, so no half-made gesture survives into the next time drawing is
    // on.
    if (!drawing) {
        publishLaser(hands, now, false);
        dropGestureDraft();
        if (trackedCount > 0 && gestureCoachReplaceable())
            setStatus(drawOffLine);
        pumpChatGesture(hands, now);
        return;
    }

    GestureEngine &engine = s.engine();
    const GestureTuning preset = GestureTuning::preset(GesturePresets::resolve(s.records()->settings().gesturePreset));
    const qint64 presetPinching = pinchingCount(tracked, preset.pinchEnter);
    // Schedules on the picture where the count falls from two or more to one or none, with an
    // armed draft and no pinch. For counts 2, 1, 1 the second picture schedules and the third
    // neither restarts nor cancels the wait. A second hand or any pinch coming back cancels it.
    if (!p.mouseDrag && h.draft() && engine.isArmed() && trackedCount <= 1 && p.lastTrackedForCommit >= 2
        && presetPinching == 0) {
        scheduleHandsDropCommit();
    } else if (trackedCount > 1 || presetPinching > 0) {
        cancelHandsDropCommit();
    }
    // Stored only after the test above, which needs the count of the previous picture.
    p.lastTrackedForCommit = trackedCount;

    std::optional<BoxEvent> event;
    const bool stepped = !p.mouseDrag;
    if (stepped) {
        // Tuning comes first because the sampler is given the engine's pinch threshold, and the
        // sampler runs before the step so that "drafting" describes the state before this picture
        // changes it.
        s.syncGestureTuning();
        const bool drafting = h.draft().has_value() || engine.hasDraft();
        s.services().cropq().sample(hands, at, drafting, engine.tuning().pinchEnter);
        event = engine.step(hands, now);
        const QString summary = QStringLiteral("a=%1 b=%2 r=%3 p=%4/%5 d=%6")
                                    .arg(flag(engine.isArmed()), flag(engine.sawBothPinch()),
                                         flag(engine.isReleasing()))
                                    .arg(presetPinching)
                                    .arg(trackedCount)
                                    .arg(flag(h.draft().has_value()));
        // Traced only when the summary differs from the last one, so a steady pose does not write
        // a line per picture.
        if (summary != p.lastGestureTickKey) {
            p.lastGestureTickKey = summary;
            trace(QStringLiteral("gesture tick ") + summary);
        }
    }

    publishLaser(hands, now, event && event->kind == BoxEvent::Kind::Cancel);

    if (event) {
        handleEvent(*event, at);
    } else if (stepped) {
        // The engine let its framing go without an event.
        if (!engine.hasDraft() && h.draft()) {
            // A pending hands-drop commit would refer to a draft the engine no longer has, so it
            // is cancelled along with the board's draft.
            cancelHandsDropCommit();
            h.setDraft(std::nullopt);
            s.finishDrawChrome();
        }
        if (engine.lastDropWasMisTouch()) {
            noteMisTouch();
            noteDrop(BoxDropNotes::toString(*engine.cropqNote()));
        }
    }
    pumpChatGesture(hands, now);
}

void PinchBoxIntake::handleEvent(const BoxEvent &event, const QDateTime &at)
{
    SessionStore &s = store();
    HandsState &h = *s.hands();
    switch (event.kind) {
    case BoxEvent::Kind::Draft: {
        const bool started = !h.draft().has_value();
        // A new framing retires the running image solve once, at its first draft, not on each
        // movement.
        if (started)
            s.retireImageSolve();
        // Compared with the draft last stored, not the last one seen, so slow drift adds up: two
        // steps of 0.0005 in x are each below 0.0008, but the second is 0.001 away from the stored
        // rect and gets through.
        if (started || movedBeyond(event.rect, *h.draft(), draftMoveFloor)) {
            h.setDraft(event.rect);
            collapseForDraw(event.rect, started);
        }
        if (s.engine().isReleasing()) {
            if (s.chat()->statusLine() != releasingLine) {
                setStatus(releasingLine);
                trace(QStringLiteral("gesture releasing"));
            }
        } else {
            setStatus(drawingLine);
        }
        noteGestureDraftProof(at, started);
        return;
    }
    case BoxEvent::Kind::Cancel:
        h.setDraft(std::nullopt);
        s.finishDrawChrome();
        trace(QStringLiteral("gesture cancel"));
        setStatus(cancelledLine);
        noteDrop(BoxDropNotes::toString(BoxDropNote::ReleasedUnformed));
        return;
    case BoxEvent::Kind::Commit:
        // The draft goes and the chrome comes back before commit, which may refuse the box; a
        // refusal therefore leaves no draft behind.
        h.setDraft(std::nullopt);
        s.finishDrawChrome();
        trace(QStringLiteral("gesture commit"));
        commit(event.rect, false);
        return;
    }
}

// A committed gesture box: kept as a mis-touch sample, refused, or added and then solved or
// staged as the automatic-send setting says.
void PinchBoxIntake::commit(const QRectF &rect, bool viaHandsDrop)
{
    SessionStore &s = store();
    const DeskSettings &settings = s.records()->settings();
    const QString unformed = BoxDropNotes::toString(BoxDropNote::ReleasedUnformed);
    // In this mode the gesture never becomes a box: it is recorded as a mis-touch and the boxes on
    // the board stay as they are.
    if (settings.watchFire) {
        s.retireImageSolve();
        noteMisTouch();
        noteDrop(unformed);
        return;
    }
    // Either side being short is enough: 0.30 by 0.05 is refused. A hands-drop skips this test
    // because applyHandsDropForceCommit has already judged the shape, and may have accepted a
    // smaller one through BoxShape::normalize.
    if (!viaHandsDrop && (rect.width() < smallestSide || rect.height() < smallestSide)) {
        trace(QStringLiteral("gesture box too-small %1x%2 ignored").arg(three(rect.width()), three(rect.height())));
        setStatus(tooSmallLine);
        noteDrop(unformed);
        return;
    }
    if (!s.gestureGateAllows()) {
        noteDrop(unformed);
        return;
    }
    // Added before solving or staging, since addBox also selects the box and solveSelected works
    // on the selection.
    addBox(rect, QStringLiteral("air"));
    QString line = QStringLiteral("gesture box preview-space norm=%1,%2 %3x%4 flipH=%5 flipV=%6")
                       .arg(three(rect.x()), three(rect.y()), three(rect.width()), three(rect.height()),
                            flag(settings.flipH), flag(settings.flipV));
    if (!viaHandsDrop)
        line += QStringLiteral(" ratios=") + ratiosText();
    trace(line);
    const bool sendNow = settings.boxAutoSend;
    s.services().cropq().hold(rect, sendNow);
    if (sendNow) {
        if (auto *solving = s.controller<BoxSolving>())
            solving->solveSelected(VisualPrompt::solveUser);
        setStatus(sentLine);
        return;
    }
    if (auto *staged = s.controller<StagedShot>())
        staged->stageCommittedBox();
    trace(viaHandsDrop ? QStringLiteral("gesture box staged send=0 via=hands-drop")
                       : QStringLiteral("gesture box staged send=0"));
    setStatus(stagedLine);
}

void PinchBoxIntake::noteMisTouch()
{
    if (auto *pad = store().controller<PhonePadActions>())
        pad->noteMisTouch();
}

void PinchBoxIntake::noteDrop(const QString &reason)
{
    store().services().cropq().noteDrop(reason);
}

void PinchBoxIntake::noteTrackedHands(qint64 count)
{
    SessionStore &s = store();
    SessionPlain::Picture &p = s.picture();
    // Must be worked out before setHandCount overwrites the old count. A negative
    // lastHandProofCount means no count has been noted yet; a first count of 0 is remembered but
    // not traced.
    const bool changed = count != s.hands()->handCount() || p.lastHandProofCount < 0;
    s.hands()->setHandCount(count);
    if (!changed)
        return;
    const bool first = p.lastHandProofCount < 0;
    p.lastHandProofCount = count;
    if (!(first && count == 0))
        trace(QStringLiteral("hands %1").arg(count));
}

void PinchBoxIntake::publishLaser(const QList<Hand21> &hands, double now, bool cancelled)
{
    HandsState &h = *store().hands();
    LaserPointer &pointer = store().laserPointer();
    // The pointer is reset together with the published values, so a trail from before the gap or
    // the cancel is not carried on when a hand returns.
    if (cancelled || hands.isEmpty()) {
        pointer.reset();
        h.setLaser(std::nullopt);
        h.setLaserTrail({});
        return;
    }
    const std::optional<LaserPoint> laser = pointer.update(hands, now);
    h.setLaser(laser);
    h.setLaserTrail(laser ? pointer.trail(now) : QList<LaserTrailSample>());
}

// Starts the gesture over with a new engine. Used on request through the store's events and on
// each step with drawing off, so it has to be harmless when there is no draft.
void PinchBoxIntake::dropGestureDraft()
{
    SessionStore &s = store();
    s.engine() = GestureEngine(true, GestureEngine::legacySwitchOn(QSettings()), GestureRules::current());
    // The clip sink belongs to the engine object just replaced, so it has to be set again on the
    // new one.
    s.engine().setClipSink(&s.services().clipRecorder());
    // During a mouse drag only the engine is renewed; the draft on the board and the status line
    // are left alone.
    if (s.picture().mouseDrag)
        return;
    if (s.hands()->draft()) {
        s.hands()->setDraft(std::nullopt);
        s.finishDrawChrome();
    }
    const QString &line = s.chat()->statusLine();
    if (line == drawingLine || line == releasingLine || line.startsWith(QStringLiteral("画框:")))
        setStatus(drawOffLine);
}

void PinchBoxIntake::scheduleHandsDropCommit()
{
    cancelHandsDropCommit();
    trace(QStringLiteral("gesture hands-drop schedule"));
    m_dropPending = true;
    // The delayed call cannot be withdrawn, so it carries the ticket valid now. If the ticket is 5
    // here and a hand returns, cancelling makes it 6, and the call finds 5 and does nothing.
    const quint64 ticket = m_dropTicket;
    m_after(handsDropDelay, this, [this, ticket] {
        if (m_dropPending && ticket == m_dropTicket)
            applyHandsDropForceCommit();
    });
}

void PinchBoxIntake::cancelHandsDropCommit()
{
    m_dropPending = false;
    ++m_dropTicket;
}

void PinchBoxIntake::applyHandsDropForceCommit()
{
    SessionStore &s = store();
    HandsState &h = *s.hands();
    // Uses up the pending state first, then checks everything again, because drawing, the mouse or
    // the draft may have changed during the 220 ms.
    cancelHandsDropCommit();
    if (!h.drawEnabled() || s.picture().mouseDrag || !h.draft())
        return;
    const QRectF draft = *h.draft();
    // Large enough in both measures, or a shape BoxShape can normalize. If neither holds, the
    // draft stays on the board and the engine is not asked to commit.
    const bool formed = (MouseBox::bigEnough(draft) && draft.width() >= smallestSide && draft.height() >= smallestSide)
        || BoxShape::normalize(draft).has_value();
    if (!formed) {
        trace(QStringLiteral("gesture hands-drop skip small"));
        return;
    }
    const std::optional<QRectF> committed = s.engine().forceCommitDraft();
    // The engine has the last word; when it returns nothing the draft also stays as it is.
    if (!committed) {
        trace(QStringLiteral("gesture hands-drop skip unarmed"));
        return;
    }
    h.setDraft(std::nullopt);
    s.finishDrawChrome();
    trace(QStringLiteral("gesture force-commit hands-drop"));
    trace(QStringLiteral("gesture commit"));
    commit(*committed, true);
}

void PinchBoxIntake::collapseForDraw(const QRectF &rect, bool force)
{
    SessionStore &s = store();
    // The first draft of a framing is forced and hides the chrome whatever its size; later ones do
    // so only once the rect is one DrawChrome hides for.
    if (!force && !DrawChrome::hidesChrome(rect))
        return;
    ChatState &chat = *s.chat();
    HandsState &h = *s.hands();
    const bool wasOpen = chat.chatOpen();
    const qsizetype boxCount = h.boxes().size();
    if (wasOpen) {
        // Closing for drawing keeps the running solve: the drawer's observer checks this flag.
        s.picture().closingChatForDraw = true;
        chat.setChatOpen(false);
        s.picture().closingChatForDraw = false;
    }
    if (!h.drawHidesBoxes()) {
        h.setDrawHidesBoxes(true);
        trace(QStringLiteral("draw chrome hide chat=%1->0 boxes=%2").arg(flag(wasOpen)).arg(boxCount));
    } else if (wasOpen) {
        trace(QStringLiteral("draw chrome chat closed"));
    }
}

void PinchBoxIntake::noteGestureDraftProof(const QDateTime &at, bool started)
{
    SessionPlain::Picture &p = store().picture();
    if (!started && secondsBetween(p.lastGestureDraftProof, at) < proofEvery)
        return;
    p.lastGestureDraftProof = at;
    trace(QStringLiteral("gesture draft ratios=") + ratiosText());
}

void PinchBoxIntake::addBox(const QRectF &rect, const QString &source)
{
    SessionStore &s = store();
    HandsState &h = *s.hands();
    const QuestionBox box = QuestionBox::make(rect, source);
    // Replaces the whole list, so the board holds a single box after each commit.
    h.setBoxes({box});
    h.setSelected(box.id);
    // A paper quad carrying autoUnionConfidence is dropped when a new box arrives, except on the
    // sample page; the tolerance is there because confidences are floating point. Quads with
    // another confidence stay.
    const std::optional<PaperQuad> &paper = h.paperQuad();
    if (!s.link()->usingSample() && paper && std::abs(paper->confidence - PaperHints::autoUnionConfidence) <= 0.0001)
        h.setPaperQuad(std::nullopt);
    if (!s.records()->settings().fireShot)
        return;
    setStatus(FireShotBook::keptLine);
    std::optional<QString> written;
    if (auto *shots = s.controller<ShotSaving>())
        written = shots->storeShot(FireShotBook::shotFolder, source);
    // Without a ShotSaving controller "written" stays empty, and the note reports the same as a
    // failed write.
    h.setFireShotNote(written ? QStringLiteral("已写入 ") + *written : QStringLiteral("这一帧没有写成文件。"));
}

void PinchBoxIntake::pumpChatGesture(const QList<Hand21> &hands, double now)
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    // A lambda because it is asked again for each event: handling one voiceCancel can end the
    // voice, and a second in the same batch must then be skipped.
    const auto voiceActive = [&s] {
        const QString &trigger = s.speech().voiceTrigger;
        return s.voice()->listening() || s.voice()->voicePending() || trigger == QLatin1String("key")
            || trigger == QLatin1String("click");
    };
    const QList<ChatGestureMachine::Event> events =
        s.chatGesture().step(hands, now, chat.chatOpen(), voiceActive());
    for (const ChatGestureMachine::Event &event : events) {
        if (event.kind == ChatGestureMachine::Event::Kind::VoiceCancel) {
            if (!voiceActive())
                continue;
            // Running dictation is finished through the drawer; a voice that is only pending or
            // triggered by key or click is withdrawn through the phone pad.
            if (s.voice()->listening()) {
                if (auto *drawer = s.controller<DrawerActions>())
                    drawer->finishVoice(false);
            } else if (auto *pad = s.controller<PhonePadActions>()) {
                pad->cancelPendingVoice(false);
            }
            trace(QStringLiteral("chat gesture voiceCancel"));
            continue;
        }
        // From here on the event is a scroll, which is dropped while the chat is closed.
        if (!chat.chatOpen())
            continue;
        chat.setChatGestureScrollDelta(event.amount);
        // The token grows with each scroll, so two in a row with the same delta can still be told
        // apart.
        chat.setChatGestureScrollToken(chat.chatGestureScrollToken() + 1);
        SessionPlain::Picture &p = s.picture();
        const QDateTime at = Epoch::fromSecondsSince2001(now);
        if (secondsBetween(p.lastChatGestureScrollProof, at) >= proofEvery) {
            p.lastChatGestureScrollProof = at;
            trace(QStringLiteral("chat gesture scroll"));
        }
    }
}

/*
 * Follows a framed box from its release to one recorded outcome. hold() pairs the sampler's
 * snapshot with the desk's state and keeps a single box pending; the ask, the text gate, a drop,
 * an abandonment or the timer takes it out and passes it to the recorder. A generation counter
 * ties each timer to its own box. The on/off flag has its own mutex, while the pending box has
 * none and stays on the main thread.
 */
#include "CropqMac.h"

#include "Gestures/CropqLiveParams.h"
#include "Support/DeskVersion.h"

#include <QPointer>
#include <QTimer>


namespace {

const QString releasedUnformed = QStringLiteral("released_unformed");

} // namespace

CropqMac::CropqMac(Options options, QObject *parent)
    : QObject(parent)
    , m_now(std::move(options.now))
    , m_after(std::move(options.after))
    , m_store(std::make_shared<CropqStore>(options.directory))
{
    // The recorder shares this object's clock unless the caller supplied one, so a test clock
    // drives both.
    if (!options.recorder.now)
        options.recorder.now = [this] { return now(); };
    m_recorder = std::make_unique<CropqRecorder>(m_store, std::move(options.recorder));
    // Until start() the flag follows the saved consent too, so nothing is held without it.
    m_enabled = m_store->isEnabled();
    m_uploader = std::make_unique<CropqUploader>(
        m_store, options.transport ? options.transport : std::make_shared<CropqHttpTransport>(), options.url,
        [this] { return now(); });
}

CropqMac::~CropqMac() = default;

QDateTime CropqMac::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

double CropqMac::sinceReference(const QDateTime &at) const
{
    // Samples and snapshots both use this scale, in seconds with a fraction: 1500 ms after the
    // reference is 1.5.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference.msecsTo(at) / 1000.0;
}

void CropqMac::start()
{
    {
        // The lock ends with this block, before the uploader runs; isEnabled() takes the same
        // non-recursive mutex and would deadlock if called under it.
        const std::lock_guard guard(m_flagLock);
        m_enabled = m_store->isEnabled();
    }
    m_uploader->kickAppStart();
}

bool CropqMac::isEnabled() const
{
    const std::lock_guard guard(m_flagLock);
    return m_enabled;
}

void CropqMac::setEnabled(bool on)
{
    {
        const std::lock_guard guard(m_flagLock);
        m_enabled = on;
    }
    // Switching off discards the held box without an event; raising the generation makes its timer
    // do nothing.
    if (!on) {
        CropqSampler::reset();
        m_pending.reset();
        ++m_pendingGen;
    }
    m_recorder->setRecording(on);
}

CropqRect CropqMac::rounded(const QRectF &rect)
{
    // A box at x 0.5 with width -0.2 becomes x 0.3 with width 0.2 before rounding.
    const QRectF r = rect.normalized();
    return CropqRect{CropqRound::fraction(r.x()), CropqRound::fraction(r.y()), CropqRound::fraction(r.width()),
                     CropqRound::fraction(r.height())};
}

CropqContext CropqMac::context(const std::optional<Held> &held) const
{
    CropqContext c;
    c.deviceModel = CropqDevice::model();
    c.appVersion = DeskVersion::marketing();
    c.algoVersion = CropqParams::version(c.appVersion);
    c.params = CropqLiveParams::dictionary(m_session ? m_session->tuning() : GestureTuning::stable);
    // A held box reports the mode, source, rotation and frame size from the moment it was framed,
    // since the session may have changed by the time its outcome is known. Versions and tuning are
    // read at the time of the call.
    if (held) {
        c.mode = held->mode;
        c.source = held->source;
        c.rotation = held->rotation;
        c.frameW = held->frameW;
        c.frameH = held->frameH;
    } else if (m_session) {
        c.mode = m_session->phoneIsMaster() ? QStringLiteral("phone_master") : QStringLiteral("pc_master");
        // The sample page is a fixed picture; only the camera's is live.
        c.source = m_session->usingSample() ? QStringLiteral("still") : QStringLiteral("live");
        c.rotation = m_session->rotation();
        c.frameW = std::max(m_session->frameWidth(), 0);
        c.frameH = std::max(m_session->frameHeight(), 0);
    } else {
        c.mode = QStringLiteral("pc_master");
        c.source = QStringLiteral("live");
    }
    return c;
}

void CropqMac::hold(const QRectF &rect, bool sendNow)
{
    const CropqSnap snap = CropqSampler::take(sinceReference(now()));
    if (!isEnabled())
        return;
    // A box still pending is replaced here, and its timer then finds a different generation.
    const int gen = ++m_pendingGen;
    const CropqContext here = context(std::nullopt);
    m_pending = Held{snap, rect, here.source, sendNow, here.mode, here.frameW, here.frameH, here.rotation};
    const QPointer<CropqMac> self(this);
    auto expire = [self, gen] {
        // Say the box was held as generation 5: claiming it makes the counter 6, so the timer for
        // 5 returns here. The guarded pointer covers a timer that fires after this object is gone.
        if (!self || self->m_pendingGen != gen || !self->m_pending)
            return;
        const std::optional<Held> box = self->takePending();
        self->m_recorder->noteDropped(box->snap, releasedUnformed, self->context(box));
        self->m_recorder->finalizeOpen();
    };
    if (m_after)
        m_after(pendingMs, expire);
    else
        QTimer::singleShot(std::chrono::milliseconds(pendingMs), this, expire);
}

std::optional<CropqMac::Held> CropqMac::takePending()
{
    // Moving from an optional leaves it engaged, so the reset is what makes hasPending() false.
    std::optional<Held> box = std::move(m_pending);
    m_pending.reset();
    ++m_pendingGen;
    return box;
}

void CropqMac::sample(const QList<Hand21> &hands, const QDateTime &at, bool drafting, double pinchEnter)
{
    if (!isEnabled())
        return;
    QList<CropqHand> list;
    for (const Hand21 &hand : hands) {
        if (!hand.tracked())
            continue;
        // A hand without an index fingertip is still sampled, at position 0, 0.
        const std::optional<HandJoint> tip = hand.joint(VisionJointName::IndexTip);
        list.append(CropqHand{tip ? tip->x : 0, tip ? tip->y : 0, hand.pinchRatio(), hand.pinching(false, pinchEnter)});
    }
    CropqSampler::sample(sinceReference(at), list, drafting, drafting, true);
}

void CropqMac::noteDrop(const QString &reason)
{
    const QString r = CropqRecorder::dropReason(reason);
    // The earlier box is closed first under its own reason and context; the given reason belongs
    // to the gesture ending now.
    if (m_pending)
        abandonPending();
    const CropqSnap snap = CropqSampler::take(sinceReference(now()));
    if (isEnabled())
        m_recorder->noteDropped(snap, r, context(std::nullopt));
}

void CropqMac::abandonPending()
{
    if (!m_pending)
        return;
    const std::optional<Held> box = takePending();
    if (isEnabled())
        m_recorder->noteDropped(box->snap, releasedUnformed, context(box));
}

void CropqMac::finishOCR()
{
    if (!m_pending)
        return;
    // The generation can stay as it is: the timer also checks for a pending box, and the next
    // hold() raises the counter.
    if (!isEnabled()) {
        m_pending.reset();
        return;
    }
    const std::optional<Held> box = takePending();
    m_recorder->noteOCR(box->snap, rounded(box->rect), context(box), 0);
}

bool CropqMac::claim(bool jpeg, bool grade, const QString &visual)
{
    // A refused claim leaves the box pending for a later call or the timer. With sendNow false and
    // no JPEG, for instance, nothing is taken.
    if (!m_pending || grade || !(m_pending->sendNow || jpeg))
        return false;
    const std::optional<Held> box = takePending();
    if (!isEnabled())
        return false;
    // Only a picture sent without a visual gets rated; its rating starts as "missing" until
    // noteLLM() delivers one. A box sent otherwise is recorded with "n/a" and also returns false,
    // so false does not mean that nothing was recorded.
    const bool rate = jpeg && visual.isEmpty();
    m_recorder->noteSent(box->snap, rounded(box->rect), context(box), rate ? QStringLiteral("pass") : QStringLiteral("none"),
                         rate ? CropqLLM::missing() : CropqLLM::na());
    return rate;
}

// Touches neither the pending box nor the flag, only the recorder, which matters because it may be
// called off the main thread.
void CropqMac::noteLLM(const CropqLLM &llm, const QString &model)
{
    m_recorder->noteLLM(llm, model);
}

/*
 * Polls the phone's mode menu on a loop thread: health requests until the phone confirms that it
 * knows the menu, offer requests from then on. handleOffer() follows an offer from open to
 * committed, and handleResult() turns the outcome into a toast and a commit callback. noteUp() and
 * noteMiss() track whether the phone answers, which drives the no-phone face and the replug trace.
 * Calls from outside only leave values under m_lock for the next pass; the lock is let go before
 * each exchange, so a slow phone does not block those callers. Callbacks are posted to this
 * object's thread.
 */
#include "Transport/ModeMenuLoop.h"

#include "DeskShell/ExternalScreenNotice.h"
#include "PhoneLink/ModeMenuHTTP.h"
#include "PhoneLink/PhoneAppLaunch.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Transport/ControlExchange.h"

#include <algorithm>

namespace {

constexpr int missTraceEvery = 20;
constexpr double knownPace = 0.2;
constexpr double shortestPause = 0.05;
constexpr double companionPace = 0.4;
constexpr double quietPace = 3.0;

QString text(const QJsonObject &object, const char *key, const QString &fallback = {})
{
    return Json::string(object, QLatin1String(key)).value_or(fallback);
}

ModeMenuContext defaultContext()
{
    return {true, QStringLiteral("auto"), {}, QStringLiteral("none"), false};
}

QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

ModeMenuLoop::ModeMenuLoop(USBMux &usb, Config config, QObject *parent)
    : QObject(parent), m_usb(usb), m_config(std::move(config))
{
}

ModeMenuLoop::~ModeMenuLoop()
{
    // Joins the loop while the members it reads still exist.
    m_loop.stop();
}

void ModeMenuLoop::start()
{
    m_loop.start("voze-modemenu", [this] { runOnce(); });
}

ModeMenuContext ModeMenuLoop::context() const
{
    return m_config.context ? m_config.context() : defaultContext();
}

void ModeMenuLoop::runOnce()
{
    postTo(this, [this] {
        if (onTick)
            onTick();
    });
    bool known = false;
    std::optional<QString> pick;
    bool again = false;
    {
        const std::lock_guard guard(m_lock);
        known = m_menuKnown;
        // Taken and cleared in one step under the lock: a pick made during this pass's exchanges
        // waits for the next one instead of being lost.
        pick = std::exchange(m_pendingPick, std::nullopt);
        again = std::exchange(m_pendingRetry, false);
    }
    // Picks and retries wait for a phone that understands the menu; before that they drop.
    if (known) {
        if (pick)
            postSelect(*pick, true);
        if (again)
            postOffer(QStringLiteral("retry"));
    }
    // Measured after the posts above, so only the poll's own time is taken off the pause.
    const qint64 startMs = nowMs();
    if (known)
        pollOffer();
    else
        pollHealth();

    // Read again, because pollHealth() may have just confirmed the menu; the quicker pace then
    // starts at once.
    bool knownNow = false;
    {
        const std::lock_guard guard(m_lock);
        knownNow = m_menuKnown;
    }
    double pause = quietPace;
    // The pace counts from poll start to poll start: a poll of 60 ms leaves a pause of 0.14 s, and
    // one of 300 ms still leaves 0.05 s, so a slow phone is not asked without a break.
    if (knownNow)
        pause = std::max(shortestPause, knownPace - double(nowMs() - startMs) / 1000.0);
    else if (context().companionUp)
        pause = companionPace;
    m_loop.pause(pause, m_config.sleep);
}

void ModeMenuLoop::pollOffer()
{
    bool replug = false;
    {
        const std::lock_guard guard(m_lock);
        replug = m_needReplug;
    }
    if (replug)
        LiveProof::status(QStringLiteral("mode replug keep phone mode"));
    if (const auto reply = exchange(ModeMenuHTTP::offerRequest())) {
        noteUp();
        handleOffer(*reply);
    } else {
        noteMiss();
    }
    // Clears only a mark seen at the start. One that noteUp() sets during this poll stays, so that
    // the next pass can trace it.
    if (replug) {
        const std::lock_guard guard(m_lock);
        m_needReplug = false;
    }
}

void ModeMenuLoop::pollHealth()
{
    const auto reply = exchange(ModeMenuHTTP::healthRequest());
    if (!reply) {
        noteMiss();
        return;
    }
    noteUp();
    const bool understands = ModeMenuHTTP::understandsMenu(*reply);
    {
        const std::lock_guard guard(m_lock);
        // Once true, runOnce() no longer comes here, so the menu stays known even while the phone
        // is silent.
        m_menuKnown = understands;
    }
    if (!understands) {
        if (!std::exchange(m_loggedAbsent, true))
            LiveProof::status(QStringLiteral("mode menu absent"));
        return;
    }
    LiveProof::status(QStringLiteral("mode menu health=1"));
    // Must be set before the first offer is read: an offer found already committed is then taken
    // as old news, without toast or commit. If this exchange misses, the mark waits for the next
    // poll.
    m_baselineCommitted = true;
    if (const auto offer = exchange(ModeMenuHTTP::offerRequest())) {
        noteUp();
        handleOffer(*offer);
    } else {
        noteMiss();
    }
    const std::lock_guard guard(m_lock);
    m_postedLaunch = true;
}

void ModeMenuLoop::postOffer(const QString &cause)
{
    const ModeMenuContext ctx = context();
    const QJsonObject body = ModeMenuHTTP::offerBody(cause, ctx);
    LiveProof::status(QStringLiteral("mode post %1 default=%2 display=%3")
                          .arg(cause, body.value(QStringLiteral("default_mode")).toString(), ctx.display));
    // The reply has the shape of a polled offer and goes the same way, so a new open offer counts
    // at once.
    if (const auto reply = exchange(ModeMenuHTTP::post(QStringLiteral("/mode/offer"), body))) {
        noteUp();
        handleOffer(*reply);
    } else {
        noteMiss();
    }
}

void ModeMenuLoop::postSelect(const QString &mode, bool user)
{
    // Only an open offer sets this id, so a pick made before the first one has nothing to answer
    // and is dropped.
    if (m_lastOfferId.isEmpty()) {
        LiveProof::status(QStringLiteral("mode select skip no-offer"));
        return;
    }
    LiveProof::status(QStringLiteral("mode select %1 id=%2").arg(mode, m_lastOfferId));
    // A pick's reply is neither a sign of life nor a miss: the offer poll judges that.
    if (const auto reply = exchange(ModeMenuHTTP::selectRequest(m_lastOfferId, mode, QStringLiteral("desktop"), user)))
        handleResult(*reply, {}, mode);
}

void ModeMenuLoop::handleOffer(const QJsonObject &reply)
{
    const std::optional<QJsonObject> offer = ModeMenuHTTP::offer(reply);
    if (!offer) {
        // With no offer standing, a later committed one is news and must not be taken for the
        // baseline.
        m_baselineCommitted = false;
        // A toast outlives its offer until its time is up.
        if (nowMs() >= m_toastUntilMs)
            publish(ModeMenuFace::hidden());
        return;
    }
    const QString id = text(*offer, "offer_id");
    const QString state = text(*offer, "state");
    if (state == QStringLiteral("committed")) {
        if (std::exchange(m_baselineCommitted, false)) {
            // Committed before the desk was watching: recorded silently.
            m_appliedOfferId = id;
            m_hidToast = true;
            LiveProof::status(QStringLiteral("mode offer baseline id=%1 mode=%2").arg(id, text(*offer, "mode")));
            return;
        }
        // handleResult() marks the id as applied. If the exchange fails or the reply holds no
        // result, the id stays unmarked and the next poll asks again.
        if (id != m_appliedOfferId) {
            if (const auto result = exchange(ModeMenuHTTP::resultRequest()))
                handleResult(*result, id, text(*offer, "default_mode"));
            return;
        }
        // Hides the toast once when its time is up; m_hidToast keeps later polls of the same
        // committed offer from publishing again.
        if (!m_hidToast && nowMs() >= m_toastUntilMs) {
            m_hidToast = true;
            publish(ModeMenuFace::hidden());
        }
        return;
    }
    m_baselineCommitted = false;
    if (state != QStringLiteral("open"))
        return;
    // A new offer drops the applied mark of the last one, so its own commit will be fetched and
    // shown.
    if (id != m_lastOfferId) {
        m_appliedOfferId.clear();
        m_hidToast = false;
    }
    m_lastOfferId = id;
    m_offerReason = text(*offer, "reason");
    std::optional<QString> forced;
    qint64 until = 0;
    {
        // forcePick() writes both values together, so they are copied together; a mode is not
        // paired with another call's deadline.
        const std::lock_guard guard(m_lock);
        forced = m_forcedMode;
        until = m_forcedUntilMs;
    }
    const qint64 now = nowMs();
    // The lowest qint64 is not made into a date as it stands; the epoch takes its place, a moment
    // long past.
    const auto choice = PhoneAppLaunch::menuChoice(forced, QStringLiteral("open"), at(now),
                                                   until == std::numeric_limits<qint64>::min() ? at(0) : at(until));
    if (choice) {
        LiveProof::status(QStringLiteral("mode force %1 id=%2").arg(*choice, id));
        // Sent as not the user's choice. The forced mode is not cleared, so while the offer stays
        // open it is sent again each poll for as long as menuChoice() returns it.
        postSelect(*choice, false);
        return;
    }
    const qint64 remaining = ModeMenu::intValue(offer->value(QStringLiteral("remaining_ms")));
    const QString defaultMode = text(*offer, "default_mode", QStringLiteral("camera"));
    // The desk draws no buttons for an open offer. Its id is kept all the same, so pick() can
    // still answer it.
    publish(ModeMenuFace::hidden());
    if (m_offerReason.contains(ExternalScreenNotice::text))
        LiveProof::status(QStringLiteral("external notice desk_suppress id=") + id);
    LiveProof::status(QStringLiteral("mode offer desk_suppress id=%1 remaining=%2 default=%3")
                          .arg(id, QString::number(remaining), defaultMode));
}

void ModeMenuLoop::handleResult(const QJsonObject &reply, const QString &offerId, const QString &fallbackMode)
{
    const std::optional<QJsonObject> found = ModeMenuHTTP::result(reply);
    if (!found)
        return;
    const ModeMenuHTTP::Result result = ModeMenuHTTP::Result::read(*found);
    // A reply without a mode string falls back to the mode the caller asked for or the offer's
    // default, so the toast still has a name to show.
    const QString mode = found->value(QStringLiteral("mode")).isString() ? result.mode : fallbackMode;
    {
        const std::lock_guard guard(m_lock);
        // Taken from refused and late results as well, before the outcome is looked at.
        m_boardTarget = result.boardTarget;
    }
    // An empty offerId means the reply to our own select. Marking that offer applied here keeps
    // the next poll, which finds it committed, from fetching the result and committing a second
    // time.
    const QString id = offerId.isEmpty() ? m_lastOfferId : offerId;
    if (!id.isEmpty())
        m_appliedOfferId = id;
    m_hidToast = false;
    if (result.accepted) {
        // A timeout on an offer raised by the external screen notice is nobody's choice: no toast,
        // and onCommit is not called.
        if (result.winner == QStringLiteral("timeout") && m_offerReason.contains(ExternalScreenNotice::text)) {
            LiveProof::status(QStringLiteral("mode timeout ignored extended-notice"));
            publish(ModeMenuFace::hidden());
            return;
        }
        m_toastUntilMs = nowMs() + toastMs;
        publish(ModeMenuFace::toastFace(ModeMenu::enteredToast(mode)));
        LiveProof::status(QStringLiteral("mode result %1 winner=%2").arg(mode, result.winner));
        postTo(this, [this, mode, winner = result.winner] {
            if (onCommit)
                onCommit(mode, winner);
        });
        return;
    }
    // The pick came too late, so the user is told but onCommit is not called.
    if (result.reason == QStringLiteral("late")) {
        publish(ModeMenuFace::toastFace(ModeMenu::lateToast(mode)));
        m_toastUntilMs = nowMs() + toastMs;
        LiveProof::status(QStringLiteral("mode late %1 winner=%2").arg(mode, result.winner));
        return;
    }
    LiveProof::status(QStringLiteral("mode select refused ") + result.reason);
}

void ModeMenuLoop::noteMiss()
{
    const qint64 now = nowMs();
    bool known = false;
    {
        const std::lock_guard guard(m_lock);
        // Only the first miss of a silent spell sets the time; noteUp() measures the gap from it.
        if (!m_downSinceMs)
            m_downSinceMs = now;
        known = m_menuKnown;
    }
    ++m_missStreak;
    // Traces misses 1, 20, 40 and so on, so a long silence does not fill the trace.
    if (m_missStreak == 1 || m_missStreak % missTraceEvery == 0)
        LiveProof::status(QStringLiteral("mode menu dial miss"));
    // A silent control port next to a live picture, or a phone that already confirmed the
    // menu, is no reason to say that no phone was found.
    if (known || context().companionUp)
        return;
    std::optional<ModeMenuFace> face;
    {
        const std::lock_guard guard(m_lock);
        // Starts at the first miss that gets this far, so misses while the companion was up do not
        // use up the window.
        if (!m_missStartedMs)
            m_missStartedMs = now;
        if (now - *m_missStartedMs < noPeerWindowMs)
            face = ModeMenuFace::noPeer(true);
        else if (!std::exchange(m_retriesStopped, true))
            face = ModeMenuFace::noPeer(false);
    }
    if (!face)
        return;
    publish(*face);
    if (face->caption == ModeMenuFace::noPeer(false).caption)
        LiveProof::status(QStringLiteral("mode no-peer stopped"));
}

void ModeMenuLoop::noteUp()
{
    m_missStreak = 0;
    const qint64 now = nowMs();
    std::optional<double> replugGap;
    {
        const std::lock_guard guard(m_lock);
        m_missStartedMs.reset();
        m_retriesStopped = false;
        const qint64 gapMs = m_downSinceMs ? now - *m_downSinceMs : 0;
        // A gap counts as a replug only if the phone had been there before. m_sawUp is set after
        // this test, so a long wait for the very first answer is not one.
        if ((m_sawUp || m_menuKnown || m_postedLaunch) && gapMs > ModeMenu::replugGapMs) {
            m_needReplug = true;
            replugGap = double(gapMs) / 1000.0;
        }
        m_sawUp = true;
        m_downSinceMs.reset();
    }
    if (replugGap)
        LiveProof::status(QStringLiteral("mode replug gap=") + QString::number(*replugGap, 'f', 2));
}

void ModeMenuLoop::pick(const QString &mode)
{
    const std::lock_guard guard(m_lock);
    // The newest pick replaces one not yet sent.
    m_pendingPick = mode;
}

void ModeMenuLoop::retry()
{
    {
        const std::lock_guard guard(m_lock);
        m_pendingRetry = true;
        // Opens a new no-phone window, so the face that says the search goes on can show again.
        // This works even before the menu is known, when the retry post itself is dropped.
        m_retriesStopped = false;
        m_missStartedMs.reset();
    }
    LiveProof::status(QStringLiteral("mode retry"));
}

void ModeMenuLoop::forcePick(const QString &mode, double seconds)
{
    {
        const std::lock_guard guard(m_lock);
        m_forcedMode = mode;
        // 1.5 seconds arms the mode until 1500 ms from now; a later call replaces both mode and
        // deadline.
        m_forcedUntilMs = nowMs() + qRound64(seconds * 1000);
    }
    LiveProof::status(QStringLiteral("mode force arm ") + mode);
}

QString ModeMenuLoop::boardTarget() const
{
    const std::lock_guard guard(m_lock);
    return m_boardTarget;
}

bool ModeMenuLoop::menuKnown() const
{
    const std::lock_guard guard(m_lock);
    return m_menuKnown;
}

void ModeMenuLoop::publish(const ModeMenuFace &face)
{
    // The face is copied into the posted call, and onFace is looked up only when that call runs.
    postTo(this, [this, face] {
        if (onFace)
            onFace(face);
    });
}

std::optional<QJsonObject> ModeMenuLoop::exchange(const QByteArray &request)
{
    const ControlExchange::LinkOutcome viaLink = ControlExchange::viaLink(link, request, m_config.linkTimeoutSeconds);
    // Once the link has taken the request its outcome stands, even without a reply; going on to
    // USB could send a select twice.
    if (viaLink.used)
        return viaLink.reply ? ModeMenuHTTP::object(*viaLink.reply, true) : std::nullopt;
    // A configured port of 0 stands for the menu's default port.
    const quint16 port = m_config.controlPort ? m_config.controlPort : ModeMenuHTTP::port();
    const auto reply = ControlExchange::onSocket(ControlExchange::dialUSB(m_usb, port), request, m_config.replyTimeoutMs);
    return reply ? ModeMenuHTTP::object(*reply, true) : std::nullopt;
}

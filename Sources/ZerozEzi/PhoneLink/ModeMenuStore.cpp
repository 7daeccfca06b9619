/*
 * Runs the offer of a mode choice as a state machine driven by JSON events: apply() reads the
 * event's name and changes the members, and view() copies out the outcome. Time exists only as
 * m_clock, which "tick" events move, so the time left, the desk window and the time-out are
 * differences between stored clock values. openNew() is the one way into Open, select() and
 * expire() lead to Committed, and "old_peer" leads back to Idle. Default mode and peer can shift
 * while an offer is open, so refreshAuto() has to run before expire() commits them.
 */
#include "ModeMenuStore.h"

#include "PhoneLink/ModeMenu.h"
#include "Support/Json.h"

#include <limits>

namespace {

const QString none = QStringLiteral("none");

QString text(const QJsonObject &event, const char *key)
{
    return Json::string(event, QString::fromLatin1(key)).value_or(QString());
}

qint64 number(const QJsonObject &event, const char *key)
{
    return ModeMenu::intValue(event.value(QString::fromLatin1(key)));
}

// Clock arithmetic that saturates instead of overflowing on absurd ticks.
qint64 plus(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// Only a negative b can push the difference above the range, so its sign picks the limit:
// minus(max, -1) gives max and minus(min, 1) gives min.
qint64 minus(qint64 a, qint64 b)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return difference;
}

} // namespace

QString ModeMenuStore::toString(State state)
{
    switch (state) {
    case State::Idle: return QStringLiteral("idle");
    case State::Open: return QStringLiteral("open");
    case State::Committed: return QStringLiteral("committed");
    }
    return {};
}

std::optional<ModeMenuStore::State> ModeMenuStore::stateFromString(const QString &text)
{
    for (const State state : {State::Idle, State::Open, State::Committed}) {
        if (toString(state) == text)
            return state;
    }
    return std::nullopt;
}

bool ModeMenuStore::isOpen() const
{
    return m_state == State::Open;
}

qint64 ModeMenuStore::remaining() const
{
    if (!m_started)
        return m_remainingMs.value_or(0);
    // An offer started at 500 with the clock at 2000 has ttlMs - 1500 left; a tick past the end
    // gives 0, not a negative rest.
    return std::max<qint64>(0, minus(ModeMenu::ttlMs, minus(m_clock, *m_started)));
}

// Shaped like an "offer" event so that "replug" and "link" can reopen the menu through openNew()
// from what is already known.
QJsonObject ModeMenuStore::situation() const
{
    return {{QStringLiteral("default_mode"), m_rawDefault},
            {QStringLiteral("last_mode"), m_lastMode},
            {QStringLiteral("usb"), m_probe.usb},
            {QStringLiteral("display"), m_probe.display},
            {QStringLiteral("peer"), m_probe.peer}};
}

void ModeMenuStore::refreshAuto()
{
    if (!isOpen() || m_rawDefault != QStringLiteral("auto"))
        return;
    if (m_deskAt && minus(m_clock, *m_deskAt) <= ModeMenu::deskPeerWindowMs && m_probe.peer == none)
        m_probe.peer = QStringLiteral("lan");
    m_defaultMode = ModeMenu::timeoutMode(QStringLiteral("auto"), m_lastMode, m_probe.peer);
}

void ModeMenuStore::expire()
{
    if (!isOpen())
        return;
    // Due at exactly ttlMs after the start, not one millisecond later.
    const bool due = m_started ? minus(ModeMenu::ttlMs, minus(m_clock, *m_started)) <= 0
                               : (!m_remainingMs || *m_remainingMs < 1);
    if (!due)
        return;
    m_mode = ModeMenu::phonePath(m_defaultMode.value_or(QStringLiteral("camera")), m_probe.display, m_probe.peer);
    m_state = State::Committed;
    m_offerPresent = false;
    m_winner = QStringLiteral("timeout");
    m_remainingMs = 0;
}

void ModeMenuStore::openNew(const QJsonObject &event)
{
    const QString usb = Json::string(event, QStringLiteral("usb")).value_or(m_probe.usb);
    const QString display = Json::string(event, QStringLiteral("display")).value_or(m_probe.display);
    QString peer = Json::string(event, QStringLiteral("peer")).value_or(m_probe.peer);
    // A desk seen before the offer opened still counts as a peer, up to and including
    // deskPeerWindowMs ago, which is why "desk" events are noted in every state. A peer already
    // named is left alone.
    if (m_deskAt && minus(m_clock, *m_deskAt) <= ModeMenu::deskPeerWindowMs && peer == none)
        peer = QStringLiteral("lan");
    m_rawDefault = Json::string(event, QStringLiteral("default_mode")).value_or(m_rawDefault);
    m_lastMode = Json::string(event, QStringLiteral("last_mode")).value_or(m_lastMode);
    m_probe = {usb, display, peer};
    // Guarded so that an opening after "old_peer", when there is no current id, keeps the earlier
    // previous id.
    if (m_offerId)
        m_previousId = m_offerId;
    // Twelve lowercase hex digits, padded with zeros: the first offer is 000000000001, the tenth
    // 00000000000a.
    m_offerId = QStringLiteral("%1").arg(m_sequence, 12, 16, QLatin1Char('0'));
    ++m_sequence;
    m_started = m_clock;
    m_state = State::Open;
    m_offerPresent = true;
    m_mode.reset();
    m_winner.reset();
    m_defaultMode = ModeMenu::timeoutMode(m_rawDefault, m_lastMode, peer);
    m_choices = {QStringLiteral("camera"), QStringLiteral("master")};
    m_reason = ModeMenu::reasonLine(usb, display);
    m_remainingMs = ModeMenu::ttlMs;
    m_joined = false;
}

void ModeMenuStore::select(const QJsonObject &event)
{
    QString mode = text(event, "mode");
    const QString source = text(event, "source");
    if (const std::optional<QString> named = Json::string(event, QStringLiteral("offer_id"))) {
        // The id is checked before the state, so a choice for a replaced offer reports stale even
        // when the present one is closed. An event without "offer_id" is taken to mean the current
        // offer.
        if (*named == QStringLiteral("previous") || !m_offerId || *named != *m_offerId) {
            m_stale = true;
            m_late = false;
            m_badMode = false;
            return;
        }
    }
    // Committing keeps m_offerId, so a second choice for the same offer gets this far and reports
    // late; the first choice or the time-out stands.
    if (!isOpen()) {
        m_late = true;
        m_stale = false;
        m_badMode = false;
        return;
    }
    static const QStringList known{QStringLiteral("camera"), QStringLiteral("master"), QStringLiteral("extended"),
                                   QStringLiteral("cancel")};
    // An unknown mode leaves the offer open and its timer running, so a later valid choice can
    // still commit.
    if (!known.contains(mode)) {
        m_badMode = true;
        m_late = false;
        m_stale = false;
        m_mode.reset();
        return;
    }
    if (mode == QStringLiteral("extended"))
        mode = QStringLiteral("master");
    m_mode = ModeMenu::phonePath(mode, m_probe.display, m_probe.peer);
    m_state = State::Committed;
    m_offerPresent = false;
    m_winner = source;
    m_remainingMs = 0;
}

void ModeMenuStore::apply(const QJsonObject &event)
{
    const QString name = text(event, "e");
    if (name == QStringLiteral("desk")) {
        m_deskAt = m_clock;
        if (isOpen() && m_probe.peer == none) {
            m_probe.peer = QStringLiteral("lan");
            refreshAuto();
        }
    } else if (name == QStringLiteral("tick")) {
        m_clock = plus(m_clock, number(event, "ms"));
        refreshAuto();
        if (isOpen())
            m_remainingMs = remaining();
        expire();
        if (isOpen())
            m_remainingMs = remaining();
    } else if (name == QStringLiteral("offer")) {
        const QString cause = text(event, "cause");
        if (cause == QStringLiteral("launch") && isOpen()) {
            // A second launch while the menu is up joins it instead of restarting the timer.
            const QString peer = Json::string(event, QStringLiteral("peer")).value_or(none);
            // A joining launch can fill in an unknown peer but not replace a known one; id and
            // start time stay, so the time left runs on.
            if (peer != none && m_probe.peer == none)
                m_probe.peer = peer;
            refreshAuto();
            m_joined = true;
            m_remainingMs = remaining();
            return;
        }
        m_restarted = cause == QStringLiteral("replug") || cause == QStringLiteral("retry");
        openNew(event);
    } else if (name == QStringLiteral("replug")) {
        m_restarted = true;
        openNew(situation());
    } else if (name == QStringLiteral("select")) {
        select(event);
    } else if (name == QStringLiteral("old_peer")) {
        if (m_offerId)
            m_previousId = m_offerId;
        m_offerPresent = false;
        m_offerId.reset();
        m_state = State::Idle;
        m_mode.reset();
        m_winner.reset();
        m_remainingMs.reset();
        m_defaultMode.reset();
    } else if (name == QStringLiteral("link")) {
        // A gap of exactly replugGapMs still counts as the same connection and leaves the offer
        // alone; one millisecond more opens a new one with a new id.
        if (number(event, "down_ms") <= ModeMenu::replugGapMs) {
            m_restarted = false;
            return;
        }
        m_restarted = true;
        openNew(situation());
    }
}

ModeMenuStore::View ModeMenuStore::view() const
{
    return {m_state,       m_mode,   m_winner, m_choices,       m_reason,    m_defaultMode,
            m_remainingMs, m_late,   m_stale,  m_badMode,       m_joined,    m_restarted,
            m_offerPresent && m_state != State::Idle};
}

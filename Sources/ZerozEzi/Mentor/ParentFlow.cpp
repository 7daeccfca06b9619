/*
 * Moves one question through parent approval: request() opens it, seal() stores the answer,
 * release() hands that answer out, and cancelPending() or expirePending() withdraws the request.
 * These steps work on a copy, so a caller must keep the returned flow for the step to count, while
 * applyGrant() and revoke() change the flow in place. Being bound is no stored flag but is worked
 * out from phone and token on each call.
 */
#include "Mentor/ParentFlow.h"

#include "Support/Text.h"

namespace {

constexpr qsizetype questionLength = 800;

struct GrantRow {
    ParentFlow::Grant value;
    const char16_t *text;
    const char16_t *title;
};
// Row order is the order allGrants() returns, and the first row is the one rowOf() falls back to.
constexpr GrantRow grantRows[] = {
    {ParentFlow::Grant::Always, u"always", u"一直给答案"},
    {ParentFlow::Grant::Today, u"today", u"今天"},
    {ParentFlow::Grant::Week, u"week", u"本周"},
    {ParentFlow::Grant::Hour, u"hour", u"一小时"},
};

struct PhaseRow {
    ParentFlow::Phase value;
    const char16_t *text;
};
constexpr PhaseRow phaseRows[] = {
    {ParentFlow::Phase::Choose, u"choose"}, {ParentFlow::Phase::Lan, u"lan"},
    {ParentFlow::Phase::Idle, u"idle"},     {ParentFlow::Phase::Pending, u"pending"},
    {ParentFlow::Phase::Released, u"released"},
};

// Each row pairs a value with its stored text.
template<typename Row, typename Value, std::size_t N>
const Row &rowOf(const Row (&rows)[N], Value value)
{
    for (const Row &r : rows) {
        if (r.value == value)
            return r;
    }
    return rows[0];
}

// Matches exactly, case included, and has no fallback row, so unknown text gives nullopt. Value
// leads the template list because it cannot be deduced from the arguments and callers must name
// it.
template<typename Value, typename Row, std::size_t N>
std::optional<Value> valueOf(const Row (&rows)[N], const QString &text)
{
    for (const Row &r : rows) {
        if (text == QStringView(r.text))
            return r.value;
    }
    return std::nullopt;
}

}

QString ParentFlow::toString(Phase phase)
{
    return QString::fromUtf16(rowOf(phaseRows, phase).text);
}

std::optional<ParentFlow::Phase> ParentFlow::phaseFromString(const QString &text)
{
    return valueOf<Phase>(phaseRows, text);
}

QString ParentFlow::toString(Grant grant)
{
    return QString::fromUtf16(rowOf(grantRows, grant).text);
}

std::optional<ParentFlow::Grant> ParentFlow::grantFromString(const QString &text)
{
    return valueOf<Grant>(grantRows, text);
}

QString ParentFlow::grantTitle(Grant grant)
{
    return QString::fromUtf16(rowOf(grantRows, grant).title);
}

QList<ParentFlow::Grant> ParentFlow::allGrants()
{
    QList<Grant> out;
    for (const GrantRow &r : grantRows)
        out.append(r.value);
    return out;
}

std::optional<QDateTime> ParentFlow::deadline(Grant grant, const QDateTime &now, const QTimeZone &zone)
{
    switch (grant) {
    case Grant::Always:
        return std::nullopt;
    // The day is taken in zone: 20:00 UTC on 1 May is already 2 May at UTC+8, so that grant ends
    // as 3 May begins there.
    case Grant::Today:
        // startOfDay copes with zones whose clocks skip midnight itself.
        return now.toTimeZone(zone).date().startOfDay(zone).addSecs(86400);
    case Grant::Week:
        return now.addSecs(604800);
    case Grant::Hour:
        return now.addSecs(3600);
    }
    return std::nullopt;
}

ParentFlow ParentFlow::fresh(const QString &token)
{
    ParentFlow flow;
    flow.token = token;
    return flow;
}

bool ParentFlow::bound() const
{
    return ParentGate::normalizePhone(phone).has_value() && !token.isEmpty();
}

ParentFlow ParentFlow::openAsk() const
{
    if (bound())
        return *this;
    ParentFlow next = *this;
    next.phase = Phase::Choose;
    next.question.clear();
    next.sealed.clear();
    next.pendingSince.reset();
    return next;
}

ParentFlow ParentFlow::chooseLAN() const
{
    // A waiting question keeps its phase; release() and expirePending() act only on Pending and
    // could no longer reach it otherwise.
    if (phase == Phase::Pending)
        return *this;
    ParentFlow next = *this;
    next.phase = bound() ? Phase::Idle : Phase::Lan;
    return next;
}

std::optional<ParentFlow> ParentFlow::bind(const QString &typedPhone, const QString &nextToken,
                                           const QString &parentSecret) const
{
    // The current token must exist too, because binding uses it up and replaces it. The number is
    // stored in its normalized form; grant and grantUntil carry over.
    const auto number = ParentGate::normalizePhone(typedPhone);
    if (!number || token.isEmpty() || nextToken.isEmpty() || parentSecret.isEmpty())
        return std::nullopt;
    ParentFlow next = *this;
    next.phone = *number;
    next.token = nextToken;
    next.secret = parentSecret;
    next.phase = Phase::Idle;
    next.question.clear();
    next.sealed.clear();
    next.pendingSince.reset();
    return next;
}

std::optional<ParentFlow> ParentFlow::request(const QString &text, const QDateTime &now) const
{
    // A second request while one is pending is refused, so it can neither replace the question nor
    // restart its clock.
    if (!bound() || phase == Phase::Pending)
        return std::nullopt;
    const QString q = Text::trimmed(text);
    ParentFlow next = *this;
    next.question = Text::graphemePrefix(q.isEmpty() ? ParentGate::unnamedQuestion : q, questionLength);
    // An answer sealed for the previous question must not be released for this one.
    next.sealed.clear();
    next.phase = Phase::Pending;
    next.pendingSince = now;
    return next;
}

ParentFlow ParentFlow::seal(const QString &answer) const
{
    // Neither checks nor changes the phase. Blank text is stored as empty, which release() reads
    // as not ready.
    ParentFlow next = *this;
    next.sealed = Text::trimmed(answer);
    return next;
}

std::optional<std::pair<ParentFlow, QString>> ParentFlow::release() const
{
    if (phase != Phase::Pending || sealed.isEmpty())
        return std::nullopt;
    ParentFlow next = *this;
    // Leaving Pending makes a second release() return nullopt, although sealed keeps its text.
    next.phase = Phase::Released;
    next.pendingSince.reset();
    return std::pair{next, sealed};
}

ParentFlow ParentFlow::unbind(const QString &newToken) const
{
    // Starting from defaults drops the phone, secret, question and held answer. The default grant
    // is Always, so it has to be overwritten below.
    ParentFlow next;
    next.token = newToken;
    // After unbinding nothing passes without a parent until a new grant is given.
    next.grant = Grant::Hour;
    return next;
}

ParentFlow ParentFlow::cancelPending() const
{
    if (phase != Phase::Pending)
        return *this;
    ParentFlow next = *this;
    next.phase = bound() ? Phase::Idle : Phase::Choose;
    next.question.clear();
    next.sealed.clear();
    next.pendingSince.reset();
    return next;
}

// A request 1799 s old still waits; at 1800 s it is withdrawn.
ParentFlow ParentFlow::expirePending(const QDateTime &now) const
{
    if (phase != Phase::Pending)
        return *this;
    // A pending request of unknown age (an old record) counts as expired, so no wait is endless.
    if (pendingSince && pendingSince->secsTo(now) < pendingTimeout)
        return *this;
    return cancelPending();
}

void ParentFlow::applyGrant(Grant newGrant, const QDateTime &now, const QTimeZone &zone)
{
    grant = newGrant;
    grantUntil = deadline(newGrant, now, zone);
}

void ParentFlow::revoke(const QDateTime &at)
{
    // Always ignores grantUntil, so the kind must change as well or the revoke would have no
    // effect.
    grant = Grant::Hour;
    grantUntil = at;
}

std::optional<QDateTime> ParentFlow::deadline(const QDateTime &from, const QTimeZone &zone) const
{
    return deadline(grant, from, zone);
}

bool ParentFlow::grantAllowsAuto(const QDateTime &at) const
{
    if (grant == Grant::Always)
        return true;
    // The end is exclusive, so after revoke(at) nothing passes at that very moment.
    return grantUntil && at < *grantUntil;
}

QString ParentFlow::grantPickerLabel(const QDateTime &at) const
{
    if (grant == Grant::Always)
        return grantTitle(grant);
    // unbind() leaves no deadline and ends up here, whereas a revoked grant has one and is shown
    // as passed.
    if (!grantUntil)
        return QStringLiteral("定时未开启");
    return at < *grantUntil ? grantTitle(grant) : QStringLiteral("定时已过");
}

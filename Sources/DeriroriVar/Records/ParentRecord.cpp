/*
 * Moves the parent flow between its live form and a flat JSON record on disk. At a start, load
 * reads the record and restore builds the flow from it; later, stored folds the live flow back
 * into a record for save to write. Phase and grant travel as plain strings and are interpreted
 * only in restore, so fromJson accepts words it does not know. Where something cannot be read, the
 * code falls back to an hour grant with no end time instead of the default grant.
 */
#include "Records/ParentRecord.h"

#include "Mentor/ParentGate.h"
#include "Records/DeskFiles.h"
#include "Support/Files.h"
#include "Support/Json.h"

#include <QFile>

#include <cmath>

namespace {

// Seconds since 1970 as a time; 0 and below mean none.
std::optional<QDateTime> moment(double seconds)
{
    // Written as a negated test so that NaN also means none. A value of 1.5 becomes 1500 ms.
    if (!(seconds > 0))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

double secondsOf(const std::optional<QDateTime> &t)
{
    // The inverse of moment, to the millisecond. None is written as 0, so a time at or before 1970
    // would come back as none.
    return t ? double(t->toMSecsSinceEpoch()) / 1000.0 : 0;
}

// A present member of the wrong type fails the record; null counts as absent.
template<typename Read>
bool take(const QJsonObject &o, const char *key, Read read)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // The output is left untouched here, which is how the caller's default survives an absent key.
    if (v.isUndefined() || v.isNull())
        return true;
    return read(v);
}

bool text(const QJsonObject &o, const char *key, QString &out)
{
    return take(o, key, [&out](const QJsonValue &v) {
        if (!v.isString())
            return false;
        out = v.toString();
        return true;
    });
}

bool number(const QJsonObject &o, const char *key, double &out)
{
    return take(o, key, [&out](const QJsonValue &v) {
        if (!v.isDouble())
            return false;
        out = v.toDouble();
        return true;
    });
}

}

ParentRecord ParentRecord::locked()
{
    ParentRecord record;
    // grantUntil stays 0, so this is an hour grant without an end, unlike the "always" of a
    // default record.
    record.grant = ParentFlow::toString(ParentFlow::Grant::Hour);
    return record;
}

QJsonObject ParentRecord::toJson() const
{
    return {
        {QStringLiteral("phone"), phone},
        {QStringLiteral("token"), token},
        {QStringLiteral("phase"), phase},
        {QStringLiteral("question"), question},
        {QStringLiteral("sealed"), sealed},
        {QStringLiteral("grant"), grant},
        {QStringLiteral("lastPort"), int(lastPort)},
        {QStringLiteral("grantUntil"), grantUntil},
        {QStringLiteral("secret"), secret},
        {QStringLiteral("pendingSince"), pendingSince},
    };
}

std::optional<ParentRecord> ParentRecord::fromJson(const QJsonObject &o)
{
    ParentRecord r;
    // Read as a double because number() fills one; starting from the default lets a missing key
    // pass the checks below.
    double port = defaultPort;
    const bool ok = text(o, "phone", r.phone) && text(o, "token", r.token) && text(o, "phase", r.phase) &&
                    text(o, "question", r.question) && text(o, "sealed", r.sealed) && text(o, "grant", r.grant) &&
                    number(o, "lastPort", port) && number(o, "grantUntil", r.grantUntil) &&
                    text(o, "secret", r.secret) && number(o, "pendingSince", r.pendingSince);
    // A fraction rejects the whole record, while a whole number out of range only resets the port:
    // 39216.5 gives nullopt, 80 gives 39216.
    if (!ok || port != std::trunc(port))
        return std::nullopt;
    // The range is tested before the cast, since converting a double that does not fit quint16 is
    // undefined.
    r.lastPort = port >= 1024 && port <= 65535 ? quint16(port) : defaultPort;
    return r;
}

ParentRecord::Loaded ParentRecord::load(const QString &root, const QDateTime &now)
{
    const QString path = root + QLatin1Char('/') + fileName;
    // A write cut short by a crash leaves a copy of the parent's secret beside the record.
    (void)Files::sweepLeftoversBeside(path);
    const Files::ReadResult read = Files::readAll(path, 1024 * 1024);
    // The defaults carry the grant "always", so they are given only when no file is there; a
    // failed read of an existing file ends in the locked record.
    if (!read.ok && !QFile::exists(path))
        return {};
    const auto object = read.ok ? Json::parseObject(read.bytes) : std::nullopt;
    const auto record = object ? fromJson(*object) : std::nullopt;
    if (record)
        return {*record, std::nullopt};
    // The damaged file is moved out of the way first, because the save on the next line writes to
    // the same path.
    Loaded damaged{locked(), DeskFiles::keepAside(path, now)};
    (void)damaged.record.save(root);
    return damaged;
}

bool ParentRecord::save(const QString &root) const
{
    return Files::writeAtomically(root + QLatin1Char('/') + fileName, Json::write(toJson()), Files::Privacy::Private);
}

ParentRecord::Restored ParentRecord::restore(const QString &freshToken) const
{
    Restored out;
    ParentFlow &flow = out.flow;
    flow.phone = phone;
    flow.token = token;
    flow.secret = secret;
    if (flow.token.isEmpty()) {
        flow.token = freshToken;
        // Without a rewrite the fresh token would live in memory only and be lost at the next
        // start.
        out.rewrite = true;
    }
    const auto storedPhase = ParentFlow::phaseFromString(phase);
    // The phone decides where to resume: Choose when none is stored, else Idle. Only a recognised
    // Pending asks for a rewrite here; an unknown phase alone does not.
    if (!storedPhase || *storedPhase == ParentFlow::Phase::Pending) {
        // A waiting request does not survive a restart.
        flow.phase = phone.isEmpty() ? ParentFlow::Phase::Choose : ParentFlow::Phase::Idle;
        out.rewrite = out.rewrite || storedPhase.has_value();
    } else {
        flow.phase = *storedPhase;
    }
    // Neither text is copied into the flow; the rewrite is what clears them from the file.
    if (!question.isEmpty() || !sealed.isEmpty())
        out.rewrite = true;
    if (const auto storedGrant = ParentFlow::grantFromString(grant)) {
        flow.grant = *storedGrant;
        flow.grantUntil = moment(grantUntil);
    } else {
        // A grant we cannot read lets nothing through until the parent grants again.
        flow.grant = ParentFlow::Grant::Hour;
        // The same pair of grant and missing end that locked() stands for.
        flow.grantUntil.reset();
    }
    return out;
}

QString ParentRecord::newToken()
{
    return ParentGate::newToken().toUpper();
}

ParentRecord ParentRecord::stored(const ParentFlow &flow, quint16 activePort) const
{
    // Starting from a copy keeps the old lastPort when activePort is too low: 0 changes nothing,
    // 40000 replaces it. The bound matches the 1024 that fromJson accepts.
    ParentRecord r = *this;
    r.phone = flow.phone;
    r.token = flow.token;
    r.phase = ParentFlow::toString(flow.phase);
    r.question = flow.question;
    // The copy may still carry sealed text from an older record.
    r.sealed.clear();
    r.grant = ParentFlow::toString(flow.grant);
    r.grantUntil = secondsOf(flow.grantUntil);
    r.secret = flow.secret;
    r.pendingSince = secondsOf(flow.pendingSince);
    if (activePort > 1023)
        r.lastPort = activePort;
    return r;
}

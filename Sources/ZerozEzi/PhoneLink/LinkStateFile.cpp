/*
 * Keeps a small JSON record of desk starts, desk quits and phone wakes, and answers whether a quit
 * or a wake was recent. Writers go through update, which loads the record, lets a callback change
 * it and saves it under one lock; readers call load and then ask the record. A file that cannot be
 * read or parsed gives an empty record, for which both questions answer no.
 */
#include "LinkStateFile.h"

#include "Support/FileLock.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// decode and encode share these names; changing one makes the value in existing files read as
// missing.
const QString launchedKey = QStringLiteral("deskLaunchedAt");
const QString autoKey = QStringLiteral("deskLaunchWasAuto");
const QString quitKey = QStringLiteral("deskQuitAt");
const QString wokeKey = QStringLiteral("phoneWokeAt");

double seconds(const QDateTime &t)
{
    return double(t.toMSecsSinceEpoch()) / 1000.0;
}

bool recent(const std::optional<double> &at, double now, double window)
{
    if (!at || std::isnan(*at) || std::isnan(now) || std::isnan(window))
        return false;
    // Allows the event to lie up to one second ahead of now. For an event at 100 and a window of
    // 10, any now from 99 to 110 passes.
    return now - *at <= window && now >= *at - 1;
}

} // namespace

QString LinkStateFile::url()
{
    return Places::serviceRoot(false) + QStringLiteral("/link-state.json");
}

LinkStateFile LinkStateFile::decode(const QByteArray &json)
{
    LinkStateFile out;
    const auto o = Json::parseObject(json);
    if (!o)
        return out;
    out.deskLaunchedAt = Json::number(*o, launchedKey);
    out.deskLaunchWasAuto = Json::boolean(*o, autoKey).value_or(false);
    out.deskQuitAt = Json::number(*o, quitKey);
    out.phoneWokeAt = Json::number(*o, wokeKey);
    return out;
}

LinkStateFile LinkStateFile::load(const QString &path)
{
    const auto read = Files::readAll(path, 64 * 1024);
    return read.ok ? decode(read.bytes) : LinkStateFile{};
}

QByteArray LinkStateFile::encode() const
{
    QJsonObject o;
    o.insert(autoKey, deskLaunchWasAuto);
    if (deskLaunchedAt)
        o.insert(launchedKey, *deskLaunchedAt);
    if (deskQuitAt)
        o.insert(quitKey, *deskQuitAt);
    if (phoneWokeAt)
        o.insert(wokeKey, *phoneWokeAt);
    return Json::write(o);
}

void LinkStateFile::update(const QString &path, const std::function<void(LinkStateFile &)> &body)
{
    // The folder must exist before the lock, since the lock file lies in it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const FileLock lock(path);
    // Loaded only once the lock is held, so the callback sees what the other process last wrote;
    // the lock lasts until the function returns, after the write.
    LinkStateFile record = load(path);
    body(record);
    (void)Files::writeAtomically(path, record.encode());
}

void LinkStateFile::markPhoneWake(const QString &path, const QDateTime &now)
{
    update(path, [&](LinkStateFile &r) { r.phoneWokeAt = seconds(now); });
}

bool LinkStateFile::userQuitRecently(const QDateTime &now, double window) const
{
    if (!deskQuitAt)
        return false;
    // A start later than the quit cancels it: started at 200 and quit at 150 gives false. Equal
    // times still count as a quit.
    if (deskLaunchedAt && !(*deskLaunchedAt <= *deskQuitAt))
        return false;
    return recent(deskQuitAt, seconds(now), window);
}

bool LinkStateFile::phoneWakeWasAutoRecently(const QDateTime &now, double window) const
{
    return recent(phoneWokeAt, seconds(now), window);
}

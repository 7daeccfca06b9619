/*
 * Keeps the secret store, the JSON file and m_memory in step. ensureLoaded() fills m_memory from
 * the other two, and m_loaded tells whether that copy is current; remember() skips the load
 * because it replaces the whole copy. Methods that change the key or its status set m_memory first
 * and then rewrite the file through updateMeta(). File updates read the present object, change
 * some fields and write it back, so fields they do not name survive. stampMint() and deviceId()
 * work on the file alone and need no load.
 */
#include "Clients/SystemFallbackStore.h"

#include "Chat/LLMDefaults.h"
#include "Services/AccountPrefsSync.h"
#include "Services/SecretStore.h"
#include "Services/SharedDefaults.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/TaskLimit.h"
#include "Support/Text.h"

#include <QRegularExpression>
#include <QUuid>

namespace {

// These names are the file's format. Renaming one orphans the stored value; for deviceId the
// installation would get a new identifier.
const QString deviceIdKey = QStringLiteral("deviceId");
const QString expiresKey = QStringLiteral("expiresAt");
const QString fetchedKey = QStringLiteral("fetchedAt");
const QString statusKey = QStringLiteral("lastStatus");
const QString errorKey = QStringLiteral("lastError");
const QString tailKey = QStringLiteral("keyTail");
const QString validityKey = QStringLiteral("validityDays");
const QString baseKey = QStringLiteral("llmBase");
const QString tokenHashKey = QStringLiteral("tokenHash");
const QString buildKey = QStringLiteral("build");
constexpr qsizetype detailCap = 120;
constexpr qint64 metaCap = 256 * 1024;

// The key never rests in the file, whatever put it there.
void dropKeyFields(QJsonObject &meta)
{
    meta.remove(QStringLiteral("apiKey"));
    meta.remove(QStringLiteral("api_key"));
}

QString newDeviceId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// "2026-11-22T10:20:30+08:00" (or "Z"); no fraction, the zone required. Absent otherwise.
std::optional<QDateTime> storedDate(const QJsonObject &meta, const QString &key)
{
    // The shape is checked first because Qt::ISODate also accepts a date alone, and reads a time
    // without a zone as local time.
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    const QString text = Json::string(meta, key).value_or(QString());
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // Digits of the right shape can still be no date, such as month 13.
    // "2026-11-22T10:20:30+08:00" comes back as 02:20:30 UTC on the same day.
    return date.isValid() ? std::optional(date.toUTC()) : std::nullopt;
}

// The last four characters of the trimmed key; empty for a shorter one.
QString keyTail(const QString &key)
{
    const QString trimmed = Text::trimmed(key);
    return Text::graphemeCount(trimmed) >= 4 ? Text::graphemeSuffix(trimmed, 4) : QString();
}

}

SystemFallbackStore::SystemFallbackStore(QString root, SecretStore &secrets, Clock clock, EnvMap env,
                                         std::chrono::milliseconds readLimit)
    : m_root(std::move(root))
    , m_secrets(secrets)
    , m_clock(std::move(clock))
    , m_env(std::move(env))
    , m_readLimit(readLimit)
{
    m_secrets.whenAnswering(&m_listening, [this] {
        // The next reader reads the key the keyring held back.
        if (std::exchange(m_keyUnknown, false) && m_memory.key.isEmpty())
            m_loaded = false;
    });
}

QString SystemFallbackStore::metaPath() const
{
    return m_root + QLatin1Char('/') + metaFileName;
}

QJsonObject SystemFallbackStore::readMeta() const
{
    const Files::ReadResult read = Files::readAll(metaPath(), metaCap);
    // A missing file and one that does not parse as an object both give an empty object, so
    // callers start from nothing and need no error path.
    QJsonObject meta = read.ok ? Json::parseObject(read.bytes).value_or(QJsonObject()) : QJsonObject();
    // Dropped on reading too, so a key field in the file never reaches a caller and is gone from
    // disk after the next write.
    dropKeyFields(meta);
    return meta;
}

void SystemFallbackStore::writeMeta(QJsonObject meta) const
{
    dropKeyFields(meta);
    (void)Files::writeAtomically(metaPath(), Json::write(meta), Files::Privacy::Private);
}

void SystemFallbackStore::updateMeta(const MetaUpdate &update) const
{
    QJsonObject meta = readMeta();
    if (Json::string(meta, deviceIdKey).value_or(QString()).isEmpty())
        meta.insert(deviceIdKey, newDeviceId());
    // Absent dates and an empty base leave the file's old values standing. Status, error and tail
    // are replaced each time, so an update without a key blanks the tail.
    if (update.expires)
        meta.insert(expiresKey, LLMDefaults::isoString(*update.expires));
    if (update.fetched)
        meta.insert(fetchedKey, LLMDefaults::isoString(*update.fetched));
    meta.insert(statusKey, update.status);
    meta.insert(errorKey, Text::graphemePrefix(update.detail, detailCap));
    meta.insert(tailKey, keyTail(update.key));
    meta.insert(validityKey, LLMDefaults::keyValidityDays);
    if (!update.base.isEmpty())
        meta.insert(baseKey, update.base);
    writeMeta(meta);
}

QCoro::Task<QString> SystemFallbackStore::readKeyWithinLimit()
{
    QCoro::Task<std::optional<QString>> read = m_secrets.read(service, account);
    // The outer optional is empty when the limit ran out, the inner one when the read gave no
    // value. Both end as an empty string, like a blank key.
    const std::optional<std::optional<QString>> got = co_await TaskLimit::within(std::move(read), m_readLimit);
    co_return got ? Text::trimmed(got->value_or(QString())) : QString();
}

QCoro::Task<> SystemFallbackStore::ensureLoaded()
{
    if (m_loaded)
        co_return;
    const AsyncLock::Hold turn = co_await m_loadTurn.hold();
    // Tested again after the wait, since the caller that held the turn before may have finished
    // the load.
    if (m_loaded)
        co_return;
    const QJsonObject meta = readMeta();
    const QString key = co_await readKeyWithinLimit();
    // A key stored or cleared meanwhile is newer than what was read.
    if (m_loaded)
        co_return;
    QString base = Text::trimmed(Json::string(meta, baseKey).value_or(QString()));
    // Only the memory copy changes here. The file gets the replacement base with the next update
    // that passes m_memory.base.
    if (SharedDefaults::isRetiredTamrelBase(base))
        base = SharedDefaults::systemGatewayBase(m_env);
    m_memory = Memory{key, storedDate(meta, expiresKey), storedDate(meta, fetchedKey),
                      Json::string(meta, statusKey).value_or(QString()), base};
    // An empty key counts as unknown only while the keyring is not answering. Otherwise it stands
    // as missing and no second read follows.
    m_keyUnknown = key.isEmpty() && !m_secrets.answering();
    m_loaded = true;
}

QCoro::Task<WeeklyKeyPeek> SystemFallbackStore::peek()
{
    co_await ensureLoaded();
    // Worked out at each call from the clock, so a key can run out while the process lives,
    // without a reload.
    const bool valid = LLMDefaults::stillValid(m_memory.key, m_memory.expires, m_memory.fetched, m_clock.now());
    co_return WeeklyKeyPeek{m_memory.key, valid, m_memory.expires, m_memory.status, m_memory.base};
}

QCoro::Task<bool> SystemFallbackStore::remember(QString key, QDateTime expiresAt, QString status, QString base)
{
    const QString trimmed = Text::trimmed(key);
    if (trimmed.isEmpty())
        co_return false;
    // A refused write does not end the call: the key goes into memory all the same, and the file
    // gets "keychain_error" as status and "keychain_write" as error.
    const bool stored = co_await m_secrets.write(service, account, trimmed);
    const QDateTime now = m_clock.now();
    const std::optional<QDateTime> expires = expiresAt.isValid() ? std::optional(expiresAt) : std::nullopt;
    m_memory = Memory{trimmed, expires, now, stored ? status : QStringLiteral("keychain_error"), base};
    // A load that is still waiting for the keyring sees this flag when it resumes and leaves the
    // newer key alone.
    m_loaded = true;
    m_keyUnknown = false;
    updateMeta({expires, now, m_memory.status, stored ? QString() : QStringLiteral("keychain_write"), trimmed, base});
    co_return true;
}

QCoro::Task<> SystemFallbackStore::noteFailure(QString status)
{
    co_await ensureLoaded();
    m_memory.status = status;
    // The remembered key is passed along so that the file keeps its tail. The status doubles as
    // the error detail, which is cut to 120 characters.
    updateMeta({m_memory.expires, m_memory.fetched, status, status, m_memory.key, m_memory.base});
}

QCoro::Task<> SystemFallbackStore::clearKey()
{
    // Loaded first because the base is carried over into the emptied copy.
    co_await ensureLoaded();
    m_memory = Memory{{}, std::nullopt, std::nullopt, QStringLiteral("dropped"), m_memory.base};
    // The emptied copy is marked current before remove() suspends, so a reader arriving meanwhile
    // cannot load the old key from the keyring again.
    m_loaded = true;
    m_keyUnknown = false;
    (void)co_await m_secrets.remove(service, account);
    updateMeta({std::nullopt, std::nullopt, QStringLiteral("dropped"), {}, {}, m_memory.base});
}

QCoro::Task<> SystemFallbackStore::dropIfStale(QString token, QString build)
{
    co_await ensureLoaded();
    // Token hash and build are not part of m_memory, so the stamp is read from the file each time.
    const QJsonObject meta = readMeta();
    if (!AccountPrefsSync::shouldDropWeekKey(Json::string(meta, tokenHashKey).value_or(QString()),
                                             Json::string(meta, buildKey).value_or(QString()),
                                             AccountPrefsSync::tokenHash(token), build))
        co_return;
    co_await clearKey();
}

void SystemFallbackStore::stampMint(const QString &token, const QString &build)
{
    QJsonObject meta = readMeta();
    // What goes into the file is the result of tokenHash(), not the token itself.
    meta.insert(tokenHashKey, AccountPrefsSync::tokenHash(token));
    meta.insert(buildKey, build);
    writeMeta(meta);
}

QString SystemFallbackStore::deviceId()
{
    // There is no memory copy of the identifier. updateMeta() also makes one when the file has
    // none, so whichever writes first settles it.
    QJsonObject meta = readMeta();
    const QString stored = Text::trimmed(Json::string(meta, deviceIdKey).value_or(QString()));
    if (!stored.isEmpty())
        return stored;
    const QString id = newDeviceId();
    meta.insert(deviceIdKey, id);
    if (!meta.contains(statusKey))
        meta.insert(statusKey, QString());
    writeMeta(meta);
    return id;
}


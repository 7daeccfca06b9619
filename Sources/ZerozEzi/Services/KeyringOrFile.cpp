#include "KeyringOrFile.h"

#include "Support/Clock.h"
#include "Support/FileLock.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonValue>

namespace {

// The file's value of one entry: undefined when it holds none.
QJsonValue held(const QJsonObject &entries, const QString &service, const QString &account)
{
    return entries.value(service).toObject().value(account);
}

// Sets (or with an undefined value drops) one entry.
void put(QJsonObject &entries, const QString &service, const QString &account, const QJsonValue &value)
{
    QJsonObject of = entries.value(service).toObject();
    if (value.isUndefined())
        of.remove(account);
    else
        of.insert(account, value);
    if (of.isEmpty())
        entries.remove(service);
    else
        entries.insert(service, of);
}

// Told as the desk's other records are, by the name the file was kept under.
void tellKeptAside(const std::optional<QString> &kept)
{
    if (kept)
        LiveProof::appendLocked(QStringLiteral("status records unreadable kept=%1\n").arg(QFileInfo(*kept).fileName()));
}

}

KeyringOrFile::KeyringOrFile(QString path, std::chrono::milliseconds timeout,
                             std::optional<std::chrono::milliseconds> firstWait, Keyring::BusAway busAway)
    : m_keyring(timeout, Keyring::WhenAbsent::OwnerFile, Clock::system(), firstWait, std::move(busAway))
    , m_path(std::move(path))
{
    m_keyring.whenAnswering(&m_listening, [this] {
        // What went to the file while the keyring was away moves in with the next call.
        m_settled = false;
        tellAnswering();
    });
    m_keyring.whenWithheld(&m_listening, [this] { tellWithheld(); });
    setAsideDamagedFile();
}

void KeyringOrFile::setAsideDamagedFile()
{
    if (!Files::present(m_path))
        return;
    const FileLock lock(m_path);
    if (loadFile().usable)
        return;
    m_unreadableAtStart = true;
    const std::optional<QString> kept = Files::keepAside(m_path, Clock::system().now());
    tellKeptAside(kept);
    if (!kept && Files::present(m_path))
        LiveProof::appendLocked(QStringLiteral("status records unreadable left=%1\n").arg(m_path));
}

KeyringOrFile::File KeyringOrFile::loadFile() const
{
    if (!Files::present(m_path))
        return {};
    const Files::ReadResult read = Files::readAll(m_path, 1024 * 1024);
    const std::optional<QJsonObject> doc = read.ok ? Json::parseObject(read.bytes) : std::nullopt;
    if (!doc)
        return {false, {}};
    // Only the shapes this store writes count; anything else is left out.
    File file;
    for (auto service = doc->constBegin(); service != doc->constEnd(); ++service) {
        const QJsonObject accounts = service.value().toObject();
        for (auto account = accounts.constBegin(); account != accounts.constEnd(); ++account) {
            if (account.value().isString())
                put(file.entries, service.key(), account.key(), account.value());
        }
    }
    return file;
}

bool KeyringOrFile::changeFile(const std::function<void(QJsonObject &entries)> &edit) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QFileInfo(folder).isDir() && !Files::makePrivateFolder(folder))
        return false;
    // Read again under the lock: another process may have changed the file since.
    const FileLock lock(m_path);
    const File before = loadFile();
    QJsonObject entries = before.entries;
    edit(entries);
    if (entries == before.entries)
        return true;
    // A file this store cannot read is moved aside rather than overwritten: it may hold what a
    // newer desk wrote.
    if (!before.usable)
        tellKeptAside(Files::keepAside(m_path, Clock::system().now()));
    if (entries.isEmpty())
        return !QFileInfo::exists(m_path) || QFile::remove(m_path);
    return Files::makePrivateFolder(folder) && Files::writeAtomically(m_path, Json::write(entries), Files::Privacy::Private);
}

QCoro::Task<> KeyringOrFile::moveIntoKeyring()
{
    m_settled = true;
    const File file = loadFile();
    if (file.entries.isEmpty())
        co_return;
    QJsonObject moved;
    for (auto service = file.entries.constBegin(); service != file.entries.constEnd(); ++service) {
        const QJsonObject accounts = service.value().toObject();
        for (auto account = accounts.constBegin(); account != accounts.constEnd(); ++account) {
            const bool done = co_await m_keyring.write(service.key(), account.key(), account.value().toString());
            // Nobody answers after all: everything stays in the file for now.
            if (!m_keyring.isAvailable())
                co_return;
            if (done)
                put(moved, service.key(), account.key(), account.value());
        }
    }
    // An entry changed in the file since it was moved is newer than the keyring's copy: it stays.
    (void)changeFile([&](QJsonObject &entries) {
        for (auto service = moved.constBegin(); service != moved.constEnd(); ++service) {
            const QJsonObject accounts = service.value().toObject();
            for (auto account = accounts.constBegin(); account != accounts.constEnd(); ++account) {
                if (held(entries, service.key(), account.key()) == account.value())
                    put(entries, service.key(), account.key(), QJsonValue(QJsonValue::Undefined));
            }
        }
    });
}

QCoro::Task<std::optional<QString>> KeyringOrFile::read(QString service, QString account)
{
    const AsyncLock::Hold hold = co_await m_lock.hold();
    if (!m_settled)
        co_await moveIntoKeyring();
    // The file only holds what changed while the keyring was away, so it is the newer word.
    const QJsonValue value = held(loadFile().entries, service, account);
    if (value.isString())
        co_return value.toString();
    co_return co_await m_keyring.read(service, account);
}

QCoro::Task<bool> KeyringOrFile::write(QString service, QString account, QString secret)
{
    const AsyncLock::Hold hold = co_await m_lock.hold();
    if (!m_settled)
        co_await moveIntoKeyring();
    const bool inKeyring = co_await m_keyring.write(service, account, secret);
    // A keyring that answered and refused keeps the secret out of the file too.
    if (!inKeyring && m_keyring.isAvailable())
        co_return false;
    co_return changeFile([&](QJsonObject &entries) {
        put(entries, service, account, inKeyring ? QJsonValue(QJsonValue::Undefined) : QJsonValue(secret));
    });
}

QCoro::Task<bool> KeyringOrFile::remove(QString service, QString account)
{
    const AsyncLock::Hold hold = co_await m_lock.hold();
    if (!m_settled)
        co_await moveIntoKeyring();
    const bool fromKeyring = co_await m_keyring.remove(service, account);
    if (!fromKeyring && m_keyring.isAvailable())
        co_return false;
    co_return changeFile([&](QJsonObject &entries) { put(entries, service, account, QJsonValue(QJsonValue::Undefined)); });
}

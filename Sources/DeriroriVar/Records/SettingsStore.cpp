/*
 * Splits the settings between a JSON file and the keyring. Both save, and load when the file needs
 * it, go through write, which decides for each secret where its value stays. Two maps guide it:
 * m_inKeyring spares calls for unchanged secrets, and m_inFile keeps a secret in the file until
 * the keyring has taken its replacement. load fills both, so it belongs before the first save.
 */
#include "Records/SettingsStore.h"

#include "Services/SecretStore.h"
#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"

#include <QFile>

SettingsStore::SettingsStore(QString root, SecretStore &secrets, Clock clock)
    : m_root(std::move(root))
    , m_secrets(secrets)
    , m_clock(std::move(clock))
{
}

QString SettingsStore::secretAccount(const QString &key)
{
    return QStringLiteral("settings.") + key;
}

QString SettingsStore::path() const
{
    return m_root + QLatin1Char('/') + DeskFiles::settingsName;
}

QCoro::Task<SettingsStore::Loaded> SettingsStore::load(DeskFiles::SettingsInputs inputs)
{
    const AsyncLock::Hold hold = co_await m_lock.hold();
    const QString file = path();
    // What a write cut short by a crash left beside the record goes before it is read.
    (void)Files::sweepLeftoversBeside(file);
    const Files::ReadResult read = Files::readAll(file);
    std::optional<DeskFiles::DecodedSettings> decoded;
    if (read.ok) {
        // The keyring is read before decoding, because the decoder weighs its values against those
        // in the file.
        for (const QString &key : DeskSettings::secretKeys()) {
            // No answer reads as no entry: a later clear then needs no keyring call.
            const QString held = (co_await m_secrets.read(secretService, secretAccount(key))).value_or(QString());
            m_inKeyring.insert(key, held);
            inputs.keyringSecrets.insert(key, held);
        }
        // Asked after the reads, so the decoder can tell an empty entry from a keyring that gave
        // no answer.
        inputs.keyringUnanswered = !m_secrets.answering();
        decoded = DeskFiles::decodeSettings(read.bytes, inputs);
    }
    Loaded out;
    if (!decoded) {
        // Kept, never overwritten silently.
        out.keptAside = DeskFiles::keepAside(file, m_clock.now());
        out.settings = DeskSettings::defaults(inputs.env);
    } else {
        if (!decoded->defaulted.isEmpty())
            LiveProof::appendLocked(QStringLiteral("status settings defaulted keys=%1\n").arg(decoded->defaulted.join(QLatin1Char(','))));
        out.settings = decoded->settings;
        // Must be set before write runs, or a secret the keyring refuses would be blanked in the
        // file.
        m_inFile = decoded->secretsInFile;
        if (!decoded->mustWrite())
            co_return out;
    }
    const Saved saved = co_await write(out.settings);
    out.written = saved.written;
    out.secretsNotKept = saved.secretsNotKept;
    co_return out;
}

QCoro::Task<SettingsStore::Saved> SettingsStore::save(DeskSettings settings)
{
    const AsyncLock::Hold hold = co_await m_lock.hold();
    co_return co_await write(std::move(settings));
}

// Takes no lock itself: the caller must hold m_lock, since the maps are used across awaits.
QCoro::Task<SettingsStore::Saved> SettingsStore::write(DeskSettings settings)
{
    Saved out;
    DeskSettings onDisk = settings;
    for (const QString &key : DeskSettings::secretKeys()) {
        const QString value = settings.secret(key);
        const auto known = m_inKeyring.constFind(key);
        // No entry is not the same as an empty one: an empty value with nothing known still asks
        // the keyring to remove it.
        bool kept = known != m_inKeyring.constEnd() && *known == value;
        if (!kept) {
            kept = value.isEmpty() ? co_await m_secrets.remove(secretService, secretAccount(key))
                                   : co_await m_secrets.write(secretService, secretAccount(key), value);
            // After a failure the keyring's content is unknown, so the entry is forgotten and the
            // next save tries again.
            if (kept)
                m_inKeyring.insert(key, value);
            else
                m_inKeyring.remove(key);
        }
        if (!kept)
            out.secretsNotKept.append(key);
        // An old value leaves the file only once the keyring holds what replaces it; a
        // cleared one leaves it at once.
        if (kept || value.isEmpty())
            m_inFile.remove(key);
        // Blank once m_inFile has no entry. If the file holds A and the keyring refuses B, the
        // file keeps A and the key is reported as not kept.
        onDisk.setSecret(key, m_inFile.value(key));
    }
    out.written = Files::writeAtomically(path(), Json::write(onDisk.toJson()), Files::Privacy::Private);
    co_return out;
}

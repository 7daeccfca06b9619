/*
 * Keeps the event lines and the small settings file beside them. The settings are loaded once,
 * then served from memory and saved whole at each change, while the event lines are read from disk
 * whenever they are needed. Public methods that touch this state take m_lock, and the helpers
 * ending in Locked expect it to be held; the mutex is not recursive, so a method holding it must
 * not call one that takes it.
 */
#include "CropqStore.h"

#include "Support/Files.h"
#include "Support/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QUuid>

#include <sys/utsname.h>

namespace {

const QString eventFileName = QStringLiteral("cropq.jsonl");
const QString prefsFileName = QStringLiteral("cropq.json");
// These names are the keys on disk; renaming one would leave values saved earlier unread.
const QString consentKey = QStringLiteral("help_improve_crop");
const QString installKey = QStringLiteral("install_id");
const QString lastUploadKey = QStringLiteral("last_upload_at");

} // namespace

CropqStore::CropqStore(const QString &directory)
    : m_directory(directory)
{
    const std::lock_guard guard(m_lock);
    load();
}

QString CropqStore::fileUrl() const
{
    return QDir(m_directory).filePath(eventFileName);
}

QString CropqStore::prefsUrl() const
{
    return QDir(m_directory).filePath(prefsFileName);
}

bool CropqStore::isEnabled() const
{
    const std::lock_guard guard(m_lock);
    return m_enabled;
}

// The install identifier and upload time survive a switch to off; just the consent changes and the
// events go.
void CropqStore::setEnabled(bool on)
{
    const std::lock_guard guard(m_lock);
    m_enabled = on;
    if (!on)
        QFile::remove(fileUrl());
    saveLocked();
}

// The identifier is saved at once so that the next start finds the same one.
QString CropqStore::installId()
{
    const std::lock_guard guard(m_lock);
    if (m_install.isEmpty()) {
        m_install = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        saveLocked();
    }
    return m_install;
}

void CropqStore::append(const QString &line)
{
    QByteArray bytes = line.toUtf8();
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    const std::lock_guard guard(m_lock);
    // Consent is checked under the same lock as the write, so no line can land after
    // setEnabled(false) has deleted the file.
    if (!m_enabled)
        return;
    if (!Files::makePrivateFolder(m_directory))
        return;
    // A line torn by a write cut short stays apart from this one; the cap's rewrite drops it.
    if (!Files::appendLine(fileUrl(), bytes, Files::Torn::NewLine))
        return;
    trimLocked();
}

QStringList CropqStore::lines() const
{
    const std::lock_guard guard(m_lock);
    return readLinesLocked().lines;
}

// Lines without a readable identifier are kept. The file is rewritten only if a line matched or
// the reading left something out; when nothing is kept, writeLinesLocked deletes it.
void CropqStore::removeEventIds(const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return;
    const std::lock_guard guard(m_lock);
    // A file that cannot be read stays as it is rather than being taken for an empty one.
    const Files::RecordLines all = readLinesLocked();
    if (!all.ok)
        return;
    QStringList kept;
    for (const QString &line : all.lines) {
        const std::optional<QString> id = eventId(line);
        if (!id || !ids.contains(*id))
            kept.append(line);
    }
    if (kept.size() != all.lines.size() || all.dropped)
        writeLinesLocked(kept);
}

// Empty when the line is not a JSON object or has no such string.
std::optional<QString> CropqStore::eventId(const QString &line)
{
    const std::optional<QJsonObject> o = Json::parseObject(line.toUtf8());
    if (!o)
        return std::nullopt;
    return Json::string(*o, QStringLiteral("event_id"));
}

void CropqStore::deleteFile()
{
    const std::lock_guard guard(m_lock);
    QFile::remove(fileUrl());
}

std::optional<QDateTime> CropqStore::lastUploadAt() const
{
    const std::lock_guard guard(m_lock);
    // Written as a negation so that NaN counts as never, too.
    if (!(m_lastUpload > 0))
        return std::nullopt;
    // Seconds are stored as a double, so 1700000000.123 times 1000 may land slightly off a whole
    // number; rounding restores 1700000000123 where truncating could lose a millisecond.
    return QDateTime::fromMSecsSinceEpoch(qRound64(m_lastUpload * 1000.0), Qt::UTC);
}

void CropqStore::setLastUploadAt(const std::optional<QDateTime> &at)
{
    const std::lock_guard guard(m_lock);
    // No time is stored as 0, which lastUploadAt reads as never.
    m_lastUpload = at ? at->toMSecsSinceEpoch() / 1000.0 : 0;
    saveLocked();
}

// A missing or unparsable file leaves the defaults: consent off, no identifier, never uploaded.
// Each key is taken on its own, so one absent value does not cost the others.
void CropqStore::load()
{
    // A write a kill cut short left a copy of the records beside them.
    (void)Files::sweepLeftovers(m_directory, {prefsFileName, eventFileName});
    const std::optional<QString> text = Files::readText(prefsUrl());
    if (!text)
        return;
    const std::optional<QJsonObject> o = Json::parseObject(text->toUtf8());
    if (!o)
        return;
    if (const auto on = Json::boolean(*o, consentKey))
        m_enabled = *on;
    if (const auto id = Json::string(*o, installKey))
        m_install = *id;
    if (const auto at = Json::number(*o, lastUploadKey))
        m_lastUpload = *at;
}

void CropqStore::saveLocked()
{
    // All three values go out together, since the file is replaced as a whole.
    const QJsonObject prefs{{consentKey, m_enabled}, {installKey, m_install}, {lastUploadKey, m_lastUpload}};
    (void)Files::writeAtomically(prefsUrl(), Json::write(prefs), Files::Privacy::Private);
}

void CropqStore::trimLocked()
{
    // The reading keeps the newest lines within the cap and leaves out torn ones, so whatever
    // the file held, the rewrite brings it back under the cap.
    const Files::RecordLines read = readLinesLocked();
    // A file of exactly 2097152 bytes stays; one byte more brings a rewrite. An unreadable file is
    // left alone, as rewriting it from an empty list would delete it.
    if (!read.ok || (!read.dropped && read.fileBytes <= capBytes))
        return;
    writeLinesLocked(read.lines);
}

Files::RecordLines CropqStore::readLinesLocked() const
{
    return Files::readRecordLines(fileUrl(), capBytes);
}

// An empty list removes the file. Otherwise the last line also ends in a line feed, so the next
// append starts on a line of its own.
void CropqStore::writeLinesLocked(const QStringList &lines)
{
    if (lines.isEmpty()) {
        QFile::remove(fileUrl());
        return;
    }
    (void)Files::writeAtomically(fileUrl(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
                                 Files::Privacy::Private);
}

namespace CropqParams {

// " 1.2 " gives "mac-1.2".
QString version(const QString &marketing)
{
    const QString trimmed = marketing.trimmed();
    return QStringLiteral("mac-") + (trimmed.isEmpty() ? QStringLiteral("0.7") : trimmed);
}

} // namespace CropqParams

namespace CropqDevice {

// A failing uname takes the same fallback as an empty machine field.
QString model()
{
    utsname u{};
    const QString machine = uname(&u) == 0 ? QString::fromUtf8(u.machine) : QString();
    return machine.isEmpty() ? QStringLiteral("Mac") : machine;
}

} // namespace CropqDevice

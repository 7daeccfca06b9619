/*
 * Holds one boolean in memory behind a mutex and mirrors it to a small JSON file. The file is read
 * once, in the constructor; later queries are answered from memory, and toggle is the one place
 * that changes the flag and writes it back.
 */
#include "StudySyncPref.h"

#include "Support/Files.h"
#include "Support/Json.h"

#include <QJsonDocument>

StudySyncPref::StudySyncPref(const QString &path)
    : m_path(path)
{
    const auto read = Files::readAll(m_path, 1024 * 1024);
    // A failed read keeps the default of true, as do text that doesn't parse as an object and a
    // value that isn't a boolean.
    if (!read.ok)
        return;
    if (const auto doc = Json::parseObject(read.bytes))
        m_continuous = Json::boolean(*doc, QStringLiteral("continuous")).value_or(true);
}

QJsonObject StudySyncPref::status() const
{
    std::lock_guard guard(m_lock);
    return {
        {QStringLiteral("continuous_sync"), m_continuous},
        {QStringLiteral("cloud_state"), QStringLiteral("idle")},
        {QStringLiteral("cloud_url"), QString()},
    };
}

QJsonObject StudySyncPref::toggle()
{
    bool value = false;
    {
        std::lock_guard guard(m_lock);
        m_continuous = !m_continuous;
        // Copied under the lock, so the reply reports this flip even if another thread toggles
        // right after.
        value = m_continuous;
    }
    save(value);
    return {
        {QStringLiteral("ok"), true},
        {QStringLiteral("continuous_sync"), value},
        {QStringLiteral("state"), QStringLiteral("idle")},
        {QStringLiteral("url"), QString()},
    };
}

bool StudySyncPref::continuous() const
{
    std::lock_guard guard(m_lock);
    return m_continuous;
}

void StudySyncPref::save(bool value) const
{
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("continuous"), value}}).toJson(QJsonDocument::Compact);
    (void)Files::writeAtomically(m_path, bytes, Files::Privacy::Private);
}

#include "VoicePool.h"

#include "CompanionVoice.h"
#include "Support/Files.h"
#include "Support/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace {

int uniform(int n)
{
    return int(QRandomGenerator::global()->bounded(quint32(n)));
}

}

VoicePool::VoicePool(const QString &path, int max, Next next)
    : m_path(path)
    , m_max(max)
    , m_next(next ? std::move(next) : Next(uniform))
{
    const auto read = Files::readAll(m_path, 1024 * 1024);
    if (!read.ok)
        return;
    const auto array = Json::parseArray(read.bytes);
    if (!array)
        return;
    QStringList lines;
    for (const QJsonValue &v : *array) {
        if (!v.isString())
            return;
        if (const auto line = CompanionVoice::acceptLearned(v.toString()))
            lines << *line;
    }
    m_lines = lines;
}

bool VoicePool::add(const QString &line)
{
    const auto accepted = CompanionVoice::acceptLearned(line);
    if (!accepted)
        return false;
    std::lock_guard guard(m_lock);
    if (m_lines.contains(*accepted))
        return false;
    m_lines << *accepted;
    while (m_lines.size() > qMax(m_max, 0))
        m_lines.removeFirst();
    const QByteArray bytes = QJsonDocument(QJsonArray::fromStringList(m_lines)).toJson(QJsonDocument::Compact);
    // A pool that cannot be saved still serves this session.
    (void)Files::writeAtomically(m_path, bytes, Files::Privacy::Private);
    return true;
}

std::optional<QString> VoicePool::random() const
{
    std::lock_guard guard(m_lock);
    if (m_lines.isEmpty())
        return std::nullopt;
    const int n = int(m_lines.size());
    const int i = ((m_next(n) % n) + n) % n;
    return m_lines.at(i);
}

QStringList VoicePool::lines() const
{
    std::lock_guard guard(m_lock);
    return m_lines;
}

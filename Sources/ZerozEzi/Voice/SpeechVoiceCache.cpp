/*
 * Picks a Chinese system voice and keeps its name. chineseVoiceName() looks under the lock,
 * releases it to fetch and choose, then locks again to store, so several early callers may each
 * fetch.
 */
#include "Voice/SpeechVoiceCache.h"

#include "Support/Text.h"

QString SpeechVoiceCache::chineseVoiceName(const Fetch &fetch)
{
    {
        const std::lock_guard guard(m_lock);
        if (m_cachedName)
            return *m_cachedName;
    }
    // Asking the system for its voices is slow; other callers must not wait on the lock.
    const QString fresh = selectChineseVoiceName(fetch ? fetch() : QList<VoiceEntry>());
    const std::lock_guard guard(m_lock);
    // Another caller may have stored a name during the fetch; that one stays and this result is
    // dropped.
    if (!m_cachedName)
        m_cachedName = fresh;
    return *m_cachedName;
}

QString SpeechVoiceCache::selectChineseVoiceName(const QList<VoiceEntry> &voices)
{
    std::optional<VoiceEntry> first;
    std::optional<VoiceEntry> preferred;
    for (const VoiceEntry &voice : voices) {
        const QString locale = voice.locale.toLower();
        if (!locale.startsWith(QStringLiteral("zh")))
            continue;
        if (!first)
            first = voice;
        if (locale.contains(QStringLiteral("zh_cn")) || locale.contains(QStringLiteral("zh-cn"))
            || locale.contains(QStringLiteral("hans"))) {
            // With "zh_TW" listed before "zh_CN", first holds the former but the latter is
            // returned; the search stops at the first simplified voice.
            preferred = voice;
            break;
        }
    }
    if (!first)
        return {};
    const QString name = Text::trimmed((preferred ? *preferred : *first).name);
    return name.isEmpty() ? QStringLiteral("中文") : name;
}

void SpeechVoiceCache::reset()
{
    const std::lock_guard guard(m_lock);
    m_cachedName.reset();
}

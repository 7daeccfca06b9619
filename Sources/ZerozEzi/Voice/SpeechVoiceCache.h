#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

// Remembers which installed voice reads Chinese, so the system is asked once. Thread-safe;
// fetch never runs under the lock. An empty answer (no Chinese voice) is kept like any other.
class SpeechVoiceCache {
public:
    struct VoiceEntry {
        QString locale; // "zh_CN", "ZH-Hans", … any letter case
        QString name;
        bool operator==(const VoiceEntry &) const = default;
    };
    using Fetch = std::function<QList<VoiceEntry>()>;

    // The cached name, else the choice among what fetch lists; the first stored choice wins.
    [[nodiscard]] QString chineseVoiceName(const Fetch &fetch);
    // A "zh" locale, preferring simplified Chinese (zh_cn, zh-cn, hans); a blank name is "中文";
    // no Chinese voice gives the empty text.
    [[nodiscard]] static QString selectChineseVoiceName(const QList<VoiceEntry> &voices);
    void reset();

private:
    std::mutex m_lock;
    std::optional<QString> m_cachedName;
};

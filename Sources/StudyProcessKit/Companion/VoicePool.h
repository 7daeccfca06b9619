#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>

// Model-made companion lines that passed the check, oldest first, kept in "voice_pool.json"
// (a compact JSON array of strings) and capped at max. Thread-safe.
class VoicePool {
public:
    // Random source: n -> an index in 0 ..< n; uniform by default.
    using Next = std::function<int(int)>;
    // Loads the file; lines that no longer pass the check are dropped (the file stays as it is).
    VoicePool(const QString &path, int max, Next next = {});

    // Checks and stores a line; false when refused or already held.
    bool add(const QString &line);
    [[nodiscard]] std::optional<QString> random() const;
    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] QString path() const { return m_path; }

private:
    QString m_path;
    int m_max;
    Next m_next;
    mutable std::mutex m_lock;
    QStringList m_lines;
};

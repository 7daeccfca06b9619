#pragma once
#include <QJsonObject>
#include <QString>
#include <mutex>

// The continuous cloud-sync flag over one preference file {"continuous": <bool>}. True unless
// the file says false.
class StudySyncPref {
public:
    explicit StudySyncPref(const QString &path);

    // {"continuous_sync": flag, "cloud_state": "idle", "cloud_url": ""}.
    [[nodiscard]] QJsonObject status() const;
    // Flips the flag and saves it: {"ok": true, "continuous_sync": new flag, "state": "idle", "url": ""}.
    QJsonObject toggle();
    [[nodiscard]] bool continuous() const;

private:
    void save(bool value) const;

    QString m_path;
    mutable std::mutex m_lock;
    bool m_continuous = true;
};

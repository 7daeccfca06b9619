#pragma once
#include "Cloud/StudyCloudPayload.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct StudyCloudHTTPRequest {
    QString url;
    QByteArray body;
    QString contentType;
};

struct StudyCloudHTTPResponse {
    int status = 0; // 0: no HTTP answer
    QByteArray body;
    bool operator==(const StudyCloudHTTPResponse &) const = default;
};

namespace StudyCloudHTTP {
// One POST with the request's Content-Type and nothing else, blocking the calling thread (which
// need not be Qt's) for at most a minute. A redirect is never followed and counts as no
// answer; pupil data goes only over https, or plain http to this machine.
[[nodiscard]] StudyCloudHTTPResponse send(const StudyCloudHTTPRequest &request);
}

// Decides when the study record goes to the service, and sends it. Continuous sync is off
// until the pupil or a parent switches it on; while it is on, a snapshot goes 8 s after the record last changed, never sooner than 120 s
// after the previous upload started, is looked for every 180 s, and failures back off (120,
// 240, 480, then 600 s). Switching it on sends at once. Has no timer: the owner calls pump()
// twice a second and noteDirty() when the record changed. Thread-safe; at most one upload
// runs at a time.
class StudyCloudSync : public std::enable_shared_from_this<StudyCloudSync> {
public:
    using Transport = std::function<StudyCloudHTTPResponse(const StudyCloudHTTPRequest &)>;

    static constexpr double minUploadGap = 120;
    static constexpr double eventDebounce = 8;
    static constexpr double timerInterval = 180;
    static constexpr double retryBase = 60;
    static constexpr double retryMax = 600;

    struct Config {
        QString prefsPath;                     // {"continuous": <bool>}
        std::optional<QString> legacyPrefsPath; // read only, when prefsPath does not exist
        QString baseURL;
        bool hasEvents = false; // the record already holds events
        std::function<double()> clock; // monotonic seconds
        bool asynchronous = true;       // each upload on a thread of its own
        Transport transport;            // StudyCloudHTTP::send when empty
    };

    static std::shared_ptr<StudyCloudSync> create(Config config);
    StudyCloudSync(const StudyCloudSync &) = delete;
    StudyCloudSync &operator=(const StudyCloudSync &) = delete;

    // Set before the first pump; called outside the lock, on the upload's thread.
    std::function<QList<QJsonObject>()> events;
    std::function<QList<StudyCloudPayload::File>()> files;

    // {"continuous_sync", "cloud_state", "cloud_url"}.
    [[nodiscard]] QJsonObject status() const;
    // Flips continuous sync: {"ok": true, "continuous_sync", "state", "url"}.
    QJsonObject toggle();
    void setContinuous(bool on);
    void noteDirty();
    void pump();

    [[nodiscard]] std::optional<double> nextFire() const;
    [[nodiscard]] int failStreak() const;

    [[nodiscard]] static double retryDelay(int failStreak);
    // base + "/v1/study-process", blanks and trailing slashes of the base dropped.
    [[nodiscard]] static QString endpoint(const QString &base);
    // Off unless the file that exists says {"continuous": true}.
    [[nodiscard]] static bool loadFlag(const QString &prefsPath, const std::optional<QString> &legacyPrefsPath);

private:
    explicit StudyCloudSync(Config config);
    void save(bool on) const;
    bool request(bool force, double now);
    void beginUpload(double now);
    void performUpload(double now);
    [[nodiscard]] int eventCount() const;

    const Config m_config;

    mutable std::mutex m_lock; // every field below
    bool m_continuous = false;
    QString m_cloudState = QStringLiteral("idle");
    QString m_cloudURL;
    bool m_cloudDirty = false;
    bool m_cloudForce = false;
    bool m_busy = false;
    bool m_launching = false;
    double m_lastAttempt = 0;
    int m_failStreak = 0;
    std::optional<double> m_nextFire;
    int m_dirtyEpoch = 0;
};

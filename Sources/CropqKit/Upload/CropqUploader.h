#pragma once
#include "Store/CropqStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <qcoro/qcorotask.h>

// Sends one request; the HTTP status of the answer, or 0 when none came or nothing was sent.
class CropqTransport
{
public:
    virtual ~CropqTransport() = default;
    [[nodiscard]] virtual QCoro::Task<int> post(QUrl url, QByteArray body, QString installId) = 0;
};

// The outcome of the last request (status, milliseconds it took).
namespace CropqUploadState {
void record(int code, qint64 ms);
[[nodiscard]] std::pair<int, qint64> last();
}

// POST as JSON with the install identifier, over https (loopback aside), 12 s for the whole
// exchange; prints "Cropq host=… code=… ms=…".
class CropqHttpTransport : public CropqTransport
{
public:
    int timeoutMs = 12000;
    [[nodiscard]] QCoro::Task<int> post(QUrl url, QByteArray body, QString installId) override;
};

enum class CropqUploadReason {
    AppStart, // due 24 hours after the last success
    Periodic, // due 6 hours after it
};

// Sends the stored events in batches (at most 200 and 512 KiB) and deletes those the service
// accepted: once at launch, then a try every six hours. Nothing goes while the pupil has the
// record off; a failed run waits for the next one. Main thread.
class CropqUploader : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype maxEvents = 200;
    static constexpr qsizetype maxBytes = 512 * 1024;
    static constexpr qint64 periodMs = 6LL * 3600 * 1000;
    [[nodiscard]] static QUrl endpoint();

    struct Batch {
        QByteArray body;
        QSet<QString> ids;
    };

    using Clock = std::function<QDateTime()>;
    CropqUploader(std::shared_ptr<CropqStore> store, std::shared_ptr<CropqTransport> transport,
                  QUrl url = endpoint(), Clock now = {});

    void setTransport(std::shared_ptr<CropqTransport> transport) { m_transport = std::move(transport); }
    void setUrl(const QUrl &url) { m_url = url; }
    [[nodiscard]] std::optional<QDateTime> lastUpload() const { return m_lastUpload; }

    // The launch run, then the six-hour timer.
    void kickAppStart();
    void armPeriodic();
    [[nodiscard]] bool periodicArmed() const;
    // One run; the status sent back, or 0 when nothing was sent (also while another run's
    // batch is still out).
    [[nodiscard]] QCoro::Task<int> upload(bool force, CropqUploadReason reason);
    [[nodiscard]] bool due(CropqUploadReason reason) const;
    // The oldest sendable lines that fit; lines without a string "event_id" are passed over.
    [[nodiscard]] static std::optional<Batch> batch(const QStringList &lines);

private:
    [[nodiscard]] QDateTime now() const;

    std::shared_ptr<CropqStore> m_store;
    std::shared_ptr<CropqTransport> m_transport;
    QUrl m_url;
    Clock m_now;
    std::optional<QDateTime> m_lastUpload;
    mutable std::mutex m_gate;
    bool m_periodicArmed = false;
    bool m_uploading = false;
    QTimer m_timer;
};

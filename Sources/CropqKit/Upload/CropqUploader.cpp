/*
 * Posts stored event lines as one JSON body and, on a 2xx answer, removes those events from the
 * store and notes the time. The launch run and the timer both lead to upload(), which asks the
 * store and due() first unless forced, sends one batch per run and lets no second run start while
 * one is out. The time of the last success is read from the store at construction and written back
 * after a success, so due() goes on from what the store holds. The HTTP transport also leaves each
 * request's status and duration in CropqUploadState, which last() reads.
 */
#include "CropqUploader.h"

#include "Support/HttpClient.h"
#include "Support/Json.h"

#include <QElapsedTimer>

#include <cstdio>

namespace CropqUploadState {

namespace {
// Guards code and ms as a pair, so last() can't return one request's status with another's
// duration.
std::mutex lock;
int code = 0;
qint64 ms = 0;
} // namespace

void record(int c, qint64 m)
{
    const std::lock_guard guard(lock);
    code = c;
    ms = m;
}

std::pair<int, qint64> last()
{
    const std::lock_guard guard(lock);
    return {code, ms};
}

} // namespace CropqUploadState

QCoro::Task<int> CropqHttpTransport::post(QUrl url, QByteArray body, QString installId)
{
    HttpClient::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}, {"X-Install-Id", installId.toUtf8()}};
    request.body = body;
    request.timeoutMs = timeoutMs;
    request.bodyCap = 64 * 1024;
    // Pupil data: only over https (loopback aside), redirects only within the origin.
    request.carriesSecret = true;
    QElapsedTimer clock;
    clock.start();
    const HttpClient client;
    const HttpClient::Outcome outcome = co_await client.send(request);
    // No status becomes 0, which upload() takes for a failure because it is below 200, so the
    // events stay in the store.
    const int code = outcome.status.value_or(0);
    const qint64 ms = clock.elapsed();
    CropqUploadState::record(code, ms);
    std::printf("Cropq host=%s code=%d ms=%lld\n", qPrintable(url.host()), code, static_cast<long long>(ms));
    // Piped stdout is block-buffered; without the flush the line could sit unseen for a long
    // while.
    std::fflush(stdout);
    co_return code;
}

namespace {

constexpr qint64 appStartDueSeconds = 86400;
constexpr qint64 periodicDueSeconds = 21600;

// The lines go in as they stand, neither parsed nor escaped, so each must already be a JSON value.
// With no lines this gives the 13 bytes of the bare wrapper, where batch() starts its count.
QByteArray body(const QList<QByteArray> &lines)
{
    return "{\"events\":[" + lines.join(',') + "]}";
}

} // namespace

QUrl CropqUploader::endpoint()
{
    return QUrl(QStringLiteral("https://rodaza.com/v1/telemetry/cropq"));
}

CropqUploader::CropqUploader(std::shared_ptr<CropqStore> store, std::shared_ptr<CropqTransport> transport, QUrl url,
                             Clock now)
    : m_store(std::move(store))
    , m_transport(std::move(transport))
    , m_url(std::move(url))
    , m_now(std::move(now))
    , m_lastUpload(m_store->lastUploadAt())
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        {
            // The flag must drop before armPeriodic(), which otherwise returns early and leaves
            // the single-shot timer stopped. The inner scope frees the mutex first, as
            // armPeriodic() locks it again and std::mutex is not recursive.
            const std::lock_guard guard(m_gate);
            m_periodicArmed = false;
        }
        armPeriodic();
        QCoro::connect(upload(false, CropqUploadReason::Periodic), this, [](int) {});
    });
}

QDateTime CropqUploader::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

void CropqUploader::kickAppStart()
{
    QCoro::connect(upload(false, CropqUploadReason::AppStart), this, [](int) {});
    armPeriodic();
}

void CropqUploader::armPeriodic()
{
    {
        const std::lock_guard guard(m_gate);
        if (m_periodicArmed)
            return;
        m_periodicArmed = true;
    }
    m_timer.start(std::chrono::milliseconds(periodMs));
}

bool CropqUploader::periodicArmed() const
{
    const std::lock_guard guard(m_gate);
    return m_periodicArmed;
}

bool CropqUploader::due(CropqUploadReason reason) const
{
    if (!m_lastUpload)
        return true;
    const qint64 elapsed = m_lastUpload->secsTo(now());
    // Seven hours after a success, 25200 s, a periodic run is due but a launch run is not. The
    // bound itself counts as due.
    return elapsed >= (reason == CropqUploadReason::Periodic ? periodicDueSeconds : appStartDueSeconds);
}

std::optional<CropqUploader::Batch> CropqUploader::batch(const QStringList &lines)
{
    QList<QByteArray> picked;
    Batch out;
    // Counts the finished body in UTF-8 bytes without building it: lines of 100 and 50 bytes take
    // it from 13 to 113, then to 164 with the comma.
    qsizetype size = body({}).size();
    for (const QString &line : lines) {
        if (picked.size() >= maxEvents)
            break;
        // A line without an id could not be removed after a success and would be sent again, so it
        // is left out.
        const std::optional<QString> id = CropqStore::eventId(line);
        if (!id)
            continue;
        const QByteArray bytes = line.toUtf8();
        // The body grows by the line and, after the first, one comma.
        const qsizetype grown = size + bytes.size() + (picked.isEmpty() ? 0 : 1);
        if (grown > maxBytes)
            break;
        size = grown;
        picked.append(bytes);
        out.ids.insert(*id);
    }
    if (picked.isEmpty())
        return std::nullopt;
    out.body = body(picked);
    return out;
}

QCoro::Task<int> CropqUploader::upload(bool force, CropqUploadReason reason)
{
    // The object may go while the request is out; what is needed after it is held here.
    const QPointer<CropqUploader> self(this);
    const std::shared_ptr<CropqStore> store = m_store;
    const std::shared_ptr<CropqTransport> transport = m_transport;
    if (!force && (!store->isEnabled() || !due(reason)))
        co_return 0;
    // One batch at a time: a second run while one is out would read and send the same events.
    if (m_uploading)
        co_return 0;
    m_uploading = true;
    // Lowers the flag on each exit below, early or after the answer. It is made only once this run
    // has raised the flag, so the returns above can't clear another run's.
    struct Running {
        QPointer<CropqUploader> owner;
        ~Running()
        {
            if (owner)
                owner->m_uploading = false;
        }
    } running{self};
    const std::optional<Batch> sending = batch(store->lines());
    if (!sending || !transport)
        co_return 0;
    const int code = co_await transport->post(m_url, sending->body, store->installId());
    if (code < 200 || code > 299)
        co_return code;
    // Removed by id, so events stored while the request was out are kept for a later run.
    store->removeEventIds(sending->ids);
    const QDateTime at = self ? self->now() : QDateTime::currentDateTimeUtc();
    if (self)
        self->m_lastUpload = at;
    store->setLastUploadAt(at);
    co_return code;
}

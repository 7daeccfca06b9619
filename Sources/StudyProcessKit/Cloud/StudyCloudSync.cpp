/*
 * Decides when the study record is uploaded and carries the upload out. noteDirty and
 * setContinuous set a due time, pump acts once it has passed, request grants at most one upload at
 * a time, and performUpload sends it and sets the next due time. Nothing here watches the clock by
 * itself, so the owner must call pump regularly. The mutable state is guarded by m_lock, which is
 * released while the events and files callbacks and the transport run, as these may be slow or
 * call back in.
 */
#include "StudyCloudSync.h"

#include "Support/Files.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int maxEvents = 200;
constexpr qint64 maxImageBytes = 350000;
// Limits the doubling in retryDelay to 2^8 = 256 times the base, before retryMax is applied.
constexpr int maxFailStreak = 8;
constexpr double switchedOnDelay = 0.2;
constexpr double leastWait = 0.05;

// A reply from the service is a short JSON object.
constexpr qint64 replyCap = 1024 * 1024;

// Pupil photos leave the machine only on someone's say: a file that cannot be read, or does
// not say true, counts as off.
std::optional<bool> readFlag(const QString &path)
{
    // Only a missing file gives no answer and lets loadFlag try the older path. A file that exists
    // but is damaged means off and ends the search.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const auto read = Files::readAll(path, replyCap);
    if (!read.ok)
        return false;
    const auto doc = Json::parseObject(read.bytes);
    return doc ? Json::boolean(*doc, QStringLiteral("continuous")).value_or(false) : false;
}

bool isLoopbackHost(const QString &host)
{
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

}

namespace StudyCloudHTTP {

StudyCloudHTTPResponse send(const StudyCloudHTTPRequest &request)
{
    // Strict mode rejects a malformed address, where the default mode would try to repair it.
    const QUrl url(request.url, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    // Pupil data in the clear only where it never leaves this machine.
    if (url.scheme() != u"https" && !(url.scheme() == u"http" && isLoopbackHost(url.host())))
        return {};
    HttpClient::Request wire;
    wire.method = "POST";
    wire.url = url;
    wire.headers = {{"Content-Type", request.contentType.toUtf8()}};
    wire.body = request.body;
    wire.timeoutMs = 60000;
    wire.bodyCap = replyCap;
    // A redirect is not followed, since its target would not have gone through the checks above.
    wire.maxRedirects = 0;
    // Blocks the calling thread until the request ends, while a local event loop keeps the
    // client's timers running.
    const HttpClient::Outcome outcome = QCoro::waitFor(HttpClient().send(wire));
    return {outcome.status.value_or(0), outcome.body};
}

}

std::shared_ptr<StudyCloudSync> StudyCloudSync::create(Config config)
{
    // The object must be owned by a shared_ptr, because beginUpload takes a weak pointer to it.
    return std::shared_ptr<StudyCloudSync>(new StudyCloudSync(std::move(config)));
}

StudyCloudSync::StudyCloudSync(Config config)
    : m_config([&config] {
        // Fills in the real HTTP sender when the caller gave no transport of its own.
        if (!config.transport)
            config.transport = StudyCloudHTTP::send;
        return std::move(config);
    }())
{
    m_continuous = loadFlag(m_config.prefsPath, m_config.legacyPrefsPath);
    // Events left from an earlier run count as not yet uploaded, and with the sync on they go out
    // after the short event delay instead of the full interval.
    m_cloudDirty = m_config.hasEvents;
    if (m_continuous)
        m_nextFire = m_config.clock() + (m_config.hasEvents ? eventDebounce : timerInterval);
}

double StudyCloudSync::retryDelay(int failStreak)
{
    // Doubles with each failure: a streak of 1 waits twice retryBase and a streak of 3 eight
    // times, up to retryMax.
    return std::min(retryMax, retryBase * std::pow(2.0, failStreak));
}

QString StudyCloudSync::endpoint(const QString &base)
{
    QString root = Text::trimmed(base);
    // Drops every trailing slash, so "base//" and "base" give the same endpoint.
    while (root.endsWith(u'/'))
        root.chop(1);
    return root + QStringLiteral("/v1/study-process");
}

bool StudyCloudSync::loadFlag(const QString &prefsPath, const std::optional<QString> &legacyPrefsPath)
{
    if (const auto flag = readFlag(prefsPath))
        return *flag;
    if (legacyPrefsPath) {
        if (const auto flag = readFlag(*legacyPrefsPath))
            return *flag;
    }
    return false;
}

void StudyCloudSync::save(bool on) const
{
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("continuous"), on}}).toJson(QJsonDocument::Compact);
    // The setting still holds for this run when it cannot be kept.
    (void)Files::writeAtomically(m_config.prefsPath, bytes, Files::Privacy::Private);
}

int StudyCloudSync::eventCount() const
{
    return events ? int(events().size()) : 0;
}

QJsonObject StudyCloudSync::status() const
{
    std::lock_guard guard(m_lock);
    return {
        {QStringLiteral("continuous_sync"), m_continuous},
        {QStringLiteral("cloud_state"), m_cloudState},
        {QStringLiteral("cloud_url"), m_cloudURL},
    };
}

QJsonObject StudyCloudSync::toggle()
{
    bool on = false;
    {
        std::lock_guard guard(m_lock);
        on = !m_continuous;
    }
    // Called without the lock, because setContinuous takes it itself and may run a whole upload
    // before it returns.
    setContinuous(on);
    std::lock_guard guard(m_lock);
    return {
        {QStringLiteral("ok"), true},
        {QStringLiteral("continuous_sync"), m_continuous},
        {QStringLiteral("state"), m_cloudState},
        {QStringLiteral("url"), m_cloudURL},
    };
}

void StudyCloudSync::setContinuous(bool on)
{
    const double now = m_config.clock();
    const int n = eventCount();
    {
        std::lock_guard guard(m_lock);
        m_continuous = on;
        // Saved under the lock, so that two quick switches reach the file in the same order as
        // they reach m_continuous.
        save(on);
        if (!on) {
            // Withdraws a forced upload that was granted but has not begun; performUpload then
            // gives up at its second check. One that is already sending runs to its end but sets
            // no new due time.
            m_cloudForce = false;
            m_nextFire.reset();
            return;
        }
        if (n > 0)
            m_cloudDirty = true;
        m_failStreak = 0;
        // A second chance: if the forced request below is turned down because an upload is under
        // way, pump tries again after 0.2 seconds.
        m_nextFire = now + switchedOnDelay;
    }
    if (request(true, now))
        beginUpload(now);
}

void StudyCloudSync::noteDirty()
{
    const double now = m_config.clock();
    std::lock_guard guard(m_lock);
    m_cloudDirty = true;
    // Lets performUpload notice a change that arrives while it collects or sends, which the dirty
    // flag alone could not show.
    ++m_dirtyEpoch;
    // Each new change pushes the due time back, so a burst of changes ends in one upload.
    if (m_continuous)
        m_nextFire = now + eventDebounce;
}

void StudyCloudSync::pump()
{
    const double now = m_config.clock();
    {
        std::lock_guard guard(m_lock);
        if (!m_nextFire || now < *m_nextFire)
            return;
        // Cleared first, so that a due time found after the request was set by someone else
        // meanwhile, such as the gap rule or an upload that has finished, and is left alone below.
        m_nextFire.reset();
    }
    if (request(false, now))
        beginUpload(now);
    std::lock_guard guard(m_lock);
    if (m_continuous && !m_nextFire)
        m_nextFire = m_config.clock() + timerInterval;
}

bool StudyCloudSync::request(bool force, double now)
{
    const int n = eventCount();
    std::lock_guard guard(m_lock);
    if (!m_continuous && !force)
        return false;
    // Remembered even when the request is refused just below, so a later pump can still honour it.
    if (force)
        m_cloudForce = true;
    // m_launching covers the time between this grant and performUpload setting m_busy, during
    // which a second caller would otherwise also get a grant.
    if (m_busy || m_launching)
        return false;
    if (!m_cloudDirty && !m_cloudForce)
        return false;
    // Without events there is nothing to send, so the dirty mark is dropped. A forced request goes
    // on and sends an empty list.
    if (n == 0 && !m_cloudForce) {
        m_cloudDirty = false;
        return false;
    }
    if (force) {
        m_launching = true;
        return true;
    }
    const double gap = m_failStreak == 0 ? minUploadGap : retryDelay(m_failStreak);
    // Only unforced requests wait for the gap. With a gap of 5 and the last attempt 3 seconds ago,
    // the next try is due in 2; leastWait keeps a tiny remainder from making pump spin.
    if (m_lastAttempt > 0 && now - m_lastAttempt < gap) {
        if (m_continuous)
            m_nextFire = now + std::max(gap - (now - m_lastAttempt), leastWait);
        return false;
    }
    m_launching = true;
    return true;
}

void StudyCloudSync::beginUpload(double now)
{
    if (!m_config.asynchronous) {
        performUpload(now);
        return;
    }
    // A QThread, not a bare thread: the HTTP client's deadline is a Qt timer.
    QThread *thread = QThread::create([weak = weak_from_this(), now] {
        // The thread does not keep the object alive while it waits to start; if the owner has let
        // go by then, nothing is sent. Once locked, the object lives until the upload ends.
        if (const auto self = weak.lock())
            self->performUpload(now);
    });
    thread->setObjectName(QStringLiteral("study-upload"));
    // Whoever asked (the page server's thread, say) may have no event loop to delete it.
    if (QCoreApplication *app = QCoreApplication::instance())
        thread->moveToThread(app->thread());
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void StudyCloudSync::performUpload(double now)
{
    int e0 = 0;
    {
        std::lock_guard guard(m_lock);
        // Read before the data is collected and again after, so that a change in between is known
        // to be possibly absent from this upload.
        e0 = m_dirtyEpoch;
    }
    const QList<QJsonObject> allEvents = events ? events() : QList<QJsonObject>{};
    const QList<StudyCloudPayload::File> allFiles = files ? files() : QList<StudyCloudPayload::File>{};
    int e1 = 0;
    {
        std::lock_guard guard(m_lock);
        // The sync may have been switched off since the grant. m_launching must be cleared on this
        // way out too, or each later request would be refused.
        if (m_busy || (!m_continuous && !m_cloudForce)) {
            m_launching = false;
            return;
        }
        m_busy = true;
        m_launching = false;
        m_cloudState = QStringLiteral("uploading");
        m_lastAttempt = now;
        // This upload answers any force asked for so far. One that arrives from here on sets the
        // flag again and leads to another upload.
        m_cloudForce = false;
        e1 = m_dirtyEpoch;
    }
    const StudyCloudPayload::Compacted cut = StudyCloudPayload::compact(allEvents, allFiles, maxEvents, maxImageBytes);
    const StudyCloudPayload::Body body = StudyCloudPayload::body(cut.events, cut.files);
    const StudyCloudHTTPResponse reply =
        m_config.transport(StudyCloudHTTPRequest{endpoint(m_config.baseURL), body.data, body.contentType});
    const StudyCloudPayload::Reply read = StudyCloudPayload::interpret(m_config.baseURL, reply.status, reply.body);

    std::lock_guard guard(m_lock);
    m_busy = false;
    const bool unchanged = m_dirtyEpoch == e0 && e0 == e1;
    if (read.ok) {
        m_cloudState = QStringLiteral("done");
        m_cloudURL = read.url;
        // Stays dirty if anything changed since the data was collected, so the next due time sends
        // the newer record.
        if (unchanged)
            m_cloudDirty = false;
        m_failStreak = 0;
    } else {
        m_cloudState = QStringLiteral("error");
        m_failStreak = std::min(m_failStreak + 1, maxFailStreak);
    }
    if (m_continuous) {
        // After a failure the growing retry delay applies, after a clean success the normal
        // interval, and after a success with newer changes the short event delay.
        const double delay = !read.ok ? retryDelay(m_failStreak) : unchanged ? timerInterval : eventDebounce;
        m_nextFire = m_config.clock() + delay;
    }
}

std::optional<double> StudyCloudSync::nextFire() const
{
    std::lock_guard guard(m_lock);
    return m_nextFire;
}

int StudyCloudSync::failStreak() const
{
    std::lock_guard guard(m_lock);
    return m_failStreak;
}

/*
 * Runs one camera at a time through Qt Multimedia and hands its pictures, start and failure to the
 * owner's callbacks. reopen() and stop() only queue work onto the object's own thread, where
 * openNow() tears down the old session, builds a new one and starts a timer. The camera's active
 * signal, its error signal or that timer then settles the opening through started() or fail(),
 * with a generation number and m_reported letting at most one outcome through. Frames take a
 * separate path through deliver(), under a lock of their own.
 */
#include "Platform/LocalUSBCamera.h"

#include "DeskShell/ContinuityCameraGate.h"
#include "Imaging/VideoSourceBook.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 frameGapMs = 50;
const QSize preferredSize(1920, 1080);

} // namespace

CameraAccess CameraAccessCheck::probe(const QString &id)
{
    if (!id.startsWith(u'/'))
        return CameraAccess::Allowed;
    // O_NONBLOCK keeps the open from waiting on the device, and O_CLOEXEC keeps the descriptor out
    // of child processes.
    const int fd = ::open(id.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return CameraAccess::Allowed;
    }
    // Failures other than a refusal, a busy device among them, count as Missing; openNow() treats
    // Denied and Missing alike.
    return errno == EACCES || errno == EPERM ? CameraAccess::Denied : CameraAccess::Missing;
}

LocalUSBCamera::LocalUSBCamera(QObject *parent)
    : LocalUSBCamera(Config{}, parent)
{
}

LocalUSBCamera::LocalUSBCamera(Config config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
{
}

LocalUSBCamera::~LocalUSBCamera()
{
    stopNow();
}

void LocalUSBCamera::reopen(const QString &uniqueID)
{
    // Queued even when the caller is already on this thread, so calls run in the order they were
    // made and are dropped if the object goes first.
    QMetaObject::invokeMethod(this, [this, uniqueID] { openNow(uniqueID); }, Qt::QueuedConnection);
}

void LocalUSBCamera::stop()
{
    QMetaObject::invokeMethod(this, [this] { stopNow(); }, Qt::QueuedConnection);
}

std::optional<QString> LocalUSBCamera::running() const
{
    const std::lock_guard guard(m_stateLock);
    return m_running;
}

void LocalUSBCamera::setRunning(const std::optional<QString> &id)
{
    const std::lock_guard guard(m_stateLock);
    m_running = id;
}

void LocalUSBCamera::stopNow()
{
    // Signals and timeouts bound to the previous opening carry the old number, so started() and
    // fail() ignore them from here on.
    ++m_generation;
    // The sink may be handing a frame over on the camera's thread: cut it loose first, then
    // take the session down before the camera and the sink it points to.
    if (m_sink)
        m_sink->disconnect(this);
    if (m_camera && m_camera->isActive())
        m_camera->stop();
    if (m_startTimer)
        m_startTimer->stop();
    m_session.reset();
    m_camera.reset();
    m_sink.reset();
    setRunning(std::nullopt);
}

void LocalUSBCamera::openNow(const QString &id)
{
    stopNow();
    // Taken after stopNow(), which has just raised the number; a copy made earlier would make this
    // opening look outdated.
    const quint64 generation = m_generation;
    m_reported = false;

    std::optional<QCameraDevice> device;
    for (const QCameraDevice &candidate : QMediaDevices::videoInputs()) {
        if (QString::fromUtf8(candidate.id()) == id) {
            device = candidate;
            break;
        }
    }
    // A phone seen as a camera never stands in for the phone's own channel.
    const QList<CaptureDeviceFace> faces = VideoSourceBook::faces();
    const bool phone = std::any_of(faces.begin(), faces.end(), [&id](const CaptureDeviceFace &face) {
        return face.id == id && ContinuityCameraGate::blocksPhone(face);
    });
    if (!device || phone || CameraAccessCheck::probe(id) != CameraAccess::Allowed) {
        fail(id, generation);
        return;
    }

    m_camera = std::make_unique<QCamera>(*device);
    // A 1080p format when the camera has one (its fastest); otherwise its own default.
    std::optional<QCameraFormat> chosen;
    for (const QCameraFormat &format : device->videoFormats()) {
        // With 1920x1080 offered at 30 and at 60 frames a second, the 60 wins; at equal rates the
        // first one listed stays.
        if (format.resolution() == preferredSize && (!chosen || format.maxFrameRate() > chosen->maxFrameRate()))
            chosen = format;
    }
    if (chosen)
        m_camera->setCameraFormat(*chosen);
    m_sink = std::make_unique<QVideoSink>();
    // Frames arrive on the capture thread; only the throttle and the conversion run there.
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) { deliver(frame); },
            Qt::DirectConnection);
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink.get());
    connect(m_camera.get(), &QCamera::activeChanged, this, [this, id, generation](bool active) {
        if (active)
            started(id, generation);
    });
    connect(m_camera.get(), &QCamera::errorOccurred, this,
            [this, id, generation](QCamera::Error error, const QString &) {
                if (error != QCamera::NoError)
                    fail(id, generation);
            });
    if (!m_startTimer) {
        m_startTimer = new QTimer(this);
        m_startTimer->setSingleShot(true);
    }
    // The timer is reused, so the previous opening's handler has to go, or each reopening would
    // leave one more connected.
    m_startTimer->disconnect();
    connect(m_startTimer, &QTimer::timeout, this, [this, id, generation] {
        if (!m_camera || !m_camera->isActive())
            fail(id, generation);
    });
    m_startTimer->start(m_config.startTimeoutMs);
    m_camera->start();
}

void LocalUSBCamera::started(const QString &id, quint64 generation)
{
    if (generation != m_generation || m_reported)
        return;
    m_reported = true;
    m_startTimer->stop();
    setRunning(id);
    LiveProof::appendLocked(QStringLiteral("status usb camera open unique=") + id + u'\n');
    postTo(this, [this, id] {
        if (onStarted)
            onStarted(id);
    });
}

void LocalUSBCamera::fail(const QString &id, quint64 generation)
{
    if (generation != m_generation || m_reported)
        return;
    // Set before the camera is stopped, so a signal raised by the stop itself cannot report a
    // second outcome.
    m_reported = true;
    if (m_startTimer)
        m_startTimer->stop();
    if (m_camera)
        m_camera->stop();
    postTo(this, [this, id] {
        if (onFailed)
            onFailed(id);
    });
}

void LocalUSBCamera::deliver(const QVideoFrame &frame)
{
    {
        const std::lock_guard guard(m_frameLock);
        const qint64 now = m_config.clock.monotonicMs();
        // With frames at 0, 33, 66, 99 and 132 ms, those at 0, 66 and 132 pass: the gap counts
        // from the last frame let through, not from the last one seen.
        if (m_lastFrameAtMs && now - *m_lastFrameAtMs < frameGapMs)
            return;
        // The slot is taken before the frame is checked, so an invalid frame uses it up too; the
        // lock ends here and the slow conversion runs outside it.
        m_lastFrameAtMs = now;
    }
    if (!frame.isValid())
        return;
    const QImage picture = frame.toImage();
    if (picture.isNull())
        return;
    postTo(this, [this, picture] {
        if (onFrame)
            onFrame(picture);
    });
}

/*
 * Finds phones through the usbmuxd daemon, opens streams to their ports, and keeps one video and
 * one control stream alive. Each runPass() closes retired sockets, dials what is missing, pings,
 * and pumps incoming bytes into the callbacks. Other threads may take the sockets away in between:
 * they shut them down, park them in m_retired and raise m_sockEpoch, and the loop then drops its
 * stale buffers and does the closing. Where both locks are needed together, m_controlWrite is
 * taken before m_lock, and m_lock is never held across a daemon exchange.
 */
#include "Transport/USBMux.h"

#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Support/SocketIO.h"
#include "Support/TraceWriter.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr qint64 pingEveryMs = 3000;
constexpr qint64 refusedNoticeGapMs = 2000;
// Video bytes younger than this let maybePing() spare the video channel when pongs stay away.
constexpr qint64 freshVideoMs = 2000;
constexpr qsizetype videoReadMax = 262'144;
constexpr qsizetype controlReadMax = 65'536;
// A pong is a short line; longer ones are not even parsed.
constexpr qsizetype pongLineMax = 79;

// Ends the traffic but keeps the descriptor number reserved, so a thread still using it sees an
// end or an error rather than some other file that got the same number.
void shutDown(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

} // namespace

USBMux::USBMux(QObject *parent) : USBMux(Config{}, parent) {}

// The control buffer takes its cap from m_config, not from the moved-from argument, so m_config
// must stay declared before it.
USBMux::USBMux(Config config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_controlBuffer(m_config.controlLineCap)
{
}

USBMux::~USBMux()
{
    // With the loop stopped, nothing else closes descriptors, so this thread may retire and close
    // them itself.
    m_loop.stop();
    takeBothFDs();
    closeRetired();
}

// ---- dial half

std::optional<int> USBMux::unixSocket() const
{
    const int fd = SocketIO::connectUnix(m_config.socketPath);
    return fd >= 0 ? std::optional(fd) : std::nullopt;
}

std::optional<QVariantMap> USBMux::roundTrip(int fd, const QVariantMap &request) const
{
    return MuxMessage::roundTrip(fd, request, m_config.handshakeTimeoutMs);
}

QList<USBMux::MuxDevice> USBMux::listMuxDevices() const
{
    auto fd = unixSocket();
    if (!fd)
        return {};
    const auto reply = roundTrip(*fd, MuxMessage::listDevices());
    SocketIO::closeFd(*fd);
    const auto devices = reply ? MuxMessage::devices(*reply) : std::nullopt;
    // Callers cannot tell a dead daemon from one without phones: both give an empty list.
    return devices.value_or(QList<MuxDevice>());
}

QStringList USBMux::usbSerials() const
{
    return MuxMessage::usbSerials(listMuxDevices());
}

std::optional<USBMux::MuxDevice> USBMux::preferredUSB(const QList<MuxDevice> &devices) const
{
    const QStringList serials = MuxMessage::usbSerials(devices);
    const PhoneLinkTarget target = m_config.pickTarget ? m_config.pickTarget(serials)
                                                       : PhoneLinkTarget::resolve(QString(), serials, {});
    return MuxMessage::preferredUSB(devices, target);
}

std::optional<QString> USBMux::usbSerialNumber() const
{
    const auto device = preferredUSB(listMuxDevices());
    if (!device || device->serial.isEmpty())
        return std::nullopt;
    return device->serial;
}

// Unavailable means no daemon or no reply; Refused means a reply with anything but 0. A reply
// without a number is also Refused, with number left at -1.
USBMux::Dial USBMux::exchangeConnect(qint64 device, quint16 port, qint64 &number) const
{
    number = -1;
    auto fd = unixSocket();
    if (!fd)
        return Dial::unavailable();
    const auto reply = roundTrip(*fd, MuxMessage::connect(device, port));
    if (!reply) {
        SocketIO::closeFd(*fd);
        return Dial::unavailable();
    }
    number = MuxMessage::number(*reply).value_or(-1);
    // On 0 the daemon turns this same socket into the phone port's stream, so it is handed over
    // open and the caller owns it. The other paths close it.
    if (MuxMessage::number(*reply) == 0)
        return Dial::open(*fd);
    SocketIO::closeFd(*fd);
    return Dial::refused();
}

USBMux::Dial USBMux::connect(qint64 device, quint16 port, bool announceRefusal)
{
    qint64 number = -1;
    const Dial dial = exchangeConnect(device, port, number);
    // noteRefused() uses a time stamp without a lock, so announceRefusal may be true only on the
    // loop thread.
    if (dial.kind == Dial::Kind::Refused && announceRefusal) {
        LiveProof::status(QStringLiteral("usb connect %1 %2").arg(port).arg(number));
        noteRefused();
    }
    return dial;
}

std::optional<int> USBMux::dialQuiet(quint16 port, const QString &usbSerial) const
{
    for (const MuxDevice &device : listMuxDevices()) {
        if (!device.usb || device.serial != usbSerial)
            continue;
        qint64 number = -1;
        const Dial dial = exchangeConnect(device.id, port, number);
        // The first USB entry with this serial settles it; a failed dial does not go on to later
        // entries.
        return dial.kind == Dial::Kind::Open ? std::optional(dial.fd) : std::nullopt;
    }
    return std::nullopt;
}

// ---- channel half

void USBMux::start()
{
    m_loop.start("voze-usbmux", [this] { runPass(); });
}

void USBMux::runPass()
{
    // Done at the start, while this pass holds no copies of descriptors that could go stale.
    closeRetired();
    bool bothOpen = false;
    std::optional<qint64> flapUntil;
    {
        const std::lock_guard guard(m_lock);
        bothOpen = m_videoFd >= 0 && m_controlFd >= 0;
        flapUntil = m_flapUntilMs;
    }
    if (!bothOpen) {
        const qint64 now = nowMs();
        // Waits out the cool-down set by armFlapCooldown(). A remainder of 10 ms or less is
        // ignored, and so is a time already past.
        if (flapUntil && *flapUntil - now > 10) {
            LiveProof::status(QStringLiteral("usb flap cooldown"));
            pause(double(*flapUntil - now) / 1000.0);
        }
        // The pause may have been cut short by a stop, and a dial now would hold up the
        // destructor.
        if (m_loop.stopping())
            return;
        openMissing();
    }
    bool controlOpen = false;
    {
        const std::lock_guard guard(m_lock);
        // Read afresh, since openMissing() may have opened the channel or another thread may have
        // taken it.
        controlOpen = m_controlFd >= 0;
    }
    if (controlOpen)
        maybePing();
    pump();
}

void USBMux::openMissing()
{
    const auto device = preferredUSB(listMuxDevices());
    if (!device) {
        std::optional<bool> earlier;
        {
            const std::lock_guard guard(m_lock);
            // Must be read before reportUSBSeen(false) overwrites it. Both an earlier true and no
            // report yet differ from false, so either counts as a change.
            earlier = m_reportedUSBSeen;
        }
        reportUSBSeen(false);
        const bool android = m_config.adbDeviceUp && m_config.adbDeviceUp();
        // The Android line is written once each time that phone takes over; the no-device
        // line comes with every pass, folded into a count a minute.
        if (android && earlier != false)
            LiveProof::status(QStringLiteral("usb paused (android selected)"));
        else if (!android)
            LiveProof::statusRepeating(QStringLiteral("usb no-device"));
        pause(1.0);
        return;
    }
    bool videoMissing = false;
    bool controlMissing = false;
    {
        const std::lock_guard guard(m_lock);
        // dropForSwitch() compares this with the preferred phone's serial to decide whether the
        // channels lead to the right one.
        m_activeSerial = device->serial;
        videoMissing = m_videoFd < 0;
        controlMissing = m_controlFd < 0;
    }
    reportUSBSeen(true);

    bool videoRefused = false;
    if (videoMissing) {
        const Dial dial = connect(device->id, videoPort, true);
        if (dial.kind == Dial::Kind::Open) {
            {
                const std::lock_guard guard(m_lock);
                m_videoFd = dial.fd;
            }
            // Leftovers of a half-received frame must not be joined to the start of a new stream.
            m_parser = FrameParser();
            LiveProof::status(QStringLiteral("usb video"));
        }
        // Stays false when the video was already open, so the both-refused case needs two refusals
        // in this same pass.
        videoRefused = dial.kind == Dial::Kind::Refused;
    }

    double wait = 0;
    if (controlMissing) {
        const Dial dial = connect(device->id, controlPort, true);
        if (dial.kind == Dial::Kind::Open) {
            {
                const std::lock_guard guard(m_lock);
                m_controlFd = dial.fd;
            }
            m_controlBuffer.clear();
            // Counts from the opening, so time spent without a channel is not taken for missed
            // pongs.
            resetPingClock();
            LiveProof::status(QStringLiteral("usb control"));
            if (onControlUp)
                onControlUp();
            // Gives 0 if the video is open too; otherwise it spaces out the next try for the
            // video.
            wait = nextRetrySleep(false);
        } else if (dial.kind == Dial::Kind::Refused && videoRefused) {
            wait = nextRetrySleep(true);
            noteBothRefused();
        } else {
            wait = nextRetrySleep(false);
        }
    } else {
        wait = nextRetrySleep(false);
    }
    if (wait > 0)
        pause(wait);
}

// Picks the pause before the next dial. When both ports refuse, the waits double up to a limit:
// 0.5, 1, 2, 3, 3 seconds. One open channel puts that series back to 0.5, and two also reset the
// link back-off and need no pause. Other failures draw on the link back-off, which
// armFlapCooldown() shares.
double USBMux::nextRetrySleep(bool bothRefused)
{
    const std::lock_guard guard(m_lock);
    const int open = int(m_videoFd >= 0) + int(m_controlFd >= 0);
    if (open == 2) {
        m_refuseBackoff = 0.5;
        m_linkBackoff.reset();
        return 0;
    }
    if (open == 1)
        m_refuseBackoff = 0.5;
    if (bothRefused) {
        const double wait = std::clamp(m_refuseBackoff, 0.5, 3.0);
        m_refuseBackoff = std::clamp(m_refuseBackoff * 2, 0.5, 3.0);
        return wait;
    }
    return m_linkBackoff.nextDelay();
}

void USBMux::syncBuffers(quint64 epoch)
{
    // Both channels were taken since the last read: whatever was buffered belongs to them.
    if (epoch == m_bufferEpoch)
        return;
    m_bufferEpoch = epoch;
    m_parser = FrameParser();
    m_controlBuffer.clear();
}

// Waits once for either channel and handles what arrived. It works on copies of the descriptors,
// so m_lock is free during the wait; the copies cannot be reused meanwhile, since closing happens
// on this same thread.
void USBMux::pump()
{
    int videoFd = -1;
    int controlFd = -1;
    quint64 epoch = 0;
    {
        const std::lock_guard guard(m_lock);
        videoFd = m_videoFd;
        controlFd = m_controlFd;
        epoch = m_sockEpoch;
    }
    if (videoFd < 0 && controlFd < 0)
        return;

    pollfd fds[3];
    nfds_t count = 0;
    // Skips closed channels and returns the slot, so its revents can be read after the wait. Three
    // slots cover video, control and the wake descriptor.
    const auto watch = [&](int fd) -> pollfd * {
        if (fd < 0)
            return nullptr;
        fds[count] = pollfd{fd, POLLIN, 0};
        return &fds[count++];
    };
    const pollfd *video = watch(videoFd);
    const pollfd *control = watch(controlFd);
    watch(m_loop.wakeFd());
    // A time-out or an interrupted wait just ends the pass; the next one polls again.
    if (::poll(fds, count, m_config.pollWaitMs) <= 0 || m_loop.stopping())
        return;

    // Tests for more than POLLIN, because a hang-up or an error also has to reach the read, which
    // reports it as an end or a failure.
    if (video && video->revents) {
        const auto bytes = readChannel(videoFd, videoReadMax, epoch, QStringLiteral("video"));
        // No result means both sockets were taken, so the copied control descriptor is stale as
        // well.
        if (!bytes)
            return;
        if (!bytes->isEmpty()) {
            {
                const std::lock_guard guard(m_lock);
                // maybePing() reads this to tell a silent phone from one that still sends video.
                m_lastVideoByteAtMs = nowMs();
                m_linkBackoff.reset();
            }
            for (const QByteArray &payload : m_parser.append(*bytes)) {
                if (onVideo)
                    onVideo(payload);
            }
        }
    }

    if (control && control->revents) {
        const auto bytes = readChannel(controlFd, controlReadMax, epoch, QStringLiteral("control"));
        if (!bytes || bytes->isEmpty())
            return;
        const ControlLines::Taken taken = m_controlBuffer.append(*bytes);
        for (const QByteArray &line : taken.lines) {
            noteIfPong(line);
            if (onControl)
                onControl(line);
        }
        // Checked after the loop above, so lines completed ahead of the oversized one are still
        // delivered before both channels close.
        if (taken.overflow) {
            LiveProof::status(QStringLiteral("usb control line over cap"));
            pairedClose(QStringLiteral("control"));
        }
    }
}

std::optional<QByteArray> USBMux::readChannel(int fd, qsizetype max, quint64 epoch, const QString &trigger)
{
    const SocketIO::Chunk chunk = SocketIO::readSome(fd, max);
    if (!chunk.ended && !chunk.failed && chunk.bytes.isEmpty())
        return QByteArray();
    {
        // Taken by another thread since the poll: whatever came belongs to the old sockets.
        const std::lock_guard guard(m_lock);
        if (m_sockEpoch != epoch)
            return std::nullopt;
    }
    // Comes after the epoch check on purpose: the shutdown in reconnect() also reads as an end,
    // and treating it as a lost phone would arm the cool-down that reconnect() clears.
    if (chunk.ended || chunk.failed) {
        pairedClose(trigger);
        return std::nullopt;
    }
    // Must run before the caller appends, or new bytes would continue a half frame or half line
    // from the old sockets.
    syncBuffers(epoch);
    return chunk.bytes;
}

void USBMux::noteIfPong(const QByteArray &line)
{
    if (line.size() > pongLineMax)
        return;
    const auto object = Json::parseObject(line);
    if (!object || Json::string(*object, QStringLiteral("op")) != QStringLiteral("pong"))
        return;
    const std::lock_guard guard(m_lock);
    m_lastPongAtMs = nowMs();
}

// Sends a ping every 3 s and judges the previous one first. With the clock reset at 0 and no
// pongs, pings go out at 3000 and 6000 ms; the check at 6000 counts one miss, and the one at 9000
// counts the second and acts instead of pinging. Fresh video then costs the phone only its control
// channel; otherwise both close.
void USBMux::maybePing()
{
    enum class Step { Nothing, Ping, KeepVideo, Silent };
    Step step = Step::Nothing;
    double videoAge = 0;
    {
        const std::lock_guard guard(m_lock);
        const qint64 now = nowMs();
        if (!m_lastPingAtMs) {
            m_lastPingAtMs = now;
            m_lastPongAtMs = now;
            m_missedPongs = 0;
            return;
        }
        if (now - *m_lastPingAtMs < pingEveryMs)
            return;
        if (m_lastPongAtMs < m_lastPingAtMs) {
            ++m_missedPongs;
        } else {
            m_missedPongs = 0;
            // Strictly later, because resetPingClock() leaves both stamps equal without a pong
            // having come.
            if (m_lastPongAtMs > m_lastPingAtMs)
                m_linkBackoff.reset();
        }
        if (m_missedPongs >= 2) {
            const qint64 age = m_lastVideoByteAtMs ? now - *m_lastVideoByteAtMs : -1;
            // The age is tested only with the video socket open, since the stamp outlives the
            // channel that set it.
            if (m_videoFd >= 0 && m_lastVideoByteAtMs && age >= 0 && age < freshVideoMs) {
                step = Step::KeepVideo;
                videoAge = double(age) / 1000.0;
            } else {
                step = Step::Silent;
            }
        } else {
            m_lastPingAtMs = now;
            step = Step::Ping;
        }
    }
    // Acts after m_lock is released: send() and both ways of closing take it again, and the mutex
    // is not recursive.
    switch (step) {
    case Step::Nothing:
        break;
    case Step::Ping:
        send(QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}});
        break;
    case Step::KeepVideo:
        LiveProof::status(QStringLiteral("usb ping miss keep-video age=%1").arg(videoAge, 0, 'f', 2));
        closeControlOnly();
        break;
    case Step::Silent:
        LiveProof::status(QStringLiteral("usb ping miss"));
        if (onSilentPing)
            onSilentPing();
        pairedClose(QStringLiteral("ping"));
        break;
    }
}

void USBMux::send(const QJsonObject &object)
{
    const QByteArray line = Json::write(object) + '\n';
    const std::lock_guard writer(m_controlWrite);
    // Fetched while m_controlWrite is held. closeRetired() needs that lock to close, so the
    // descriptor stays valid through the whole write even if another thread retires it.
    int fd = -1;
    {
        const std::lock_guard guard(m_lock);
        fd = m_controlFd;
    }
    if (fd < 0)
        return;
    // A line cut short would run into the next one; a phone that stops taking bytes loses
    // the channel instead, and the loop's read notices.
    if (!SocketIO::writeAll(fd, line, m_config.writeTimeoutMs))
        shutDown(fd);
}

// Callable from other threads, because it leaves the parser and the control buffer alone; the
// raised epoch tells the loop to reset them. The shutdown also wakes a loop waiting in poll().
void USBMux::takeBothFDs()
{
    const std::lock_guard guard(m_lock);
    ++m_sockEpoch;
    for (int *fd : {&m_videoFd, &m_controlFd}) {
        if (*fd < 0)
            continue;
        shutDown(*fd);
        m_retired.push_back(*fd);
        *fd = -1;
    }
}

void USBMux::closeRetired()
{
    // The list is swapped out first so that m_lock is free again before m_controlWrite is taken.
    // Taking them the other way round from send() could deadlock.
    std::vector<int> retired;
    {
        const std::lock_guard guard(m_lock);
        retired.swap(m_retired);
    }
    if (retired.empty())
        return;
    const std::lock_guard writer(m_controlWrite);
    for (int fd : retired)
        SocketIO::closeFd(fd);
}

// Drops both channels and makes the loop wait before it dials again. The trigger only selects the
// trace: a ping or a switch writes just the shared line.
void USBMux::pairedClose(const QString &trigger)
{
    takeBothFDs();
    resetPingClock();
    if (trigger == u"video")
        LiveProof::status(QStringLiteral("usb video closed"));
    else if (trigger == u"control")
        LiveProof::status(QStringLiteral("usb control closed"));
    LiveProof::status(QStringLiteral("usb paired-close"));
    armFlapCooldown();
}

// Leaves the epoch as it is, so the video parser keeps its half-received frame and the stream goes
// on. Loop thread only, as it clears the control buffer and closes descriptors.
void USBMux::closeControlOnly()
{
    {
        const std::lock_guard guard(m_lock);
        if (m_controlFd >= 0) {
            shutDown(m_controlFd);
            m_retired.push_back(m_controlFd);
            m_controlFd = -1;
        }
        m_missedPongs = 0;
    }
    m_controlBuffer.clear();
    closeRetired();
    resetPingClock();
}

// Equal stamps count neither as a miss nor as a pong, and the next ping is due a full interval
// from now.
void USBMux::resetPingClock()
{
    const std::lock_guard guard(m_lock);
    const qint64 now = nowMs();
    m_lastPingAtMs = now;
    m_lastPongAtMs = now;
    m_missedPongs = 0;
}

// Only stores the end time, so it does not block the calling thread; runPass() does the waiting. A
// delay of 1.5 s, for example, sets the mark 1500 ms from now.
void USBMux::armFlapCooldown()
{
    double delay = 0;
    {
        const std::lock_guard guard(m_lock);
        delay = m_linkBackoff.nextDelay();
        m_flapUntilMs = nowMs() + qint64(delay * 1000.0);
    }
    LiveProof::status(QStringLiteral("usb link backoff %1").arg(delay, 0, 'f', 2));
}

void USBMux::reportUSBSeen(bool seen)
{
    {
        const std::lock_guard guard(m_lock);
        // The first report always passes, since an empty optional equals neither true nor false.
        if (m_reportedUSBSeen == seen)
            return;
        m_reportedUSBSeen = seen;
    }
    // Posted outside the lock with a copy of the callback, so the handler runs on this object's
    // thread and may call back into the link.
    postTo(this, [callback = onUSBDevice, seen] {
        if (callback)
            callback(seen);
    });
}

// A suppressed refusal does not move the stamp: with refusals at 0, 1500 and 2100 ms, notices go
// out at 0 and 2100.
void USBMux::noteRefused()
{
    const qint64 now = nowMs();
    if (m_lastRefusedAtMs && now - *m_lastRefusedAtMs < refusedNoticeGapMs)
        return;
    m_lastRefusedAtMs = now;
    postTo(this, [callback = onRefused] {
        if (callback)
            callback();
    });
}

void USBMux::noteBothRefused()
{
    postTo(this, [callback = onBothRefused] {
        if (callback)
            callback();
    });
}

// Does nothing when both channels are closed. Finding no preferred phone at all counts as a
// switch, while an empty active serial with a phone present leaves the channels open.
void USBMux::dropForSwitch()
{
    QString active;
    {
        const std::lock_guard guard(m_lock);
        if (m_videoFd < 0 && m_controlFd < 0)
            return;
        active = m_activeSerial;
    }
    // Asks the daemon without m_lock held, because the exchange can take seconds and the loop
    // needs the lock.
    const auto preferred = preferredUSB(listMuxDevices());
    if (preferred && (active.isEmpty() || preferred->serial == active))
        return;
    {
        const std::lock_guard guard(m_lock);
        m_activeSerial.clear();
    }
    pairedClose(QStringLiteral("pick_switch"));
}

// The sockets go first, then the waits are cleared. Unlike pairedClose() it arms no cool-down, and
// the loop resets its own buffers once it sees the new epoch.
void USBMux::reconnect()
{
    takeBothFDs();
    {
        const std::lock_guard guard(m_lock);
        m_linkBackoff.reset();
        m_flapUntilMs.reset();
        m_refuseBackoff = 0.5;
    }
    resetPingClock();
    LiveProof::status(QStringLiteral("usb reconnect"));
}

USBMux::Sockets USBMux::sockets() const
{
    // One lock for all three values, so they describe the same moment.
    const std::lock_guard guard(m_lock);
    return {m_videoFd >= 0, m_controlFd >= 0, m_reportedUSBSeen};
}

void USBMux::pause(double seconds)
{
    m_loop.pause(seconds, m_config.sleep);
}

#include "Transport/StreamDesk.h"

#include "Capture/ClarityTier.h"
#include "Platform/AvahiAnnouncer.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Platform/GesturePointer.h"
#include "Transport/PhonePick.h"
#include "Transport/SocketIO.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {
constexpr qint64 wakeWindowMs = 12000;
constexpr qsizetype videoReadMax = 262144;
constexpr qsizetype controlReadMax = 2000000;

QHostAddress peerOf(const sockaddr_in &address)
{
    return QHostAddress(ntohl(address.sin_addr.s_addr));
}

// A port someone else holds may be let go, and an address may come up with its network;
// anything else (no permission, no such family) will not mend by waiting.
bool bindWaits(int error)
{
    return error == EADDRINUSE || error == EADDRNOTAVAIL;
}

// A phone that leaves the network without ending its connections lets them go within half a
// minute, so it does not stay the phone in use.
void keepAlive(int fd)
{
    const int on = 1;
    const int idleSeconds = 10;
    const int everySeconds = 5;
    const int probes = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &everySeconds, sizeof everySeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// The pick's USB client: dials the phone the pick names, and knows the adb side's state.
USBMuxConfig usbFor(USBMuxConfig usb, PhonePick &pick, const std::function<AndroidReverse *()> &android)
{
    if (!usb.pickTarget)
        usb.pickTarget = [&pick](const QStringList &iphones) { return pick.currentTarget(iphones); };
    if (!usb.adbDeviceUp)
        usb.adbDeviceUp = [android] {
            const AndroidReverse *adb = android();
            return adb && adb->state().adbDeviceUp;
        };
    return usb;
}
}

StreamDeskConfig StreamDeskConfig::desktop()
{
    StreamDeskConfig config;
    config.installLocalProof = [] { GesturePointer::installLocalProof(); };
    return config;
}

StreamDesk::StreamDesk(PhonePick &pick, Config config, QObject *parent)
    : StreamDesk(nullptr, std::move(config), parent)
{
    m_pick = &pick;
    m_ownUsb = std::make_unique<USBMux>(usbFor(m_config.usb, pick, [this] { return m_android.get(); }));
    m_usb = m_ownUsb.get();
    AndroidReverse::Config android = m_config.android;
    // A listing client of its own (never started), so the adb side outlives no USB loop.
    if (!android.iphoneSerials)
        android.iphoneSerials = [lister = std::make_shared<USBMux>(m_config.usb)] { return lister->usbSerials(); };
    m_android = std::make_unique<AndroidReverse>(pick, std::move(android));
    pick.attach(m_android.get());
    // A phone switch moves the USB channels and ends the network ones.
    pick.addChangeListener(this, [usb = m_usb] { usb->dropForSwitch(); });
    pick.addChangeListener(this, [this] { dropForSwitch(); });
    if (!m_config.isCablePeer)
        m_config.isCablePeer = [adb = m_android.get()](const QHostAddress &peer) { return adb->cablePeer(peer); };
    const auto adbUp = [adb = m_android.get()] { return adb->state().adbDeviceUp; };
    if (!m_config.cableCarriesPicture)
        m_config.cableCarriesPicture = adbUp;
    // The link and the drain reach an Android phone through its forwards.
    for (AdbForward *forward : {&m_config.sessionLink.adb, &m_config.touchDrain.adb})
        if (!forward->deviceUp)
            forward->deviceUp = adbUp;
}

StreamDesk::StreamDesk(USBMux *usb, Config config, QObject *parent)
    : QObject(parent), m_usb(usb), m_config(std::move(config)), m_controlBuffer(m_config.controlLineCap)
{
    m_configObject = QJsonObject{{"op", "config"}, {"clarity", ClarityTier::workDefaultID()}, {"fps", 10},
                                 {"flip180", false}, {"gravity", false}};
    m_taskFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

StreamDesk::~StreamDesk()
{
    // The drain asks the link; both call into the desk.
    m_board.reset();
    m_modeLoop.reset();
    m_drain.reset();
    m_link.reset();
    m_loop.stop();
    // The USB loop calls into the desk (whose tasks no longer run) and asks the pick, which
    // asks the adb side.
    m_ownUsb.reset();
    if (m_pick) {
        m_pick->removeChangeListeners(this);
        m_pick->attach(nullptr);
    }
    m_android.reset();
    std::map<quint64, std::function<void(bool)>> abandoned;
    {
        const std::lock_guard lock(m_taskLock);
        abandoned.swap(m_pendingSends);
    }
    for (auto &[id, completion] : abandoned)
        postToMain(QPointer<QObject>(QCoreApplication::instance()), [completion = std::move(completion)] { completion(false); });
    closeVideo();
    closeControl();
    SocketIO::closeFd(m_videoListen.fd);
    SocketIO::closeFd(m_controlListen.fd);
    SocketIO::closeFd(m_taskFd);
}

void StreamDesk::start()
{
    if (m_started.exchange(true))
        return;
    // The trace of the desk's window and of the events reaching it is about the window, which
    // is up already: it waits for no adb pass.
    if (m_usb && m_config.installLocalProof)
        postToMain(QPointer<QObject>(this), m_config.installLocalProof);
    if (!m_android || m_android->state().hasScanned) {
        startLoops();
        return;
    }
    // The first pass decides whether an Android phone carries the picture before any listener
    // or USB dial asks. Its "adb devices" may have to start the adb server first, seconds on
    // a cold desk, so it runs on the adb queue and the rest of the start follows here.
    m_startPending = true;
    m_android->afterInitialScan(
        [this, guard = QPointer<QObject>(this)] { postToMain(guard, [this] { startLoops(); }); });
}

void StreamDesk::whenStarted(QObject *context, std::function<void()> then)
{
    if (!m_startPending) {
        then();
        return;
    }
    m_afterStart.emplace_back(context, std::move(then));
}

void StreamDesk::startLoops()
{
    if (m_android)
        m_android->start();
    if (!m_config.isCablePeer)
        m_config.isCablePeer = [](const QHostAddress &peer) { return AndroidReverse::isLoopback(peer); };
    if (m_usb) {
        m_usb->onVideo = [this](const QByteArray &jpeg) { usbVideo(jpeg); };
        m_usb->onControl = [this](const QByteArray &line) { messages.handle(line, ControlPeer::Cable); };
        m_usb->onControlUp = [this] { usbControlUp(); };
        m_usb->onSilentPing = [this] {
            {
                const std::lock_guard lock(m_wakeLock);
                m_pushWakeOnControl = true;
            }
            postToMain(QPointer<QObject>(this), [this] {
                if (onSilentPair)
                    onSilentPair();
            });
        };
        m_usb->onRefused = [this] { usbRefused(); };
        m_usb->onBothRefused = [this] {
            if (onBothPortsRefused)
                onBothPortsRefused();
        };
        m_usb->onUSBDevice = [this](bool seen) {
            if (seen)
                dropWiFiPicture(QStringLiteral("usb-device"));
            if (onUSBDevice)
                onUSBDevice(seen);
        };
        m_usb->start();
        m_link = std::make_unique<SessionLinkClient>(*m_usb, m_config.sessionLink);
        m_link->onNotice = [this](const QString &text) { status(text); };
        m_link->start();
        m_drain = std::make_unique<TouchDrainLoop>(*m_usb, m_config.touchDrain);
        m_drain->link = m_link.get();
        m_drain->onEvents = [this](const QList<PadCommand> &commands) { touchDrained(commands); };
        m_drain->onMode = [this](const QString &mode) {
            if (onPhoneMode)
                onPhoneMode(mode);
        };
        m_drain->onPeerLost = [this] {
            if (onPeerLost)
                onPeerLost();
        };
        m_drain->start();

        ModeMenuLoop::Config mode = m_config.modeMenu;
        mode.context = [this] { return modeContext(); };
        m_modeLoop = std::make_unique<ModeMenuLoop>(*m_usb, std::move(mode));
        m_modeLoop->link = m_link.get();
        m_modeLoop->onFace = [this](const ModeMenuFace &face) {
            if (onModeFace)
                onModeFace(face);
        };
        m_modeLoop->onCommit = [this](const QString &mode, const QString &winner) {
            if (onModeCommit)
                onModeCommit(mode, winner);
        };
        m_modeLoop->onTick = [this] {
            if (onModeTick)
                onModeTick();
        };
        m_modeLoop->start();

        PhoneBoardSink::Config board = m_config.phoneBoard;
        if (!board.dial)
            board.dial = PhoneBoardSink::phoneDial(
                m_usb, m_config.cableCarriesPicture ? m_config.cableCarriesPicture : std::function<bool()>([] { return false; }),
                [](quint16 port) { return AndroidReverse::dial(port).value_or(-1); });
        m_board = std::make_unique<PhoneBoardSink>(std::move(board));
        const PhoneBoardSink *sink = m_board.get();
        m_board->onFrame = [this, sink](const QImage &picture) {
            m_lastPhoneBoardDecodeMs = sink->lastDecodeMs();
            if (onPhoneBoard)
                onPhoneBoard(picture);
        };
        m_board->onQuiet = [this] {
            if (onPhoneBoardQuiet)
                onPhoneBoardQuiet();
        };
        m_board->start();
    }
    post([this] {
        listen(true);
        listen(false);
    });
    m_loop.start("zizivizo.stream", [this] { pass(); });
    m_startPending = false;
    for (auto &[context, then] : std::exchange(m_afterStart, {}))
        if (context)
            then();
}

void StreamDesk::post(std::function<void()> task)
{
    {
        const std::lock_guard lock(m_taskLock);
        m_tasks.push_back(std::move(task));
    }
    const quint64 one = 1;
    if (m_taskFd >= 0)
        (void)!::write(m_taskFd, &one, sizeof one);
}

void StreamDesk::runTasks()
{
    quint64 count = 0;
    (void)!::read(m_taskFd, &count, sizeof count);
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(m_taskLock);
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void StreamDesk::pass()
{
    std::vector<pollfd> fds;
    const auto watch = [&fds](int fd) {
        if (fd >= 0)
            fds.push_back({fd, POLLIN, 0});
    };
    watch(m_loop.wakeFd());
    watch(m_taskFd);
    watch(m_videoListen.fd);
    watch(m_controlListen.fd);
    watch(m_video.fd);
    watch(m_control.fd);
    const int ready = ::poll(fds.data(), nfds_t(fds.size()), pollWaitMs());
    if (m_loop.stopping())
        return;
    const auto now = std::chrono::steady_clock::now();
    for (const bool video : {true, false}) {
        const Listener &l = video ? m_videoListen : m_controlListen;
        if (l.retryAt && now >= *l.retryAt)
            listen(video);
    }
    if (ready <= 0)
        return;
    // Each descriptor is looked up again, as an earlier step may have closed or replaced it.
    const auto readable = [&fds](int fd) {
        for (const auto &p : fds)
            if (p.fd == fd && fd >= 0)
                return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        return false;
    };
    if (readable(m_taskFd))
        runTasks();
    // The links are read before new dials are taken: a phone that hung up just as another
    // dialled is let go first, so the one dialling is not refused as a stranger to it.
    if (readable(m_video.fd))
        readVideo();
    if (readable(m_control.fd))
        readControl();
    if (readable(m_videoListen.fd))
        acceptOn(m_videoListen.fd, true);
    if (readable(m_controlListen.fd))
        acceptOn(m_controlListen.fd, false);
    settlePicture();
}

int StreamDesk::pollWaitMs() const
{
    int wait = 1000;
    const auto now = std::chrono::steady_clock::now();
    for (const Listener *l : {&m_videoListen, &m_controlListen}) {
        if (!l->retryAt)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*l->retryAt - now).count();
        wait = std::clamp(int(std::min<qint64>(left, wait)), 0, wait);
    }
    return wait;
}

void StreamDesk::listen(bool video)
{
    Listener &listener = video ? m_videoListen : m_controlListen;
    listener.retryAt.reset();
    const quint16 port = video ? m_config.videoPort : m_config.controlPort;
    const QString portText = QString::number(port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        status(QStringLiteral("端口 ") + portText + QStringLiteral(" 没有打开"));
        return;
    }
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(m_config.bindAddress.toIPv4Address());
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        const int error = errno;
        const QString description = QString::fromLocal8Bit(std::strerror(error));
        SocketIO::closeFd(fd);
        if (bindWaits(error)) {
            // Traced once per cause, not on every try: the trace file is never cut.
            if (listener.waitingFor != description)
                LiveProof::status(QStringLiteral("listen_wait ") + portText + u' ' + description);
            listener.waitingFor = description;
            listener.retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_config.listenRetryMs);
            return;
        }
        LiveProof::status(QStringLiteral("listen_fail ") + portText + u' ' + description);
        status(QStringLiteral("端口 ") + portText + QStringLiteral(" 没有打开：") + description);
        return;
    }
    listener.fd = fd;
    listener.waitingFor.clear();
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
    {
        const std::lock_guard lock(m_linkLock);
        (video ? m_boundVideo : m_boundControl) = ntohs(bound.sin_port);
    }
    LiveProof::status(QStringLiteral("slot4 listen ") + portText + QStringLiteral(" bonjour=") + (video ? u'1' : u'0'));
    if (video && m_config.announce) {
        m_announcer = std::make_unique<AvahiAnnouncer>(QStringLiteral("voze"), DeskVersion::serviceType,
                                                       ntohs(bound.sin_port));
        m_announcer->start();
    }
    if (video)
        status(QStringLiteral("正在等 iPhone · ") + portText);
}

void StreamDesk::acceptOn(int listenFd, bool video)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    const QHostAddress peer = peerOf(address);
    const bool cable = m_config.isCablePeer(peer);
    Link &current = video ? m_video : m_control;
    // One connection per port, and the cable wins: a Wi-Fi peer neither replaces a cable
    // connection nor carries the picture while the cable does.
    const bool currentIsCable = current.fd >= 0 && current.kind == ControlPeer::Cable;
    if (!cable && (currentIsCable || (video && cableCarriesPicture()))) {
        LiveProof::status(video ? QStringLiteral("cable is the picture path; dropping the Wi-Fi client")
                                : QStringLiteral("cable holds the control channel; dropping the Wi-Fi client"));
        int refused = fd;
        SocketIO::closeFd(refused);
        return;
    }
    if (!cable && refusesDial(peer)) {
        refuseDial(fd, peer, video);
        return;
    }
    if (!cable)
        keepAlive(fd);
    ControlPeer kind = ControlPeer::Cable;
    if (!cable) {
        const std::lock_guard lock(m_linkLock);
        kind = m_pairedWifi && *m_pairedWifi == peer ? ControlPeer::PairedWifi : ControlPeer::Wifi;
    }
    if (video) {
        // Anyone on the network can dial the video port: a peer the desk has not paired with is
        // held off the board, and turned away at once while the paired phone's picture is up,
        // so its dial never ends that picture.
        const bool held = !cable && !pairedPeer(peer);
        if (held && m_video.fd >= 0 && !m_video.held) {
            int refused = fd;
            SocketIO::closeFd(refused);
            traceRefusedVideo(peer);
            return;
        }
        closeVideo();
        m_video = {fd, peer, kind, held};
        m_parser = FrameParser();
        if (held)
            return;
        if (!cable)
            takeInUse(peer);
        {
            const std::lock_guard lock(m_linkLock);
            m_wifiPictureUp = true;
        }
        status(cable ? QStringLiteral("安卓手机已连上画面（数据线）") : QStringLiteral("手机已连上画面"));
        return;
    }
    closeControl();
    m_control = {fd, peer, kind};
    m_controlBuffer.clear();
    if (!cable)
        takeInUse(peer);
    {
        const std::lock_guard lock(m_linkLock);
        m_networkControlUp = true;
        m_networkControlCable = kind == ControlPeer::Cable;
    }
    write(configObject(), {});
    if (onControlReady)
        onControlReady();
}

void StreamDesk::readVideo()
{
    settlePicture(); // a pairing made earlier in this pass counts for these bytes
    if (m_video.fd < 0)
        return;
    const auto chunk = SocketIO::readSome(m_video.fd, videoReadMax);
    for (const auto &frame : m_parser.append(chunk.bytes)) {
        if (m_video.held)
            traceRefusedVideo(m_video.peer);
        else if (onFrame)
            onFrame(frame);
    }
    if (!chunk.ended && !chunk.failed)
        return;
    const bool shown = !m_video.held;
    closeVideo();
    if (shown)
        status(QStringLiteral("画面断开，等待手机再连"));
}

// A network peer is paired while the desk's control channel serves it (the phone app keeps
// that channel open beside its picture), or once named as the cable phone's own address.
bool StreamDesk::pairedPeer(const QHostAddress &peer) const
{
    {
        const std::lock_guard lock(m_linkLock);
        if (m_pairedWifi && *m_pairedWifi == peer)
            return true;
    }
    return m_control.fd >= 0 && m_control.kind != ControlPeer::Cable && m_control.peer == peer;
}

// The network picture follows its peer's pairing: taken once the peer pairs (unless the cable
// carries the picture by then), kept off the board again once the pairing ends.
void StreamDesk::settlePicture()
{
    if (m_video.fd < 0 || m_video.kind == ControlPeer::Cable || m_video.held != pairedPeer(m_video.peer))
        return;
    if (!m_video.held) {
        m_video.held = true;
        {
            const std::lock_guard lock(m_linkLock);
            m_wifiPictureUp = false;
        }
        status(QStringLiteral("画面断开，等待手机再连"));
        return;
    }
    if (cableCarriesPicture()) {
        LiveProof::status(QStringLiteral("cable is the picture path; dropping the Wi-Fi client"));
        closeVideo();
        return;
    }
    m_video.held = false;
    m_refusedVideoPeers.erase(m_video.peer.toString());
    takeInUse(m_video.peer);
    {
        const std::lock_guard lock(m_linkLock);
        m_wifiPictureUp = true;
    }
    status(QStringLiteral("手机已连上画面"));
}

// While the phone in use is connected, a Wi-Fi dial from elsewhere changes nothing of it: no
// newest-wins, or anyone on the network could take the board, the stills and the read-aloud by
// dialling last. The cable phone's own Wi-Fi address is the desk's choice, not a stranger.
bool StreamDesk::refusesDial(const QHostAddress &peer) const
{
    if (!m_inUse || *m_inUse == peer)
        return false;
    const std::lock_guard lock(m_linkLock);
    return !(m_pairedWifi && *m_pairedWifi == peer);
}

// Traced and told once per address, however often it dials again; the lines of many addresses
// share one part of the trace.
void StreamDesk::refuseDial(int fd, const QHostAddress &peer, bool video)
{
    SocketIO::closeFd(fd);
    if (m_refusedDials.size() >= refusedPeersKept)
        m_refusedDials.clear();
    auto [entry, first] = m_refusedDials.try_emplace(peer.toString(), false);
    if (video)
        traceRefusedVideo(peer);
    else if (!std::exchange(entry->second, true))
        m_traceBudget.trace(peer, QStringLiteral("control refused from wifi peer ") + peer.toString()
                                      + QStringLiteral("; the phone in use is ") + m_inUse->toString());
    if (!first || !onDialRefused)
        return;
    const qint64 now = m_config.clock.elapsedMs();
    if (m_dialNoticeAt && now - *m_dialNoticeAt < dialNoticeRepeatMs)
        return;
    m_dialNoticeAt = now;
    m_dialNoticeStands = true;
    onDialRefused(dialRefusedNotice);
}

// The notice speaks of the phone in use when it was told: with another phone or none in use,
// it would read as if that phone were refused.
void StreamDesk::endDialNotice()
{
    if (!std::exchange(m_dialNoticeStands, false) || !onDialRefusalOver)
        return;
    onDialRefusalOver();
}

void StreamDesk::takeInUse(const QHostAddress &peer)
{
    if (m_inUse == peer)
        return;
    m_inUse = peer;
    m_refusedDials.clear();
    endDialNotice();
}

// The phone in use is let go once none of its connections is left.
void StreamDesk::settleInUse()
{
    if (!m_inUse)
        return;
    for (const Link *link : {&m_video, &m_control})
        if (link->fd >= 0 && link->kind != ControlPeer::Cable && link->peer == *m_inUse)
            return;
    m_inUse.reset();
    m_refusedDials.clear();
    endDialNotice();
}

// Once per peer until it pairs, however many frames or dials it sends.
void StreamDesk::traceRefusedVideo(const QHostAddress &peer)
{
    if (m_refusedVideoPeers.size() >= refusedPeersKept)
        m_refusedVideoPeers.clear();
    if (m_refusedVideoPeers.insert(peer.toString()).second)
        m_traceBudget.trace(peer, QStringLiteral("video refused from unpaired wifi peer ") + peer.toString());
}

void StreamDesk::readControl()
{
    const auto chunk = SocketIO::readSome(m_control.fd, controlReadMax);
    const auto taken = m_controlBuffer.append(chunk.bytes);
    const QHostAddress peer = m_control.peer;
    const auto speaker = m_control.kind == ControlPeer::Cable || m_inUse == peer ? ControlTraceBudget::Speaker::PhoneInUse
                                                                                : ControlTraceBudget::Speaker::Other;
    for (const auto &line : taken.lines)
        messages.handle(line, m_control.kind, [this, &peer, speaker](const QString &words) {
            m_traceBudget.trace(peer, words, speaker);
        });
    if (taken.overflow) {
        LiveProof::status(QStringLiteral("control line over cap; dropping the peer"));
        closeControl();
        return;
    }
    if (chunk.ended || chunk.failed)
        closeControl();
}

// The flags go down before the socket closes, so a peer that sees the end never finds the
// desk still reporting the connection.
void StreamDesk::closeVideo()
{
    {
        const std::lock_guard lock(m_linkLock);
        m_wifiPictureUp = false;
    }
    SocketIO::closeFd(m_video.fd);
    m_video = {};
    settleInUse();
}

void StreamDesk::closeControl()
{
    {
        const std::lock_guard lock(m_linkLock);
        m_networkControlUp = false;
        m_networkControlCable = false;
    }
    SocketIO::closeFd(m_control.fd);
    m_control = {};
    m_controlBuffer.clear();
    settleInUse();
}

void StreamDesk::send(const QJsonObject &object, std::function<void(bool)> completion)
{
    if (!completion) {
        post([this, object] { write(object, {}); });
        return;
    }
    quint64 id = 0;
    {
        const std::lock_guard lock(m_taskLock);
        id = ++m_nextSend;
        m_pendingSends.emplace(id, std::move(completion));
    }
    post([this, object, id] { write(object, takePendingSend(id)); });
}

std::function<void(bool)> StreamDesk::takePendingSend(quint64 id)
{
    const std::lock_guard lock(m_taskLock);
    auto node = m_pendingSends.extract(id);
    return node ? std::move(node.mapped()) : std::function<void(bool)>{};
}

void StreamDesk::write(const QJsonObject &object, const std::function<void(bool)> &completion)
{
    if (m_usb)
        m_usb->send(object);
    const auto finish = [&completion](bool ok) {
        if (completion)
            postToMain(QPointer<QObject>(QCoreApplication::instance()), [completion, ok] { completion(ok); });
    };
    if (networkControlUp() && m_control.fd >= 0) {
        if (m_control.kind != ControlPeer::Cable && !ControlMessages::mayGoToWifi(object)) {
            LiveProof::status(QStringLiteral("control withheld op=") + object.value(QStringLiteral("op")).toString()
                              + QStringLiteral(" from wifi peer"));
        } else {
            const bool sent = SocketIO::writeAll(m_control.fd, ControlMessages::line(object), m_config.writeTimeoutMs);
            if (!sent)
                closeControl();
            finish(sent);
            return;
        }
    }
    finish(usbControlOpen());
}

void StreamDesk::usbControlUp()
{
    post([this] {
        write(configObject(), {});
        bool wake = false;
        {
            const std::lock_guard lock(m_wakeLock);
            wake = std::exchange(m_pushWakeOnControl, false);
        }
        if (wake)
            write(QJsonObject{{"op", "wake"}}, {});
        if (onControlReady)
            onControlReady();
        status(QStringLiteral("数据线控制已连"));
    });
}

void StreamDesk::usbVideo(const QByteArray &jpeg)
{
    dropWiFiPicture(QStringLiteral("usb-frame"));
    if (onFrame)
        onFrame(jpeg);
}

void StreamDesk::touchDrained(const QList<PadCommand> &commands)
{
    for (const auto &command : commands) {
        LiveProof::status(QStringLiteral("drain ") + command.logToken());
        if (messages.onGesture)
            messages.onGesture(command);
    }
}

void StreamDesk::dropWiFiPicture(const QString &reason)
{
    if (!wifiPictureUp())
        return;
    post([this, reason] {
        if (m_video.fd < 0)
            return;
        LiveProof::status(QStringLiteral("cable is the picture path; dropping the Wi-Fi client ") + reason);
        closeVideo();
    });
}

void StreamDesk::dropForSwitch()
{
    post([this] {
        // Traced first: a peer that sees its connection end finds the line there.
        LiveProof::status(QStringLiteral("stream dropped for phone pick switch"));
        closeVideo();
        closeControl();
    });
}

void StreamDesk::reconnectUSB()
{
    if (m_usb)
        m_usb->reconnect();
    post([this] {
        write(configObject(), {});
        wakeWindowStatus(QStringLiteral("正在唤醒 iPhone voze…"), QStringLiteral("正在连接 iPhone 实拍…"));
    });
}

void StreamDesk::usbRefused()
{
    wakeWindowStatus(QStringLiteral("正在唤醒手机端，请稍等前台画面"),
                     QStringLiteral("请打开 iPhone 上的voze（手机端）并保持前台"));
}

void StreamDesk::beginPhoneWake(bool pushWakeOnNextControl)
{
    const std::lock_guard lock(m_wakeLock);
    m_wakeUntilMs = m_config.clock.monotonicMs() + wakeWindowMs;
    m_wakeStatusClaimed = false;
    m_pushWakeOnControl = pushWakeOnNextControl;
}

void StreamDesk::claimWakeStatus()
{
    const std::lock_guard lock(m_wakeLock);
    m_wakeStatusClaimed = true;
}

void StreamDesk::wakeWindowStatus(const QString &inside, const QString &outside)
{
    bool inWindow = false;
    bool claimed = false;
    {
        const std::lock_guard lock(m_wakeLock);
        inWindow = m_config.clock.monotonicMs() < m_wakeUntilMs;
        claimed = m_wakeStatusClaimed;
    }
    if (!inWindow)
        status(outside);
    else if (!claimed)
        status(inside);
}

void StreamDesk::setConfigObject(const QJsonObject &config)
{
    const std::lock_guard lock(m_configLock);
    m_configObject = config;
}

QJsonObject StreamDesk::configObject() const
{
    const std::lock_guard lock(m_configLock);
    return m_configObject;
}

bool StreamDesk::networkControlUp() const
{
    const std::lock_guard lock(m_linkLock);
    return m_networkControlUp;
}

bool StreamDesk::controlUp() const
{
    return networkControlUp() || usbControlOpen();
}

bool StreamDesk::cableControlUp() const
{
    {
        const std::lock_guard lock(m_linkLock);
        if (m_networkControlUp && m_networkControlCable)
            return true;
    }
    return usbControlOpen();
}

bool StreamDesk::usbPictureOpen() const
{
    return m_usb && m_usb->sockets().videoOpen;
}

QString StreamDesk::linkedPhonePlatform() const
{
    return controlUp() || usbPictureOpen() ? phonePlatform() : QString();
}

bool StreamDesk::wifiPictureUp() const
{
    const std::lock_guard lock(m_linkLock);
    return m_wifiPictureUp;
}

void StreamDesk::setPairedWifiPeer(const QHostAddress &address)
{
    const std::lock_guard lock(m_linkLock);
    m_pairedWifi = address;
}

void StreamDesk::setModeContext(const ModeMenuContext &context)
{
    const std::lock_guard lock(m_modeLock);
    m_modeContext = context;
}

ModeMenuContext StreamDesk::modeContext() const
{
    const std::lock_guard lock(m_modeLock);
    return m_modeContext;
}

quint16 StreamDesk::boundVideoPort() const
{
    const std::lock_guard lock(m_linkLock);
    return m_boundVideo;
}

quint16 StreamDesk::boundControlPort() const
{
    const std::lock_guard lock(m_linkLock);
    return m_boundControl;
}

bool StreamDesk::cableCarriesPicture() const
{
    if (m_usb) {
        const auto sockets = m_usb->sockets();
        if (sockets.videoOpen || sockets.reportedUSBSeen.value_or(false))
            return true;
    }
    return m_config.cableCarriesPicture && m_config.cableCarriesPicture();
}

bool StreamDesk::usbControlOpen() const
{
    return m_usb && m_usb->sockets().controlOpen;
}

void StreamDesk::status(const QString &text)
{
    if (onStatus)
        onStatus(text);
}

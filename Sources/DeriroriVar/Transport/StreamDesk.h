#pragma once
#include "Capture/FrameParser.h"
#include "Support/Clock.h"
#include "Transport/AndroidReverse.h"
#include "Transport/ControlLines.h"
#include "Transport/ControlMessages.h"
#include "Transport/ControlTraceBudget.h"
#include "Transport/LoopThread.h"
#include "Transport/ModeMenuLoop.h"
#include "Transport/PhoneBoardSink.h"
#include "Transport/SessionLinkClient.h"
#include "Transport/TouchDrainLoop.h"
#include "Transport/USBMux.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class AvahiAnnouncer;
class PhonePick;

// What the stream desk needs from its surroundings; tests move the ports and decide who
// counts as a cable peer.
struct StreamDeskConfig {
    QHostAddress bindAddress = QHostAddress::Any;
    quint16 videoPort = 47210;
    quint16 controlPort = 47211;
    // A peer reached over the cable: an Android phone through adb reverse arrives on loopback.
    // Empty: the desk's adb forwarding says (loopback while it serves a cable phone), or any
    // loopback peer when the desk has none.
    std::function<bool(const QHostAddress &peer)> isCablePeer;
    // Whether an Android phone is served over adb now; empty: the desk's own adb forwarding
    // says. The USB client's video socket and reported iPhone count besides it.
    std::function<bool()> cableCarriesPicture;
    // A port another program holds (or an address not up yet) is tried again this often.
    int listenRetryMs = 2000;
    // Run once on the main thread by start(): the trace of what pointer events reach the
    // desk's own windows. Empty: none.
    std::function<void()> installLocalProof;
    Clock clock = Clock::system();
    // An unfinished control line longer than this drops the peer; a still is a few MB.
    qsizetype controlLineCap = 32 * 1024 * 1024;
    // A network write the phone does not take within this drops the connection.
    int writeTimeoutMs = 3000;
    // Announce the video listener on the local network (name "voze").
    bool announce = true;
    // The cable loops start() runs beside the USB client.
    SessionLinkConfig sessionLink;
    TouchDrainConfig touchDrain;
    ModeMenuLoopConfig modeMenu; // its context is the desk's mode context
    PhoneBoardSinkConfig phoneBoard; // an empty dial: the USB phone, else the adb forward
    // For the desk that makes its own USB client and adb forwarding from the phone pick;
    // empty hooks there are filled from the pick and from each other.
    USBMuxConfig usb;
    AndroidReverseConfig android;

    // The real installation of the pointer proof, on top of the defaults above.
    [[nodiscard]] static StreamDeskConfig desktop();
};

// The desktop end of every phone channel it owns: the network listeners for the video
// (47210) and control (47211) channels of a Wi-Fi or adb-reverse phone, the USB channels of
// the usbmuxd client, the rule that the cable carries the picture, and the control messages
// both ways. Every listener and connection event and every control write runs in order on
// the one loop thread "zizivizo.stream"; callbacks run on the thread where their event
// arrived, and completions of send() on the main thread.
class StreamDesk : public QObject
{
public:
    using Config = StreamDeskConfig;
    // The desk's own USB client and adb forwarding, serving the phone the pick names; the
    // pick must outlive the desk.
    explicit StreamDesk(PhonePick &pick, Config config = Config::desktop(), QObject *parent = nullptr);
    // A given USB client (or none) and no adb forwarding.
    explicit StreamDesk(USBMux *usb = nullptr, Config config = {}, QObject *parent = nullptr);
    ~StreamDesk() override; // stops the loop and closes every network connection

    // Set before start().
    std::function<void(const QByteArray &jpeg)> onFrame;
    std::function<void(const QString &text)> onStatus;
    std::function<void()> onControlReady;
    std::function<void()> onBothPortsRefused; // usbmuxd refused both phone ports in one pass
    std::function<void(bool present)> onUSBDevice;
    std::function<void()> onSilentPair; // main thread; the USB phone stopped answering pings
    std::function<void(const QString &mode)> onPhoneMode; // touch drain thread
    std::function<void()> onPeerLost;                      // touch drain thread
    std::function<void(const QImage &picture)> onPhoneBoard; // phone-board reader thread
    std::function<void()> onPhoneBoardQuiet;                  // phone-board reader thread
    std::function<void(const ModeMenuFace &face)> onModeFace; // main thread, as the next two
    std::function<void(const QString &mode, const QString &winner)> onModeCommit;
    std::function<void()> onModeTick;
    // A Wi-Fi dial from another address was turned away while the phone in use is connected;
    // raised for an address's first dial, at most once every `dialNoticeRepeatMs` (many
    // strangers at once are one piece of news), with the text for the pupil. Loop thread.
    std::function<void(const QString &text)> onDialRefused;
    // What the pupil was told of refused dials is over: another phone is in use now, or none is
    // (the phone it spoke of went). Raised once per told refusal. Loop thread.
    std::function<void()> onDialRefusalOver;
    inline static const QString dialRefusedNotice =
        QStringLiteral("已拒绝另一台设备的连接，仍用正在用的手机；要换手机，请先关掉它上面的voze（手机端）");
    // Incoming control messages; its callbacks as well are set before start().
    ControlMessages messages;

    // Wires the USB client's channels, starts every phone loop and opens the listeners; later
    // calls do nothing. The desk with its own adb forwarding does so only after the first adb
    // pass, which runs on the adb queue: then start() returns at once and the rest follows on
    // this thread once adb has answered.
    void start();
    // Main thread: then runs once start() has started the loops, at once unless a start is
    // waiting for the first adb pass; never when context is gone by then.
    void whenStarted(QObject *context, std::function<void()> then);
    // One message on every control transport that may carry it, in the order of the calls;
    // completion (main thread) reports the network send when one was made, else whether
    // the USB control channel is open.
    void send(const QJsonObject &object, std::function<void(bool)> completion = {});

    void setConfigObject(const QJsonObject &config);
    [[nodiscard]] QJsonObject configObject() const;
    [[nodiscard]] QString phonePlatform() const { return messages.phonePlatform(); }
    [[nodiscard]] bool networkControlUp() const;
    [[nodiscard]] bool wifiPictureUp() const;
    // A control channel is up: the network one, else the USB one. Any thread.
    [[nodiscard]] bool controlUp() const;
    // One on the cable is up: the USB control channel, or a network one from a cable peer.
    [[nodiscard]] bool cableControlUp() const;
    // The USB video socket is open.
    [[nodiscard]] bool usbPictureOpen() const;
    // The platform of a linked phone (a control channel or the USB picture up); empty while
    // none is linked, since the platform holds "ios" until a phone says otherwise.
    [[nodiscard]] QString linkedPhonePlatform() const;

    // The cable phone's own Wi-Fi address once paired: its pointer and text commands count,
    // and its picture reaches the board as the picture of the peer whose control channel the
    // desk serves does.
    void setPairedWifiPeer(const QHostAddress &address);

    // Phone-wake window of 12 s that chooses the status texts while the phone app wakes.
    void beginPhoneWake(bool pushWakeOnNextControl);
    void claimWakeStatus();

    // Ends the network picture because the cable carries it; reasons "usb-frame", "usb-device".
    void dropWiFiPicture(const QString &reason);
    // Ends both network connections for a phone switch.
    void dropForSwitch();
    // Closes the USB channels for a fresh dial, writes the configuration and shows the wake
    // window's text.
    void reconnectUSB();
    // usbmuxd refused the phone's ports: the wake window's text.
    void usbRefused();
    // The USB client's channel events; start() wires them, tests may call them directly.
    void usbControlUp();
    void usbVideo(const QByteArray &jpeg);
    // One batch of the touch drain, in order; start() wires it, tests may call it directly.
    void touchDrained(const QList<PadCommand> &commands);

    // What the mode menu loop offers with; the session keeps it current. Any thread.
    void setModeContext(const ModeMenuContext &context);
    [[nodiscard]] ModeMenuContext modeContext() const;
    // The mode menu once start() has started the loops (with a USB client); null before.
    [[nodiscard]] ModeMenuLoop *modeLoop() const { return m_modeLoop.get(); }
    [[nodiscard]] double lastPhoneBoardDecodeMs() const { return m_lastPhoneBoardDecodeMs; }
    // The USB client the desk reads and writes; null when it has none.
    [[nodiscard]] USBMux *usb() const { return m_usb; }
    // The session link once start() has started the loops with a USB client; null before or
    // without one.
    [[nodiscard]] SessionLinkClient *sessionLink() const { return m_link.get(); }
    // The adb forwarding and the phone pick when the desk was made from a pick; null otherwise.
    [[nodiscard]] AndroidReverse *android() const { return m_android.get(); }
    [[nodiscard]] PhonePick *pick() const { return m_pick; }

    // Listening ports once open; 0 while closed. Any thread.
    [[nodiscard]] quint16 boundVideoPort() const;
    [[nodiscard]] quint16 boundControlPort() const;

private:
    struct Link {
        int fd = -1;
        QHostAddress peer;
        ControlPeer kind = ControlPeer::Wifi;
        bool held = false; // video: a network peer's picture kept off the board while unpaired
    };
    // A listener port: open, waiting to be tried again, or given up.
    struct Listener {
        int fd = -1;
        std::optional<std::chrono::steady_clock::time_point> retryAt;
        QString waitingFor; // the error last traced while waiting
    };
    void startLoops();
    void post(std::function<void()> task);
    void pass();
    void runTasks();
    void listen(bool video);
    [[nodiscard]] int pollWaitMs() const;
    void acceptOn(int listenFd, bool video);
    void readVideo();
    void readControl();
    [[nodiscard]] bool pairedPeer(const QHostAddress &peer) const;
    [[nodiscard]] bool refusesDial(const QHostAddress &peer) const;
    void refuseDial(int fd, const QHostAddress &peer, bool video);
    void takeInUse(const QHostAddress &peer);
    void settleInUse();
    void endDialNotice();
    void settlePicture();
    void traceRefusedVideo(const QHostAddress &peer);
    void closeVideo();
    void closeControl();
    void write(const QJsonObject &object, const std::function<void(bool)> &completion);
    std::function<void(bool)> takePendingSend(quint64 id);
    void wakeWindowStatus(const QString &inside, const QString &outside);
    [[nodiscard]] bool cableCarriesPicture() const;
    [[nodiscard]] bool usbControlOpen() const;
    void status(const QString &text);

    // Made only by the pick constructor; the adb side goes first, as its passes ask the USB
    // client for the iPhones.
    std::unique_ptr<USBMux> m_ownUsb;
    USBMux *m_usb;
    Config m_config;
    PhonePick *m_pick = nullptr;
    std::unique_ptr<AndroidReverse> m_android;

    // Loop thread only.
    Listener m_videoListen;
    Listener m_controlListen;
    Link m_video;
    Link m_control;
    FrameParser m_parser;
    ControlLines m_controlBuffer;
    // The pupil is told of refused dials at most this often.
    static constexpr qint64 dialNoticeRepeatMs = 10000;
    // Unpaired peers whose video was refused and traced, until they pair; forgotten all at once
    // when this many.
    static constexpr size_t refusedPeersKept = 256;
    std::set<QString> m_refusedVideoPeers;
    // The Wi-Fi phone in use: the peer whose control channel the desk serves or whose picture
    // it shows, until the last of its connections ends or the pupil switches phones. Wi-Fi
    // dials from any other address are refused meanwhile; each told once, until it changes.
    std::optional<QHostAddress> m_inUse;
    std::map<QString, bool> m_refusedDials; // address: its control dial was traced
    std::optional<qint64> m_dialNoticeAt;   // when the pupil was last told of a refused dial
    bool m_dialNoticeStands = false;         // told while the phone in use now was in use
    ControlTraceBudget m_traceBudget{m_config.clock}; // the network control peers' share of the trace

    mutable std::mutex m_taskLock;
    std::deque<std::function<void()>> m_tasks;
    // Completions of sends not yet written; whatever is left when the desk goes reports false.
    std::map<quint64, std::function<void(bool)>> m_pendingSends;
    quint64 m_nextSend = 0;
    int m_taskFd = -1;

    mutable std::mutex m_linkLock;
    bool m_networkControlUp = false;
    bool m_networkControlCable = false;
    bool m_wifiPictureUp = false;
    quint16 m_boundVideo = 0;
    quint16 m_boundControl = 0;
    std::optional<QHostAddress> m_pairedWifi;

    mutable std::mutex m_configLock;
    QJsonObject m_configObject;

    std::mutex m_wakeLock;
    qint64 m_wakeUntilMs = 0;
    bool m_wakeStatusClaimed = false;
    bool m_pushWakeOnControl = false;

    std::atomic<bool> m_started{false};
    // Main thread: a start waits for the first adb pass, and what waits for that start.
    bool m_startPending = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_afterStart;
    std::unique_ptr<AvahiAnnouncer> m_announcer; // loop thread
    // Created by start() when there is a USB client; ended first by the destructor.
    std::unique_ptr<SessionLinkClient> m_link;
    std::unique_ptr<TouchDrainLoop> m_drain;
    std::unique_ptr<ModeMenuLoop> m_modeLoop;
    std::unique_ptr<PhoneBoardSink> m_board;
    std::atomic<double> m_lastPhoneBoardDecodeMs{0};

    mutable std::mutex m_modeLock;
    ModeMenuContext m_modeContext{true, QStringLiteral("auto"), QString(), QStringLiteral("none"), false};

    LoopThread m_loop; // last: stopped first
};

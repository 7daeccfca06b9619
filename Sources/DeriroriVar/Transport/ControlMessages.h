#pragma once
#include "TouchPad/PadCommand.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <mutex>

// Who sent a control line. Lines from the cable (usbmuxd, or an adb reverse forward on
// loopback) are trusted; a Wi-Fi peer is anyone on the network until the session names the
// cable phone's own Wi-Fi address after pairing.
enum class ControlPeer { Cable, Wifi, PairedWifi };

// The phone's control messages, both ways: JSON objects, one per line. The reader side
// parses a line, traces it and raises the callbacks; the writer side turns an object into
// its line and decides which transports may carry it.
class ControlMessages
{
public:
    // Raised on the thread that delivered the line; receivers hop to the main thread.
    std::function<void(const QString &text)> onStatus;
    std::function<void(const QByteArray &jpeg, int width, int height, bool fallback)> onStill;
    std::function<void(const QString &text)> onFocus;
    std::function<void()> onHello;
    std::function<void(bool ok, bool hasKey, bool applied)> onModelKeyAck;
    std::function<void(const QString &id, const QString &state, const QString &reason)> onSpeakAck;
    std::function<void(const PadCommand &command)> onGesture;

    // Writes the words of one status trace line (a peer's share of the trace); empty: straight
    // to the trace.
    using Tracer = std::function<void(const QString &words)>;

    // One line without its line feed. Anything but a JSON object is ignored. The peer's own
    // words reach the trace cleaned and cut to peerTextLength, through trace; on screen only
    // the cable phone's are shown, a Wi-Fi peer's focus failure as focusFailed.
    void handle(const QByteArray &line, ControlPeer peer, const Tracer &trace = {});

    static constexpr qsizetype peerTextLength = 80;
    inline static const QString focusFailed = QStringLiteral("没有送到 iPhone。");

    // "ios" until a hello names "android"; kept across connections. Any thread.
    [[nodiscard]] QString phonePlatform() const;

    // A JSON bool, a non-zero number, or a text "1"/"true"/"yes" (any case, trimmed).
    [[nodiscard]] static bool truthyFlag(const QJsonValue &value);
    // The phone's dictation held (down) or let go.
    [[nodiscard]] static QJsonObject listen(bool down);
    // Compact JSON and a line feed.
    [[nodiscard]] static QByteArray line(const QJsonObject &object);
    // A Wi-Fi peer is unauthenticated: the model key and the account token never go to it.
    [[nodiscard]] static bool mayGoToWifi(const QJsonObject &object);
    // Pointer moves, clicks, scrolls and typed text act on the desk; from a Wi-Fi peer that
    // is not the paired cable phone they are refused.
    [[nodiscard]] static bool actsOnDesk(const PadCommand &command);

private:
    using Trace = std::function<void(const QString &words)>;
    void handleStill(const QJsonObject &o, const Trace &trace);
    void handleHello(const QJsonObject &o, const Trace &trace);
    void handlePad(const QString &op, const QJsonObject &o, const Trace &trace);

    mutable std::mutex m_platformLock;
    QString m_phonePlatform = QStringLiteral("ios");
};

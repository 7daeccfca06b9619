#pragma once
#include "Rules/LauncherReducer.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// One device in the daemon's list as the launcher reads it.
struct MuxDeviceRow {
    qint64 deviceID = 0;    // 0 when the reply gives none
    QString serial;         // an iPhone's UDID; empty when none
    QString connectionType; // "USB", "Network", …; empty when none
    bool operator==(const MuxDeviceRow &) const = default;
};

// The launcher's own small usbmuxd client. Every question opens its own daemon connection and
// closes it before returning; failures read as an empty list, `missing` or false, never thrown.
// Keeps no state, so copies may be used from several threads at once.
class USBMuxList {
public:
    static inline const QString defaultSocket = QStringLiteral("/var/run/usbmuxd");
    QString socketPath = defaultSocket;
    // Each step of a daemon exchange ends within this, so a daemon that never answers cannot
    // hold the agent for ever.
    int daemonTimeoutMs = 5000;
    // The phone's HTTP answer to httpGet.
    int replyLimitMs = 3000;

    [[nodiscard]] QList<MuxDeviceRow> listDevices() const;
    [[nodiscard]] DeviceSight sight(const QString &configuredUDID) const;
    // Whether the daemon relays a connection to port on the phone with this serial (case ignored).
    [[nodiscard]] bool canConnect(const QString &serial, quint16 port) const;
    // Whether "GET path" on that port gets an HTTP/1.x status 200 within replyLimitMs.
    [[nodiscard]] bool httpGet(const QString &serial, quint16 port, const QString &path) const;
    // The daemon's "Number" for a Connect to deviceID (0: accepted, and the stream is closed at
    // once); nullopt when the daemon gives no reply.
    [[nodiscard]] std::optional<qint64> connectNumber(qint64 deviceID, quint16 port) const;

    // The rows of a ListDevices reply, in its order.
    [[nodiscard]] static QList<MuxDeviceRow> rows(const QVariantMap &reply);
    // Whether the first bytes of an answer carry status 200: "HTTP/1.1 200 OK\r\n…" -> true.
    [[nodiscard]] static bool isSuccess(const QByteArray &head);

private:
    // A socket now carrying the stream to port on the phone, or -1.
    [[nodiscard]] int dial(const QString &serial, quint16 port) const;
    [[nodiscard]] int openStream(qint64 deviceID, quint16 port, std::optional<qint64> &number) const;
};

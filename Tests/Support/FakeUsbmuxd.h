#pragma once
#include "Support/SocketListener.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <optional>

// The usbmuxd daemon as far as the desk uses it, on a unix socket at a test path: it answers
// ListDevices with the plugged devices and Connect by relaying the stream to a 127.0.0.1
// port that stands in for the phone port (FakePhone's channels, for instance). Replies are
// written as the daemon writes them: a 16-byte little-endian header and an XML property list.
class FakeUsbmuxd {
public:
    struct Device {
        qint64 id = 1;
        QString serial;
        QString connectionType = QStringLiteral("USB"); // "Network" for a Wi-Fi-attached phone
        QMap<quint16, quint16> ports;                    // phone port -> loopback port; others refuse
    };
    // One request as received: its header fields and the flat fields of its body.
    struct Request {
        quint32 length = 0, version = 0, message = 0, tag = 0;
        QMap<QString, QString> fields; // "MessageType", "DeviceID", "PortNumber" (as sent), ...
        QByteArray body;
    };
    // Connect answers: 0 connected, otherwise the daemon's refusals.
    static constexpr qint64 connected = 0, badDevice = 2, connectionRefused = 3;

    FakeUsbmuxd();
    ~FakeUsbmuxd();
    FakeUsbmuxd(const FakeUsbmuxd &) = delete;
    FakeUsbmuxd &operator=(const FakeUsbmuxd &) = delete;

    [[nodiscard]] QString socketPath() const { return m_path; }
    // Adds the device or replaces the one with its id (open streams stay).
    void plug(const Device &device);
    // The device leaves the list and every stream to it ends, as when the cable comes out.
    void unplug(qint64 id);
    // Instead of answering: write these bytes and close (a broken daemon).
    void setRawReply(std::optional<QByteArray> bytes);
    // Accept and read requests but never answer.
    void setSilent(bool silent);

    [[nodiscard]] QList<Request> requests() const;
    [[nodiscard]] int openStreams() const;

private:
    void serve(int fd);
    void relay(qint64 device, int deskFd, int phoneFd);
    [[nodiscard]] QByteArray deviceListReply() const; // callers hold m_mutex

    QTemporaryDir m_dir;
    QString m_path;
    mutable std::mutex m_mutex;
    QList<Device> m_devices;
    std::optional<QByteArray> m_rawReply;
    bool m_silent = false;
    QList<Request> m_requests;
    QMultiMap<qint64, int> m_streams; // device id -> desk-side descriptors of open relays
    std::unique_ptr<SocketListener> m_listener; // last: stops before the state it reads goes away
};

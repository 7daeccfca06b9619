#pragma once
#include "Support/SocketListener.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The phone app's end of the session link on a 127.0.0.1 port that stands in for 28280.
// Frames are a type byte, a big-endian 32-bit length and the payload. After the desk's hello
// it greets back, answers pings with pongs, and answers each request by relaying it to a
// control port (FakePhone's) as one HTTP exchange. Writes are queued and sent by the
// connection's own thread, so the test thread never blocks on them.
class PhoneSessionLink {
public:
    // Given a request's meta and body: the answer payload to send, or none to stay silent.
    using Answerer = std::function<std::optional<QByteArray>(const QJsonObject &meta, const QByteArray &body)>;

    explicit PhoneSessionLink(quint16 controlPort);
    ~PhoneSessionLink();
    PhoneSessionLink(const PhoneSessionLink &) = delete;
    PhoneSessionLink &operator=(const PhoneSessionLink &) = delete;

    [[nodiscard]] quint16 port() const { return m_listener->port(); }

    static QByteArray frame(quint8 type, const QByteArray &payload);
    // A request or answer payload: big-endian meta length, compact meta, body.
    static QByteArray envelope(const QJsonObject &meta, const QByteArray &body);

    // The phone's greeting; none: it never greets.
    void setHello(std::optional<QJsonObject> hello);
    void setAnswersPings(bool answers);
    // Replaces the relay to the control port.
    void setAnswerer(Answerer answerer);

    // Queued for every open connection; false when none is open.
    bool send(const QByteArray &bytes);
    bool sendFrame(quint8 type, const QByteArray &payload) { return send(frame(type, payload)); }
    bool sendNote(const QJsonObject &note);

    // What the desk sent: its hellos, the metas and bodies of its requests, the payloads of
    // its pings and pongs.
    [[nodiscard]] QList<QJsonObject> deskHellos() const;
    [[nodiscard]] QList<QJsonObject> requests() const;
    [[nodiscard]] QList<QByteArray> requestBodies() const;
    [[nodiscard]] QList<QByteArray> pings() const;
    [[nodiscard]] QList<QByteArray> pongs() const;
    [[nodiscard]] int connections() const;
    [[nodiscard]] int open() const;
    // Ends the open connections, as when the phone app goes away.
    void hangUp();

private:
    struct Connection;
    void serve(int fd);
    void handle(Connection &connection, quint8 type, const QByteArray &payload);
    [[nodiscard]] std::optional<QByteArray> relay(const QJsonObject &meta, const QByteArray &body) const;

    quint16 m_controlPort;
    mutable std::mutex m_mutex;
    QList<std::shared_ptr<Connection>> m_open;
    std::optional<QJsonObject> m_hello;
    bool m_answersPings = true;
    Answerer m_answerer;
    QList<QJsonObject> m_deskHellos;
    QList<QJsonObject> m_requests;
    QList<QByteArray> m_requestBodies;
    QList<QByteArray> m_pings;
    QList<QByteArray> m_pongs;
    int m_accepted = 0;
    std::unique_ptr<SocketListener> m_listener; // last: stops before the state it reads goes away
};

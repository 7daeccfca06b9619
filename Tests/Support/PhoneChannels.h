#pragma once
#include "Support/SocketListener.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>

// The phone app's two long-lived channels on 127.0.0.1 ports that stand in for 47210 and
// 47211. Video: whatever the test hands over, usually "HV01" frames. Control: JSON objects
// one per line both ways; {"op":"ping"} is answered with {"op":"pong"} unless turned off.
// Writes are queued and sent by the connection's own thread, so a test thread that also
// drives the desk never blocks on a full socket.
class PhoneChannels {
public:
    PhoneChannels();
    ~PhoneChannels();
    PhoneChannels(const PhoneChannels &) = delete;
    PhoneChannels &operator=(const PhoneChannels &) = delete;

    [[nodiscard]] quint16 videoPort() const { return m_video->port(); }
    [[nodiscard]] quint16 controlPort() const { return m_control->port(); }

    // Queues bytes for every open connection of that channel; false when none is open.
    bool sendVideo(const QByteArray &bytes);
    bool sendFrame(const QByteArray &jpeg); // one "HV01" frame
    bool sendControl(const QByteArray &bytes); // as given: add the line feed yourself

    void setAnswersPings(bool answers);
    // Every control line whose "op" is op is answered with reply (a line feed is added).
    void setAnswer(const QString &op, const QByteArray &reply);
    // Lines received on the control channel, without line feeds, pings included.
    [[nodiscard]] QList<QByteArray> controlLines() const;
    [[nodiscard]] int pings() const;
    // Connections accepted so far, and those open now.
    [[nodiscard]] int videoConnections() const;
    [[nodiscard]] int controlConnections() const;
    [[nodiscard]] int openVideo() const;
    [[nodiscard]] int openControl() const;
    // Ends the open connections, as when the phone app goes away.
    void hangUp();

private:
    struct Connection;
    void serve(int fd, bool video);
    bool queue(bool video, const QByteArray &bytes);

    mutable std::mutex m_mutex;
    QList<std::shared_ptr<Connection>> m_open;
    bool m_answersPings = true;
    QMap<QString, QByteArray> m_answers;
    QList<QByteArray> m_lines;
    int m_videoAccepted = 0;
    int m_controlAccepted = 0;
    std::unique_ptr<SocketListener> m_video;   // last: stop before the state they read goes away
    std::unique_ptr<SocketListener> m_control;
};

#pragma once
#include "Support/Places.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <mutex>

#include <qcoro/qcorotask.h>

class QAudioBuffer;
class QWebSocket;
class WeeklyKeySource;

// The gateway's streaming recognition for one listening turn at a time: the pupil's voice
// goes out as 16 kHz PCM in frames of exactly 5,120 bytes, the replies fold into a growing
// transcript. A failed stream is closed once and not replaced: the turn goes on without it.
// begin() and stop() on the main thread, push() from the microphone's; late events of an
// older stream are dropped by its token. The key travels in the Authorization header only.
class R2T2Live : public QObject {
    Q_OBJECT
public:
    // The trimmed transcript, whether it is final (never, here) and the reply count.
    using OnPartial = std::function<void(const QString &text, bool final, qint64 serial)>;

    // weekly: where the key and its gateway come from; env: the configured gateway base.
    R2T2Live(WeeklyKeySource &weekly, EnvMap env, QObject *parent = nullptr);
    ~R2T2Live() override;

    // Opens a stream for a listening turn (ending any earlier one).
    QCoro::Task<> begin(qint64 generation, OnPartial onPartial);
    // Any thread: converts and sends the buffer's first channel; nothing unless started.
    void push(const QAudioBuffer &buffer);
    // Ends the stream politely (end text, then close 1001) or drops what is there.
    void stop();

    [[nodiscard]] bool isStarted() const;

    // A reply this long or longer is not taken.
    static constexpr qint64 maxReplyBytes = 64 * 1024;

private:
    void open(const QString &base, const QUuid &token);
    void sendHello(const QUuid &token);
    void enqueue(const QByteArray &pcm);
    void sendFrames(const QUuid &token, const QList<QByteArray> &frames);
    void consume(const QUuid &token, const QString &message);
    void failOver(const QUuid &token);
    void closeSocket(QWebSocket *socket, bool sayEnd);

    WeeklyKeySource &m_weekly;
    const EnvMap m_env;
    QThreadPool m_queue; // one thread: buffers are converted and framed in order

    mutable std::mutex m_lock; // guards everything below
    QPointer<QWebSocket> m_socket; // main thread only
    bool m_open = false;           // a socket is stored
    bool m_connected = false;
    QList<QByteArray> m_unsent; // frames made before the socket opened
    QUuid m_token = QUuid::createUuid();
    bool m_started = false;
    bool m_usedFallback = false;
    QByteArray m_pending;
    QString m_accumulated;
    qint64 m_serial = 0;
    qint64 m_generation = 0;
    QString m_key;
    OnPartial m_onPartial;
};

#pragma once
#include <QByteArray>
#include <QString>
#include <QtCore/QObject>
#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class QWebSocket;

// One utterance on the gateway's streaming recognition socket: the hello frame, the audio in
// frames of exactly VoiceModelTab::frameBytes, the end text, and the replies folded into the
// transcript as they come. Lives on the thread that opens it.
class R2T2Stream {
public:
    struct Config {
        QString gatewayBase;
        QString key;       // bearer token and hello "secret_key"; never traced
        QString requestId; // a new UUID per stream
        std::chrono::milliseconds openTimeout{5000};
    };
    // Caps what a peer may send in one reply.
    static constexpr qint64 maxReplyBytes = 64 * 1024;

    R2T2Stream();
    ~R2T2Stream();
    R2T2Stream(const R2T2Stream &) = delete;
    R2T2Stream &operator=(const R2T2Stream &) = delete;

    // False when the base gives no socket address, the key holds a control character (nothing
    // is sent) or the socket does not open in time.
    QCoro::Task<bool> open(Config config);
    // 16 kHz PCM16; whole frames go out at once, the rest waits for more.
    void sendAudio(const QByteArray &pcm);
    // Sends the last frame (padded with silence to a whole frame), then the end text; waits for
    // the peer to close, at most quiet; gives the transcript.
    QCoro::Task<QString> finish(std::chrono::milliseconds quiet);
    [[nodiscard]] QString transcript() const { return m_transcript; }
    // One text frame from the peer folded into the transcript; a frame that is no JSON object
    // leaves it as it was.
    [[nodiscard]] static QString fold(const QString &transcript, const QString &message);
    // Called with the transcript after every reply that changed it.
    std::function<void(const QString &)> onTranscript;

private:
    void takeReply(const QString &message);
    void flushFrames(bool padTail);

    std::unique_ptr<QWebSocket> m_socket;
    QMetaObject::Connection m_replies;
    QByteArray m_pending;
    QString m_transcript;
};

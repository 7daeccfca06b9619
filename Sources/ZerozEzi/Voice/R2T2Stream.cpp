/*
 * Carries one utterance over a WebSocket and collects the recognized text. open() connects and
 * sends the hello, sendAudio() buffers bytes and sends whole frames, and finish() sends the tail
 * and the end text, then waits for late replies. Replies arrive through takeReply(), which updates
 * m_transcript at any time the event loop runs, also while finish() is waiting.
 */
#include "Voice/R2T2Stream.h"

#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Voice/R2T2Hello.h"
#include "Voice/VoiceModelTab.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <qcoro/qcorotimer.h>
#include <qcoro/qcorowebsocket.h>

R2T2Stream::R2T2Stream() = default;

R2T2Stream::~R2T2Stream()
{
    if (!m_socket)
        return;
    // The reply handler uses this. m_transcript is destroyed before m_socket, so a reply delivered
    // during teardown would write to a dead string.
    QObject::disconnect(m_replies);
    m_socket->abort();
}

QCoro::Task<bool> R2T2Stream::open(Config config)
{
    const auto address = VoiceModelTab::streamWebSocketURL(config.gatewayBase);
    if (!address)
        co_return false;
    const auto hello = R2T2Hello::jsonString(config.key, config.requestId);
    if (!hello)
        co_return false;
    // The socket writes its handshake without the HTTP client's screening: a control character
    // in the key would start a header line of its own.
    const QByteArray authorization = "Bearer " + config.key.toUtf8();
    if (!HttpClient::isHeaderValue(authorization))
        co_return false;
    m_socket = std::make_unique<QWebSocket>();
    // A message may be split over several frames, so the frame limit alone would not bound a whole
    // reply.
    m_socket->setMaxAllowedIncomingMessageSize(maxReplyBytes);
    m_socket->setMaxAllowedIncomingFrameSize(maxReplyBytes);
    m_replies = QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(),
                     [this](const QString &message) { takeReply(message); });
    QNetworkRequest request{QUrl(*address)};
    request.setRawHeader("Authorization", authorization);
    // The stream may be destroyed during the wait and take the socket with it. After the wait only
    // locals are touched until this pointer has been checked.
    QPointer<QWebSocket> socket = m_socket.get();
    const bool opened = co_await qCoro(socket.data()).open(request, config.openTimeout);
    if (!socket || !opened)
        co_return false;
    socket->sendTextMessage(*hello);
    co_return true;
}

void R2T2Stream::sendAudio(const QByteArray &pcm)
{
    m_pending.append(pcm);
    flushFrames(false);
}

void R2T2Stream::flushFrames(bool padTail)
{
    // Without a connection the bytes stay in m_pending and go out with a later sendAudio() or
    // finish() that finds the socket connected.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Zero bytes are silence in PCM16. If a frame were 1000 bytes and 2300 were pending, 2300 %
    // 1000 = 300, so 700 zeros would be added.
    if (padTail && !m_pending.isEmpty() && m_pending.size() % VoiceModelTab::frameBytes != 0)
        m_pending.append(QByteArray(VoiceModelTab::frameBytes - m_pending.size() % VoiceModelTab::frameBytes, '\0'));
    qsizetype at = 0;
    for (; at + VoiceModelTab::frameBytes <= m_pending.size(); at += VoiceModelTab::frameBytes)
        m_socket->sendBinaryMessage(m_pending.mid(at, VoiceModelTab::frameBytes));
    // at now stands behind the last whole frame; the remainder moves to the front for the next
    // call.
    m_pending.remove(0, at);
}

QCoro::Task<QString> R2T2Stream::finish(std::chrono::milliseconds quiet)
{
    // With no connection there is nothing to wait for, so the text gathered so far is returned at
    // once.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        co_return m_transcript;
    flushFrames(true);
    m_socket->sendTextMessage(VoiceModelTab::eosText);
    QPointer<QWebSocket> socket = m_socket.get();
    // The wake-up lives in this frame, not on the socket: a wait on the socket would never end
    // if the stream (and with it the socket) went away meanwhile.
    QTimer wake;
    wake.setSingleShot(true);
    // Restarting the timer with 0 ends the wait early, when the peer closes or the socket is
    // destroyed; otherwise it runs for the full quiet time.
    QObject::connect(socket, &QWebSocket::disconnected, &wake, [&wake] { wake.start(0); });
    QObject::connect(socket, &QObject::destroyed, &wake, [&wake] { wake.start(0); });
    wake.start(quiet);
    co_await wake;
    if (!socket) // the stream itself went away
        co_return QString();
    // Still open here means the quiet time ran out before the peer closed.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->close();
    co_return m_transcript;
}

QString R2T2Stream::fold(const QString &transcript, const QString &message)
{
    const auto event = Json::parseObject(message.toUtf8());
    return event ? VoiceModelTab::applyStreamEvent(transcript, *event) : transcript;
}

void R2T2Stream::takeReply(const QString &message)
{
    const QString folded = fold(m_transcript, message);
    if (folded == m_transcript)
        return;
    // Stored before the callback runs, so a callback that reads transcript() sees the new text.
    m_transcript = folded;
    if (onTranscript)
        onTranscript(m_transcript);
}

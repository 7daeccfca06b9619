/*
 * Streams microphone audio to a speech gateway over a WebSocket and hands the growing transcript
 * to a callback. begin() looks up the weekly key and gateway base, then open() makes the socket;
 * push() passes audio to a one-thread pool, where it is converted and cut into frames that
 * sendFrames() sends on, and consume() folds the replies into one text. m_lock guards the state
 * these steps share. A token renewed by each begin() and stop() marks the current turn, so steps
 * left over from an earlier turn find a different token and do nothing.
 */
#include "R2T2Live.h"

#include "Clients/WeeklyKeySource.h"
#include "Platform/MicPcm.h"
#include "Services/SharedDefaults.h"
#include "Support/HttpClient.h"
#include "Support/Json.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Support/Text.h"
#include "Voice/R2T2Hello.h"
#include "Voice/VoiceModelTab.h"

#include <QAudioBuffer>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

namespace {

constexpr int openTimeoutMs = 60000;
constexpr int closeWaitMs = 5000;

} // namespace

R2T2Live::R2T2Live(WeeklyKeySource &weekly, EnvMap env, QObject *parent)
    : QObject(parent), m_weekly(weekly), m_env(std::move(env))
{
    // One thread keeps the buffers in order: enqueue() appends to m_pending, and two threads could
    // append a later buffer before an earlier one.
    m_queue.setMaxThreadCount(1);
}

R2T2Live::~R2T2Live()
{
    // Stopping comes first, so that conversions still queued find m_started false and return; the
    // wait is needed because those tasks hold a bare pointer to this object.
    stop();
    m_queue.waitForDone();
}

bool R2T2Live::isStarted() const
{
    const std::lock_guard lock(m_lock);
    return m_started;
}

QCoro::Task<> R2T2Live::begin(qint64 generation, OnPartial onPartial)
{
    stop();
    QUuid token;
    {
        const std::lock_guard lock(m_lock);
        m_token = token = QUuid::createUuid();
        m_started = true;
        m_usedFallback = false;
        m_pending.clear();
        m_accumulated.clear();
        m_serial = 0;
        m_generation = generation;
        m_key.clear();
        m_onPartial = std::move(onPartial);
    }
    QPointer self(this);
    const WeeklyKeyPeek week = co_await m_weekly.peek();
    // The object may be destroyed while the key is being looked up, so this check must come before
    // any member is touched, m_lock included.
    if (!self)
        co_return;
    {
        const std::lock_guard lock(m_lock);
        if (m_token != token) // stopped or begun again meanwhile
            co_return;
        // An invalid week gives an empty key, and open() then sends no Authorization header; the
        // week's base is still used unless it is blank.
        m_key = week.valid ? week.key : QString();
    }
    const QString base = Text::trimmed(week.base).isEmpty() ? SharedDefaults::systemGatewayBase(m_env) : week.base;
    open(base, token);
    LiveProof::status(QStringLiteral("r2t2 listen generation=") + QString::number(generation));
}

void R2T2Live::open(const QString &base, const QUuid &token)
{
    const auto address = VoiceModelTab::streamWebSocketURL(base);
    if (!address)
        return; // the turn stays started and silent
    QString key;
    {
        const std::lock_guard lock(m_lock);
        key = m_key;
    }
    QNetworkRequest request{QUrl(*address)};
    request.setTransferTimeout(openTimeoutMs);
    if (!key.isEmpty()) {
        // The handshake is written without the HTTP client's screening: a control character
        // would start a header line of its own.
        const QByteArray authorization = "Bearer " + key.toUtf8();
        if (!HttpClient::isHeaderValue(authorization))
            return;
        request.setRawHeader("Authorization", authorization);
    }
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(maxReplyBytes);
    socket->setMaxAllowedIncomingFrameSize(maxReplyBytes);
    {
        const std::lock_guard lock(m_lock);
        // The turn may have ended since begin() checked it. This socket was not yet stored in
        // m_socket, so stop() could not have closed it and it is let go here.
        if (m_token != token) {
            socket->deleteLater();
            return;
        }
        m_socket = socket;
        m_open = true;
        m_connected = false;
        m_unsent.clear();
    }
    connect(socket, &QWebSocket::connected, this, [this, token] { sendHello(token); });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, token](const QString &m) { consume(token, m); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, token](const QByteArray &m) { consume(token, QString::fromUtf8(m)); });
    // A close by either side, or a failed handshake, is a failure of the current stream.
    connect(socket, &QWebSocket::disconnected, this, [this] {
        QUuid current;
        {
            const std::lock_guard lock(m_lock);
            current = m_token;
        }
        failOver(current);
    });
    socket->open(request);
}

void R2T2Live::sendHello(const QUuid &token)
{
    QPointer<QWebSocket> socket;
    QList<QByteArray> unsent;
    {
        const std::lock_guard lock(m_lock);
        if (m_token != token || !m_socket)
            return;
        socket = m_socket;
        m_connected = true;
        // Frames cut before the handshake finished are taken in the same locked step that sets
        // m_connected, so each frame is either in this list or sent directly by sendFrames(). They
        // go out after the hello.
        unsent = std::exchange(m_unsent, {});
    }
    // The key already travels in the Authorization header; the gateway does not need it again.
    const auto hello = R2T2Hello::jsonString(QString(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!hello)
        return;
    if (socket->sendTextMessage(*hello) <= 0) {
        failOver(token);
        return;
    }
    for (const QByteArray &frame : unsent)
        socket->sendBinaryMessage(frame);
}

void R2T2Live::push(const QAudioBuffer &buffer)
{
    {
        const std::lock_guard lock(m_lock);
        if (!m_started)
            return;
    }
    auto copy = MicPcm::firstChannel(buffer);
    if (!copy)
        return;
    // The pool belongs to this object and is drained before it goes.
    m_queue.start([this, copy = std::move(*copy)] { enqueue(MicPcm::to16k(copy)); });
}

void R2T2Live::enqueue(const QByteArray &pcm)
{
    if (pcm.isEmpty())
        return;
    QList<QByteArray> frames;
    QUuid token;
    {
        const std::lock_guard lock(m_lock);
        if (!m_started || !m_open)
            return;
        token = m_token;
        m_pending.append(pcm);
        qsizetype at = 0;
        // Only whole frames leave; the remainder waits for the next buffer. If frameBytes were
        // 1000, 2500 pending bytes would give two frames, at would end at 2000 and 500 bytes would
        // stay.
        for (; at + VoiceModelTab::frameBytes <= m_pending.size(); at += VoiceModelTab::frameBytes)
            frames.append(m_pending.mid(at, VoiceModelTab::frameBytes));
        m_pending.remove(0, at);
    }
    if (!frames.isEmpty())
        postTo(this, [this, token, frames] { sendFrames(token, frames); });
}

void R2T2Live::sendFrames(const QUuid &token, const QList<QByteArray> &frames)
{
    QPointer<QWebSocket> socket;
    {
        const std::lock_guard lock(m_lock);
        if (m_token != token || !m_socket)
            return;
        if (!m_connected) {
            m_unsent.append(frames);
            return;
        }
        socket = m_socket;
    }
    // Send errors show up as a close, handled there.
    for (const QByteArray &frame : frames)
        socket->sendBinaryMessage(frame);
}

void R2T2Live::consume(const QUuid &token, const QString &message)
{
    const auto reply = Json::parseObject(message.toUtf8());
    if (!reply)
        return;
    QString text;
    bool changed = false;
    qint64 serial = 0;
    OnPartial onPartial;
    {
        const std::lock_guard lock(m_lock);
        if (m_token != token || !m_started)
            return;
        const QString folded = VoiceModelTab::applyStreamEvent(m_accumulated, *reply);
        // The untrimmed texts are compared but the trimmed one is reported, so going from "ab" to
        // "ab " reports "ab" again.
        changed = folded != m_accumulated;
        m_accumulated = folded;
        // Counts each reply folded in, even one that changes nothing: if the second of three
        // leaves the text as it was, the callback sees serials 1 and 3.
        serial = ++m_serial;
        onPartial = m_onPartial;
        text = Text::trimmed(folded);
    }
    // Called with the lock released, so the callback may itself call isStarted() or stop(), which
    // take m_lock.
    if (changed && !text.isEmpty() && onPartial)
        onPartial(text, false, serial);
}

// Ends the stream at most once per begin() and opens no other. m_started and the token stay as
// they are, so isStarted() remains true until stop(), while the cleared m_open makes enqueue()
// drop further audio.
void R2T2Live::failOver(const QUuid &token)
{
    QPointer<QWebSocket> socket;
    {
        const std::lock_guard lock(m_lock);
        if (m_token != token || !m_started || m_usedFallback)
            return;
        m_usedFallback = true;
        socket = std::exchange(m_socket, nullptr);
        m_open = false;
        m_connected = false;
        m_unsent.clear();
    }
    if (socket)
        closeSocket(socket, false);
    LiveProof::status(QStringLiteral("r2t2 stream closed, no direct fallback (0.21)"));
}

void R2T2Live::stop()
{
    bool wasStarted = false;
    bool connected = false;
    QPointer<QWebSocket> socket;
    {
        const std::lock_guard lock(m_lock);
        wasStarted = std::exchange(m_started, false);
        socket = std::exchange(m_socket, nullptr);
        m_open = false;
        connected = std::exchange(m_connected, false);
        m_unsent.clear();
        // A fresh token turns away a begin() still waiting for its key and frames already posted
        // for the old turn.
        m_token = QUuid::createUuid();
    }
    // The end marker is sent only if the handshake had finished; a socket still connecting is just
    // closed.
    if (socket)
        closeSocket(socket, wasStarted && connected);
}

void R2T2Live::closeSocket(QWebSocket *socket, bool sayEnd)
{
    // Cuts this object's handlers first, so that the close below does not come back through
    // failOver() and late replies no longer reach consume().
    socket->disconnect(this);
    if (sayEnd)
        socket->sendTextMessage(VoiceModelTab::eosText);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // A closing or closed socket (this may run inside its own close report) is only let go.
        if (socket->state() == QAbstractSocket::ConnectingState || socket->state() == QAbstractSocket::HostLookupState)
            socket->abort();
        socket->deleteLater();
        return;
    }
    // The socket is its own receiver here, so its deletion does not depend on this object's
    // handlers. Whichever comes first, the close report or the timer of closeWaitMs, deletes it.
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    // A peer that never answers the close is not waited for forever.
    QTimer::singleShot(closeWaitMs, socket, &QObject::deleteLater);
}

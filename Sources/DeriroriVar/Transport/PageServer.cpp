/*
 * Serves published HTML pages and accepts posted cues over loopback HTTP, one request per
 * connection. publish() stores a page from the caller's thread; a later request passes serve(),
 * which gathers its bytes, then respond(), which checks Host and Origin before pageFor() or
 * handleCue() makes the body. The listener and its sockets live on m_thread, so requests are
 * handled there one callback at a time, while m_lock guards what other threads touch: the pages,
 * the port, the failure flag and the speaker. Nothing can be fetched before start() has run.
 */
#include "Transport/PageServer.h"

#include "Lessons/AnimationCourse.h"
#include "Lessons/AnimationCueGate.h"
#include "Lessons/PageListen.h"
#include "Support/LiveProof.h"
#include "Support/Places.h"

#include <QDir>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

struct PageServer::Request {
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

namespace {
using Request = PageServer::Request;
const QString missingPage = QStringLiteral("<p>这一页已经不在了。</p>");

// Pages run only inline code of their own and load nothing from elsewhere; cues go back to
// this server alone.
QByteArray contentPolicy()
{
    return QByteArrayLiteral("default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                             "img-src data: blob:; media-src data: blob:; font-src data:; connect-src 'self'; "
                             "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 421: return "Misdirected Request";
    default: return "Error";
    }
}

QByteArray response(int status, const QByteArray &type, const QByteArray &body, bool page)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonFor(status) + "\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (page)
        head += "Content-Security-Policy: " + contentPolicy() + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    return head + body;
}

QByteArray refusal(int status)
{
    return response(status, "text/plain; charset=utf-8", reasonFor(status), false);
}

// The head up to its blank line; none while incomplete.
std::optional<Request> parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    Request request;
    QList<QByteArray> parts;
    for (const auto &piece : lines.value(0).trimmed().split(' '))
        if (!piece.isEmpty())
            parts << piece;
    request.method = parts.value(0, "GET");
    request.target = parts.value(1, "/");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (request.headers.contains(name) && (name == "host" || name == "content-length" || name == "origin"))
            return std::nullopt; // a repeated deciding header is not guessed at
        request.headers.insert(name, line.mid(colon + 1).trimmed());
    }
    return request;
}

// The match is exact and needs the port: on 47213, localhost:47213 passes and a bare localhost
// does not. A foreign name that DNS points at loopback still arrives in Host under its own name
// and fails here.
bool namesThisServer(const QByteArray &host, quint16 port)
{
    const QByteArray suffix = ':' + QByteArray::number(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool fromThisServer(const QByteArray &origin, quint16 port)
{
    return origin.isEmpty() || namesThisServer(origin.startsWith("http://") ? origin.mid(7) : QByteArray(), port);
}

QString animationVault()
{
    const QString named = Places::envValue(Places::processEnvironment(), QStringLiteral("RODAZA_VAULT"));
    if (!named.isEmpty())
        return named;
    return Places::dataHome() + QStringLiteral("/RodazaVault");
}
}

PageServer::PageServer(Config config)
    : m_config(std::move(config)),
      m_runPath(AnimationCueGate::newRunToken()),
      m_cueToken(AnimationCueGate::newRunToken())
{
    m_thread.setObjectName(QStringLiteral("zizivizo.page"));
}

PageServer::~PageServer()
{
    // The listener must be deleted on the thread it lives on, and the blocking call needs that
    // thread's event loop still running, so quit() comes after it. The accepted sockets are the
    // listener's children and go with it. Running this destructor on m_thread itself would
    // deadlock.
    if (m_thread.isRunning()) {
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; m_server = nullptr; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
}

void PageServer::start()
{
    {
        const std::lock_guard lock(m_lock);
        if (m_started)
            return;
        m_started = true;
    }
    m_thread.start();
    // Made without a parent, since moveToThread() refuses an object that has one. With m_server as
    // context, the connection handler and the queued open() both run on m_thread, and start() may
    // return before a port is bound.
    m_server = new QTcpServer;
    m_server->moveToThread(&m_thread);
    QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    QMetaObject::invokeMethod(m_server, [this] { open(0); });
}

void PageServer::open(int index)
{
    const QList<quint16> candidates = PageListen::candidates(m_config.firstPort, m_config.portCount);
    for (; index < candidates.size(); ++index) {
        const quint16 port = candidates[index];
        if (m_server->listen(QHostAddress::LocalHost, port)) {
            LiveProof::status(QStringLiteral("listen %1 page=1").arg(port));
            const std::lock_guard lock(m_lock);
            m_listenFailed = false;
            m_boundPort = port;
            return;
        }
        // Taken by another program (AddressInUseError) or refused otherwise: the next one.
        LiveProof::status(QStringLiteral("listen_fail %1 ").arg(port) + m_server->errorString());
    }
    LiveProof::status(QStringLiteral("listen_fail %1 page exhausted").arg(m_config.firstPort));
    const std::lock_guard lock(m_lock);
    m_listenFailed = true;
    m_boundPort = 0;
}

void PageServer::serve(QTcpSocket *socket)
{
    // The timer and the handlers belong to the socket and die with it. An answer does not stop the
    // timer, so it also ends a connection whose client never takes the reply; abort() leads to
    // disconnected and so to deleteLater().
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    timer->start(m_config.requestTimeoutMs);
    auto bytes = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, bytes] {
        if (socket->property("answered").toBool())
            return;
        *bytes += socket->readAll();
        const qsizetype headEnd = bytes->indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (bytes->size() > m_config.maxHeadBytes)
                answer(socket, refusal(413));
            return;
        }
        if (headEnd > m_config.maxHeadBytes)
            return answer(socket, refusal(413));
        auto request = parseHead(bytes->left(headEnd));
        if (!request)
            return answer(socket, refusal(400));
        bool lengthOk = true;
        const QByteArray lengthText = request->headers.value("content-length", "0");
        const qint64 length = lengthText.toLongLong(&lengthOk);
        if (!lengthOk || length < 0)
            return answer(socket, refusal(400));
        // Larger bodies are refused before they are read.
        if (length > m_config.maxBodyBytes)
            return answer(socket, refusal(413));
        // The 4 is the blank line's CR LF CR LF. With headEnd 100 and length 20 the request is
        // whole at 124 bytes; whatever follows is left out by mid().
        if (bytes->size() - headEnd - 4 < length)
            return; // the rest of the body is still on its way
        request->body = bytes->mid(headEnd + 4, length);
        answer(socket, respond(*request));
    });
}

void PageServer::answer(QTcpSocket *socket, const QByteArray &reply)
{
    // disconnectFromHost() first lets the written reply drain, and more client bytes can arrive
    // meanwhile; the property keeps serve() from answering a second time.
    socket->setProperty("answered", true);
    socket->write(reply);
    socket->disconnectFromHost();
}

QByteArray PageServer::respond(const Request &request)
{
    const quint16 port = boundPort();
    if (!namesThisServer(request.headers.value("host"), port))
        return refusal(421);
    if (!fromThisServer(request.headers.value("origin"), port))
        return refusal(403);
    const qsizetype query = request.target.indexOf('?');
    const QByteArray path = query < 0 ? request.target : request.target.left(query);
    if (request.method == "POST" && path == "/anim-cue") {
        AnimationCueGate::Request cue;
        cue.method = request.method;
        cue.host = request.headers.value("host");
        cue.token = request.headers.value(AnimationCueGate::tokenHeader.toLower());
        cue.origin = request.headers.value("origin");
        cue.body = request.body;
        if (const int status = AnimationCueGate::refusal(cue, m_cueToken, port); status != 0)
            return refusal(status);
        return response(200, "application/json; charset=utf-8", handleCue(request.body), false);
    }
    // The whole target is the key here, query included. Outer slashes are stripped, so /run/id/
    // and /run/id ask for the same page.
    QString key = QString::fromUtf8(request.target);
    while (key.startsWith(u'/'))
        key.remove(0, 1);
    while (key.endsWith(u'/'))
        key.chop(1);
    return response(200, "text/html; charset=utf-8", pageFor(key).toUtf8(), true);
}

QString PageServer::pageFor(const QString &key) const
{
    // For key run/id the part before the first slash must equal m_runPath and the rest is looked
    // up as the id, with case significant. The token goes into the served text, so m_pages keeps
    // the HTML as published.
    const qsizetype slash = key.indexOf(u'/');
    if (slash < 0 || key.left(slash) != m_runPath)
        return missingPage;
    const std::lock_guard lock(m_lock);
    const auto found = m_pages.constFind(key.mid(slash + 1));
    return found == m_pages.cend() ? missingPage : AnimationCueGate::withRunToken(*found, m_cueToken);
}

QByteArray PageServer::handleCue(const QByteArray &body)
{
    const AnimationCourse::Cue cue = AnimationCourse::parseCue(body);
    // A speaker from the config wins over one set later. It is copied under the lock but called
    // without it, so a slow voice does not block publish() or setSpeaker(); it does hold up the
    // page thread until it returns.
    std::function<bool(const QString &)> speak = m_config.speak;
    if (!speak) {
        const std::lock_guard lock(m_lock);
        speak = m_speaker;
    }
    bool spoken = false;
    if (speak && AnimationCueGate::wantsSpeech(cue, Places::processEnvironment()))
        spoken = speak(cue.speech.trimmed());
    return AnimationCourse::handleCue(body, animationVault(), spoken);
}

void PageServer::setSpeaker(std::function<bool(const QString &text)> speak)
{
    const std::lock_guard lock(m_lock);
    m_speaker = std::move(speak);
}

std::optional<QString> PageServer::publish(const QString &html)
{
    // The same upper-case id serves as map key and as the end of the address, so the two must stay
    // identical. Entries are kept for as long as the server lives.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    quint16 port = 0;
    {
        const std::lock_guard lock(m_lock);
        if (m_listenFailed || html.isEmpty())
            return std::nullopt;
        m_pages.insert(id, html);
        port = m_boundPort;
    }
    return QStringLiteral("http://127.0.0.1:%1/").arg(port != 0 ? port : m_config.firstPort) + m_runPath + u'/' + id;
}

quint16 PageServer::boundPort() const
{
    const std::lock_guard lock(m_lock);
    return m_boundPort;
}

bool PageServer::listenFailed() const
{
    const std::lock_guard lock(m_lock);
    return m_listenFailed;
}

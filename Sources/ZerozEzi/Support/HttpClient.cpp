#include "HttpClient.h"

#include "Support/LaterDeleter.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadStorage>
#include <QScopeGuard>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace {

// The most a body hands on (to its sink or its buffer) in one go.
constexpr qint64 pieceBytes = 32 * 1024;

// A manager is shared by every request of its thread; a jar that keeps nothing stops one
// caller's cookies from reaching another's requests.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

QThreadStorage<QNetworkAccessManager *> &managers()
{
    // Qt deletes a thread's manager when the thread ends.
    static QThreadStorage<QNetworkAccessManager *> perThread;
    return perThread;
}

QNetworkAccessManager &threadNetwork()
{
    QThreadStorage<QNetworkAccessManager *> &all = managers();
    if (!all.hasLocalData() || !all.localData()) {
        auto *network = new QNetworkAccessManager;
        network->setCookieJar(new NoCookies(network));
        all.setLocalData(network);
        // The main thread ends after the application: its manager goes first, while Qt can
        // still wind its connections down.
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread())
            qAddPostRoutine([] { managers().setLocalData(nullptr); });
    }
    return *all.localData();
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty()
        && url.userInfo().isEmpty();
}

HttpClient::Outcome failure(HttpClient::Error error, const QString &text)
{
    HttpClient::Outcome out;
    out.error = error;
    out.errorText = text;
    return out;
}

// Errors Qt reports alongside a whole HTTP answer (4xx and 5xx statuses; Qt files 400 under
// its protocol errors); the rest mean the answer did not arrive whole.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// A request with credentials follows redirects only within its origin.
bool carriesCredentials(const HttpClient::Request &request)
{
    if (request.carriesSecret)
        return true;
    return std::any_of(request.headers.begin(), request.headers.end(), [](const auto &header) {
        const QByteArray name = header.first.toLower();
        return name == "authorization" || name == "proxy-authorization" || name == "cookie";
    });
}

// The checks made before anything is sent: the refusal, or nothing when the request may go.
std::optional<HttpClient::Outcome> screen(const HttpClient::Request &request)
{
    using Error = HttpClient::Error;
    // Credentials in the address would stay in the thread's shared manager.
    if (!isWebAddress(request.url))
        return failure(Error::BadRequest, QStringLiteral("not an http(s) address with a host"));
    if (!HttpClient::isToken(request.method))
        return failure(Error::BadRequest, QStringLiteral("bad method"));
    // Anyone on the way could read a secret sent in the clear; loopback never leaves the machine.
    if (carriesCredentials(request) && request.url.scheme() != u"https" && !HttpClient::isLoopbackHost(request.url.host()))
        return failure(Error::BadRequest, QStringLiteral("credentials go only over https"));
    for (const auto &[name, value] : request.headers) {
        // The value may be a secret: the text names neither.
        if (!HttpClient::isToken(name) || !HttpClient::isHeaderValue(value))
            return failure(Error::RefusedHeader, QStringLiteral("header refused"));
    }
    return std::nullopt;
}

} // namespace

bool HttpClient::isLoopbackHost(const QString &host)
{
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

bool HttpClient::isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

bool HttpClient::isHeaderValue(QByteArrayView value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const uchar c = uchar(value[i]);
        if (c < 0x20 || c == 0x7f)
            return false;
        // U+0080–U+009F are 0xC2 0x80–0x9F in UTF-8.
        if (c == 0xc2 && i + 1 < value.size() && uchar(value[i + 1]) >= 0x80 && uchar(value[i + 1]) <= 0x9f)
            return false;
    }
    return true;
}

bool HttpClient::isHeaderValue(QStringView value)
{
    return isHeaderValue(QByteArrayView(value.toUtf8()));
}

void HttpClient::Stopper::stop()
{
    m_stopped = true;
    if (m_hook)
        m_hook();
}

QCoro::Task<HttpClient::Outcome> HttpClient::send(Request request) const
{
    // Nothing below touches this: the client may go while the request runs.
    if (auto refused = screen(request))
        co_return *refused;
    if (request.stopper && request.stopper->stopped())
        co_return failure(Error::Stopped, QStringLiteral("transfer stopped"));

    QNetworkRequest wire(request.url);
    // Qt applies the policy while it follows, without a round trip through this thread, so
    // that a peer closing its connection meanwhile does not make Qt send the request again.
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      carriesCredentials(request) ? QNetworkRequest::SameOriginRedirectPolicy
                                                  : QNetworkRequest::NoLessSafeRedirectPolicy);
    wire.setMaximumRedirectsAllowed(request.maxRedirects);
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wire.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (request.idleTimeoutMs > 0)
        wire.setTransferTimeout(request.idleTimeoutMs);
    for (const auto &[name, value] : request.headers)
        wire.setRawHeader(name, value);

    QNetworkAccessManager &network = threadNetwork();
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(
        request.body ? network.sendCustomRequest(wire, request.method, *request.body)
                     : network.sendCustomRequest(wire, request.method, static_cast<QIODevice *>(nullptr)));
    QNetworkReply *r = reply.get();

    Error stop = Error::None; // set by us just before we abort
    QByteArray body;
    qint64 counted = 0;
    // A long body piles up while the thread is busy: it is taken a bounded piece at a time, the
    // thread's other events (a key, a frame) in between. The rest is asked for by a queued call
    // that may run after this frame is gone, so it checks that it still is.
    const auto alive = std::make_shared<bool>(true);
    const auto gone = qScopeGuard([alive] { *alive = false; });
    bool more = false; // such a call is on its way
    const auto end = [&stop, r](Error why) {
        if (stop != Error::None)
            return;
        stop = why;
        r->abort();
    };
    bool headTold = false;
    // A redirect's own head is not the answer's.
    const auto head = [&](bool final) {
        if (headTold || !request.onHead || stop != Error::None)
            return;
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || (!final && status.toInt() >= 300 && status.toInt() <= 399))
            return;
        headTold = true;
        request.onHead(status.toInt());
    };
    std::function<void()> take;
    take = [&] {
        head(false);
        const QByteArray piece = r->read(pieceBytes);
        if (r->bytesAvailable() > 0 && !more && stop == Error::None) {
            more = true;
            QMetaObject::invokeMethod(
                r,
                [alive, &more, &take] {
                    if (!*alive)
                        return;
                    more = false;
                    take();
                },
                Qt::QueuedConnection);
        }
        if (piece.isEmpty() || stop != Error::None)
            return;
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool toSink = request.sink && status >= 200 && status <= 299;
        if (!toSink && !request.keepBody)
            return;
        counted += piece.size();
        if (counted > request.bodyCap)
            return end(Error::TooLarge);
        if (!toSink)
            body += piece;
        else if (!request.sink(piece))
            end(Error::Stopped);
    };
    // Qt tells the certificate's faults before it ends the reply with a bare handshake error.
    bool untrusted = false;
    const auto checking = QObject::connect(r, &QNetworkReply::sslErrors, r, [&untrusted] { untrusted = true; });
    const auto reading = QObject::connect(r, &QNetworkReply::readyRead, r, take);
    const auto heading = QObject::connect(r, &QNetworkReply::metaDataChanged, r, [&head] { head(false); });
    if (request.stopper)
        request.stopper->m_hook = [&end] { end(Error::Stopped); };
    const std::unique_ptr<QTimer, LaterDeleter> deadline(new QTimer);
    deadline->setSingleShot(true);
    QObject::connect(deadline.get(), &QTimer::timeout, r, [&end] { end(Error::Timeout); });
    deadline->start(request.timeoutMs);

    co_await r;
    deadline->stop();
    if (stop == Error::None && r->isOpen()) {
        head(true);
        take();
        // What is left goes the same way, a piece per turn of the event loop; a stop still ends it.
        while (stop == Error::None && r->isOpen() && r->bytesAvailable() > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            take();
        }
    }
    if (request.stopper)
        request.stopper->m_hook = nullptr;
    QObject::disconnect(reading);
    QObject::disconnect(heading);
    QObject::disconnect(checking);

    switch (stop) {
    case Error::None:
        break;
    case Error::Timeout:
        co_return failure(stop, timeoutText);
    case Error::TooLarge:
        co_return failure(stop, QStringLiteral("reply larger than %1 bytes").arg(request.bodyCap));
    default:
        co_return failure(stop, QStringLiteral("transfer stopped"));
    }
    switch (r->error()) {
    case QNetworkReply::OperationCanceledError: // only Qt's idle timer cancels without us
        co_return failure(Error::IdleTimeout, timeoutText);
    case QNetworkReply::TooManyRedirectsError:
        co_return failure(Error::TooManyRedirects, QStringLiteral("more than %1 redirects").arg(request.maxRedirects));
    // The address was checked to be http(s), so an unknown protocol can only come from a
    // redirect; Qt follows none off the web.
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
        co_return failure(Error::RefusedRedirect, QStringLiteral("redirect refused"));
    default:
        break;
    }
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (untrusted && !status.isValid())
        co_return failure(Error::Certificate, r->errorString());
    if (!status.isValid() || !isStatusError(r->error()))
        co_return failure(Error::Network, r->errorString());
    Outcome out;
    out.status = status.toInt();
    out.body = std::move(body);
    co_return out;
}

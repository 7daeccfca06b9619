#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// The desk's one way to make an HTTP request. Each thread that calls send() gets its own
// network manager, made on first use and kept until the thread ends; the awaiting coroutine
// resumes on the calling thread, which needs a running event loop. No cookies, cache or
// credentials carry over from one request to the next. Caps, time-outs, the redirect policy
// and header screening live here and nowhere else.
class HttpClient
{
public:
    enum class Error {
        None,
        Timeout,          // the whole exchange took longer than timeoutMs
        IdleTimeout,      // no bytes for idleTimeoutMs
        TooLarge,         // the body went past bodyCap
        Network,          // no whole HTTP answer came (refused, reset, cut short, TLS…)
        Certificate,      // the peer's certificate did not pass the TLS checks: nothing was sent
        BadRequest,       // no http(s) address with a host, credentials in the address or over plain
                          // http off loopback, or a bad method
        RefusedHeader,    // a header name or value would break the request's lines
        RefusedRedirect,  // a redirect the policy does not allow
        TooManyRedirects, // more than maxRedirects
        Stopped,          // the sink refused a piece
    };

    // Lets another party end a running exchange early (a watchdog, the pupil's stop): stop()
    // on the calling thread, at any time; the exchange then ends with Error::Stopped, and one
    // stopped before it starts never reaches the wire.
    class Stopper {
    public:
        void stop();
        [[nodiscard]] bool stopped() const { return m_stopped; }

    private:
        friend class HttpClient;
        bool m_stopped = false;
        std::function<void()> m_hook;
    };

    struct Request {
        QByteArray method = "GET";
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers; // a later header of the same name wins
        std::optional<QByteArray> body;
        int timeoutMs = 12000;            // the whole exchange, connection included
        int idleTimeoutMs = 0;            // no bytes for this long ends it; 0: no such limit
        qint64 bodyCap = 8 * 1024 * 1024; // a longer body is no answer
        bool keepBody = true;             // false: the body is read and dropped, so no cap applies
        // Set when the address or body holds a secret. Such a request, and any with an
        // Authorization, Proxy-Authorization or Cookie header, follows redirects only within
        // its origin (scheme, host and port), and goes only to https or a loopback host;
        // others never follow from https to http.
        bool carriesSecret = false;
        int maxRedirects = 5;
        // When set, a 2xx body goes here piece by piece (on the calling thread) instead of
        // into Outcome::body, counted against bodyCap; returning false ends the exchange.
        std::function<bool(const QByteArray &piece)> sink;
        // When set, called once with the final status (redirects followed) as soon as the
        // answer's head is in, before any of its body reaches the sink.
        std::function<void(int status)> onHead;
        std::shared_ptr<Stopper> stopper;
    };

    struct Outcome {
        std::optional<int> status; // any HTTP status; absent whenever error is set
        QByteArray body;           // empty whenever error is set
        Error error = Error::None;
        QString errorText;         // for logs; "request timeout" for both time-outs
        [[nodiscard]] bool timedOut() const { return error == Error::Timeout || error == Error::IdleTimeout; }
        bool operator==(const Outcome &) const = default;
    };

    inline static const QString timeoutText = QStringLiteral("request timeout");

    // The header screening, for code that must build a request line itself.
    // RFC 9110 token characters: what a method or a header name may hold. "X-Mode" -> true.
    [[nodiscard]] static bool isToken(QByteArrayView text);
    // No control character: C0, DEL, or C1 (U+0080–U+009F written as UTF-8), so a value can
    // neither start a line of its own nor end one for a reader that takes C1 NEL as a break.
    [[nodiscard]] static bool isHeaderValue(QByteArrayView value);
    [[nodiscard]] static bool isHeaderValue(QStringView value);
    // A host on this computer, whose traffic never leaves it: "localhost", "127.0.0.1", "::1".
    [[nodiscard]] static bool isLoopbackHost(const QString &host);

    // Sends the request and resumes on the calling thread with its outcome. The client may be
    // destroyed before the task ends; a refused request never reaches the wire.
    [[nodiscard]] QCoro::Task<Outcome> send(Request request) const;
};

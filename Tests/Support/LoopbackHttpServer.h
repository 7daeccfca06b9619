#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A real HTTP/1.1 peer on 127.0.0.1 for tests, served from its own threads so that the code
// under test may block or await. One request per connection; the answer closes it.
struct HttpRequest {
    QByteArray method;
    QByteArray target;              // path with query, as sent
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    [[nodiscard]] QByteArray path() const;  // target without the query
    [[nodiscard]] QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

struct HttpResponse {
    enum class Kind {
        Whole,  // status, headers, Content-Length and body
        Stream, // status and headers, then chunks with pauses, then close (no Content-Length)
        Raw,    // the chunks' bytes exactly as given, then close
        Stall,  // read the request, never answer until the server stops
        Close,  // close without a byte
    };
    struct Chunk {
        QByteArray bytes;
        int delayMs = 0; // pause before this chunk
        // Held until this says so (asked on the server's thread), for a test that must see
        // the pieces before apart whatever the machine's load.
        std::function<bool()> sendWhen = {};
    };
    Kind kind = Kind::Whole;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QList<Chunk> chunks;
    // Stream and Raw: end with a reset (RST) instead of an orderly close.
    bool resetAtEnd = false;

    static HttpResponse text(int status, const QByteArray &body, const QByteArray &type = "text/plain; charset=utf-8");
    static HttpResponse json(int status, const QByteArray &body);
    // Server-sent events: each entry is written as its own chunk after delayMs.
    static HttpResponse sse(const QList<QByteArray> &pieces, int delayMs = 0);
    static HttpResponse raw(const QList<QByteArray> &pieces, int delayMs = 0);
    // An empty answer with status and "Location: <location>".
    static HttpResponse redirect(const QString &location, int status = 302);
    static HttpResponse stall();
    static HttpResponse close();
};

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    // address: another loopback address ("127.0.0.2") stands for a host other than the desk's
    // gateway on 127.0.0.1.
    explicit LoopbackHttpServer(const char *address = "127.0.0.1");
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString baseUrl() const; // "http://127.0.0.1:<port>", or the address given
    // Answers method + path (query ignored); "*" as method matches any. Unrouted requests get 404.
    void route(const QByteArray &method, const QByteArray &path, Handler handler);
    void route(const QByteArray &method, const QByteArray &path, const HttpResponse &fixed);
    // Every request received so far, in order of arrival.
    [[nodiscard]] QList<HttpRequest> requests() const;
    // Waits (without an event loop) until at least n requests arrived; false on time-out.
    bool waitForRequests(qsizetype n, int timeoutMs = 5000) const;
    // Waits (without an event loop) until the client closed n connections while their answer
    // was still being sent; false on time-out.
    bool waitForClientCloses(qsizetype n, int timeoutMs = 5000) const;
    [[nodiscard]] qsizetype clientCloses() const;
    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    Handler find(const HttpRequest &request) const;

    QString m_address;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<std::thread> m_workers;
    std::vector<int> m_openFds;
    QList<QPair<QPair<QByteArray, QByteArray>, Handler>> m_routes;
    QList<HttpRequest> m_requests;
    qsizetype m_clientCloses = 0;
};

#include "FuzzInput.h"

#include "Clients/AccountSession.h"
#include "Clients/CapabilityRoute.h"
#include "Clients/ModelClient.h"
#include "Clients/WeeklyKeySource.h"
#include "Services/AccountProvidersSync.h"
#include "Services/CapabilityHub.h"
#include "Services/CapabilityStore.h"
#include "Services/MemorySecrets.h"

#include <QStringList>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <qcoro/qcorotask.h>

namespace {

// The model's server: every connection gets its request read, then a 200 head and the body of
// the current input in its pieces, and is closed.
class ModelServer {
public:
    ModelServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        FUZZ_CHECK(::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        FUZZ_CHECK(::listen(m_fd, 8) == 0);
        FUZZ_CHECK(::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) == 0);
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~ModelServer()
    {
        // A shut listening socket ends the wait in accept.
        m_stopping = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    ModelServer(const ModelServer &) = delete;
    ModelServer &operator=(const ModelServer &) = delete;

    void answer(QList<QByteArray> pieces)
    {
        const std::lock_guard guard(m_gate);
        m_pieces = std::move(pieces);
    }

    quint16 port = 0;

private:
    void serve()
    {
        for (;;) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (m_stopping)
                    return;
                continue;
            }
            const int one = 1;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (readRequest(fd)) {
                QList<QByteArray> pieces;
                {
                    const std::lock_guard guard(m_gate);
                    pieces = m_pieces;
                }
                pieces.prepend("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
                for (const QByteArray &piece : pieces) {
                    ssize_t sent;
                    do
                        sent = ::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
                    while (sent < 0 && errno == EINTR);
                    if (sent != piece.size())
                        break;
                }
            }
            ::close(fd);
        }
    }

    // The head and as much body as its Content-Length names; false when the client went away.
    static bool readRequest(int fd)
    {
        QByteArray bytes;
        qsizetype need = -1;
        while (need < 0 || bytes.size() < need) {
            // libFuzzer's timer signal may land on this thread: an interrupted call is tried again.
            pollfd wait{fd, POLLIN, 0};
            const int ready = ::poll(&wait, 1, 5000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char chunk[16384];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes.append(chunk, n);
            const qsizetype end = bytes.indexOf("\r\n\r\n");
            if (need < 0 && end >= 0) {
                const QByteArray head = bytes.left(end).toLower();
                const qsizetype at = head.indexOf("\r\ncontent-length:");
                const qsizetype length =
                    at < 0 ? 0 : head.mid(at + 17, head.indexOf('\r', at + 2) - at - 17).trimmed().toLongLong();
                need = end + 4 + length;
            }
        }
        return true;
    }

    int m_fd = -1;
    std::atomic<bool> m_stopping = false;
    std::mutex m_gate;
    QList<QByteArray> m_pieces;
    std::thread m_thread;
};

class WeeklyKey final : public WeeklyKeySource {
public:
    QCoro::Task<WeeklyKeyPeek> peek() override
    {
        co_return WeeklyKeyPeek{QStringLiteral("wk-fuzz"), true, std::nullopt, QStringLiteral("refreshed"), QString()};
    }
};

// The desk's chat as it runs for a pupil without a key of their own: the gateway (the loopback
// server) with the weekly key. Watchdog limits short enough for a loaded machine's runs.
struct Chat {
    Chat()
        : env(environment())
        , store(CapabilityStore::defaultFolder(), secrets)
        , hub(store)
        , providers(hub, AccountProvidersSync::defaultPath(env))
        , session(sessionSecrets, env)
        , route(hub, providers, weekly, session, http, env)
        , client(http, route, limits(), [this](const CropqLLM &, const QString &) { ++ratings; }, std::nullopt,
                 Clock::system(), env)
    {
    }

    EnvMap environment()
    {
        FuzzInput::application();
        EnvMap e = Places::processEnvironment();
        e.insert(QStringLiteral("RODAZA_GATEWAY_BASE"), gateway());
        return e;
    }
    QString gateway() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(server.port); }
    static ModelClient::Limits limits()
    {
        ModelClient::Limits l;
        l.firstToken = std::chrono::milliseconds(4000);
        l.stall = std::chrono::milliseconds(4000);
        l.tick = std::chrono::milliseconds(100);
        return l;
    }

    ModelServer server;
    EnvMap env;
    MemorySecrets secrets;
    CapabilityStore store;
    CapabilityHub hub;
    AccountProvidersSync providers;
    MemorySecrets sessionSecrets;
    AccountSession session;
    WeeklyKey weekly;
    HttpClient http;
    CapabilityRoute route;
    ModelClient client;
    int ratings = 0;
};

}

// A model's streamed answer to one chat call: the first byte picks whether the crop rating is
// asked for and how the body is cut into the pieces the socket delivers; the rest is the body of
// the 200 answer. The call ends with a reply; an answer shown is the last text shown; the
// provider's words reach the trace only as clean short lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Chat chat;
    if (size == 0)
        return 0;
    const QByteArray body = FuzzInput::bytes(data + 1, size - 1);
    QList<QByteArray> pieces;
    for (const QByteArrayView piece : FuzzInput::chunks(body, data[0]))
        pieces.append(piece.toByteArray());
    chat.server.answer(pieces);

    QStringList shown;
    ModelClient::ChatRequest request;
    request.base = chat.gateway();
    request.model = QStringLiteral("asked-model");
    request.system = QStringLiteral("你是老师");
    request.user = QStringLiteral("1+1=?");
    request.scoreCrop = (data[0] & 1) != 0;
    request.onDelta = [&](const QString &text, const QString &reasoning) {
        FUZZ_CHECK(reasoning.isEmpty());
        shown.append(text);
    };
    const int ratingsBefore = chat.ratings;
    const ModelClient::Reply reply = QCoro::waitFor(chat.client.chat(request));

    FUZZ_CHECK(reply.reasoning.isEmpty());
    if (reply.error.isEmpty()) {
        FUZZ_CHECK(!reply.model.isEmpty());
        FUZZ_CHECK(!shown.isEmpty() && shown.last() == reply.text);
    }
    FUZZ_CHECK(chat.ratings - ratingsBefore <= 1);
    (void)FuzzInput::takeTrace(1024);
    return 0;
}

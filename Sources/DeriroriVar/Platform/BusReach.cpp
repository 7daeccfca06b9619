#include "Platform/BusReach.h"

#include "Support/MainThread.h"
#include "Support/SocketIO.h"

#include <QByteArray>
#include <QList>
#include <QPointer>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// The socket of a unix address entry, or nullopt for another kind. Abstract names start with
// a zero byte.
std::optional<QByteArray> socketOf(const QString &address)
{
    for (const QString &entry : address.split(u';', Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1String("unix:")))
            continue;
        for (const QString &pair : entry.mid(5).split(u',', Qt::SkipEmptyParts)) {
            const QByteArray value = QByteArray::fromPercentEncoding(pair.section(u'=', 1).toUtf8());
            if (pair.startsWith(QLatin1String("path=")))
                return value;
            if (pair.startsWith(QLatin1String("abstract=")))
                return QByteArray(1, '\0') + value;
        }
    }
    return std::nullopt;
}

enum class Greeting { Answered, Absent, Silent };

constexpr int nobodyListens = -1;
// A daemon that takes no connections from its full queue: a stopped one that many asked.
constexpr int queueFull = -2;

// A connected socket, nobodyListens or queueFull; never waits.
int dial(const QByteArray &socketName)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketName.isEmpty() || size_t(socketName.size()) >= sizeof(address.sun_path))
        return nobodyListens;
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nobodyListens;
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(socketName.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EAGAIN || error == EINPROGRESS ? queueFull : nobodyListens;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Whether a daemon at address answers the authentication handshake within limitMs. Only its
// first unix entry is greeted; an address of another kind counts as answering, left to Qt.
Greeting greet(const QString &address, int limitMs)
{
    const std::optional<QByteArray> socketName = socketOf(address);
    if (!socketName)
        return Greeting::Answered;
    int fd = dial(*socketName);
    if (fd == queueFull)
        return Greeting::Silent;
    if (fd < 0)
        return Greeting::Absent;
    // A nul byte, then the first authentication line; any reply line means a daemon that talks.
    const QByteArray uid = QByteArray::number(::getuid()).toHex();
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    bool answered = SocketIO::writeAll(fd, QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n", limitMs);
    QByteArray line;
    while (answered && !line.endsWith("\r\n")) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const std::optional<QByteArray> byte = left > 0 ? SocketIO::readExact(fd, 1, int(left)) : std::nullopt;
        answered = byte.has_value() && line.size() < 512;
        if (answered)
            line += *byte;
    }
    SocketIO::closeFd(fd);
    return answered ? Greeting::Answered : Greeting::Silent;
}

QString addressOf(QDBusConnection::BusType type)
{
    if (type == QDBusConnection::SystemBus) {
        const QString set = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        return set.isEmpty() ? QStringLiteral("unix:path=/var/run/dbus/system_bus_socket") : set;
    }
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

// One bus's outcome and the asks that wait for it.
struct Reach {
    std::mutex lock;
    bool started = false;
    std::optional<QDBusConnection> bus;
    QList<std::pair<QPointer<QObject>, BusReach::Ready>> waiting;
};

Reach &reachOf(QDBusConnection::BusType type)
{
    static Reach system;
    static Reach session;
    return type == QDBusConnection::SystemBus ? system : session;
}

// The session bus as the start found it, when it did not answer: written once before the
// application object, while the process has one thread.
struct StartBus {
    Greeting greeting = Greeting::Answered;
    QByteArray socket;
};

StartBus &startBus()
{
    static StartBus start;
    return start;
}

QDBusConnection unreached()
{
    return QDBusConnection(QStringLiteral("voze-unreached-bus"));
}

// The bus at type's address once it has answered its greeting; a disconnected one otherwise.
QDBusConnection greeted(QDBusConnection::BusType type, int limitMs)
{
    const QString address = addressOf(type);
    if (address.isEmpty() || !BusReach::answers(address, limitMs))
        return unreached();
    return type == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

void hand(const QPointer<QObject> &context, BusReach::Ready ready, const QDBusConnection &bus)
{
    if (context)
        postTo(context.data(), [ready = std::move(ready), bus] { ready(bus); });
}

void reach(QDBusConnection::BusType type, QObject *context, BusReach::Ready ready)
{
    Reach &r = reachOf(type);
    const std::lock_guard hold(r.lock);
    if (r.bus) {
        hand(context, std::move(ready), *r.bus);
        return;
    }
    r.waiting.append({context, std::move(ready)});
    if (std::exchange(r.started, true))
        return;
    // Left to run when the desk quits first: a bus Qt is still waiting for is never joined.
    std::thread([type, &r] {
        const QDBusConnection bus = greeted(type, BusReach::greetLimitMs);
        const std::lock_guard done(r.lock);
        r.bus = bus;
        for (auto &[waitingContext, waitingReady] : std::exchange(r.waiting, {}))
            hand(waitingContext, std::move(waitingReady), bus);
    }).detach();
}

} // namespace

namespace BusReach {

void system(QObject *context, Ready ready)
{
    reach(QDBusConnection::SystemBus, context, std::move(ready));
}

void session(QObject *context, Ready ready)
{
    reach(QDBusConnection::SessionBus, context, std::move(ready));
}

QString systemAddress()
{
    return addressOf(QDBusConnection::SystemBus);
}

QDBusConnection sessionNow()
{
    Reach &r = reachOf(QDBusConnection::SessionBus);
    {
        const std::lock_guard hold(r.lock);
        if (r.bus)
            return *r.bus;
        // A greeting under way on its thread is not waited for.
        if (r.started)
            return unreached();
        r.started = true;
    }
    const QDBusConnection bus = greeted(QDBusConnection::SessionBus, nowLimitMs);
    const std::lock_guard hold(r.lock);
    r.bus = bus;
    for (auto &[waitingContext, waitingReady] : std::exchange(r.waiting, {}))
        hand(waitingContext, std::move(waitingReady), bus);
    return bus;
}

bool prepareProcess()
{
    const QString address = addressOf(QDBusConnection::SessionBus);
    const Greeting greeting = greet(address, startLimitMs);
    if (greeting == Greeting::Answered)
        return false;
    StartBus &start = startBus();
    start.greeting = greeting;
    start.socket = socketOf(address).value_or(QByteArray());
    // No socket: libdbus's connect fails at once, also once one appears at the address given.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
    return greeting == Greeting::Silent;
}

bool sessionAway()
{
    const StartBus &start = startBus();
    if (start.greeting == Greeting::Silent)
        return true;
    if (start.greeting != Greeting::Absent)
        return false;
    // Came up since: it may hold the keyring this run cannot reach.
    int fd = dial(start.socket);
    const bool listening = fd != nobodyListens;
    if (fd >= 0)
        SocketIO::closeFd(fd);
    return listening;
}

void sessionForQt(QObject *context, std::function<void(bool safe)> ready)
{
    std::thread([guard = QPointer<QObject>(context), ready = std::move(ready)]() mutable {
        const QString address = addressOf(QDBusConnection::SessionBus);
        const Greeting greeting = greet(address, greetLimitMs);
        // Qt connects here, whatever kind of address it is (an empty one may autolaunch a bus),
        // so that the caller's thread finds the connection made.
        if (greeting == Greeting::Answered)
            (void)QDBusConnection::sessionBus();
        const bool safe = greeting != Greeting::Silent;
        if (guard)
            postTo(guard.data(), [ready = std::move(ready), safe] { ready(safe); });
    }).detach();
}

bool answers(const QString &address, int limitMs)
{
    return greet(address, limitMs) == Greeting::Answered;
}

} // namespace BusReach

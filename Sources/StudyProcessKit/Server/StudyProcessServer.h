#pragma once
#include "Support/Result.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct StudyProcessServerError {
    QString message;
    bool operator==(const StudyProcessServerError &) const = default;
};

// How long a peer may take, and how many are served at once.
struct StudyProcessServerLimits {
    int readTimeoutMs = 10000;  // the whole request
    int writeTimeoutMs = 30000; // the whole reply
    // A connection whose request line has not named the token by then is closed.
    int tokenTimeoutMs = 3000;
    int maxConnections = 32; // served at once
    int maxPerPeer = 8;      // of those, from one address
};

// The study page for parents on the local network: a small HTTP/1.1 server on every IPv4
// interface, on the first free port of a range. It serves the page, its QR codes, the logo,
// page photos and three JSON feeds, and takes one command (POST .../sync). It owns no study
// data: the owner sets the functions below before start(); they are called on the server's
// threads and must be safe there.
//
// Every route sits below a path segment (the token), which the advertised addresses and so
// the QR code carry; anything else is 404, so a device on the network that merely finds the
// port learns nothing. The owner may keep the token across runs and change it. Each
// connection gets one reply and is closed; it is served on a thread of its own, with a
// deadline for its request and for its reply. One address holds at most a share of the
// connections, and one whose request line has not named the token within a short time is
// closed, and is the first to go when a newcomer needs its place: a host that only opens
// connections cannot keep a paired parent out.
class StudyProcessServer {
public:
    using Limits = StudyProcessServerLimits;

    static constexpr int firstPort = 28771;
    static constexpr int endPort = 28780; // not included

    // token: 32 lower-case hex digits; empty: a fresh one for this server.
    explicit StudyProcessServer(Limits limits = {}, const QString &token = {});
    ~StudyProcessServer(); // stop()
    StudyProcessServer(const StudyProcessServer &) = delete;
    StudyProcessServer &operator=(const StudyProcessServer &) = delete;

    // Public study events, oldest first.
    std::function<QList<QJsonObject>()> events;
    std::function<QList<QJsonObject>()> talks;
    // A page photo by its id.
    std::function<std::optional<QByteArray>(const QString &imageID)> image;
    // "continuous_sync", "cloud_state", "cloud_url" over the defaults of the status feed.
    std::function<QJsonObject()> statusExtra;
    // Flips continuous cloud sync; the reply of POST .../sync.
    std::function<QJsonObject()> toggleSync;
    QByteArray logo; // PNG
    // This machine's address on the network; lanIPv4() unless a test says otherwise.
    std::function<QString()> lanAddress;

    // Listens on host ("0.0.0.0" or empty: every interface) at the first free port of
    // [first, end); the addresses of the page, one per line (loopback first). While running,
    // the running addresses again.
    Result<QString, StudyProcessServerError> start(const QString &host = QStringLiteral("0.0.0.0"),
                                                   int first = firstPort, int end = endPort);
    // Closes the listener, ends the connections being served and clears the addresses.
    void stop();
    [[nodiscard]] bool isAlive() const;
    [[nodiscard]] QString advertisedURL() const;
    [[nodiscard]] int port() const;
    // The path segment every route sits below (32 hex digits).
    [[nodiscard]] QString token() const;
    // Moves every route below another token at once; the advertised addresses follow.
    void setToken(const QString &token);
    // 32 random lower-case hex digits from the system's generator.
    [[nodiscard]] static QString newToken();

    // The address of the interface that holds the default route, or "" (also for loopback).
    [[nodiscard]] static QString lanIPv4();

private:
    struct Connection;

    void acceptLoop(int listenFd, int wakeFd);
    // Makes room for a connection from peer, closing an unproven one when needed; false when
    // none can go. Callers hold m_gate.
    bool admit(quint32 peer);
    [[nodiscard]] QString addresses() const; // callers hold m_gate
    // The route below the token of a request target, or nothing.
    [[nodiscard]] std::optional<QString> routeOf(const QString &target) const;
    // A request line whose target lies below the token.
    [[nodiscard]] bool namesToken(QByteArrayView requestLine) const;
    void serve(const std::shared_ptr<Connection> &connection);
    [[nodiscard]] QByteArray readRequest(Connection &connection) const;
    [[nodiscard]] QByteArray handle(const QByteArray &request) const;
    [[nodiscard]] QByteArray get(const QString &path, const QHash<QString, QString> &query) const;
    [[nodiscard]] QByteArray post(const QString &path) const;
    [[nodiscard]] QJsonObject statusBody() const;
    [[nodiscard]] QString phoneURL() const;
    void reap(bool all);

    const Limits m_limits;

    mutable std::mutex m_gate; // the fields below
    QString m_token;
    bool m_everywhere = false;
    QString m_lan;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1}; // written to by stop() to end the accept wait
    int m_port = 0;
    QString m_advertised;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::list<std::shared_ptr<Connection>> m_connections;
};

#pragma once
#include <QHash>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTcpServer;
class QTcpSocket;

// What the page server needs from its surroundings; tests move the first port and replace
// the voice.
struct PageServerConfig {
    quint16 firstPort = 47213;
    int portCount = 15;
    // Reads a cue's sentence aloud; whether speech started. Empty: nothing is spoken.
    std::function<bool(const QString &text)> speak;
    // Longest request head and body accepted; a cue is far smaller.
    qsizetype maxHeadBytes = 16 * 1024;
    qsizetype maxBodyBytes = 64 * 1024;
    // A client that has not sent its whole request by then is dropped.
    int requestTimeoutMs = 10000;
};

// The loopback server that hands model-made lesson pages to the desk's web view and takes
// the narration cues an animation page posts while it plays. It listens on 127.0.0.1 on the
// first free port of its candidates, on a thread of its own ("zizivizo.page"). Pages live
// under a path made fresh for each run, so another local program cannot guess them; every
// request must name this server by a loopback host, a page's own origin is the only one
// allowed, and cues must carry the run's cue token.
class PageServer
{
public:
    using Config = PageServerConfig;
    explicit PageServer(Config config = {});
    ~PageServer(); // closes the listener and stops its thread
    PageServer(const PageServer &) = delete;
    PageServer &operator=(const PageServer &) = delete;

    // Opens the first free candidate; later calls do nothing.
    void start();
    // Stores the page and returns its address; none for an empty page or when every port
    // failed. Any thread.
    [[nodiscard]] std::optional<QString> publish(const QString &html);

    // The port of the ready listener; 0 while none is. Any thread.
    [[nodiscard]] quint16 boundPort() const;
    [[nodiscard]] bool listenFailed() const;
    // The token a page sends with its cues (also placed in every served page).
    [[nodiscard]] QString cueToken() const { return m_cueToken; }
    // The cue voice when the config gave none. Any thread.
    void setSpeaker(std::function<bool(const QString &text)> speak);

    struct Request; // one parsed HTTP request


private:
    void open(int index);
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &reply);
    [[nodiscard]] QByteArray respond(const Request &request);
    [[nodiscard]] QString pageFor(const QString &key) const;
    [[nodiscard]] QByteArray handleCue(const QByteArray &body);

    const Config m_config;
    const QString m_runPath;  // the unguessable first path segment of every page
    const QString m_cueToken;

    mutable std::mutex m_lock;
    QHash<QString, QString> m_pages;
    bool m_listenFailed = false;
    quint16 m_boundPort = 0;
    bool m_started = false;
    std::function<bool(const QString &)> m_speaker;

    QThread m_thread;
    QTcpServer *m_server = nullptr; // lives on m_thread
};

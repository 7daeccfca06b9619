#pragma once
#include <QString>

#include <atomic>
#include <thread>

// A unix socket that takes every connection and never says a word, as the socket of a stopped
// or hung daemon does (a bus, usbmuxd): for code that must not wait on such a daemon. What it
// took stays open until it goes, or until closeAfterMs have passed (0: until it goes), so code
// that does wait is let go at last and its test fails rather than hangs.
//
//   SilentSocket bus(dir.filePath("system_bus"), 4000);
//   env.set("DBUS_SYSTEM_BUS_ADDRESS", bus.busAddress());
class SilentSocket {
public:
    explicit SilentSocket(const QString &path, int closeAfterMs = 0);
    ~SilentSocket();
    SilentSocket(const SilentSocket &) = delete;
    SilentSocket &operator=(const SilentSocket &) = delete;

    [[nodiscard]] bool listening() const { return m_listenFd >= 0; }
    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] QString busAddress() const { return QStringLiteral("unix:path=") + m_path; }
    // Connections taken so far.
    [[nodiscard]] int accepted() const { return m_accepted; }

private:
    void run(int closeAfterMs);

    QString m_path;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

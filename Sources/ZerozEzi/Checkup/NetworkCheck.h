#pragma once
#include <QString>

// The first checkup row: is the desk on a local network and can it reach the service?
// Turns the probes' words into a pass/fail flag and the row's detail line.
namespace NetworkCheck {
// Path words of the system's network path monitor.
inline const QString pathSatisfied = QStringLiteral("satisfied");
inline const QString pathUnsatisfied = QStringLiteral("unsatisfied");
inline const QString pathNeedsConnection = QStringLiteral("requiresConnection");
inline const QString pathUnknown = QStringLiteral("unknown");
// Words of the health request: any HTTP reply, a time-out, anything else.
inline const QString wanOK = QStringLiteral("ok");
inline const QString wanTimeout = QStringLiteral("timeout");
inline const QString wanFail = QStringLiteral("fail");

struct Facts {
    QString host;  // preferred local address, "127.0.0.1" when there is none
    QString path;  // a path word
    QString wan;   // a health word
    QString proxy; // "系统代理已开", "系统代理未开", or empty when unreadable
    bool operator==(const Facts &) const = default;
};

struct Result {
    bool ok = false;
    QString detail;
    bool operator==(const Result &) const = default;
};

// Passes only with a real local address, a path that is not down and a health reply:
// {" 192.168.1.20 ", "unknown", "ok", ""} -> {true, "192.168.1.20 · 外网可达"}.
[[nodiscard]] Result decide(const Facts &facts);
}

#pragma once
#include <QString>
#include <QtGlobal>

#include <functional>
#include <mutex>

// The desk's record for the parent link: the latest parent-gate snapshot, written by the
// session on every refresh, and the hooks the session installs once. Nothing here reads the
// snapshot back or calls the hooks; the record only holds them.
class ParentDesk
{
public:
    struct Snap {
        QString token;    // the pairing token
        QString phone;    // the parent's number as entered
        QString secret;   // the bound parent's secret; never shown or traced
        QString question; // while "pending", else empty
        QString note = QStringLiteral("未绑定。点「答案」后选择局域网。");
        QString phase = QStringLiteral("choose"); // choose, lan, idle, pending, released
        QString grant = QStringLiteral("always"); // always, today, week, hour
        double grantUntil = 0;                    // seconds since 1970; 0: no timed grant
        QString requestID;                        // while "pending", else empty
        bool bound = false;
        bool autoGrant = false; // the grant lets answers through without asking
        bool sealReady = false;
        bool operator==(const Snap &) const = default;
    };

    // What the desk shows while no port could be had for the parent pages.
    inline static const QString listenFailedNote = QStringLiteral("父母端口没有听上。二维码先空着。");

    std::function<void(const QString &phone)> onBind;
    std::function<void(const QString &word)> onGrant;
    std::function<void()> onRevoke;
    std::function<void()> onAnswer;
    std::function<void(quint16 port)> onPort;
    std::function<void(const QString &reason)> onListenFailed;

    [[nodiscard]] Snap snap() const
    {
        const std::lock_guard guard(m_lock);
        return m_snap;
    }
    // Replaces the whole snapshot under the lock.
    void setSnap(const Snap &snap)
    {
        const std::lock_guard guard(m_lock);
        m_snap = snap;
    }

private:
    mutable std::mutex m_lock;
    Snap m_snap;
};

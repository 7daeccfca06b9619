#pragma once
#include "Support/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <mutex>
#include <optional>

// The desk's presence probe of every cabled phone, and the phone's record of it: which phone
// the desk is busy with, and the phone's wish to be served instead.
namespace DeskPresence {
inline const QString route = QStringLiteral("/mode/presence");
inline const QString busyHeader = QStringLiteral("X-Rodaza-Busy");
inline constexpr qint64 freshMs = 10'000; // a probe this recent means a desk is there
inline constexpr qint64 wantTTLMs = 20'000;
inline constexpr qint64 everyMs = 3'000;
inline const QString asking = QStringLiteral("正在请电脑换成这台手机…");

// Desk side. The probe, with busy percent-encoded except letters, marks and digits:
// ("mac", "A 1") -> "GET /mode/presence?busy=A%201 HTTP/1.1" ... "X-Rodaza-Busy: A%201".
[[nodiscard]] QByteArray request(const QString &desk, const QString &busy);
// "camera" or "master" from the reply's JSON body; absent for anything else.
[[nodiscard]] std::optional<QString> want(const QByteArray &reply);

// Reply readers. Complete once Content-Length bytes followed the head; a reply without a
// readable, non-negative length is never complete.
[[nodiscard]] bool httpResponseComplete(const QByteArray &bytes);
// A header's value, names without regard to case; the status line is searched too.
[[nodiscard]] std::optional<QString> header(const QString &name, const QString &head);

// Phone side.
[[nodiscard]] QString busy(const QString &head); // percent-decoded; "" without the header
// {"ok":true,"presence":1,"want":"camera"}
[[nodiscard]] QByteArray replyJSON(const QString &want);
[[nodiscard]] QString hint(const QString &busy);

// The phone's record, safe to use from its server and interface threads at once. Its owner
// makes one and hands it to both.
class Store {
public:
    explicit Store(Clock clock = Clock::system());

    // Records a probe; hands a wish younger than 20 s to this probe only, and clears it.
    [[nodiscard]] QByteArray answer(const QString &head, const QDateTime &now);
    [[nodiscard]] std::optional<QString> busyNow(const QDateTime &now) const;
    [[nodiscard]] bool seen(const QDateTime &now) const;
    void ask(const QString &want, const QDateTime &now);
    [[nodiscard]] bool isAsking() const; // by the store's clock

private:
    mutable std::mutex m_mutex;
    Clock m_clock;
    std::optional<QDateTime> m_lastAt;
    QString m_busyLabel;
    QString m_want;
    std::optional<QDateTime> m_wantAt;
};
}

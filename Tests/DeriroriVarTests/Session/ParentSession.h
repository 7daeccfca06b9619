/*
 * Base for tests that need a whole session around a parent record they choose. A test calls record
 * first, then start, which opens the session, swaps in the test's seams and only then boots it.
 * The accessors dereference the session, so they are valid only after start.
 */
#pragma once
#include "Parent/ParentControl.h"
#include "Session/SessionStore.h"
#include "Support/FileChecks.h"
#include "Support/Json.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"

#include <QJsonObject>

#include <memory>

// A session made from a "parent.json" of the test's choice, with the wall clock and the
// machine's addresses in the test's hand.
class ParentSession
{
public:
    void record(const QByteArray &json) { kit.writeRecord(QStringLiteral("parent.json"), json); }
    [[nodiscard]] SessionStore::Config config()
    {
        SessionStore::Config c = kit.config();
        // Both lambdas read now on each call, so a test moves time by assigning to it.
        c.clock = Clock{[this] { return now; }, [this] { return now.toMSecsSinceEpoch(); }};
        c.parentListen.enabled = true;
        return c;
    }
    // Made and booted; the parent pages are up when this returns.
    SessionStore &start() { return start(config()); }
    SessionStore &start(SessionStore::Config c)
    {
        session = kit.open(std::move(c));
        // The seams go in between open and boot, so that booting already sees the test's addresses
        // and zone.
        ParentSeams &seams = gate().seams();
        seams.ipv4Hosts = [this] {
            ++hostReads;
            return hosts;
        };
        seams.zone = QTimeZone::utc();
        session->boot(QStringLiteral("launch"));
        (void)runUntil([this] { return session->parentPlain().parentListenUp; });
        return *session;
    }

    [[nodiscard]] ParentControl &gate() const { return *session->controller<ParentControl>(); }
    [[nodiscard]] ParentState &view() const { return *session->parentState(); }
    [[nodiscard]] SessionPlain::Parent &plain() const { return session->parentPlain(); }
    [[nodiscard]] ParentDesk::Snap snap() const { return session->parentDesk().snap(); }
    [[nodiscard]] QString file() const { return kit.root() + QStringLiteral("/parent.json"); }
    [[nodiscard]] QJsonObject stored() const { return Json::parseObject(bytesOf(file())).value_or(QJsonObject()); }

    SessionKit kit;
    QDateTime now{QDate(2026, 12, 14), QTime(10, 0), Qt::UTC};
    QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("192.168.1.20")};
    int hostReads = 0;
    // Declared last and so destroyed first, while the kit, clock and host list that its lambdas
    // use still exist.
    std::unique_ptr<SessionStore> session;
};

#pragma once
#include "Support/DeskVersion.h"
#include "Support/Places.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class AccountSession;
class HttpClient;
class SystemFallbackStore;

// Asks the service for the weekly fallback key and hands the answer to the store: in the
// background, one run at a time, and without a request while the stored key is still valid
// unless forced. A kick during a run is dropped, except that forced kicks queue one forced
// rerun. Each run ends with the trace line "status system-key prefetch status=… has=… len=…"
// and, when it was kicked for a session that still exists, with finished(). The key and the
// account token go only over https, or plain http to this machine. While the keyring has not
// given the account token, a run asks nothing and changes nothing (the service would refuse a
// request without it, and the kept key would be dropped): it waits, and runs once the keyring
// answers.
// Lives on the owner's thread; its store, session files and HTTP client outlive it.
class SystemFallbackPrefetch : public QObject {
    Q_OBJECT
public:
    inline static const QString validLine = QStringLiteral("系统保底 Key 仍在有效期内");
    inline static const QString refreshedLine = QStringLiteral("系统保底 Key 已更新，一周内有效");
    inline static const QString deviceHeader = QStringLiteral("X-Rodaza-Device-Id");
    inline static const QString tokenWaitLine = QStringLiteral("status system-key prefetch waits for the keyring\n");

    struct Outcome {
        QString status; // "ok" (valid, no request), "refreshed", or the failure word
        QString line;   // for the status line
        int has = 0;    // 1 when a usable key is in hand afterwards
        qsizetype length = 0; // characters of that key
        bool network = false; // the run was due to ask the service
        bool operator==(const Outcome &) const = default;
    };
    // What a run sends besides the account and device: the app's identity, where the service
    // is, and how long the request may take.
    struct Setup {
        EnvMap env = Places::processEnvironment();
        QString build = DeskVersion::buildNumber();
        QString version = DeskVersion::marketing();
        int timeoutMs = 8000;
    };

    SystemFallbackPrefetch(SystemFallbackStore &store, AccountSession &session, const HttpClient &http,
                           QObject *parent = nullptr);
    SystemFallbackPrefetch(SystemFallbackStore &store, AccountSession &session, const HttpClient &http, Setup setup,
                           QObject *parent = nullptr);

    // Returns at once. session: who hears finished() for this run; none for a run nobody shows.
    void kick(QObject *session, bool force);
    [[nodiscard]] bool isRunning() const { return m_inflight; }

    // "status system-key prefetch status=ok has=1 len=35\n"
    [[nodiscard]] static QString traceLine(const Outcome &outcome);

Q_SIGNALS:
    // After a run kicked for a session, while that session exists: the views showing the weekly
    // key redraw, and showLine (the run was forced or asked the service) puts outcome.line into
    // the status line.
    void finished(const SystemFallbackPrefetch::Outcome &outcome, bool showLine);
    // After every run and every run put off for the token, whoever kicked it.
    void runEnded();

private:
    QCoro::Task<> run(bool force, QPointer<QObject> session);
    [[nodiscard]] QCoro::Task<Outcome> fetch(bool force, QString token);
    [[nodiscard]] QCoro::Task<Outcome> failed(QString status);

    SystemFallbackStore &m_store;
    AccountSession &m_session;
    const HttpClient &m_http;
    Setup m_setup;
    bool m_inflight = false;
    bool m_runAgain = false;
    QPointer<QObject> m_rerunFor; // the session of the forced kick that queued the rerun
    bool m_awaitingToken = false; // a run was put off until the keyring answers
    QPointer<QObject> m_awaitedFor;
};

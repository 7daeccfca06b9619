#pragma once
#include "Clients/AccountSignIn.h"
#include "Clients/SystemFallbackPrefetch.h"
#include "Session/SessionController.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The desk's account on the session: the sign-in made on the session's settings and the
// services' account files, its status texts and held link published, the token seeded and a
// waiting link adopted at start, links from the command line applied, and every weekly key
// run redrawing the views that show the key. A login whose token the keyring could not give
// at start is taken when the keyring answers, unless the pupil signed out meanwhile. A token
// the service refuses (401 or 403 to any call of the account's: the weekly key, the providers
// list, the choices) is told until another sign-in, or a key the service gives for it, ends that.
class AccountControl : public SessionController {
    Q_OBJECT
public:
    inline static const QString refusedLine =
        QStringLiteral("账号服务没有接受这次登录，可能已经过期。请到「设置 → 系统」重新登录。");

    explicit AccountControl(SessionStore &store);

    void bootStep(BootStep step) override;

    [[nodiscard]] AccountSignIn &signIn() { return m_signIn; }
    // The start-up's sign-in is done and the pending-link poll runs.
    [[nodiscard]] bool startedUp() const { return m_started; }
    // Links the desk was started with that are not kept for the poll; applied after the
    // start-up's own sign-in, or at once when that is done.
    void openLinks(const QStringList &links);
    // The account service refused the token the settings hold.
    [[nodiscard]] bool refused() const { return m_refused; }

Q_SIGNALS:
    void refusedChanged();

private:
    QCoro::Task<> startUp();
    QCoro::Task<> applyLinks();
    QCoro::Task<> adoptLateLogin();
    void run(QCoro::Task<> task);
    void heardOnToken(const SystemFallbackPrefetch::Outcome &outcome);
    void noteRefusal();
    // A refusal of the token by another call of the account's (the providers list, the choices).
    void heardRefusal(const QString &token);
    // Marks the token refused; the status line and the trace say so.
    void refuse(const QString &token, const QString &call);

    AccountSignIn m_signIn;
    QStringList m_links;
    bool m_started = false;
    QString m_refusedToken; // the last token the service refused
    QString m_heardToken;   // the settings' token as last seen
    bool m_tokenMovedInRun = false;
    bool m_refused = false;
};

#pragma once
#include "Clients/UpdateFetch.h"
#include "Session/SessionController.h"

#include <QString>
#include <QUuid>

#include <functional>

#include <qcoro/qcorotask.h>

// The update card's work on the session: a check of the service's manifest when the pupil
// asks, and an upgrade to the offered version when the pupil asks again — the package
// downloaded into a private folder, held against the manifest's SHA-256 and handed to the
// system to open. Nothing is installed, nothing quits; a package without a usable digest is
// never fetched. One check or upgrade at a time; a late result of a replaced one is dropped.
// Main thread.
class UpdateControl : public SessionController {
    Q_OBJECT
public:
    struct Hooks {
        QString base; // where the manifests lie; empty: the service's public base
        UpdateFetch::PackageRule packages = UpdateFetch::noPackageHere;
        UpdateFetch::Limits limits;
        QString folder; // where packages go; empty: the private update folder
        // Hands a checked package to the system; whether it was taken.
        std::function<bool(const QString &file)> open;
    };

    explicit UpdateControl(SessionStore &store);

    void setHooks(Hooks hooks);

    // The card's button: the upgrade when a version is on offer, else a check.
    Q_INVOKABLE void press();
    Q_INVOKABLE void checkUpdate();
    Q_INVOKABLE void confirmUpgrade();

    [[nodiscard]] const QString &offerURL() const { return m_offerURL; }
    [[nodiscard]] const QString &offerSHA256() const { return m_offerSHA256; }

private:
    QCoro::Task<> check(QUuid token, QString version, QString url, QString sha);
    QCoro::Task<> upgrade(QUuid token, QString version, QUrl remote, QString sha);
    void finishUpgrade(const QUuid &token, const QString &note, const QString &proof);
    void setPhase(const QString &phase);

    Hooks m_hooks;
    QString m_offerURL;
    QString m_offerSHA256;
    QUuid m_token = QUuid::createUuid();
};

/*
 * Runs the check and the upgrade as coroutines and reports both through the phase, busy flag, note
 * and offered version in the session's records. The phase leaves idle for checking, or for
 * downloading and, once a package is ready, opening; both entry points refuse to start unless it
 * is idle. A check stores the offer's address and digest here and its version in the records, and
 * the upgrade needs all three. Each start draws a new token, and a coroutine whose token no longer
 * matches after its wait writes nothing.
 */
#include "Upkeep/UpdateControl.h"

#include "Platform/TraceText.h"
#include "Services/SharedDefaults.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/DeskVersion.h"
#include "Support/LiveProof.h"
#include "Updates/UpdateInstall.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>

namespace {

const QString idle = QStringLiteral("idle");

} // namespace

UpdateControl::UpdateControl(SessionStore &store) : SessionController(store)
{
    // Empty hooks take the defaults, so m_hooks.open can be called from the start.
    setHooks({});
}

void UpdateControl::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
    if (m_hooks.base.isEmpty())
        m_hooks.base = SharedDefaults::factoryPublicBase();
    if (m_hooks.folder.isEmpty())
        m_hooks.folder = UpdateInstall::updateFolder();
    if (!m_hooks.open)
        m_hooks.open = [](const QString &file) { return QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
}

void UpdateControl::setPhase(const QString &phase)
{
    // Phase and busy flag are written together so that they cannot disagree: "checking" gives
    // busy, "idle" gives not busy.
    RecordsState &records = *store().records();
    records.setUpdatePhase(phase);
    records.setUpdateBusy(phase != idle);
}

void UpdateControl::press()
{
    if (store().records()->updateOfferVersion().isEmpty())
        checkUpdate();
    else
        confirmUpgrade();
}

void UpdateControl::checkUpdate()
{
    RecordsState &records = *store().records();
    if (records.updatePhase() != idle)
        return;
    m_token = QUuid::createUuid();
    setPhase(QStringLiteral("checking"));
    records.setUpdateNote(QStringLiteral("正在检查…"));
    // The present offer travels with the check as copies, so a probe that asks to preserve it can
    // put back the same version, address and digest.
    QCoro::connect(check(m_token, records.updateOfferVersion(), m_offerURL, m_offerSHA256), this, [] {});
}

QCoro::Task<> UpdateControl::check(QUuid token, QString version, QString url, QString sha)
{
    // The controller may be destroyed during the wait. The guarded pointer has to be tested before
    // m_token, which is a member and gone with it.
    QPointer self(this);
    const UpdateProbe probe = co_await UpdateFetch::probe(store().services().http(), m_hooks.base,
                                                          DeskVersion::marketing(), m_hooks.packages, m_hooks.limits);
    if (!self || token != m_token)
        co_return;
    RecordsState &records = *store().records();
    // Preserving needs an offer to preserve: with "0.9.0" on offer, the probe's note gains the
    // sentence that the upgrade to 0.9.0 is still possible. Otherwise the probe's three values
    // replace the old ones together, and an empty version withdraws the offer.
    if (probe.preserveOffer && !version.isEmpty()) {
        records.setUpdateNote(probe.note + QStringLiteral(" 仍可点「升级到 ") + version + QStringLiteral("」。"));
    } else {
        version = probe.offerVersion;
        url = probe.offerURL;
        sha = probe.offerSHA256;
        records.setUpdateNote(probe.note);
    }
    m_offerURL = url;
    m_offerSHA256 = sha;
    records.setUpdateOfferVersion(version);
    // Idle comes last, so a press that it lets through finds version, address and digest from the
    // same check.
    setPhase(idle);
    // The note carries the manifest's own release notes.
    LiveProof::status(QStringLiteral("update ") + TraceText::clean(records.updateNote()).left(180));
}

void UpdateControl::confirmUpgrade()
{
    RecordsState &records = *store().records();
    if (records.updatePhase() != idle)
        return;
    const QString version = records.updateOfferVersion();
    // Strict mode makes a malformed address invalid, where the tolerant default would try to
    // repair it.
    const QUrl remote(m_offerURL, QUrl::StrictMode);
    if (version.isEmpty() || m_offerURL.isEmpty() || !remote.isValid()) {
        records.setUpdateNote(QStringLiteral("没有可打开的安装包。没有下载。"));
        return;
    }
    // Downloaded code is never opened unchecked: without a usable digest nothing is fetched.
    if (UpdateInstall::normalizedSHA256(m_offerSHA256).isEmpty()) {
        records.setUpdateNote(UpdateCheck::shaUnreadable(version));
        LiveProof::status(QStringLiteral("update sha256 bad"));
        return;
    }
    m_token = QUuid::createUuid();
    setPhase(QStringLiteral("downloading"));
    records.setUpdateNote(QStringLiteral("正在下载 ") + version + QStringLiteral("…"));
    LiveProof::status(QStringLiteral("update download ") + version);
    QCoro::connect(upgrade(m_token, version, remote, m_offerSHA256), this, [] {});
}

QCoro::Task<> UpdateControl::upgrade(QUuid token, QString version, QUrl remote, QString sha)
{
    QPointer self(this);
    // The digest is taken while the bytes arrive; a mismatching file is deleted there.
    const UpdateInstall::Prepared prepared =
        co_await UpdateInstall::prepare(store().services().http(), remote, version, sha, m_hooks.folder);
    if (!self || token != m_token)
        co_return;
    if (!prepared.ready) {
        finishUpgrade(token, prepared.note, prepared.proof);
        co_return;
    }
    // Still not idle, so neither a check nor a second upgrade can start while the package is
    // handed over.
    setPhase(QStringLiteral("opening"));
    store().records()->setUpdateNote(QStringLiteral("正在打开安装包。请在系统提示里确认安装。"));
    const QString name = QFileInfo(prepared.file).fileName();
    if (m_hooks.open(prepared.file)) {
        finishUpgrade(token, UpdateCheck::openedNote(version, name, true), QStringLiteral("update open ") + name);
        co_return;
    }
    // A refused package is left in its folder, and the note names the file so that it can be
    // opened by hand.
    finishUpgrade(token,
                  UpdateCheck::upgradeFailed(version, QStringLiteral("系统没有打开 ") + name
                                                          + QStringLiteral("。临时文件还在，可以在文件管理器里打开")),
                  QStringLiteral("update open fail"));
}

void UpdateControl::finishUpgrade(const QUuid &token, const QString &note, const QString &proof)
{
    // Tested again because the hook that opens the package runs between the test in upgrade() and
    // this one.
    if (token != m_token)
        return;
    store().records()->setUpdateNote(note);
    setPhase(idle);
    LiveProof::status(proof);
}

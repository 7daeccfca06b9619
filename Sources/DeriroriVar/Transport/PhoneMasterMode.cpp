/*
 * Turns phone mode reports and connection losses into changes of the host's board, owner and
 * status state. The class keeps nothing but the host reference, so each decision reads the host
 * afresh. A report goes through notePhoneModeReport and then followPhoneReport, which either
 * leaves the board or commits a followed mode; the loss and quiet handlers share the same exit.
 * Owner changes made here pass through adopt(), which refuses automatic reasons.
 */
#include "Transport/PhoneMasterMode.h"

#include "Platform/TraceText.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"
#include "TouchPad/PhoneModeFollow.h"

QDateTime PhoneMasterMode::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

std::optional<bool> PhoneMasterMode::deskShowsBoard() const
{
    switch (m_host.masterOwner()) {
    case MasterOwner::Phone:
        return true;
    case MasterOwner::Computer:
        return m_host.phoneBoardActive();
    case MasterOwner::None:
        break;
    }
    // No owner and no board gives nullopt, not false, so ownerFollow can tell an undecided desk
    // from one the computer owns without a board.
    return m_host.phoneBoardActive() ? std::optional<bool>(true) : std::nullopt;
}

void PhoneMasterMode::notePhoneModeReport(const QString &mode)
{
    const QString seen = Text::trimmed(mode);
    if (seen.isEmpty())
        return;
    // Only a changed mode is stored and traced, so a phone repeating its report does not fill the
    // trace. The launch window step below still runs for repeats.
    if (seen != m_host.lastPhoneModeSeen()) {
        m_host.setLastPhoneModeSeen(seen);
        LiveProof::status(QStringLiteral("phone-mode-seen mode=") + TraceText::clean(seen) + QStringLiteral(" owner=")
                          + MasterOwners::toString(m_host.masterOwner()));
    }
    // The phone took the board itself: its reports count at once, whatever the desk launched.
    if (m_host.masterOwner() == MasterOwner::Phone && PhoneModeFollow::showsBoard(seen) == true)
        m_host.setExplicitLaunchUntil(distantPast());
}

void PhoneMasterMode::followPhoneReport(const QString &mode)
{
    const QString word = Text::trimmed(mode).toLower();
    const std::optional<bool> board = deskShowsBoard();
    // Going home while the phone owns or the board is up ends the board here, before ownerFollow
    // is asked. Otherwise "home" goes on to ownerFollow like any other mode.
    if (word == QLatin1String("home") && board == true) {
        exitPhoneMasterToDesk(QStringLiteral("phone_report_home"), QStringLiteral("手机已返回选择页"));
        return;
    }
    const std::optional<QString> target = PhoneModeFollow::ownerFollow(mode, board);
    if (!target)
        return;
    LiveProof::status(QStringLiteral("phone mode follow ") + TraceText::clean(mode) + QStringLiteral(" -> ") + *target
                      + QStringLiteral(" owner=") + MasterOwners::toString(m_host.masterOwner()));
    m_host.noteModeCommit(*target, QStringLiteral("phone_report"));
}

void PhoneMasterMode::exitPhoneMasterToDesk(const QString &reason, const QString &status)
{
    // The wish, the hold-off and the owner are settled before the board flag drops, because that
    // flag's observer closes the window and would otherwise see half-changed state.
    m_host.setWantPhoneBoard(false);
    // Board pictures still on their way must not bring the board back.
    m_host.setBoardHoldoffUntil(m_host.now().addMSecs(boardHoldoffMs));
    m_host.setExplicitLaunchUntil(distantPast());
    // No automatic wake and no wake hint until the phone is connected again.
    m_host.setWakeTriesThisEdge(3);
    m_host.setWakeTapPosted(true);
    adoptComputerPrimary(reason);
    if (m_host.phoneBoardActive()) {
        m_host.setPhoneBoardActive(false);
        LiveProof::status(QStringLiteral("phone board off reason=") + reason);
    }
    m_host.setStatusLine(status);
    m_host.setLinkStatus(status);
}

void PhoneMasterMode::handlePhonePeerLost()
{
    // Set here as well as in the exit, which may be skipped: a lost phone ends automatic waking
    // even when no board was shown or wanted.
    m_host.setWakeTriesThisEdge(3);
    m_host.setWakeTapPosted(true);
    if (m_host.phoneBoardActive() || m_host.wantPhoneBoard() || m_host.masterOwner() == MasterOwner::Phone)
        exitPhoneMasterToDesk(QStringLiteral("phone_peer_lost"), QStringLiteral("手机已断开，已退出手机主控"));
}

void PhoneMasterMode::handleBoardQuiet()
{
    if (m_host.phoneBoardActive() || m_host.wantPhoneBoard())
        exitPhoneMasterToDesk(QStringLiteral("phone_board_quiet"), QStringLiteral("手机已退出手机主控"));
}

void PhoneMasterMode::adoptComputerPrimary(const QString &reason)
{
    adopt(MasterOwner::Computer, reason);
}

void PhoneMasterMode::adoptPhonePrimary(const QString &reason)
{
    adopt(MasterOwner::Phone, reason);
}

void PhoneMasterMode::adopt(MasterOwner owner, const QString &reason)
{
    const QString who = MasterOwners::toString(owner);
    // A refused reason leaves the owner as it was. exitPhoneMasterToDesk does not look at the
    // result and carries on, so the board still closes.
    if (MasterOwnerGate::isAutomaticReason(reason)) {
        LiveProof::status(QStringLiteral("owner-refuse-auto want=") + who + QStringLiteral(" reason=")
                          + TraceText::clean(reason));
        return;
    }
    // Set even when unchanged: the adoption itself is what the trace records.
    m_host.setMasterOwner(owner);
    LiveProof::status(QStringLiteral("owner-adopt owner=") + who + QStringLiteral(" reason=") + TraceText::clean(reason));
}

#pragma once
#include "Transport/MasterOwnerGate.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Keeps the desk in step with the mode the phone reports: who owns the phone-board
// arrangement, following the phone into and out of its board, and back to the camera view
// when the phone goes home, goes quiet or is lost. Main thread.
class PhoneMasterMode
{
public:
    // The session state these steps read and write.
    class Host
    {
    public:
        virtual ~Host() = default;
        [[nodiscard]] virtual QDateTime now() const = 0;
        [[nodiscard]] virtual MasterOwner masterOwner() const = 0;
        virtual void setMasterOwner(MasterOwner owner) = 0;
        [[nodiscard]] virtual bool phoneBoardActive() const = 0;
        // Its change observer shows or closes the board window.
        virtual void setPhoneBoardActive(bool active) = 0;
        [[nodiscard]] virtual bool wantPhoneBoard() const = 0;
        virtual void setWantPhoneBoard(bool want) = 0;
        virtual void setBoardHoldoffUntil(const QDateTime &at) = 0;
        virtual void setExplicitLaunchUntil(const QDateTime &at) = 0;
        [[nodiscard]] virtual QString lastPhoneModeSeen() const = 0;
        virtual void setLastPhoneModeSeen(const QString &mode) = 0;
        virtual void setWakeTriesThisEdge(int tries) = 0;
        virtual void setWakeTapPosted(bool posted) = 0;
        virtual void setStatusLine(const QString &text) = 0;
        virtual void setLinkStatus(const QString &text) = 0;
        // Commits a phone mode as the mode menu does: board, owner, saved mode, notice.
        virtual void noteModeCommit(const QString &mode, const QString &winner) = 0;
    };

    static constexpr int boardHoldoffMs = 4000;
    // Earlier than any time the desk sees.
    [[nodiscard]] static QDateTime distantPast();

    explicit PhoneMasterMode(Host &host) : m_host(host) {}

    // Every report of the phone's mode, first.
    void notePhoneModeReport(const QString &mode);
    // Then, once the desk's own launch window has ended.
    void followPhoneReport(const QString &mode);
    void exitPhoneMasterToDesk(const QString &reason, const QString &status);
    // The touch drain lost the phone.
    void handlePhonePeerLost();
    // The board stream went quiet while the board was shown or wanted.
    void handleBoardQuiet();
    void adoptComputerPrimary(const QString &reason);
    void adoptPhonePrimary(const QString &reason);

    // True when the phone owns; the board state when the computer owns; with no owner, true
    // while the board shows and unknown otherwise.
    [[nodiscard]] std::optional<bool> deskShowsBoard() const;

private:
    void adopt(MasterOwner owner, const QString &reason);

    Host &m_host;
};

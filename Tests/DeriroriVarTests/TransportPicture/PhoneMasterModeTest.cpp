/*
 * Checks how PhoneMasterMode turns phone reports, lost connections and quiet streams into session
 * changes. A plain in-memory host stands in for the session: tests set its fields, call the mode
 * object, then read back the fields and the trace lines. Since the clock is a fixed field,
 * deadlines can be compared exactly.
 */
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/PhoneMasterMode.h"




#include <functional>

#include <gtest/gtest.h>

namespace {

// Serves as the cleared value for deadlines: a window that has been ended equals this time.
const QDateTime past = PhoneMasterMode::distantPast();
const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// Holds the state PhoneMasterMode reads and writes through its host interface. Setters store their
// argument and do nothing else, so a changed field shows exactly what was called, and tests can
// set up any combination of owner, board and want, even unlikely ones.
struct Session : PhoneMasterMode::Host {
    QDateTime clock = start;
    MasterOwner owner = MasterOwner::None;
    bool board = false;
    bool want = false;
    QDateTime holdoff = past;
    QDateTime launchUntil = past;
    QString lastMode;
    int wakeTries = 0;
    bool tapPosted = false;
    // These two starting texts are baselines: tests for events that should be ignored compare
    // against them to show that nothing was written.
    QString status = QStringLiteral("空闲");
    QString link = QStringLiteral("等待手机");
    QStringList commits;

    QDateTime now() const override { return clock; }
    MasterOwner masterOwner() const override { return owner; }
    void setMasterOwner(MasterOwner o) override { owner = o; }
    bool phoneBoardActive() const override { return board; }
    void setPhoneBoardActive(bool active) override { board = active; }
    bool wantPhoneBoard() const override { return want; }
    void setWantPhoneBoard(bool w) override { want = w; }
    void setBoardHoldoffUntil(const QDateTime &at) override { holdoff = at; }
    void setExplicitLaunchUntil(const QDateTime &at) override { launchUntil = at; }
    QString lastPhoneModeSeen() const override { return lastMode; }
    void setLastPhoneModeSeen(const QString &mode) override { lastMode = mode; }
    void setWakeTriesThisEdge(int tries) override { wakeTries = tries; }
    void setWakeTapPosted(bool posted) override { tapPosted = posted; }
    void setStatusLine(const QString &text) override { status = text; }
    void setLinkStatus(const QString &text) override { link = text; }
    // Joins mode and winner into one string, such as "master/phone_report", so a row can list its
    // expected commits as plain text.
    void noteModeCommit(const QString &mode, const QString &winner) override { commits << mode + u'/' + winner; }
};

// The mode object takes a reference to the session, so the session must be declared first; it is
// then built earlier and destroyed later. Table tests make a new rig per row, which keeps state
// and trace lines from leaking between rows.
struct ModeRig {
    TestEnvironment env;
    Session session;
    PhoneMasterMode mode{session};
};

} // namespace

TEST(PhoneMasterMode, NotesEachNewModeOnceAndIgnoresBlankReports)
{
    ModeRig rig;
    // Trims to nothing, so it leaves no trace line.
    rig.mode.notePhoneModeReport(QStringLiteral(" \n"));
    rig.mode.notePhoneModeReport(QStringLiteral(" camera "));
    // Equals the previous report once that one is trimmed, so it is not noted again.
    rig.mode.notePhoneModeReport(QStringLiteral("camera"));
    rig.session.owner = MasterOwner::Computer;
    rig.mode.notePhoneModeReport(QStringLiteral("mas\x01ter"));
    // The stored mode keeps the raw control character, while the trace shows a space in its place
    // ("mas ter"), so a report cannot break up a log line.
    EXPECT_EQ(rig.session.lastMode, QStringLiteral("mas\x01ter"));
    EXPECT_EQ(traceLines(rig.env), (QStringList{QStringLiteral("status phone-mode-seen mode=camera owner=none"),
                                                QStringLiteral("status phone-mode-seen mode=mas ter owner=computer")}));
}

TEST(PhoneMasterMode, ABoardReportFromThePhoneAsOwnerEndsTheLaunchWindow)
{
    struct Case {
        const char *name;
        MasterOwner owner;
        QString mode;
        bool ends;
    };
    // Ending the window takes both the phone as owner and a board mode. The second row shows the
    // word is trimmed and matched without regard to case; the others each miss one condition.
    const Case cases[] = {
        {"phone owns, extended", MasterOwner::Phone, QStringLiteral("extended"), true},
        {"phone owns, CONTROLLER", MasterOwner::Phone, QStringLiteral(" CONTROLLER "), true},
        {"phone owns, camera", MasterOwner::Phone, QStringLiteral("camera"), false},
        {"computer owns, extended", MasterOwner::Computer, QStringLiteral("extended"), false},
        {"nobody owns, master", MasterOwner::None, QStringLiteral("master"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModeRig rig;
        rig.session.owner = c.owner;
        // A window 25 seconds ahead is still open at the fixed clock, so a cleared value can only
        // come from the report.
        rig.session.launchUntil = start.addSecs(25);
        rig.mode.notePhoneModeReport(c.mode);
        EXPECT_EQ(rig.session.launchUntil, c.ends ? past : start.addSecs(25));
    }
}

TEST(PhoneMasterMode, FollowsThePhonesReport)
{
    struct Case {
        const char *name;
        MasterOwner owner;
        bool board;
        QString report;
        QStringList commits;
        // Defaults to empty, which stands for no trace at all; rows whose report is ignored leave
        // it out.
        QString trace = {};
    };
    // A report is followed when it differs from what the session shows: camera is committed while
    // the computer shows the board, but not when the camera view is already up. The trace gives
    // the word as received and then normalised, as in "Camera -> camera".
    const Case cases[] = {
        {"master with no owner and no board", MasterOwner::None, false, QStringLiteral("master"),
         {QStringLiteral("master/phone_report")}, QStringLiteral("status phone mode follow master -> master owner=none")},
        {"camera with no owner and no board", MasterOwner::None, false, QStringLiteral("camera"),
         {QStringLiteral("camera/phone_report")}, QStringLiteral("status phone mode follow camera -> camera owner=none")},
        {"camera while the computer shows the board", MasterOwner::Computer, true, QStringLiteral("Camera"),
         {QStringLiteral("camera/phone_report")},
         QStringLiteral("status phone mode follow Camera -> camera owner=computer")},
        {"master while the phone owns", MasterOwner::Phone, false, QStringLiteral("master"), {}},
        {"camera while the computer shows the camera", MasterOwner::Computer, false, QStringLiteral("camera"), {}},
        {"an unknown word", MasterOwner::None, false, QStringLiteral("karaoke"), {}},
        {"home while the camera view shows", MasterOwner::Computer, false, QStringLiteral("home"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModeRig rig;
        rig.session.owner = c.owner;
        rig.session.board = c.board;
        rig.mode.followPhoneReport(c.report);
        EXPECT_EQ(rig.session.commits, c.commits);
        // The whole trace is compared, so this also proves that following a report adopts no
        // owner: an owner-adopt line would make the lists differ.
        EXPECT_EQ(traceLines(rig.env), c.trace.isEmpty() ? QStringList() : QStringList{c.trace});
        EXPECT_EQ(rig.session.status, QStringLiteral("空闲"));
    }
}

TEST(PhoneMasterMode, LeavesTheBoardWhenThePhoneGoesHomeOrQuietOrAway)
{
    struct Case {
        const char *name;
        MasterOwner owner;
        bool board;
        bool want;
        // Holds the call that triggers the exit, so reports, a lost peer and a quiet stream all
        // run through the same checks below.
        std::function<void(PhoneMasterMode &)> event;
        QString reason;
        QString status;
    };
    // Any one of three conditions makes the exit apply: the board shows, the board is wanted, or
    // the phone owns. The rows cover each of them, mostly alone, with the reason and user text
    // that belong to the event.
    const Case cases[] = {
        {"home while the board shows", MasterOwner::None, true, false,
         [](PhoneMasterMode &m) { m.followPhoneReport(QStringLiteral(" HOME ")); }, QStringLiteral("phone_report_home"),
         QStringLiteral("手机已返回选择页")},
        {"home while the phone owns", MasterOwner::Phone, false, false,
         [](PhoneMasterMode &m) { m.followPhoneReport(QStringLiteral("home")); }, QStringLiteral("phone_report_home"),
         QStringLiteral("手机已返回选择页")},
        {"lost while the board is wanted", MasterOwner::Computer, false, true,
         [](PhoneMasterMode &m) { m.handlePhonePeerLost(); }, QStringLiteral("phone_peer_lost"),
         QStringLiteral("手机已断开，已退出手机主控")},
        {"lost while the phone owns", MasterOwner::Phone, false, false,
         [](PhoneMasterMode &m) { m.handlePhonePeerLost(); }, QStringLiteral("phone_peer_lost"),
         QStringLiteral("手机已断开，已退出手机主控")},
        {"quiet board stream", MasterOwner::Computer, true, false, [](PhoneMasterMode &m) { m.handleBoardQuiet(); },
         QStringLiteral("phone_board_quiet"), QStringLiteral("手机已退出手机主控")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModeRig rig;
        rig.session.owner = c.owner;
        rig.session.board = c.board;
        rig.session.want = c.want;
        // Set ahead of the clock so that the exit visibly has to cancel it.
        rig.session.launchUntil = start.addSecs(30);
        c.event(rig.mode);
        EXPECT_FALSE(rig.session.want);
        EXPECT_FALSE(rig.session.board);
        // Leaving holds the board off for four seconds from the session clock: 1,800,000,000
        // becomes 1,800,000,004.
        EXPECT_EQ(rig.session.holdoff, start.addSecs(4));
        EXPECT_EQ(rig.session.launchUntil, past);
        // Three tries and a posted tap mark the wake attempts as used up, so both are written even
        // though no waking took place here.
        EXPECT_EQ(rig.session.wakeTries, 3);
        EXPECT_TRUE(rig.session.tapPosted);
        EXPECT_EQ(rig.session.owner, MasterOwner::Computer);
        EXPECT_EQ(rig.session.status, c.status);
        EXPECT_EQ(rig.session.link, c.status);
        // Leaving the board changes the owner and the status texts but is not recorded as a mode
        // commit.
        EXPECT_TRUE(rig.session.commits.isEmpty());
        QStringList expected{QStringLiteral("status owner-adopt owner=computer reason=") + c.reason};
        // The board-off line appears only if the board was showing, and comes after the owner
        // line. In the row where it is merely wanted, the owner line stands alone.
        if (c.board)
            expected << QStringLiteral("status phone board off reason=") + c.reason;
        EXPECT_EQ(traceLines(rig.env), expected);
    }
}

// With the computer as owner and the board neither shown nor wanted, there is nothing to leave.
// The wake attempts are still marked as spent, but the owner, both texts and the trace stay
// untouched.
TEST(PhoneMasterMode, ALostPhoneOnTheCameraViewOnlyStopsWaking)
{
    ModeRig rig;
    rig.session.owner = MasterOwner::Computer;
    rig.mode.handlePhonePeerLost();
    EXPECT_EQ(rig.session.wakeTries, 3);
    EXPECT_TRUE(rig.session.tapPosted);
    EXPECT_EQ(rig.session.owner, MasterOwner::Computer);
    EXPECT_EQ(rig.session.status, QStringLiteral("空闲"));
    EXPECT_EQ(rig.session.link, QStringLiteral("等待手机"));
    EXPECT_TRUE(traceLines(rig.env).isEmpty());

    rig.mode.handleBoardQuiet();
    EXPECT_EQ(rig.session.status, QStringLiteral("空闲")) << "a quiet stream without a board changes nothing";
}

TEST(PhoneMasterMode, AutomaticReasonsNeverChangeTheOwner)
{
    struct Case {
        const char *reason;
        bool phone;
        MasterOwner after;
        const char *line;
    };
    // Reasons naming an automatic source are refused, in any letter case and, as "x_DRAIN_MODE_y"
    // shows, inside a longer word. The owner then stays None and the trace names the side that was
    // wanted. The first two rows are ordinary reasons and do change the owner.
    const Case cases[] = {
        {"mode_menu_commit", true, MasterOwner::Phone, "status owner-adopt owner=phone reason=mode_menu_commit"},
        {"board_frame_confirm", false, MasterOwner::Computer, "status owner-adopt owner=computer reason=board_frame_confirm"},
        {"x_DRAIN_MODE_y", true, MasterOwner::None, "status owner-refuse-auto want=phone reason=x_DRAIN_MODE_y"},
        {"Phone_Mode_Report", false, MasterOwner::None, "status owner-refuse-auto want=computer reason=Phone_Mode_Report"},
        {"auto_hijack", true, MasterOwner::None, "status owner-refuse-auto want=phone reason=auto_hijack"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        ModeRig rig;
        // Both adopt methods go through the same table, since refusals must hold whichever side is
        // asked for.
        if (c.phone)
            rig.mode.adoptPhonePrimary(QString::fromUtf8(c.reason));
        else
            rig.mode.adoptComputerPrimary(QString::fromUtf8(c.reason));
        EXPECT_EQ(rig.session.owner, c.after);
        EXPECT_EQ(traceLines(rig.env), QStringList{QString::fromUtf8(c.line)});
    }
}

/*
 * Changes a session's state objects and checks what follows from it, both in the board's own
 * properties and in the session. Closing a sheet is the main trigger: it can mark the setup guide
 * done, bring a held guide back, renew a token or offer the first-run key sheet. That sheet is
 * decided once, after the key load and a delay, and waits while another sheet is up or the keyring
 * is silent. The remaining tests cover the layout, banner, hint, chip, mode card and the lookup of
 * layer files. Several tests open sessions of their own, because saved keys and settings stay in a
 * kit's home.
 */
#include "Board/BoardViewState.h"
#include "Views/DeskChrome.h"

#include "Account/ModelKeyActions.h"
#include "Chat/LLMDefaults.h"
#include "Clients/AccountSession.h"
#include "Guides/SetupGuide.h"
#include "Records/KeyStore.h"
#include "Services/SharedDefaults.h"
#include "Services/CapabilityStore.h"
#include "Session/DeskServices.h"
#include "Transport/ModeMenuCard.h"
#include "Transport/USBMux.h"

#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

// A session without a window and the board's state over it, as one board holds it.
class BoardReactions : public ::testing::Test {
protected:
    // The board is attached before the test body changes anything, so it sees each change the test
    // makes on this session.
    void SetUp() override
    {
        session = kit.open();
        board.setSession(session.get());
    }

    // Returns what was traced since the last markTrace and does not move the mark, so a second
    // call repeats the earlier lines and adds the new ones.
    [[nodiscard]] QStringList newTrace() const { return traceLines(kit.env).mid(mark); }
    void markTrace() { mark = traceLines(kit.env).size(); }
    // The path in this kit's home where the guide keeps its marker, so a test that writes or
    // removes the file changes what the board finds.
    [[nodiscard]] QString marker() const { return kit.root() + u'/' + SetupGuide::fileName; }
    // The first-run decision is due: the key load finished and the delay passed.
    void firstRunDue()
    {
        // Sets the two flags directly, without a key load or a timer. Nothing is decided yet; the
        // sheet is offered when something later triggers the decision.
        session->start().firstRunScheduled = true;
        session->start().firstRunDelayDone = true;
    }
    // Runs the key load with a short first-run delay until the delay has passed.
    static void loadKeysPastTheDelay(SessionStore &s)
    {
        // Takes the session as an argument because some tests open one on a kit of their own. The
        // ASSERT below leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        auto *keys = s.controller<ModelKeyActions>();
        // Set before the load, since the load starts the delay.
        keys->setFirstRunDelay(std::chrono::milliseconds(20));
        keys->startKeyLoad();
        ASSERT_TRUE(runUntil([&s] { return s.start().firstRunDelayDone; }));
    }

    // The order of these members matters: they are destroyed from the bottom up, so the board goes
    // before the session it points to, and the session before the kit that opened it.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    BoardViewState board;
    qsizetype mark = 0;
};

TEST_F(BoardReactions, TheKeyboardGuideIsTracedBothWaysAndItsClosingOffersTheFirstRunSheet)
{
    firstRunDue();
    markTrace();
    session->sheets()->setShowKeyboardGuide(true);
    EXPECT_EQ(newTrace(), QStringList{QStringLiteral("status keyboard guide open")});
    EXPECT_FALSE(session->sheets()->showFirstRunKey()) << "not while a guide opens";
    session->sheets()->setShowKeyboardGuide(false);
    // The list starts at the same mark as before, so the open line is in it again. The close line
    // must come before the sheet's line.
    EXPECT_EQ(newTrace(), (QStringList{QStringLiteral("status keyboard guide open"),
                                       QStringLiteral("status keyboard guide close"),
                                       QStringLiteral("status first-run key sheet show")}));
    EXPECT_TRUE(session->sheets()->showFirstRunKey());
}

TEST_F(BoardReactions, ClosingTheSetupGuideMarksItDoneUnlessItIsHeld)
{
    struct Case {
        const char *name;
        bool held;
        bool markerBefore;
        bool markerAfter;
        QStringList trace;
        bool offersFirstRun;
    };
    // A held guide is closed only to make room for the settings window, so it gets no marker and
    // no trace line, and the first-run sheet is not offered. Otherwise the closing counts as the
    // end of the guide: the marker is written if it is not there yet, and the sheet follows.
    const Case cases[] = {
        {"held for the settings window", true, false, false, {}, false},
        {"still needed", false, false, true,
         {QStringLiteral("status setup guide dismiss"), QStringLiteral("status first-run key sheet show")}, true},
        {"already done", false, true, true, {QStringLiteral("status first-run key sheet show")}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one home, so a marker left by the row before has to go first.
        QFile::remove(marker());
        if (c.markerBefore) {
            ASSERT_TRUE(SetupGuide::markDone(marker()));
        }
        // An earlier row may have decided and shown the sheet. Without this reset the next row
        // could not offer it again.
        session->start().firstRunDecided = false;
        session->sheets()->setShowFirstRunKey(false);
        firstRunDue();
        session->start().setupGuideHold = c.held;
        session->sheets()->setShowSetupGuide(true);
        // Marked after the guide opens, so that only lines from the closing are compared.
        markTrace();
        session->sheets()->setShowSetupGuide(false);
        EXPECT_EQ(newTrace(), c.trace);
        EXPECT_EQ(!SetupGuide::needed(marker()), c.markerAfter);
        EXPECT_EQ(session->sheets()->showFirstRunKey(), c.offersFirstRun);
    }
}

TEST_F(BoardReactions, ClosingSettingsBringsTheHeldGuideBackBeforeTheFirstRunSheet)
{
    firstRunDue();
    session->start().setupGuideHold = true;
    session->sheets()->setShowSettings(true);
    session->sheets()->setShowSettings(false);
    // The guide comes back on the next turn, so the first-run sheet waits for it.
    EXPECT_FALSE(session->sheets()->showFirstRunKey());
    // The decision is put off, not taken: this flag records that the sheet is still owed.
    EXPECT_TRUE(session->start().firstRunWaitSettings);
    ASSERT_TRUE(runUntil([&] { return session->sheets()->showSetupGuide(); }));
    // The returning guide is itself a sheet that is up, so the first-run sheet goes on waiting.
    EXPECT_FALSE(session->sheets()->showFirstRunKey());
}

TEST_F(BoardReactions, HistoryAndGuideClosingsOfferTheFirstRunSheet)
{
    struct Case {
        const char *name;
        // Points to the setter that a row tests, so both sheets run through the same steps. The
        // parameter type has to match the setters' own, const bool &.
        void (SheetsState::*set)(const bool &);
    };
    const Case cases[] = {
        {"history", &SheetsState::setShowHistory},
        {"usage guide", &SheetsState::setShowGuide},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first row ends with the sheet decided and shown; both are undone here so that the
        // second row starts from the same state.
        session->start().firstRunDecided = false;
        session->sheets()->setShowFirstRunKey(false);
        firstRunDue();
        (session->sheets()->*c.set)(true);
        // Opening must not trigger the offer, only closing.
        EXPECT_FALSE(session->sheets()->showFirstRunKey());
        (session->sheets()->*c.set)(false);
        EXPECT_TRUE(session->sheets()->showFirstRunKey());
    }
}

TEST_F(BoardReactions, ClosingTheFirstRunSheetRenewsItsToken)
{
    session->sheets()->setShowFirstRunKey(true);
    // Read while the sheet is still up, so the comparison below shows a change made by the
    // closing.
    const QUuid before = session->start().firstRunToken;
    session->sheets()->setShowFirstRunKey(false);
    EXPECT_NE(session->start().firstRunToken, before);
    // The check above would also pass if the token had merely been cleared; this one asks for a
    // real new value.
    EXPECT_FALSE(session->start().firstRunToken.isNull());
}

TEST_F(BoardReactions, ClosingTheAnswerQrSheetForgetsItsRequest)
{
    // Both values belong to one showing of the sheet. They are filled in before it opens, so
    // finding them empty afterwards is the work of the closing.
    session->chat()->setAnswerQRRequestID(QStringLiteral("req-1"));
    session->chat()->setAnswerQRApproveURL(QStringLiteral("http://127.0.0.1:9/approve"));
    session->chat()->setShowAnswerQR(true);
    session->chat()->setShowAnswerQR(false);
    EXPECT_TRUE(session->chat()->answerQRRequestID().isEmpty());
    EXPECT_TRUE(session->chat()->answerQRApproveURL().isEmpty());
}

TEST_F(BoardReactions, TheFirstRunSheetIsDecidedOnceWhenNothingElseIsUp)
{
    struct Case {
        const char *name;
        std::function<void(SessionStore &)> setUp;
        bool shows;
        bool decided;
        bool waits;
    };
    // There are four outcomes. The sheet shows and the matter is decided; a key makes it decided
    // without a sheet; another sheet or a held guide makes it wait; or it is not due, and nothing
    // changes. A key is judged without its outer white space, so a line break alone counts as no
    // key.
    const Case cases[] = {
        {"nothing up", [](SessionStore &) {}, true, true, false},
        {"a saved key", [](SessionStore &s) { s.start().apiKey = QStringLiteral(" sk-1 "); }, false, true, false},
        {"a blank key counts as none", [](SessionStore &s) { s.start().apiKey = QStringLiteral(" \n"); }, true, true, false},
        {"settings up", [](SessionStore &s) { s.sheets()->setShowSettings(true); }, false, false, true},
        {"parent panel up", [](SessionStore &s) { s.parentState()->setShowParent(true); }, false, false, true},
        {"answer QR up", [](SessionStore &s) { s.chat()->setShowAnswerQR(true); }, false, false, true},
        {"guide held", [](SessionStore &s) { s.start().setupGuideHold = true; }, false, false, true},
        {"delay not over", [](SessionStore &s) { s.start().firstRunDelayDone = false; }, false, false, false},
        {"no key load yet", [](SessionStore &s) { s.start().firstRunScheduled = false; }, false, false, false},
        {"decided before", [](SessionStore &s) { s.start().firstRunDecided = true; }, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each row, on the fixture's kit, since a decision taken in one row
        // would settle the next.
        const auto fresh = kit.open();
        fresh->start().firstRunScheduled = true;
        fresh->start().firstRunDelayDone = true;
        // Runs after the two flags are set, because some rows clear one of them again.
        c.setUp(*fresh);
        // No board is attached to this session, so the decision is asked for directly instead of
        // through a closing sheet.
        fresh->controller<ModelKeyActions>()->presentFirstRunIfWaiting();
        EXPECT_EQ(fresh->sheets()->showFirstRunKey(), c.shows);
        EXPECT_EQ(fresh->start().firstRunDecided, c.decided);
        EXPECT_EQ(fresh->start().firstRunWaitSettings, c.waits);
    }
}

TEST_F(BoardReactions, TheFirstKeyLoadStartsTheDelayAfterWhichTheSheetShowsOnceTheGuideIsGone)
{
    // Opened before the load, so that the guide is already up when the delay ends.
    session->sheets()->setShowSetupGuide(true);
    ASSERT_NO_FATAL_FAILURE(loadKeysPastTheDelay(*session));
    EXPECT_FALSE(session->sheets()->showFirstRunKey()) << "not over the setup guide";
    EXPECT_TRUE(session->start().firstRunWaitSettings);
    session->sheets()->setShowSetupGuide(false);
    EXPECT_TRUE(session->sheets()->showFirstRunKey());

    // 以后再说: the sheet goes and stays gone for this run.
    session->sheets()->setShowFirstRunKey(false);
    // Closing settings is one of the moments that offer the sheet. The decision was taken when the
    // sheet first showed, so this time nothing comes.
    session->sheets()->setShowSettings(true);
    session->sheets()->setShowSettings(false);
    EXPECT_FALSE(session->sheets()->showFirstRunKey());
}

// A desk that can answer already decides at the delay's end without the sheet.
TEST_F(BoardReactions, ASavedKeyAnAccountOrAPastedKeysModelKeepsTheSheetAway)
{
    const QString key = QStringLiteral("sk-4f1c9a7e2b6d4c0e8a3f5b7d9e1c2a4b");
    struct Case {
        const char *name;
        std::function<void(SessionStore &)> setUp;
    };
    const Case cases[] = {
        {"a saved key", [&](SessionStore &s) { s.controller<ModelKeyActions>()->saveKey(key); }},
        {"signed in",
         [](SessionStore &s) {
             (void)runTask(s.services().accountSession().saveSession(QStringLiteral("tok-1"), QString(), QString(),
                                                                      std::nullopt));
         }},
        {"a pasted key's own model",
         [&](SessionStore &s) {
             // A model of the pupil's own takes four steps: the entry goes into the document, its
             // secret is stored under personal: and the entry's id, that same name is selected,
             // and the choice is marked as picked. The calls that return an optional report
             // success by leaving it empty, hence ASSERT_FALSE on has_value, while saveSecret
             // reports success as true.
             CapabilityStore &caps = s.services().capabilityStore();
             // The document is loaded and added to, so the entries it already has are kept when it
             // is saved.
             CapabilityStore::Doc doc = runTask(caps.load());
             doc.personal.append({{QStringLiteral("id"), QStringLiteral("chat-deepseek")},
                                  {QStringLiteral("capability"), QStringLiteral("llm")},
                                  {QStringLiteral("baseUrl"), QStringLiteral("https://api.deepseek.com/v1")},
                                  {QStringLiteral("model"), QStringLiteral("deepseek-chat")}});
             ASSERT_FALSE(runTask(caps.save(doc)).has_value());
             ASSERT_TRUE(runTask(caps.saveSecret(QStringLiteral("personal:chat-deepseek"), key)));
             ASSERT_FALSE(runTask(caps.setSelected(CapabilityKind::Llm, QStringLiteral("personal:chat-deepseek"))).has_value());
             ASSERT_FALSE(runTask(caps.setPicked(CapabilityKind::Llm, true)).has_value());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row saves a key, a token or a model, so each gets a kit of its own; otherwise the
        // first row's key would answer for the others.
        SessionKit own;
        const auto fresh = own.open();
        // An ASSERT inside the row's function ends only that function. This wrapper ends the test
        // as well, before a half-made setup is judged.
        ASSERT_NO_FATAL_FAILURE(c.setUp(*fresh));
        ASSERT_NO_FATAL_FAILURE(loadKeysPastTheDelay(*fresh));
        // Not showing is not enough, since a sheet that still waits would look the same. The
        // decision must have been taken.
        EXPECT_TRUE(fresh->start().firstRunDecided);
        EXPECT_FALSE(fresh->sheets()->showFirstRunKey());
    }
}

// The keyring does not answer at start, so the pupil's key is unknown, not missing. A saved
// model of the pupil's own (a vendor of theirs, as the key card keeps it) gets no first-run
// sheet over it while the keyring is silent, nor after it gives the key. A sheet that came up
// meanwhile (the desk's own model) goes when the key comes; a desk with no key keeps it.
TEST_F(BoardReactions, AKeyringThatAnswersLateDecidesTheFirstRunSheetByTheKeyItHolds)
{
    const QString key = QStringLiteral("sk-own-4f1c9a7e2b6d4c0e");
    struct Case {
        const char *name;
        bool ownModel;
        QString held;     // the key in the keyring
        bool whileSilent; // the sheet shows before the keyring answers
        bool answered;    // the sheet shows after it answered
    };
    // An own model without its key has it asked for in its own card, not the first-run
    // vendor's sheet.
    const Case cases[] = {
        {"an own model, its key held", true, key, false, false},
        {"an own model, no key held", true, {}, false, false},
        {"the desk's model, a key held", false, key, true, false},
        {"a fresh desk", false, {}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionKit own;
        if (c.ownModel) {
            // Starts from the default settings and replaces just the three model fields, so the
            // record stays complete. It is written before the session opens.
            QJsonObject stored = DeskSettings::defaults({}).toJson();
            stored.insert(QStringLiteral("modelPreset"), QStringLiteral("custom"));
            stored.insert(QStringLiteral("modelBase"), QStringLiteral("http://127.0.0.2:8080/v1"));
            stored.insert(QStringLiteral("modelName"), QStringLiteral("local-chat"));
            own.writeRecord(QStringLiteral("settings.json"), QJsonDocument(stored).toJson());
        }
        if (!c.held.isEmpty()) {
            // Written while the keyring still answers; the silence below is for the session, not
            // for this setup.
            ASSERT_TRUE(runTask(own.secrets->write(KeyStore::service, KeyStore::account, c.held)));
        }
        own.secrets->setSilent(true);
        const auto fresh = own.open();
        // Declared after the session so that it is destroyed first, as in the fixture.
        BoardViewState view;
        view.setSession(fresh.get());
        ASSERT_NO_FATAL_FAILURE(loadKeysPastTheDelay(*fresh));
        // Lets queued work run, so the check below sees a settled state and not one about to
        // change.
        QCoreApplication::processEvents();
        EXPECT_EQ(fresh->sheets()->showFirstRunKey(), c.whileSilent);

        own.secrets->setSilent(false);
        // The decision also waits for the weekly key's record, read on a thread of its own.
        EXPECT_TRUE(runUntil([&] {
            // Waits for the decision, the key and the sheet together, because they need not all
            // arrive in the same turn.
            return fresh->start().firstRunDecided && fresh->start().apiKey == c.held
                && fresh->sheets()->showFirstRunKey() == c.answered;
        }));
        // One more turn and the same checks again: the state has to last, not just be passed
        // through.
        QCoreApplication::processEvents();
        EXPECT_EQ(fresh->start().apiKey, c.held);
        EXPECT_EQ(fresh->sheets()->showFirstRunKey(), c.answered);
        EXPECT_TRUE(fresh->start().firstRunDecided);
        if (c.ownModel && c.held.isEmpty()) {
            // The line names the model by the host of its base, without port or path, followed by
            // the model name, so the pupil can tell which key is wanted.
            EXPECT_EQ(fresh->chat()->statusLine(), ModelKeyActions::missingKeyLine(QStringLiteral("127.0.0.2 · local-chat")));
        }
    }
}

// Signed in with an account's model, the token in a keyring that does not answer at start:
// the desk is served, only the keyring has not said so. No first-run sheet asks for a key
// while it is silent, nor once it gives the token, wherever the account's model lives.
TEST_F(BoardReactions, ASignedInPupilGetsNoFirstRunSheetFromAKeyringThatAnswersLate)
{
    struct Case {
        const char *name;
        bool behindGateway; // the account model's base is the gateway's
    };
    const Case cases[] = {{"a model at the account's vendor", false}, {"a model behind the gateway", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionKit own;
        // The gateway's base is worked out from the process environment, so the row holds wherever
        // the gateway is set to be.
        const QString base = c.behindGateway ? SharedDefaults::systemGatewayBase(Places::processEnvironment())
                                             : QStringLiteral("https://models.example.org/v1");
        // The token has to end up in the keyring itself. Kept anywhere else, it would not be held
        // back by the silence and the test would prove nothing.
        ASSERT_EQ(runTask(own.services->accountSession().saveSession(QStringLiteral("acct-token-0123456789"),
                                                                     QStringLiteral("pupil@example.cn"), {}, 1)),
                  AccountSession::TokenKept::Keyring);
        QJsonObject stored = DeskSettings::defaults({}).toJson();
        stored.insert(QStringLiteral("modelPreset"), QStringLiteral("acct-7"));
        stored.insert(QStringLiteral("modelBase"), base);
        stored.insert(QStringLiteral("modelName"), QStringLiteral("gpt-x"));
        // The same address as in the saved account session, so the settings and the token describe
        // one account.
        stored.insert(QStringLiteral("accountEmail"), QStringLiteral("pupil@example.cn"));
        stored.insert(QStringLiteral("signedIn"), true);
        own.writeRecord(QStringLiteral("settings.json"), QJsonDocument(stored).toJson());
        own.secrets->setSilent(true);
        const auto fresh = own.open();
        BoardViewState view;
        view.setSession(fresh.get());
        ASSERT_NO_FATAL_FAILURE(loadKeysPastTheDelay(*fresh));
        QCoreApplication::processEvents();
        EXPECT_FALSE(fresh->sheets()->showFirstRunKey()) << "while the keyring is silent";

        own.secrets->setSilent(false);
        // Either result ends the wait, so a sheet that comes up is reported by the checks below at
        // once and not after a timeout.
        EXPECT_TRUE(runUntil([&] { return fresh->start().firstRunDecided || fresh->sheets()->showFirstRunKey(); }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(fresh->sheets()->showFirstRunKey()) << "once it gave the token";
        EXPECT_TRUE(fresh->start().firstRunDecided);
    }
}

// While the keyring is silent the pupil's key is unknown, and the status line may say that no
// weekly key answers and a key of their own is wanted. Once the keyring gives their key, that
// line no longer holds and goes; any other line stays.
TEST_F(BoardReactions, TheNoKeyLineGoesOnceTheKeyringGivesThePupilsKey)
{
    struct Case {
        const char *name;
        QString line;
        QString after;
    };
    const Case cases[] = {
        {"the no-key line", LLMDefaults::chatMissing, QString()},
        {"another line", QStringLiteral("已送到对话框"), QStringLiteral("已送到对话框")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionKit own;
        // The key is in the keyring before it falls silent, so it is there to be given later.
        ASSERT_TRUE(runTask(own.secrets->write(KeyStore::service, KeyStore::account, QStringLiteral("sk-own-77"))));
        own.secrets->setSilent(true);
        const auto fresh = own.open();
        ASSERT_NO_FATAL_FAILURE(loadKeysPastTheDelay(*fresh));
        // Set after the load has run, so the line is in place when the key arrives and cannot be
        // overwritten by the load's start.
        fresh->chat()->setStatusLine(c.line);

        own.secrets->setSilent(false);
        // Waits for the key and not for the line, since in the second row the line never changes.
        // The turn below then gives the clearing time to happen.
        ASSERT_TRUE(runUntil([&] { return fresh->start().apiKey == QStringLiteral("sk-own-77"); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(fresh->chat()->statusLine(), c.after);
    }
}

TEST_F(BoardReactions, TheBannerAndTheClosedHintComeBackWhenTheirCauseChanges)
{
    // The banner is closed twice because two separate causes bring it back: a change of the sample
    // state and the first sight of a keyboard.
    board.setBannerDismissed(true);
    session->link()->setUsingSample(false);
    EXPECT_FALSE(board.bannerDismissed());
    board.setBannerDismissed(true);
    session->sheets()->setSawKeyboard(true);
    EXPECT_FALSE(board.bannerDismissed());

    session->chat()->setGradeNotice(QStringLiteral("已批改 3 页"));
    EXPECT_TRUE(board.hintDismissable());
    board.setDismissedNotice(QStringLiteral("已批改 3 页"));
    EXPECT_FALSE(board.hintDismissable());
    // The closed notice is remembered by its text. A notice with other words does not erase it; a
    // blank one does, after which the old text would count as new again.
    session->chat()->setGradeNotice(QStringLiteral("已批改 4 页"));
    EXPECT_EQ(board.dismissedNotice(), QStringLiteral("已批改 3 页")) << "visible text keeps the closed one";
    session->chat()->setGradeNotice(QStringLiteral(" \n\u3000"));
    EXPECT_TRUE(board.dismissedNotice().isEmpty()) << "a blank notice forgets it";
}

TEST_F(BoardReactions, TheMeasuredSizePlacesTheHintAndTheDrawer)
{
    // Counts layoutChanged, by which the changed measures are announced.
    QSignalSpy layout(&board, &BoardViewState::layoutChanged);
    EXPECT_DOUBLE_EQ(board.hintMaxWidth(), 720) << "not measured yet";
    EXPECT_FALSE(board.drawerHeightFixed());
    board.noteBoardSize(QSizeF(1100, 720));
    EXPECT_DOUBLE_EQ(board.hintMaxWidth(), 1052);
    session->chat()->setChatOpen(true);
    EXPECT_DOUBLE_EQ(board.hintMaxWidth(), 616);
    // An open, docked drawer reserves 436. Half of it is this shift of 218, and the hint's width
    // is 1100 - 48 - 436 = 616.
    EXPECT_DOUBLE_EQ(board.shift(), 218);
    EXPECT_TRUE(board.drawerHeightFixed());
    EXPECT_DOUBLE_EQ(board.drawerHeight(), 704);
    // At least one signal for the size and one for the drawer. More are allowed, so the test does
    // not fix how they are grouped.
    EXPECT_GE(layout.size(), 2);

    board.noteBoardSize(QSizeF(0, 0));
    EXPECT_EQ(board.boardSize(), QSizeF(1100, 720)) << "0 x 0 keeps the measured size";
    // The session gets the measured width as well, and the empty report must not reset it there
    // either.
    EXPECT_EQ(session->asks().boardWidth, 1100);

    // The session keeps a dragged drawer on a board that shrinks.
    session->chat()->setChatOffsetY(600);
    board.noteBoardSize(QSizeF(1100, 161));
    EXPECT_EQ(board.boardSize(), QSizeF(1100, 161));
    // A height of 161 leaves room for 161 - 16 = 145. The offset of 600 would push the drawer out
    // of sight, so the session has to reduce it to 145 at most; with the offset unchanged this
    // difference would be negative and the check would fail.
    EXPECT_DOUBLE_EQ(board.drawerHeight(), 145 - session->chat()->chatOffsetY());
    EXPECT_GE(board.drawerHeight(), 0);
}

TEST_F(BoardReactions, ThePhoneBoardHidesTheDrawer)
{
    session->chat()->setChatOpen(true);
    EXPECT_TRUE(board.drawerShown());
    // The chat is still open at this point; the phone board alone is enough to hide the drawer.
    session->link()->setPhoneBoardActive(true);
    EXPECT_FALSE(board.drawerShown());
}

TEST_F(BoardReactions, TheGestureChipFollowsTheHandCount)
{
    EXPECT_EQ(board.gestureFill(), DeskChrome::cyanBg());
    session->hands()->setHandCount(1);
    EXPECT_EQ(board.gestureFill(), DeskChrome::greenBg());
    EXPECT_EQ(board.gestureStroke(), DeskChrome::green());
    EXPECT_EQ(board.gestureForeground(), DeskChrome::greenText());
    // Back at 0 the chip is cyan again, so the colour follows the current count and not the first
    // hand ever seen.
    session->hands()->setHandCount(0);
    EXPECT_EQ(board.gestureForeground(), DeskChrome::cyan());
}

TEST_F(BoardReactions, TheModeCardShowsOnTheBoardOnlyAsAToast)
{
    struct Case {
        const char *name;
        ModeMenuFace face;
        bool shown;
    };
    // The board draws the card only for a short message. The other faces still have to reach
    // modeCard unchanged, which the loop checks for each row, shown or not.
    const Case cases[] = {
        {"hidden", ModeMenuFace::hidden(), false},
        {"open", ModeMenuFace::showing(QStringLiteral("检测到数据线"), 5000, QStringLiteral("camera"),
                                       {QStringLiteral("camera"), QStringLiteral("master")}), false},
        {"no phone", ModeMenuFace::noPeer(true), false},
        {"toast", ModeMenuFace::toastFace(QStringLiteral("已进入「电脑主控」")), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->link()->setModeCard(c.face);
        EXPECT_EQ(board.modeToastShown(), c.shown);
        EXPECT_EQ(board.modeCard()->face(), c.face);
    }
}

TEST(BoardModeChoice, RetryGoesToTheLoopsRetryAndNotToAPick)
{
    SessionKit kit;
    USBMux::Config u;
    // A socket path in the throwaway home where nothing listens, so a phone plugged into the
    // machine that runs the test plays no part.
    u.socketPath = kit.env.root() + QStringLiteral("/no-usbmuxd");
    USBMux usb(u);
    auto config = kit.config();
    // The configuration holds only a pointer, so usb is declared before the session and outlives
    // it.
    config.usb = &usb;
    auto session = kit.open(config);
    // The mode loop is needed for a retry to reach anything, so unlike the fixture's session this
    // one is booted.
    session->boot(QStringLiteral("launch"));
    ASSERT_NE(session->stream().modeLoop(), nullptr);
    BoardViewState board;
    board.setSession(session.get());

    // An ordinary pick must not be taken for a retry, and the retry below must reach the loop
    // exactly once.
    board.modeCard()->press(QStringLiteral("camera"));
    EXPECT_TRUE(traceLines(kit.env).filter(QStringLiteral("mode retry")).isEmpty());
    board.modeCard()->press(QStringLiteral("retry"));
    EXPECT_EQ(traceLines(kit.env).filter(QStringLiteral("mode retry")).size(), 1);
}

TEST_F(BoardReactions, TheFirstSyncAsksOnceForTheSecondScreenWindowToClose)
{
    // Created before appeared() so that it also catches the first request.
    QSignalSpy requests(&board, &BoardViewState::extendedCloseRequestChanged);
    board.appeared();
    // The request is a number that goes up, not a flag, so a later request could be told from this
    // one without a reset in between.
    EXPECT_EQ(board.extendedCloseRequest(), 1);
    session->link()->setPhoneBoardActive(true);
    // Both changes touch the second screen's state, yet neither shows its window again, so there
    // is nothing new to close.
    session->records()->editSettings([](DeskSettings &s) { s.display = QStringLiteral("extended"); });
    EXPECT_EQ(board.extendedCloseRequest(), 1) << "nothing marks the window shown again";
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(BoardReactions, LayerFilesAreFoundOnlyWhenTheAppCarriesThem)
{
    EXPECT_EQ(board.layer(QStringLiteral("Board/StatusChip.qml")),
              QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Board/StatusChip.qml")));
    // A layer that is not in the app's resources gives an empty URL, and so does an empty name, so
    // a caller can test for it before loading.
    EXPECT_TRUE(board.layer(QStringLiteral("Board/NoSuchLayer.qml")).isEmpty());
    EXPECT_TRUE(board.layer(QString()).isEmpty());
}

/*
 * Checks the parent gate through a running session: starting from parent.json, binding a phone,
 * giving and revoking grants, placing a released answer and publishing the pairing link. An action
 * on the gate should reach several places at once, so the tests compare the view's texts, the
 * desk's snapshot, the flow in memory and the stored file with one another. A record is written
 * before start() where the starting state matters. The listener's events come in from another
 * thread and are awaited before anything is checked.
 */
#include "ParentSession.h"

#include "Chat/HintBook.h"
#include "Mentor/ParentGate.h"
#include "Support/Printers.h"
#include "Support/QrRead.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <thread>

#include <gtest/gtest.h>

namespace {
const QString boundNote = QStringLiteral("已绑定 138****5678。请再点一次答案，才会送出这一次题。");
// Waiting on the local network with nobody bound, so a start from this record publishes a pairing
// link.
const QByteArray lanRecord = R"({"token":"PAIR","phase":"lan"})";
}

class ParentControlTest : public ::testing::Test, protected ParentSession {
};

TEST(ParentControlStart, ComesBackFromWhatParentJsonHolds)
{
    // The defaults describe a fresh desk: the unbound note, answers passing, no file set aside. A
    // case names just what differs.
    struct Case {
        const char *name;
        std::optional<QByteArray> file; // none: no file at all
        QString phase;
        QString note = ParentState::unboundNote;
        bool autoGrant = true;
        bool keptAside = false;
    };
    // A missing file and a torn one are treated differently. Without a file the grant is open; a
    // torn file might have held a revoked grant, so answers stop passing and the file is kept
    // under another name. A pending question does not survive a restart: the phase turns to idle
    // and both the question and the held answer are dropped, while the phone and the grant remain.
    const Case cases[] = {
        {"no file", std::nullopt, QStringLiteral("choose")},
        {"torn file: nobody bound and no grant", QByteArray(R"({"phone":"1381)"), QStringLiteral("choose"),
         ParentState::unboundNote, false, true},
        {"pending with a phone comes back idle",
         QByteArray(R"({"phone":"13812345678","token":"T1","secret":"S1","phase":"pending","question":"x",
                    "sealed":"held","grant":"always"})"),
         QStringLiteral("idle"), boundNote},
        {"lan without a phone stays lan", lanRecord, QStringLiteral("lan")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParentSession s;
        if (c.file)
            s.record(*c.file);
        s.start();
        EXPECT_EQ(s.view().parentPhaseName(), c.phase);
        EXPECT_EQ(s.view().parentNote(), c.note);
        const ParentDesk::Snap snap = s.snap();
        EXPECT_EQ(snap.phase, c.phase);
        EXPECT_EQ(snap.autoGrant, c.autoGrant);
        EXPECT_TRUE(snap.question.isEmpty());
        EXPECT_FALSE(snap.sealReady);
        // Whatever the file held, it now holds the flow the desk runs, with no question or
        // held answer, and only its owner may read it.
        const QJsonObject stored = s.stored();
        EXPECT_EQ(stored.value(QStringLiteral("phase")).toString(), c.phase);
        EXPECT_EQ(stored.value(QStringLiteral("question")).toString(), QString());
        EXPECT_EQ(stored.value(QStringLiteral("sealed")).toString(), QString());
        // The token is compared with the running flow and not with a fixed text, since a fresh one
        // is made when the file gives none.
        EXPECT_EQ(stored.value(QStringLiteral("token")).toString(), s.plain().parentFlow.token);
        EXPECT_EQ(modeOf(s.file()), 0600);
        // Counts the copies set aside; one may appear for the torn file and none for the others.
        EXPECT_EQ(QDir(s.kit.root()).entryList({QStringLiteral("parent.json.unreadable-*")}).size(), c.keptAside ? 1 : 0);
    }
}

TEST_F(ParentControlTest, AMissingTokenBecomes32UpperCaseHexDigits)
{
    start();
    const QString token = plain().parentFlow.token;
    // Anchored at both ends, so a longer token or one with dashes does not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(token).hasMatch()) << token.toStdString();
    EXPECT_EQ(snap().token, token);
    EXPECT_EQ(stored().value(QStringLiteral("token")).toString(), token);
}

TEST_F(ParentControlTest, BindingRotatesTheTokenAndHandsOutASecret)
{
    record(lanRecord);
    start();
    // There must be a link first, or finding it empty after the binding would show nothing.
    ASSERT_FALSE(view().parentLink().isEmpty());

    // Too short for a phone number: the note says so and neither the snapshot nor the file takes
    // it.
    gate().bind(QStringLiteral("12345"));
    EXPECT_EQ(view().parentNote(), ParentGate::phoneInvalid);
    EXPECT_FALSE(snap().bound);
    EXPECT_EQ(stored().value(QStringLiteral("phone")).toString(), QString()); // nothing stored

    // Opens the panel so that its closing by the binding can be seen below.
    view().setShowParent(true);
    // The country code, space and dashes are removed before storing, which leaves the 11 digits
    // 13812345678.
    gate().bind(QStringLiteral("+86 138-1234-5678"));
    const ParentDesk::Snap bound = snap();
    EXPECT_TRUE(bound.bound);
    EXPECT_EQ(bound.phone, QStringLiteral("13812345678"));
    // The token from the pairing link stops being the desk's token once the phone is bound, and a
    // 32-character secret is handed out with the new one.
    EXPECT_NE(bound.token, QStringLiteral("PAIR"));
    EXPECT_EQ(bound.secret.size(), 32);
    EXPECT_EQ(bound.phase, QStringLiteral("idle"));
    EXPECT_EQ(view().parentNote(), QStringLiteral("已绑定 138****5678。请再点一次答案。定时还有效时会直接放行。"));
    // Link and QR code go together: with a phone bound there is nothing left to pair.
    EXPECT_TRUE(view().parentLink().isEmpty());
    EXPECT_FALSE(view().parentQR());
    EXPECT_EQ(view().parentMask(), QStringLiteral("138****5678"));
    EXPECT_TRUE(view().parentIsBound());
    EXPECT_FALSE(view().showParent());
    const QJsonObject saved = stored();
    EXPECT_EQ(saved.value(QStringLiteral("secret")).toString(), bound.secret);
    EXPECT_EQ(saved.value(QStringLiteral("token")).toString(), bound.token);
    EXPECT_EQ(saved.value(QStringLiteral("lastPort")).toInt(), gate().listenerPort());
    EXPECT_EQ(modeOf(file()), 0600);
}

TEST_F(ParentControlTest, GrantsAndRevokesNoteWhetherAnswersPass)
{
    start();
    struct Case {
        const char *name;
        std::optional<ParentFlow::Grant> grant; // none: revoke
        QString note;
        bool autoGrant;
    };
    // The cases run in order on one session, so the revocation takes back the hour before it and
    // the last grant opens the gate again.
    const Case cases[] = {
        {"an hour", ParentFlow::Grant::Hour, QStringLiteral("定时：一小时。这一次会直接放行。"), true},
        {"revoked", std::nullopt, QStringLiteral("已撤销定时。下一次要等父母点给答案。"), false},
        {"always", ParentFlow::Grant::Always, QStringLiteral("定时：一直给答案。这一次会直接放行。"), true},
    };
    qint64 ticks = view().parentGrantTick();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Time moves between the steps, so the clock check below fails if a step keeps an earlier
        // moment.
        now = now.addSecs(5);
        if (c.grant)
            gate().setGrant(*c.grant);
        else
            gate().revokeGrant();
        EXPECT_EQ(view().parentNote(), c.note);
        // The counter is raised before the comparison: each grant or revocation must move it by
        // exactly one, a revocation included.
        EXPECT_EQ(view().parentGrantTick(), ++ticks);
        EXPECT_EQ(snap().autoGrant, c.autoGrant);
        EXPECT_EQ(plain().parentClock, now);
        // File and snapshot must hold the same grant word, or a restart would bring back another
        // state.
        EXPECT_EQ(stored().value(QStringLiteral("grant")).toString(), snap().grant);
    }
}

TEST_F(ParentControlTest, AReleaseWithoutAHeldAnswerChangesNothing)
{
    start();
    const ParentFlow before = plain().parentFlow;
    gate().release();
    // The refusal shows in the note alone; the flow and the chat stay as they were.
    EXPECT_EQ(view().parentNote(), ParentGate::answerNotReady);
    EXPECT_EQ(plain().parentFlow, before);
    EXPECT_TRUE(session->chat()->messages().isEmpty());
}

TEST(ParentControlAnswer, TakesTheLastWaitingBubble)
{
    const auto bubble = [](ChatRole role, const QString &text) { return ChatMessage::notice(role, text); };
    QList<ChatMessage> two{bubble(ChatRole::Parent, HintBook::waitingParent), bubble(ChatRole::User, QStringLiteral("q")),
                           bubble(ChatRole::Parent, HintBook::waitingParent)};
    // Read before the call: the answer goes into the existing bubble, which keeps its id, and that
    // id is returned.
    const QUuid last = two[2].id;
    EXPECT_EQ(ParentControl::placeAnswer(two, QStringLiteral("答")), last);
    EXPECT_EQ(two[2].text, QStringLiteral("答"));
    // The earlier waiting bubble belongs to another question and must keep its text.
    EXPECT_EQ(two[0].text, HintBook::waitingParent);

    // The text matches but the role is the assistant's, so this bubble does not count as waiting.
    // The answer is appended as a new parent bubble and its id returned.
    QList<ChatMessage> none{bubble(ChatRole::Assistant, HintBook::waitingParent)};
    const QUuid added = ParentControl::placeAnswer(none, QStringLiteral("答"));
    ASSERT_EQ(none.size(), 2);
    EXPECT_EQ(none[1].id, added);
    EXPECT_EQ(none[1].role, ChatRole::Parent);
    EXPECT_EQ(none[1].text, QStringLiteral("答"));
}

TEST_F(ParentControlTest, ThePairingLinkFollowsTheListener)
{
    record(lanRecord);
    start();
    const quint16 port = gate().listenerPort();
    // The port is chosen at run time, so the texts below are built from it. 0 would mean that
    // nothing is listening.
    ASSERT_NE(port, 0);
    EXPECT_EQ(view().parentAddressCaption(), QStringLiteral("局域网地址 192.168.1.20:%1").arg(port));
    EXPECT_EQ(view().parentLink(), ParentGate::pairingURL(QStringLiteral("192.168.1.20"), port, QStringLiteral("PAIR")));
    EXPECT_EQ(stored().value(QStringLiteral("lastPort")).toInt(), port);

    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) << "zbar-tools is in the set-up list";
    const QString png = kit.env.root() + QStringLiteral("/pair.png");
    ASSERT_TRUE(view().parentQR());
    ASSERT_TRUE(view().parentQR()->save(png, "PNG"));
    // Reads the picture back with an outside tool, so the code must really carry the link and not
    // merely exist.
    EXPECT_EQ(readQrCode(png), view().parentLink());

    // A failed listener takes back the link, the picture and the caption together; a link to a
    // closed port would lead nowhere.
    gate().noteListenFailed(QStringLiteral("端口都被占了"));
    EXPECT_EQ(view().parentNote(), QStringLiteral("端口都被占了"));
    EXPECT_TRUE(view().parentLink().isEmpty());
    EXPECT_FALSE(view().parentQR());
    EXPECT_TRUE(view().parentAddressCaption().isEmpty());
    gate().publishLink(); // down: stays empty
    EXPECT_TRUE(view().parentLink().isEmpty());
    EXPECT_TRUE(view().parentAddressCaption().isEmpty());

    // Starts again from the desk's own failure note, so the next check shows that a working port
    // replaces it.
    gate().noteListenFailed(ParentDesk::listenFailedNote);
    // Loopback is the one address left. Another device cannot reach it, so note and caption say
    // that there is no address to pair on, yet the link is still built with it.
    hosts = {QStringLiteral("127.0.0.1")};
    gate().notePort(39216);
    EXPECT_EQ(view().parentNote(), ParentGate::noLANCaption); // the port note, then no address to pair on
    EXPECT_EQ(view().parentAddressCaption(), ParentGate::noLANCaption);
    EXPECT_TRUE(view().parentLink().contains(QStringLiteral("host=127.0.0.1&port=39216")));
}

TEST_F(ParentControlTest, TheListenersEventsReachTheGate)
{
    start();
    const ParentDesk &desk = session->parentDesk();
    // Calls the desk from a foreign thread, as a listener would. Joining shows that the calls have
    // returned, not that the gate has handled them.
    std::thread([&desk] {
        desk.onGrant(QStringLiteral("forever")); // no grant word: ignored
        desk.onGrant(QStringLiteral("hour"));
        desk.onListenFailed(ParentDesk::listenFailedNote);
    }).join();
    // Waits for the effect of the last of the three calls, so the grant sent before it has been
    // handled too.
    ASSERT_TRUE(runUntil([&] { return !plain().parentListenUp; }));
    EXPECT_EQ(plain().parentFlow.grant, ParentFlow::Grant::Hour);
    // One step for "hour"; "forever" did not move the counter.
    EXPECT_EQ(view().parentGrantTick(), 1);
    EXPECT_EQ(view().parentNote(), ParentDesk::listenFailedNote);
}

TEST_F(ParentControlTest, TheClockIsArmedOnce)
{
    start();
    // start() has armed the clock already. A second timer would tick twice a second.
    gate().armClock();
    // Looks among the gate's own children, so the timer has to belong to the gate and ends with
    // it.
    const auto timers = gate().findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0]->interval(), 1000);
    EXPECT_TRUE(timers[0]->isActive());
}

#include "Session/ParentControl.h"

#include "Chat/HintBook.h"
#include "Mentor/ParentGate.h"
#include "Records/ParentRecord.h"
#include "Support/FileChecks.h"
#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/QrRead.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Transport/ParentDesk.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {
const QString phone = QStringLiteral("13812345678");
const QString boundNote = QStringLiteral("已绑定 138****5678。请再点一次答案，才会送出这一次题。");
}

class ParentControlTest : public ::testing::Test {
protected:
    QString root() const { return env.root() + QStringLiteral("/data/Zizivizo"); }
    QString file() const { return root() + QStringLiteral("/parent.json"); }
    void put(const QByteArray &bytes) const { env.writeFile(QStringLiteral("data/Zizivizo/parent.json"), bytes); }
    QJsonObject stored() const { return Json::parseObject(bytesOf(file())).value_or(QJsonObject()); }

    // The gate as the session builds it: the record read from the data root, then restored.
    ParentControl &start(const ParentRecord *record = nullptr)
    {
        ParentSeams seams;
        seams.ipv4Hosts = [this] {
            ++hostReads;
            return hosts;
        };
        seams.publish = [this](const ParentView &v) { published.append(v); };
        seams.messages = [this] { return messages; };
        seams.setMessages = [this](const QList<ChatMessage> &m) { messages = m; };
        control = std::make_unique<ParentControl>(root(), Clock{[this] { return now; }, [] { return qint64(0); }},
                                                  seams, QTimeZone::utc());
        control->attach(desk);
        control->restore(record ? *record : ParentRecord::load(root(), now).record);
        return *control;
    }

    TestEnvironment env;
    QDateTime now{QDate(2026, 12, 14), QTime(10, 0), Qt::UTC};
    QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("192.168.1.20")};
    int hostReads = 0;
    QList<ParentView> published;
    QList<ChatMessage> messages;
    ParentDesk desk;
    std::unique_ptr<ParentControl> control;
};

TEST_F(ParentControlTest, StartsFromWhatParentJsonHolds)
{
    const QByteArray pendingBound = R"({"phone":"13812345678","token":"T1","secret":"S1","phase":"pending",
        "question":"x","sealed":"held","grant":"always"})";
    struct Case {
        const char *name;
        std::optional<QByteArray> file; // none: no file at all
        QString phase;
        QString note = ParentView().note;
        bool autoGrant = true;
        bool rewritten = true;
        bool keptAside = false;
    };
    const Case cases[] = {
        {"no file: a fresh token, written at once", std::nullopt, QStringLiteral("choose")},
        {"torn file: nobody bound and no grant", QByteArray(R"({"phone":"1381)"), QStringLiteral("choose"), ParentView().note,
         false, true, true},
        {"pending with a phone comes back idle", pendingBound, QStringLiteral("idle"), boundNote},
        {"lan without a phone stays lan", QByteArray(R"({"token":"T2","phase":"lan"})"), QStringLiteral("lan"),
         ParentView().note, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        if (c.file)
            put(*c.file);
        const QByteArray before = bytesOf(file());
        ParentControl &gate = start();
        gate.refresh();
        const ParentDesk::Snap snap = desk.snap();
        EXPECT_EQ(gate.view().phaseName, c.phase);
        EXPECT_EQ(gate.view().note, c.note);
        EXPECT_EQ(snap.autoGrant, c.autoGrant);
        EXPECT_EQ(snap.phase, c.phase);
        EXPECT_EQ(bytesOf(file()) != before, c.rewritten);
        if (c.rewritten) {
            EXPECT_EQ(modeOf(file()), 0600);
        }
        // Whatever the file held, no question or held answer survives the start.
        EXPECT_EQ(stored().value(QStringLiteral("question")).toString(), QString());
        EXPECT_EQ(stored().value(QStringLiteral("sealed")).toString(), QString());
        EXPECT_TRUE(snap.question.isEmpty());
        EXPECT_FALSE(snap.sealReady);
        EXPECT_EQ(QDir(root()).entryList({QStringLiteral("parent.json.unreadable-*")}).size(), c.keptAside ? 1 : 0);
        EXPECT_FALSE(gate.flow().token.isEmpty());
        EXPECT_EQ(stored().value(QStringLiteral("token")).toString(), gate.flow().token);
    }
}

TEST_F(ParentControlTest, AMissingTokenBecomes32UpperCaseHexDigits)
{
    ParentControl &gate = start();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(gate.flow().token).hasMatch())
        << gate.flow().token.toStdString();
    EXPECT_EQ(desk.snap().token, QString()); // the listener hears of it with the first refresh
    gate.refresh();
    EXPECT_EQ(desk.snap().token, gate.flow().token);
}

TEST_F(ParentControlTest, BindingRotatesTheTokenAndHandsOutASecret)
{
    ParentRecord lan;
    lan.token = QStringLiteral("PAIR");
    lan.phase = QStringLiteral("lan");
    ParentControl &gate = start(&lan);
    gate.notePort(39216);
    ASSERT_FALSE(gate.view().link.isEmpty());

    gate.bind(QStringLiteral("12345"));
    EXPECT_EQ(gate.view().note, ParentGate::phoneInvalid);
    EXPECT_FALSE(desk.snap().bound);
    EXPECT_EQ(stored().value(QStringLiteral("phone")).toString(), QString()); // nothing stored

    gate.bind(QStringLiteral("+86 138-1234-5678"));
    const ParentDesk::Snap snap = desk.snap();
    EXPECT_TRUE(snap.bound);
    EXPECT_EQ(snap.phone, phone);
    EXPECT_NE(snap.token, QStringLiteral("PAIR"));
    EXPECT_EQ(snap.secret.size(), 32);
    EXPECT_EQ(snap.phase, QStringLiteral("idle"));
    EXPECT_EQ(gate.view().note, QStringLiteral("已绑定 138****5678。请再点一次答案。定时还有效时会直接放行。"));
    EXPECT_TRUE(gate.view().link.isEmpty());
    EXPECT_TRUE(gate.view().qr.isNull());
    EXPECT_EQ(gate.view().mask, QStringLiteral("138****5678"));
    EXPECT_TRUE(gate.view().isBound);
    const QJsonObject saved = stored();
    EXPECT_EQ(saved.value(QStringLiteral("secret")).toString(), snap.secret);
    EXPECT_EQ(saved.value(QStringLiteral("token")).toString(), snap.token);
    EXPECT_EQ(saved.value(QStringLiteral("lastPort")).toInt(), 39216);
    EXPECT_EQ(modeOf(file()), 0600);
}

TEST_F(ParentControlTest, GrantsAndRevokesNoteWhetherAnswersPass)
{
    ParentControl &gate = start();
    struct Case {
        const char *name;
        std::optional<ParentFlow::Grant> grant; // none: revoke
        QString note;
        bool autoGrant;
    };
    const Case cases[] = {
        {"an hour", ParentFlow::Grant::Hour, QStringLiteral("定时：一小时。这一次会直接放行。"), true},
        {"revoked", std::nullopt, QStringLiteral("已撤销定时。下一次要等父母点给答案。"), false},
        {"always", ParentFlow::Grant::Always, QStringLiteral("定时：一直给答案。这一次会直接放行。"), true},
    };
    int ticks = gate.view().grantTick;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.grant)
            gate.setGrant(*c.grant);
        else
            gate.revokeGrant();
        EXPECT_EQ(gate.view().note, c.note);
        EXPECT_EQ(gate.view().grantTick, ++ticks);
        EXPECT_EQ(desk.snap().autoGrant, c.autoGrant);
        EXPECT_EQ(gate.clockTime(), now);
        EXPECT_EQ(stored().value(QStringLiteral("grant")).toString(), desk.snap().grant);
    }
}

TEST_F(ParentControlTest, AReleaseWithoutAHeldAnswerChangesNothing)
{
    ParentControl &gate = start();
    const ParentFlow before = gate.flow();
    gate.release();
    EXPECT_EQ(gate.view().note, ParentGate::answerNotReady);
    EXPECT_EQ(gate.flow(), before);
}

TEST_F(ParentControlTest, TheReleasedAnswerTakesTheLastWaitingBubble)
{
    const auto bubble = [](ChatRole role, const QString &text) { return ChatMessage::notice(role, text); };
    QList<ChatMessage> two{bubble(ChatRole::Parent, HintBook::waitingParent), bubble(ChatRole::User, QStringLiteral("q")),
                           bubble(ChatRole::Parent, HintBook::waitingParent)};
    const QUuid last = two[2].id;
    EXPECT_EQ(ParentControl::placeAnswer(two, QStringLiteral("答")), last);
    EXPECT_EQ(two[2].text, QStringLiteral("答"));
    EXPECT_EQ(two[0].text, HintBook::waitingParent);

    QList<ChatMessage> none{bubble(ChatRole::Assistant, HintBook::waitingParent)};
    const QUuid added = ParentControl::placeAnswer(none, QStringLiteral("答"));
    ASSERT_EQ(none.size(), 2);
    EXPECT_EQ(none[1].id, added);
    EXPECT_EQ(none[1].role, ChatRole::Parent);
    EXPECT_EQ(none[1].text, QStringLiteral("答"));
}

TEST_F(ParentControlTest, ThePairingLinkFollowsTheListener)
{
    ParentRecord lan;
    lan.token = QStringLiteral("PAIR");
    lan.phase = QStringLiteral("lan");
    ParentControl &gate = start(&lan);
    gate.publishLink();
    EXPECT_TRUE(gate.view().link.isEmpty()); // listener down: no link, no caption
    EXPECT_TRUE(gate.view().addressCaption.isEmpty());

    gate.noteListenFailed(ParentDesk::listenFailedNote);
    gate.notePort(39216);
    EXPECT_EQ(gate.view().note, QStringLiteral("用手机zu扫下面的二维码。这一步不送题。"));
    EXPECT_EQ(gate.view().addressCaption, QStringLiteral("局域网地址 192.168.1.20:39216"));
    EXPECT_EQ(gate.view().link, ParentGate::pairingURL(QStringLiteral("192.168.1.20"), 39216, QStringLiteral("PAIR")));
    EXPECT_EQ(stored().value(QStringLiteral("lastPort")).toInt(), 39216);

    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) << "zbar-tools is in the set-up list";
    const QString png = env.root() + QStringLiteral("/pair.png");
    ASSERT_TRUE(gate.view().qr.save(png, "PNG"));
    EXPECT_EQ(readQrCode(png), gate.view().link);

    hosts = {QStringLiteral("127.0.0.1")};
    gate.publishLink();
    EXPECT_EQ(gate.view().note, ParentGate::noLANCaption);
    EXPECT_EQ(gate.view().addressCaption, ParentGate::noLANCaption);
    EXPECT_TRUE(gate.view().link.contains(QStringLiteral("host=127.0.0.1")));

    gate.noteListenFailed(QStringLiteral("端口都被占了"));
    EXPECT_EQ(gate.view().note, QStringLiteral("端口都被占了"));
    EXPECT_TRUE(gate.view().link.isEmpty());
    EXPECT_TRUE(gate.view().qr.isNull());
    EXPECT_TRUE(gate.view().addressCaption.isEmpty());
    EXPECT_FALSE(gate.listenUp());
    EXPECT_EQ(gate.activePort(), 0);
}

TEST_F(ParentControlTest, ListenerEventsLandOnTheMainThreadAndStopWithTheGate)
{
    ParentControl &gate = start();
    std::thread([this] {
        desk.onGrant(QStringLiteral("hour"));
        desk.onGrant(QStringLiteral("forever")); // no grant word: ignored
        desk.onPort(40001);
    }).join();
    EXPECT_EQ(gate.activePort(), 0); // nothing ran on the listener's thread
    ASSERT_TRUE(runUntil([&] { return gate.activePort() == 40001; }));
    EXPECT_EQ(gate.flow().grant, ParentFlow::Grant::Hour);
    EXPECT_EQ(gate.view().grantTick, 1);

    const auto onPort = desk.onPort;
    control.reset();
    std::thread([&] { onPort(40002); }).join();
    QCoreApplication::processEvents(); // the queued call finds no gate and does nothing
    SUCCEED();
}

TEST_F(ParentControlTest, TheClockIsArmedOnce)
{
    ParentControl &gate = start();
    gate.armClock();
    gate.armClock();
    const auto timers = gate.findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0]->interval(), 1000);
    EXPECT_TRUE(timers[0]->isActive());
}

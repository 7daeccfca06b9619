/*
 * Tests the session's helper routines on their own, then the operations of an open store that
 * build on its state. The first group feeds plain values or a fake microphone to the
 * SessionRoutines functions and checks their results. The second group uses a fixture whose clock
 * and folder opener belong to the test, so time moves only on request and no folder window
 * appears. Its checks read the state objects, the event signals, the settings file and the trace,
 * where a missing line is as telling as a written one. Loops over cases often share one session or
 * environment, so what carries over between passes matters.
 */
#include "Chat/VisualPrompt.h"
#include "Session/SessionRoutines.h"
#include "Session/SessionStore.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(SessionRoutines, AProbeLineReportsAnAnswerAndAnEmptyReplyOnlyInItsOwnWords)
{
    struct Case {
        const char *name;
        QString text;
        bool answered;
        bool empty;
    };
    // An answer needs 连通 at the very start and HTTP 200 somewhere after it; an empty reply needs
    // 空回复 as well, in either order. The line with a leading blank holds all three pieces and still
    // fails both tests, as does the one with status 500.
    const Case cases[] = {
        {"all three", QStringLiteral("连通 · deepseek-chat · HTTP 200 · 空回复"), true, true},
        {"pieces anywhere after", QStringLiteral("连通 ·空回复 HTTP 200"), true, true},
        {"no empty reply", QStringLiteral("连通 · deepseek-chat · HTTP 200 · 正常"), true, false},
        {"not at the start", QStringLiteral(" 连通 · HTTP 200 · 空回复"), false, false},
        {"another status", QStringLiteral("连通 · HTTP 500 · 空回复"), false, false},
        {"no connection", QStringLiteral("HTTP 200 · 空回复"), false, false},
        {"empty", QString(), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionRoutines::probeAnswered(c.text), c.answered);
        EXPECT_EQ(SessionRoutines::probeEmptyText(c.text), c.empty);
    }
}

TEST(SessionRoutines, ANewPictureBecomesPngAndAnythingElseNothing)
{
    // Width and height differ so that swapping them would be noticed. JPEG loses detail, so the
    // test compares the size and not the pixels.
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));

    const auto png = SessionRoutines::pngEncoded(jpeg);
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(*png).size(), QSize(7, 5));
    // Bytes that cannot be decoded and no bytes at all both give nullopt, not an empty picture.
    EXPECT_EQ(SessionRoutines::pngEncoded("not a picture"), std::nullopt);
    EXPECT_EQ(SessionRoutines::pngEncoded(QByteArray()), std::nullopt);
}

TEST(SessionRoutines, TheLoopbackAddressIsAmongTheHosts)
{
    const QStringList hosts = SessionRoutines::ipv4Hosts();
    EXPECT_TRUE(hosts.contains(QStringLiteral("127.0.0.1"))) << hosts.join(QLatin1Char(' ')).toStdString();
    // A colon occurs in the text of IPv6 addresses but not in dotted IPv4 ones, so it gives away
    // an address of the wrong family.
    for (const QString &host : hosts)
        EXPECT_FALSE(host.contains(QLatin1Char(':'))) << host.toStdString();
}

namespace {

// A microphone whose formats the test sets; the repair connects it in the device format.
class FakeInput final : public DictationInput {
public:
    AudioFormat output;
    AudioFormat input;
    // Stays empty until a connection is made, so it tells a repair that was tried and failed from
    // one that was not tried.
    std::optional<AudioFormat> connected;
    // When false, the connection is noted but the output format stays as it was, like a device
    // that ignores the repair.
    bool repairs = true;
    AudioFormat outputFormat() override { return output; }
    AudioFormat inputFormat() override { return input; }
    void silenceAndConnect(const AudioFormat &format) override
    {
        connected = format;
        if (repairs)
            output = format;
    }
};

} // namespace

TEST(SessionRoutines, TheDictationFormatIsRepairedOnlyWhenTheInputHasNone)
{
    TestEnvironment env;
    struct Case {
        const char *name;
        AudioFormat output;
        AudioFormat input;
        bool repairs = true;
        std::optional<AudioFormat> format;
        bool connects = false;
        QString line = {};
    };
    // In the repaired case the output {0, 0} is unusable, so the input is connected at {44100.7,
    // 2} and that becomes the result; the trace shows the rate cut to 44100. With input {16000, 0}
    // there are no channels to connect, so no repair is tried. In the last case the connection is
    // made but the output stays {0, 0}, which gives nullopt and no line.
    const Case cases[] = {
        {"working microphone", {48000, 1}, {44100, 2}, true, AudioFormat{48000, 1}},
        {"repaired", {0, 0}, {44100.7, 2}, true, AudioFormat{44100.7, 2}, true,
         QStringLiteral("status mic format repaired rate=44100 ch=2")},
        {"no device format", {0, 1}, {16000, 0}, true, std::nullopt},
        {"repair does not take", {0, 0}, {16000, 1}, false, std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The environment is shared by the cases, so the trace is cleared to let each one compare
        // the whole file with its own line or with nothing.
        QFile::remove(env.tracePath());
        FakeInput input;
        input.output = c.output;
        input.input = c.input;
        input.repairs = c.repairs;
        EXPECT_EQ(SessionRoutines::prepareDictationFormat(input), c.format);
        EXPECT_EQ(input.connected.has_value(), c.connects);
        EXPECT_EQ(traceLines(env), c.line.isEmpty() ? QStringList() : QStringList{c.line});
    }
}

// A wall clock that moves only when the test moves it.
struct TestClock {
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    [[nodiscard]] Clock clock()
    {
        // Both functions capture this and read the same now, so one advance moves wall and
        // monotonic time together. The TestClock must stay in place and outlive the clocks it
        // hands out.
        return {[this] { return now; }, [this] { return now.toMSecsSinceEpoch(); }};
    }
    void advance(double seconds) { now = now.addMSecs(qRound64(seconds * 1000)); }
};

class SessionOperationsTest : public ::testing::Test {
protected:
    // The clock and the folder opener have to be in the config before the session is opened. The
    // members they use are declared above session, so they exist by then and are destroyed after
    // it.
    SessionOperationsTest()
    {
        auto config = kit.config();
        config.clock = clock.clock();
        config.openFolder = [this](const QString &folder) { opened.append(folder); };
        session = kit.open(config);
    }

    SessionKit kit;
    TestClock clock;
    QStringList opened;
    std::unique_ptr<SessionStore> session;
};

TEST_F(SessionOperationsTest, AStagedShotGoesOutWithTheSolvePromptOnlyWhenNothingWasTyped)
{
    struct Case {
        const char *name;
        QString typed;
        QString prompt;
    };
    // Only an empty text counts as nothing typed. The single blank is sent on as the prompt, so
    // the text is not trimmed before the choice.
    const Case cases[] = {
        {"nothing typed", QString(), VisualPrompt::solveUser},
        {"one blank", QStringLiteral(" "), QStringLiteral(" ")},
        {"a question", QStringLiteral("第二问怎么做？"), QStringLiteral("第二问怎么做？")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case starts its count at zero, although the session is shared.
        QSignalSpy sent(&session->events(), &SessionEvents::stagedShotSend);
        session->sendStagedShot("jpeg", c.typed);
        ASSERT_EQ(sent.count(), 1);
        EXPECT_EQ(sent.first().at(0).toByteArray(), QByteArray("jpeg"));
        // The typed text travels unchanged next to the prompt, so a receiver can still tell that
        // nothing was typed.
        EXPECT_EQ(sent.first().at(1).toString(), c.typed);
        EXPECT_EQ(sent.first().at(2).toString(), c.prompt);
    }
}

TEST_F(SessionOperationsTest, FinishingTheDrawChromeIsTracedOncePerDrawing)
{
    session->hands()->setBoxes({QuestionBox(), QuestionBox()});
    session->hands()->setDrawHidesBoxes(true);
    session->finishDrawChrome();
    // The first call cleared drawHidesBoxes, so this one finds nothing to finish and adds no
    // second line.
    session->finishDrawChrome();
    EXPECT_FALSE(session->hands()->drawHidesBoxes());
    EXPECT_EQ(traceLines(kit.env), QStringList{QStringLiteral("status draw chrome finish boxes=2")});
}

TEST_F(SessionOperationsTest, OnlyTheTwoShotFoldersAreRevealedAndMadeFirst)
{
    // The name must match exactly: another case, a path leading out of the root and an empty name
    // are all refused before the opener is called.
    session->revealShotFolder(QStringLiteral("fireshots"));
    session->revealShotFolder(QStringLiteral("../FireShots"));
    session->revealShotFolder(QString());
    EXPECT_TRUE(opened.isEmpty());
    session->revealShotFolder(QStringLiteral("FireShots"));
    session->revealShotFolder(QStringLiteral("VornFires"));
    EXPECT_EQ(opened, (QStringList{kit.root() + QStringLiteral("/FireShots"), kit.root() + QStringLiteral("/VornFires")}));
    // The opener in this fixture only notes the path, so it cannot be what created the folder.
    EXPECT_TRUE(QDir(kit.root() + QStringLiteral("/FireShots")).exists());
}

TEST_F(SessionOperationsTest, DuringAHearTestTheFileKeepsTheRoutesOfBefore)
{
    session->records()->editSettings([](DeskSettings &s) {
        s.ttsRoute = QStringLiteral("phone");
        s.speakerRoute = QStringLiteral("phone");
        s.speakerEnabled = true;
        s.muted = false;
        s.fps = 12;
    });
    // With no hear test running, the settings for the disk are simply the live ones.
    EXPECT_EQ(session->settingsForDisk(), session->records()->settings());
    session->speech().hearTestDiskRoutes =
        SessionPlain::HearTestRoutes{QStringLiteral("computer"), QStringLiteral("computer"), false, true, true};
    const DeskSettings disk = session->settingsForDisk();
    EXPECT_EQ(disk.ttsRoute, QStringLiteral("computer"));
    EXPECT_EQ(disk.speakerRoute, QStringLiteral("computer"));
    EXPECT_FALSE(disk.speakerEnabled);
    EXPECT_TRUE(disk.muted);
    // Only the sound routes and switches are swapped for the stored ones; other edits, such as fps
    // 12, still reach the disk.
    EXPECT_EQ(disk.fps, 12);
    // The swap is made on a copy, so the live settings keep the phone route while the test is on.
    EXPECT_EQ(session->records()->settings().ttsRoute, QStringLiteral("phone"));

    QSignalSpy saved(&session->events(), &SessionEvents::settingsSaved);
    ASSERT_TRUE(runTask(session->saveSettings()));
    EXPECT_EQ(saved.count(), 1);
    QFile file(kit.root() + QStringLiteral("/settings.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject onDisk = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(onDisk.value(QStringLiteral("ttsRoute")).toString(), QStringLiteral("computer"));
    EXPECT_EQ(onDisk.value(QStringLiteral("fps")).toInt(), 12);
}

TEST_F(SessionOperationsTest, TheDrawerNeverOpensOverThePhoneBoard)
{
    session->link()->setPhoneBoardActive(true);
    session->chat()->setChatShot(ChatShotPreview());
    // Kept to compare later: a changed token means that the solve started under the old one has
    // been retired.
    const QUuid solve = session->asks().imageSolveToken;
    session->chat()->setChatOpen(true);
    // The setter's request is undone before it returns to the test, so no event loop is needed to
    // see the drawer closed.
    EXPECT_FALSE(session->chat()->chatOpen());
    EXPECT_EQ(session->chat()->chatShot(), std::nullopt);
    EXPECT_NE(session->asks().imageSolveToken, solve);
    EXPECT_EQ(traceLines(kit.env), QStringList{QStringLiteral("status phone board block chat open")});
}

TEST_F(SessionOperationsTest, ClosingTheDrawerRetiresTheSolveUnlessDrawingClosedIt)
{
    struct Case {
        const char *name;
        bool forDraw;
        bool retired;
    };
    const Case cases[] = {{"closed by the pupil", false, true}, {"closed for drawing", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass sets all the state it checks, since the session is shared and the pass before
        // left the drawer closed.
        session->chat()->setChatOpen(true);
        session->chat()->setSolveQueued(true);
        session->chat()->setGradeNotice(QStringLiteral("批改中"));
        session->chat()->setChatGestureScrollDelta(3);
        // Has to be set before the drawer closes, because the closing reads it to decide whether
        // the solve is kept.
        session->picture().closingChatForDraw = c.forDraw;
        const QUuid solve = session->asks().imageSolveToken;
        session->chat()->setChatOpen(false);
        EXPECT_EQ(session->asks().imageSolveToken != solve, c.retired);
        // Closing by the pupil drops the queued solve along with the token, while closing for
        // drawing keeps both. The scroll delta goes back to 0 either way.
        EXPECT_EQ(session->chat()->solveQueued(), !c.retired);
        EXPECT_EQ(session->chat()->chatGestureScrollDelta(), 0);
    }
}

TEST_F(SessionOperationsTest, TheGesturePresetRetunesTheEngineOnlyWhenItDiffers)
{
    struct Case {
        const char *preset;
        GestureTuning tuning;
        QString line;
    };
    // The order matters, as each case starts from the tuning the last one left. The second finds
    // sensitive already set and writes nothing. An empty or unknown name falls back to stable, so
    // going from "" to "Fast" changes the name but not the tuning, and again no line is written.
    const Case cases[] = {
        {"sensitive", GestureTuning::sensitive, QStringLiteral("status gesture preset=sensitive enter=0.46 hold=0.12")},
        {"sensitive", GestureTuning::sensitive, QString()},
        {"standard", GestureTuning::standard, QStringLiteral("status gesture preset=standard enter=0.42 hold=0.18")},
        {"", GestureTuning::stable, QStringLiteral("status gesture preset= enter=0.36 hold=0.22")},
        {"Fast", GestureTuning::stable, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.preset);
        QFile::remove(kit.env.tracePath());
        session->records()->editSettings([&](DeskSettings &s) { s.gesturePreset = QString::fromLatin1(c.preset); });
        session->syncGestureTuning();
        EXPECT_EQ(session->engine().tuning(), c.tuning);
        EXPECT_EQ(session->engine().holdSeconds(), c.tuning.holdSeconds);
        EXPECT_EQ(session->engine().cooldownSeconds(), c.tuning.cooldown);
        EXPECT_EQ(traceLines(kit.env), c.line.isEmpty() ? QStringList() : QStringList{c.line});
    }
}

TEST_F(SessionOperationsTest, TheBoxGateRefusesTooSoonThenPausesAfterABurst)
{
    // The attempts fall at 0, 0.5, 2.5, 4.5 and 6.5 seconds. The one at 0.5 comes too soon after
    // the first and is refused. Those at 2.5 and 4.5 are far enough apart and pass. The one at 6.5
    // has the same 2 second gap but follows three allowed boxes, so it sets off the pause instead.
    EXPECT_TRUE(session->gestureGateAllows());
    clock.advance(0.5);
    EXPECT_FALSE(session->gestureGateAllows());
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("手势画框太频繁，这一次已忽略"));
    clock.advance(2);
    EXPECT_TRUE(session->gestureGateAllows());
    clock.advance(2);
    EXPECT_TRUE(session->gestureGateAllows());
    clock.advance(2);
    EXPECT_FALSE(session->gestureGateAllows());
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("连续画了太多框，手势画框先停 60 秒，可能是误触。鼠标不受影响。"));
    // Allowed boxes leave no trace; each refusal writes one line that names its reason.
    EXPECT_EQ(traceLines(kit.env),
              (QStringList{QStringLiteral("status gesture gate too-soon"), QStringLiteral("status gesture gate paused 60s")}));
}

/*
 * Drives ModeMenuLoop one pass at a time against a fake phone. A pass asks the phone for its state
 * over the control port or the session link, handles a waiting pick, reports faces and commits
 * through callbacks, and then pauses. The pause moves a stepped clock instead of blocking, so
 * retry windows, toast times and replug gaps are worked out from the number of passes. Events
 * applied to the phone between passes decide what the next pass finds.
 */
#include "TransportKit.h"
#include "Support/FakePhone.h"
#include "Support/FakeUsbmuxd.h"
#include "Support/Json.h"
#include "Support/PhoneSessionLink.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SteppedClock.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Transport/ModeMenuLoop.h"
#include "Transport/SessionLinkClient.h"
#include "Transport/USBMux.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr quint16 phoneControlPort = 28284;

// The missing-phone text includes the caption, because that is what tells "still retrying" from
// "stopped". Other faces are reduced to the phase name, such as "hidden".
QString describe(const ModeMenuFace &face)
{
    switch (face.phase) {
    case ModeMenuFace::Phase::Toast: return QStringLiteral("toast ") + face.toast;
    case ModeMenuFace::Phase::NoPeer: return QStringLiteral("noPeer ") + face.caption;
    default: return ModeMenuFace::toString(face.phase);
    }
}

// The loop against the fake phone's control port behind the fake usbmuxd, on a clock that
// only its pauses move. Each pass is driven from the test thread.
class ModeMenuLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        usb = usbFor(daemon);
        makeLoop();
    }

    // May be called again within a test: clock, context and recorded lists stay, while the loop
    // starts without what it had learned. The timeout is copied into the configuration, so a
    // changed linkTimeoutSeconds takes effect only through a new loop.
    void makeLoop()
    {
        ModeMenuLoop::Config c;
        c.clock = time.clock;
        // The pause returns at once; its length is recorded for the pace checks and added to the
        // clock.
        c.sleep = [this](double seconds) {
            pauses.push_back(seconds);
            time.advance(seconds);
        };
        // Asked for through a callback, so a test can change the context after the loop was built.
        c.context = [this] { return context; };
        c.controlPort = phoneControlPort;
        c.linkTimeoutSeconds = linkTimeoutSeconds;
        c.replyTimeoutMs = answerPatienceMs; // every phone here answers
        loop = std::make_unique<ModeMenuLoop>(*usb, c);
        loop->onFace = [this](const ModeMenuFace &face) { faces.append(describe(face)); };
        loop->onCommit = [this](const QString &mode, const QString &winner) { commits.append(mode + ' ' + winner); };
        loop->onTick = [this] { ++ticks; };
    }

    void plug() { daemon.plug({7, "A", "USB", {{phoneControlPort, phone.port()}}}); }
    void openOffer(const QString &display = QStringLiteral("none"))
    {
        phone.applyModeEvent({{"e", "offer"}, {"cause", "launch"}, {"usb", "cable"}, {"display", display}});
    }

    void passes(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            loop->runOnce();
            // Delivers what the pass queued for this thread, so callbacks have run before the test
            // checks the lists.
            QCoreApplication::processEvents();
        }
    }

    // The requests the phone received, as "METHOD path".
    [[nodiscard]] QStringList received()
    {
        QStringList out;
        for (const HttpRequest &r : phone.server().requests())
            out.append(QString::fromUtf8(r.method + ' ' + r.path()));
        return out;
    }
    // A body that cannot be parsed still counts as an empty object, so the number of posts stays
    // right.
    [[nodiscard]] QList<QJsonObject> selects()
    {
        QList<QJsonObject> out;
        for (const HttpRequest &r : phone.server().requests())
            if (r.path() == "/mode/select")
                out.append(Json::parseObject(r.body).value_or(QJsonObject()));
        return out;
    }
    [[nodiscard]] QStringList modeTrace() const { return traceLines(env).filter(QStringLiteral("status mode")); }

    TestEnvironment env;
    FakeUsbmuxd daemon;
    FakePhone phone;
    SteppedClock time;
    ModeMenuContext context{true, "auto", {}, "none", false};
    double linkTimeoutSeconds = 0.05; // a real wait: only for answers that never come
    std::vector<double> pauses;
    QStringList faces;
    QStringList commits;
    int ticks = 0;
    std::unique_ptr<USBMux> usb;
    // Last so that it is destroyed before the USBMux it was given.
    std::unique_ptr<ModeMenuLoop> loop;
};

} // namespace

TEST_F(ModeMenuLoopTest, WithoutAPhoneTheNoPhoneNoticeRetriesFor30SecondsThenStops)
{
    passes(12); // misses at 0, 3, ... 33 s
    // The ten misses from 0 to 27 s say it is retrying, the one at 30 s says it has stopped, and
    // the one at 33 s shows no further face: eleven faces from twelve passes.
    QStringList expected(10, QStringLiteral("noPeer 没有找到手机。正在重试…"));
    expected.append(QStringLiteral("noPeer 没有找到手机。"));
    EXPECT_EQ(faces, expected);
    EXPECT_EQ(pauses, std::vector<double>(12, 3.0));
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(traceLines(env).filter("no-peer"), QStringList{"status mode no-peer stopped"});
    // Twelve failed dials leave a single trace line, so a missing phone does not fill the trace.
    EXPECT_EQ(traceLines(env).filter("dial miss").size(), 1);

    faces.clear();
    loop->retry();
    passes(1);
    EXPECT_EQ(faces, QStringList{"noPeer 没有找到手机。正在重试…"}) << "a retry opens a new 30 s window";
}

TEST_F(ModeMenuLoopTest, NoNoticeNextToALivePictureAndAQuickerPace)
{
    // With the companion up, a missing phone is looked for again after 0.4 s instead of 3 s.
    context.companionUp = true;
    passes(3);
    EXPECT_TRUE(faces.isEmpty());
    EXPECT_EQ(pauses, std::vector<double>(3, 0.4));
}

TEST_F(ModeMenuLoopTest, APhoneWithoutTheMenuIsNotedOnceAndAskedAgainSlowly)
{
    plug();
    phone.setUnderstandsMenu(false);
    passes(3);
    EXPECT_EQ(modeTrace(), QStringList{"status mode menu absent"});
    EXPECT_TRUE(faces.isEmpty());
    // A phone that does not know the menu gets the health request and nothing else in each pass.
    EXPECT_EQ(received(), QStringList(3, "GET /health"));
    EXPECT_EQ(pauses, std::vector<double>(3, 3.0));
    EXPECT_FALSE(loop->menuKnown());
}

TEST_F(ModeMenuLoopTest, AnOfferCommittedBeforeTheDeskWatchedIsRecordedSilently)
{
    plug();
    // The offer is opened and decided before the first pass, so the loop meets it already
    // finished. It is noted as the baseline, with no toast and no commit for an old choice.
    openOffer();
    phone.applyModeEvent({{"e", "select"}, {"mode", "master"}, {"source", "phone"}});
    passes(3);
    const QString id = *phone.offerId();
    EXPECT_EQ(modeTrace(), QStringList({"status mode menu health=1",
                                        "status mode offer baseline id=" + id + " mode=master"}));
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_TRUE(faces.filter("toast").isEmpty());
    EXPECT_EQ(pauses.back(), 0.2) << "a phone with the menu is polled five times a second";
}

TEST_F(ModeMenuLoopTest, APickOnAnOpenOfferIsPostedOnceAndItsResultShownAndCommitted)
{
    plug();
    openOffer();
    passes(2);
    const QString id = *phone.offerId();
    EXPECT_EQ(faces, QStringList({"hidden", "hidden"})) << "the open menu is the phone's to show";
    faces.clear();

    loop->pick("camera");
    // This one pass posts the pick, takes in the result, shows the toast and commits.
    passes(1);
    ASSERT_EQ(selects().size(), 1);
    EXPECT_EQ(selects().first(), QJsonObject({{"offer_id", id}, {"mode", "camera"}, {"source", "desktop"}, {"user", true}}));
    EXPECT_EQ(commits, QStringList{"camera desktop"});
    EXPECT_EQ(faces.first(), "toast 已进入「电脑主控」");
    EXPECT_TRUE(modeTrace().contains("status mode result camera winner=desktop"));

    // Fifteen passes at 0.2 s make the 3 s. The phone still reports the same result in them, so
    // this also checks that it is not applied again.
    passes(15); // 3 s: the toast window ends, the toast is hidden once
    EXPECT_EQ(commits.size(), 1) << "a result is applied once";
    EXPECT_EQ(faces.filter("toast").size(), 1);
    EXPECT_EQ(faces.last(), "hidden");
    EXPECT_EQ(selects().size(), 1);
}

TEST_F(ModeMenuLoopTest, APickWithoutAnOfferSendsNothing)
{
    plug();
    passes(1);
    loop->pick("master");
    passes(1);
    EXPECT_TRUE(selects().isEmpty());
    EXPECT_TRUE(modeTrace().contains("status mode select skip no-offer"));
}

TEST_F(ModeMenuLoopTest, APickAfterThePhoneCommittedShowsTheLateToastWithoutCommitting)
{
    plug();
    openOffer();
    passes(2);
    // The phone decides between two passes, so the desk's pick meets an offer that it last saw
    // open.
    phone.applyModeEvent({{"e", "select"}, {"mode", "master"}, {"source", "phone"}});
    loop->pick("camera");
    passes(1);
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_TRUE(faces.contains("toast 已经进入「手机主控」，这次选择没有生效")) << faces.join('|').toStdString();
}

TEST_F(ModeMenuLoopTest, AForcedPickAnswersEveryOpenOfferInItsWindowWithoutUser)
{
    plug();
    passes(1);
    // The forced pick is set before an offer exists and waits for one to open within its 25 s. It
    // is posted with user false, which sets it apart from a pick made by hand.
    loop->forcePick("camera", 25);
    openOffer();
    passes(1);
    ASSERT_EQ(selects().size(), 1);
    EXPECT_EQ(selects().first().value("user"), false);
    EXPECT_EQ(selects().first().value("mode"), "camera");
    EXPECT_EQ(commits, QStringList{"camera desktop"});

    loop->forcePick("cancel", 25);
    openOffer();
    passes(1);
    EXPECT_EQ(selects().size(), 1) << "a forced cancel is never applied";
}

TEST_F(ModeMenuLoopTest, AnExternalScreenMenuThatTimesOutIsIgnored)
{
    plug();
    openOffer("present");
    passes(2);
    // Time on the phone moves through this event, not through the loop's clock, so the menu runs
    // out between two passes.
    phone.applyModeEvent({{"e", "tick"}, {"ms", 6000}});
    faces.clear();
    passes(1);
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_EQ(faces, QStringList{"hidden"});
    EXPECT_TRUE(modeTrace().contains("status mode timeout ignored extended-notice")) << modeTrace().join('|').toStdString();
}

TEST_F(ModeMenuLoopTest, AReplugAfterMoreThanTwoSecondsIsNotedAndAShortGapIsNot)
{
    plug();
    passes(2);
    daemon.unplug(7);
    // The loop knows this phone's menu and keeps its quick pace while the phone is gone: ten
    // misses at 0.2 s make exactly 2 s, which is not yet more than the limit.
    passes(10); // 2 s of misses
    plug();
    passes(2);
    EXPECT_TRUE(traceLines(env).filter("replug").isEmpty()) << "a gap of 2 s is no replug";
    EXPECT_TRUE(faces.filter("noPeer").isEmpty()) << "a phone that knows the menu is not reported missing";

    daemon.unplug(7);
    // Fifteen misses at 0.2 s give the 3.00 in the trace.
    passes(15);
    plug();
    passes(2);
    EXPECT_EQ(traceLines(env).filter("replug"),
              QStringList({"status mode replug gap=3.00", "status mode replug keep phone mode"}));
}

TEST_F(ModeMenuLoopTest, TheLinksOwnTimeoutCountsAsAMissSoTheNoticeStillShows)
{
    PhoneSessionLink phoneLink{phone.port()};
    // The control port is not mapped here, so an exchange can succeed only over the session link.
    daemon.plug({7, "A", "USB", {{28280, phoneLink.port()}}});
    SessionLinkClient::Config c;
    // The client runs on its own while the test waits in real time, so its pauses are real but
    // short.
    c.sleep = [](double) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    c.pollWaitMs = 10;
    c.deskName = [] { return QStringLiteral("desk"); };
    SessionLinkClient client(*usb, c);
    client.start();
    ASSERT_TRUE(runUntil([&] { return client.isUp(); }));
    // A phone that answers has all the time a busy machine needs.
    linkTimeoutSeconds = 30;
    makeLoop();
    loop->link = &client;

    passes(1);
    EXPECT_TRUE(loop->menuKnown()) << "the link carries the exchange";
    // Both requests of the first pass went over the link.
    EXPECT_EQ(phoneLink.requests().size(), 2);

    // Returning no value leaves the request unanswered, so the loop has to run into its own
    // timeout.
    phoneLink.setAnswerer([](const QJsonObject &, const QByteArray &) { return std::optional<QByteArray>(); });
    // A new loop is needed for the notice: one that already knows the phone's menu does not report
    // the phone as missing.
    loop.reset();
    faces.clear();
    linkTimeoutSeconds = 0.05;
    makeLoop();
    loop->link = &client;
    passes(1);
    EXPECT_EQ(faces, QStringList{"noPeer 没有找到手机。正在重试…"});
    loop.reset(); // before the link it reads
}

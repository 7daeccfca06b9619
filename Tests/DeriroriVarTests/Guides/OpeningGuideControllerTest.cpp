#include "../TopBar/TimedDelays.h"

#include "Guides/OpeningGuideController.h"
#include "Guides/OpeningGuideReplay.h"
#include "Guides/OpeningGuideStore.h"
#include "Guides/StartPageModel.h"

#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/SteppedClock.h"
#include "Support/TraceLines.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString playAuto = QStringLiteral("status opening guide play force=0");
const QString playForced = QStringLiteral("status opening guide play force=1");
const QString done = QStringLiteral("status opening guide done");

// A session whose opening guide runs on the test's clock and delays, with no marker written
// unless a test writes one, and the skip switch off unless a test turns it on.
class OpeningGuideControl : public ::testing::Test {
protected:
    void open(const std::optional<QByteArray> &marker = std::nullopt, const QString &skip = QString())
    {
        if (marker)
            kit.writeRecord(OpeningGuideStore::fileName, *marker);
        auto config = kit.config();
        config.clock = clock.clock;
        config.env.remove(OpeningGuideStore::skipEnv);
        if (!skip.isNull())
            config.env.insert(OpeningGuideStore::skipEnv, skip);
        session = kit.open(config);
        guide = session->controller<OpeningGuideController>();
        ASSERT_NE(guide, nullptr);
        guide->setDelay(delays.delay());
    }
    // For the next row of a table: no session, no delays, no marker.
    void fresh()
    {
        session.reset();
        delays = {};
        QFile::remove(kit.root() + u'/' + OpeningGuideStore::fileName);
    }
    // Time passes for the clock and the delays alike.
    void advance(double seconds)
    {
        clock.advance(seconds);
        delays.advance(seconds);
    }
    void replay() { Q_EMIT session->controller<OpeningGuideReplay>()->openingGuideWanted(true, QString()); }
    [[nodiscard]] qsizetype count(const QString &line) const { return traceLines(kit.env).count(line); }
    [[nodiscard]] qsizetype autoStartsAsked() const
    {
        return std::count(delays.asked.begin(), delays.asked.end(), std::chrono::milliseconds(800));
    }
    [[nodiscard]] QByteArray marker() const
    {
        QFile file(guide->markerPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    SessionKit kit;
    SteppedClock clock;
    TimedDelays delays;
    std::unique_ptr<SessionStore> session;
    OpeningGuideController *guide = nullptr;
};

TEST_F(OpeningGuideControl, StartsByItselfOnce800msAfterTheBoardShows)
{
    ASSERT_NO_FATAL_FAILURE(open());
    guide->boardShown();
    EXPECT_TRUE(guide->pending());
    advance(0.5);
    guide->sync(false, false); // a second sync inside the 800 ms schedules nothing more
    EXPECT_EQ(autoStartsAsked(), 1);
    advance(0.29);
    EXPECT_FALSE(guide->isVisible());
    advance(0.01);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_FALSE(guide->pending());
    EXPECT_EQ(guide->elapsedMs(), 0);
    EXPECT_EQ(count(playAuto), 1);

    // Showing: a sync schedules nothing.
    guide->sync(false, false);
    EXPECT_EQ(autoStartsAsked(), 1);
    EXPECT_FALSE(guide->pending());

    for (int frame = 0; frame < 60; ++frame)
        advance(0.016);
    EXPECT_EQ(guide->elapsedMs(), 960);
    EXPECT_EQ(guide->frameTick(), 60);
    advance(7.74);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_EQ(guide->elapsedMs(), 0);
    EXPECT_EQ(count(done), 1);
    EXPECT_EQ(marker(), QByteArrayLiteral("{\"done\":true}"));
    const qint64 ticks = guide->frameTick();
    advance(1.0);
    EXPECT_EQ(guide->frameTick(), ticks); // no tick after the end

    // Remembered: the board showing again starts nothing.
    guide->boardShown();
    EXPECT_FALSE(guide->pending());
    advance(2.0);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_EQ(count(playAuto), 1);
}

TEST_F(OpeningGuideControl, SheetsVoidAScheduledStartAndReleaseItAgain)
{
    struct Case {
        const char *name;
        void (SheetsState::*set)(const bool &);
    };
    const Case cases[] = {
        {"the setup guide opens", &SheetsState::setShowSetupGuide},
        {"the settings window opens", &SheetsState::setShowSettings},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        ASSERT_NO_FATAL_FAILURE(open());
        (session->sheets()->*c.set)(true); // before the board shows: not a sync yet
        EXPECT_FALSE(guide->pending());
        (session->sheets()->*c.set)(false);
        EXPECT_FALSE(guide->pending());

        guide->boardShown();
        advance(0.4);
        (session->sheets()->*c.set)(true);
        EXPECT_FALSE(guide->pending());
        advance(2.0);
        EXPECT_FALSE(guide->isVisible());

        (session->sheets()->*c.set)(false);
        EXPECT_TRUE(guide->pending());
        advance(0.8);
        EXPECT_TRUE(guide->isVisible());
        advance(9.0);
    }
}

TEST_F(OpeningGuideControl, TheGuideWaitsUntilTheStartPageStepsAside)
{
    ASSERT_NO_FATAL_FAILURE(open());
    auto *start = session->controller<StartPageModel>();
    ASSERT_NE(start, nullptr);
    start->setVisible(true);
    guide->boardShown();
    EXPECT_FALSE(guide->pending());
    advance(10);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_EQ(count(playAuto), 0);

    // The page goes while a start is scheduled, comes back before it fires: nothing plays.
    start->setVisible(false);
    EXPECT_TRUE(guide->pending());
    advance(0.4);
    start->setVisible(true);
    advance(1);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_TRUE(marker().isEmpty());

    // The board is what the pupil sees: the guide plays and is marked done at its end.
    start->setVisible(false);
    advance(0.81);
    EXPECT_TRUE(guide->isVisible());
    advance(8.71);
    EXPECT_EQ(count(done), 1);
}

TEST_F(OpeningGuideControl, ReplayRestartsTheRunAndWritesOneDoneLine)
{
    ASSERT_NO_FATAL_FAILURE(open());
    guide->boardShown();
    advance(0.8);
    ASSERT_TRUE(guide->isVisible());
    advance(5.0);
    EXPECT_EQ(guide->elapsedMs(), 5000);

    replay();
    EXPECT_EQ(guide->elapsedMs(), 0);
    EXPECT_EQ(guide->frameTick(), 0);
    EXPECT_EQ(count(playForced), 1);
    advance(8.69); // past the first run's end: it was voided
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(count(done), 0);
    advance(0.01);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_EQ(count(done), 1);
}

TEST_F(OpeningGuideControl, ADoneMarkerOrTheSkipSwitchStopsOnlyTheAutomaticStart)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> marker;
        QString skip;
    };
    const Case cases[] = {
        {"marker says done", QByteArrayLiteral("{\"done\": true, \"seen\": 1}"), {}},
        {"skip switch", std::nullopt, QStringLiteral(" Yes\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        ASSERT_NO_FATAL_FAILURE(open(c.marker, c.skip));
        guide->boardShown();
        EXPECT_FALSE(guide->pending());
        advance(2.0);
        EXPECT_FALSE(guide->isVisible());

        replay();
        EXPECT_TRUE(guide->isVisible());
        advance(8.7);
        EXPECT_FALSE(guide->isVisible());
        // A run that reached its end writes the marker again, whatever it held.
        EXPECT_EQ(marker(), QByteArrayLiteral("{\"done\":true}"));
    }
    EXPECT_EQ(count(done), 2);
    EXPECT_EQ(count(playAuto), 0);
}

TEST_F(OpeningGuideControl, AnUnreadableMarkerCountsAsNeeded)
{
    ASSERT_NO_FATAL_FAILURE(open(QByteArrayLiteral("{\"done\": \"yes\"")));
    guide->boardShown();
    advance(0.8);
    EXPECT_TRUE(guide->isVisible());
}

} // namespace

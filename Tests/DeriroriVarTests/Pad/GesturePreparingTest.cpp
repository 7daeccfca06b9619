/*
 * Checks the tip that tells the user gestures are ready, from the moment the board comes up until
 * the tip is replaced by the board title. The fixture raises the board, then the tests feed in a
 * picture and a hand detection in either order and move the timeline past the 2.5 s restore.
 * Ending early through clear, or by taking the board down, must leave no restore behind.
 */
#include "Capture/PictureIntake.h"
#include "DeriroriVarTests/Pad/PadSession.h"
#include "DeskShell/PhoneBoardChrome.h"
#include "Support/Printers.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {
QImage boardPicture()
{
    QImage picture(16, 9, QImage::Format_RGB32);
    // A QImage made from a size has undefined pixels until it is filled.
    picture.fill(Qt::darkBlue);
    return picture;
}

}

class GesturePreparingTest : public ::testing::Test, public PadSession {
protected:
    GesturePreparingTest()
    {
        // An empty optional means that no overlay text is shown; it is recorded as "none" so that
        // taking the overlay away can be told from no call at all.
        preparing->setOverlay([this](const std::optional<QString> &text) {
            overlays << (text ? *text : QStringLiteral("none"));
        });
        // Raising the board is what starts the preparing state, so each test on this fixture
        // begins with it on.
        session->link()->setPhoneBoardActive(true);
    }
    void picture() { session->link()->setBoardFrame(boardPicture()); }
    // A detection that found no hand still says tracking runs.
    void hands() { Q_EMIT session->controller<PictureIntake>()->handsTracked({}, 0); }
    [[nodiscard]] QStringList tipLines() const { return trace().filter(QStringLiteral("gesture-preparing")); }

    QStringList overlays;
};

TEST_F(GesturePreparingTest, TheTipWaitsForBothAPictureAndHandsAndGoesAfterTwoAndAHalfSeconds)
{
    EXPECT_TRUE(session->hands()->gesturePreparing());
    hands();
    EXPECT_TRUE(session->hands()->gesturePreparing());
    EXPECT_EQ(tipLines(), QStringList());

    picture();
    EXPECT_FALSE(session->hands()->gesturePreparing());
    EXPECT_EQ(status(), QStringLiteral("可以用手势框题了"));
    EXPECT_EQ(session->link()->linkStatus(), QStringLiteral("可以用手势框题了"));
    EXPECT_EQ(overlays, QStringList{QStringLiteral("none")});
    EXPECT_EQ(tipLines(), QStringList{QStringLiteral("status gesture-preparing ready tip=可以用手势框题了")});

    // The edge is tried from both sides: 2.4 s still shows the tip, and 0.1 s more, 2.5 in total,
    // puts the board title back.
    time.advance(2.4);
    EXPECT_EQ(status(), QStringLiteral("可以用手势框题了"));
    time.advance(0.1);
    EXPECT_EQ(status(), PhoneBoardChrome::title());
    EXPECT_EQ(session->link()->linkStatus(), PhoneBoardChrome::title());

    // Done until the board comes up again.
    picture();
    hands();
    EXPECT_EQ(tipLines().size(), 1);
}

TEST_F(GesturePreparingTest, AStatusShownMeanwhileIsNotOverwrittenByTheRestore)
{
    // The picture comes before the hands here, the reverse of the test above, and the tip still
    // appears.
    picture();
    hands();
    time.advance(1);
    session->chat()->setStatusLine(QStringLiteral("手机左键"));
    // This brings the total to 3 s, past the restore at 2.5. The status no longer holds the tip,
    // so the restore is dropped as a whole and the link status keeps its old text too.
    time.advance(2);
    EXPECT_EQ(status(), QStringLiteral("手机左键"));
    EXPECT_EQ(session->link()->linkStatus(), QStringLiteral("可以用手势框题了"));
}

TEST_F(GesturePreparingTest, ClearingEndsPreparingAtOnceAndDropsAPendingRestore)
{
    struct Case {
        const char *name;
        bool preparing;
        bool announce;
        QStringList trace;
        const char *status;
    };
    // The first row still expects one "none" overlay: clearing removes the overlay even when
    // nothing was being prepared, and merely writes no trace line.
    const Case cases[] = {
        {"nothing prepared: no trace line", false, false, {}, "空闲"},
        {"preparing, quietly", true, false, {"status gesture-preparing off ready=0"}, "空闲"},
        {"preparing, announced", true, true, {"status gesture-preparing off ready=1"}, "可以用手势框题了"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PadSession fresh;
        QStringList seen;
        fresh.preparing->setOverlay([&seen](const std::optional<QString> &text) { seen << text.value_or("none"); });
        if (c.preparing)
            fresh.preparing->arm();
        fresh.session->chat()->setStatusLine(QStringLiteral("空闲"));
        const qsizetype mark = fresh.trace().size();
        fresh.preparing->clear(c.announce);
        EXPECT_FALSE(fresh.session->hands()->gesturePreparing());
        EXPECT_EQ(fresh.traceSince(mark), c.trace);
        EXPECT_EQ(seen, QStringList{QStringLiteral("none")});
        EXPECT_EQ(fresh.status(), QString::fromUtf8(c.status));
        // Longer than the 2.5 s delay, so a restore left behind by clear would have changed the
        // status by now.
        fresh.time.advance(3);
        EXPECT_EQ(fresh.status(), QString::fromUtf8(c.status)); // no restore
    }

    // The board going away clears a tip still waiting for its restore.
    picture();
    hands();
    session->link()->setPhoneBoardActive(false);
    // A restore acts only while the tip is the status shown. The tip text is put back by hand so
    // that a restore which survived the board going away would overwrite it and be seen.
    session->chat()->setStatusLine(QStringLiteral("可以用手势框题了"));
    time.advance(3);
    EXPECT_EQ(status(), QStringLiteral("可以用手势框题了"));
}

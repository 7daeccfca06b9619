#include "../BoardPicture/PictureRig.h"
#include "../TopBar/TimedDelays.h"

#include "Guides/OpeningGuideController.h"
#include "Guides/OpeningGuidePainter.h"
#include "Guides/OpeningGuideStore.h"

#include "Support/DeskWindowLoad.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/SteppedClock.h"

#include <QQmlApplicationEngine>

#include <gtest/gtest.h>

namespace {

// Items loaded into the board's slots are found through the item tree, not QObject children.
QQuickItem *itemNamed(QQuickItem *under, const QString &name)
{
    if (under->objectName() == name)
        return under;
    for (QQuickItem *child : under->childItems()) {
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// The desk window as the app opens it, its opening guide on the test's clock and delays.
class OpeningGuideOverlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto config = kit.config();
        config.clock = clock.clock;
        config.env.remove(OpeningGuideStore::skipEnv);
        session = kit.open(config);
        guide = session->controller<OpeningGuideController>();
        guide->setDelay(delays.delay());
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
        overlay = itemNamed(window->contentItem(), QStringLiteral("opening-guide"));
        ASSERT_NE(overlay, nullptr);
    }
    void advance(double seconds)
    {
        clock.advance(seconds);
        delays.advance(seconds);
    }

    SessionKit kit;
    SteppedClock clock;
    TimedDelays delays;
    std::unique_ptr<SessionStore> session;
    OpeningGuideController *guide = nullptr;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QQuickItem *overlay = nullptr;
};

TEST_F(OpeningGuideOverlay, PlaysOverTheBoardOnceTheBoardShows)
{
    EXPECT_DOUBLE_EQ(overlay->opacity(), 0);
    EXPECT_FALSE(overlay->isEnabled()); // clicks reach the board below
    const QSizeF size = overlay->size();
    ASSERT_GT(size.width(), 8);
    const double s = OpeningGuidePainter::sceneScale(size);
    // The companion card's accent bar.
    const QPointF bar(size.width() / 2, 0.3 * size.height() + 84 * s + 68 * s + 2 * s);
    const QColor accent = OpeningGuidePainter::palette().accent;

    EXPECT_NE(PictureRig::at(window->grabWindow(), bar), accent);
    // On a first run the setup guide shows first; the opening guide waits for it to go.
    session->sheets()->setShowSetupGuide(true);
    advance(2.0);
    EXPECT_FALSE(guide->isVisible());
    session->sheets()->setShowSetupGuide(false);
    ASSERT_TRUE(guide->pending());
    advance(0.8); // the automatic start
    ASSERT_TRUE(guide->isVisible());
    EXPECT_DOUBLE_EQ(overlay->opacity(), 1);
    advance(1.0);
    const QImage companion = window->grabWindow();
    PictureRig::keep(companion, QStringLiteral("desk-opening-guide-1000"));
    EXPECT_EQ(PictureRig::at(companion, bar), accent);

    advance(3.0);
    PictureRig::keep(window->grabWindow(), QStringLiteral("desk-opening-guide-4000"));
    advance(2.2);
    PictureRig::keep(window->grabWindow(), QStringLiteral("desk-opening-guide-6200"));
    advance(2.5);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_DOUBLE_EQ(overlay->opacity(), 0);
    EXPECT_NE(PictureRig::at(window->grabWindow(), bar), accent);
}

} // namespace

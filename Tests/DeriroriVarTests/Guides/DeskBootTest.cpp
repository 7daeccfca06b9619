#include "../StartPage/StartPageKit.h"
#include "../TopBar/TimedDelays.h"
#include "../BoardPicture/PictureRig.h"
#include "../Transport/TransportKit.h"

#include "Guides/BootAnimationState.h"
#include "Guides/BootPage.h"
#include "Support/DeskWindowLoad.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sampled pixels inside the window's middle 400 x 400 that are not the boot screen's colour.
int deskMarkPixels(const QImage &shot)
{
    const QColor background = BootAnimationState::background();
    const QRect middle = QRect(0, 0, 400, 400).translated(shot.width() / 2 - 200, shot.height() / 2 - 200);
    int count = 0;
    for (int y = middle.top(); y <= middle.bottom(); y += 2) {
        for (int x = middle.left(); x <= middle.right(); x += 2) {
            if (!PictureRig::near(shot.pixelColor(x, y), background, 10))
                ++count;
        }
    }
    return count;
}

} // namespace

// A fresh desk as the pupil starts it: from the window's first frame the boot animation plays in
// its middle with nothing over it (the setup guide is due, and waits for the start page), at
// the desk's smallest window and at 1920 x 1080.
TEST(DeskBoot, TheAnimationPlaysFromTheFirstFrameWithNothingOverIt)
{
    for (const QSize size : {QSize(1100, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        StartPageKit k;
        k.open();
        TimedDelays delays; // the boot ends when the test says so, not under the grabs
        k.session->controller<BootPage>()->setDelay(delays.delay());
        QQmlApplicationEngine engine;
        QQuickWindow *window = nullptr;
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, k.session.get(), window, true, size));
        QElapsedTimer shown;
        shown.start();
        ASSERT_EQ(window->size(), size);
        QObject *guide = window->findChild<QObject *>(QStringLiteral("SetupGuideSheet"));
        ASSERT_NE(guide, nullptr);
        ASSERT_TRUE(k.session->sheets()->showSetupGuide()) << "a fresh desk has the guide due";

        QList<QImage> frames;
        QList<qint64> taken;
        for (const int ms : {300, 1000, 2000}) {
            SCOPED_TRACE(ms);
            QTest::qWait(int(std::max<qint64>(0, ms - shown.elapsed())));
            taken << shown.elapsed();
            const QImage shot = window->grabWindow();
            PictureRig::keep(shot, QStringLiteral("desk-boot-%1-%2ms").arg(size.width()).arg(ms));
            EXPECT_GT(deskMarkPixels(shot), 100) << "only the boot screen's colour at " << taken.last() << " ms";
            EXPECT_FALSE(guide->property("opened").toBool());
            frames << shot;
        }
        // The mark moves: the rings open out and the name comes in after them.
        if (taken.first() < 1000) {
            EXPECT_NE(frames.first(), frames.last());
        }

        // Once the boot has ended the guide comes over the start page. The page's view is made
        // once the mark has played, and the boot's last 2.7 s run from there.
        ASSERT_TRUE(runUntil([&] { return item(window->contentItem(), QStringLiteral("BootAnimationWeb")) != nullptr; }, 20000));
        delays.advance(3.0);
        ASSERT_TRUE(runUntil([&] { return guide->property("opened").toBool(); }, 5000));
        PictureRig::keep(window->grabWindow(), QStringLiteral("desk-boot-%1-after").arg(size.width()));
    }
}

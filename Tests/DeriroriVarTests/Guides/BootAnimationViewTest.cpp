#include "../TopBar/TimedDelays.h"
#include "ViewRig.h"

#include "Guides/BootAnimationState.h"
#include "Guides/BootPage.h"
#include "Views/WebPageHost.h"

#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A boot page that posts only when the test tells it to, so that the message arrives at a
// chosen moment of the test's clock.
const QByteArray page = R"(<!DOCTYPE html><html><body style="margin:0;background:transparent">
<div style="width:120px;height:80px;background:#38f2ff"></div>
<script>window.postNow = function (body) { window.webkit.messageHandlers.rodazaBoot.postMessage(body); };</script>
</body></html>)";

class BootAnimationViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.route("GET", "/boot/boot_animation.html", HttpResponse::text(200, page, "text/html; charset=utf-8"));
        session = kit.open();
        boot = session->controller<BootPage>();
        ASSERT_NE(boot, nullptr);
        boot->setDelay(delays.delay());
    }
    void show(std::optional<QUrl> at, QSize size = {900, 600})
    {
        boot->setPage(std::move(at));
        ASSERT_NO_FATAL_FAILURE(rig.load(QStringLiteral("Start/BootAnimationView.qml"), session.get(), size));
        done = std::make_unique<QSignalSpy>(rig.view.get(), SIGNAL(done()));
    }
    // Waits for the page, then has it post body: the message is handled as soon as the test's
    // clock moves again.
    void post(const QString &body)
    {
        // Made once the window has shown a frame.
        QQuickItem *web = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((web = rig.find(QStringLiteral("BootAnimationWeb"))) != nullptr, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(web->property("loadProgress").toInt() == 100 && !web->property("loading").toBool(),
                                 30000);
        auto *host = rig.view->findChild<WebPageHost *>();
        ASSERT_NE(host, nullptr);
        QSignalSpy arrived(host, &WebPageHost::message);
        // Before the page's channel is up the message waits in the page; it is not lost.
        ASSERT_TRUE(QMetaObject::invokeMethod(web, "runJavaScript",
                                              Q_ARG(QString, QStringLiteral("window.postNow(%1)").arg(body)),
                                              Q_ARG(QJSValue, QJSValue())));
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 20000);
    }
    [[nodiscard]] QUrl served() const { return QUrl(server.baseUrl() + QStringLiteral("/boot/boot_animation.html")); }

    LoopbackHttpServer server;
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    BootPage *boot = nullptr;
    TimedDelays delays;
    ViewRig rig;
    std::unique_ptr<QSignalSpy> done;
};

TEST_F(BootAnimationViewTest, APageThatPostsEarlyEndsTheBootOnce)
{
    const QString bodies[] = {QStringLiteral("''"), QStringLiteral("3"), QStringLiteral("({step: 'end'})")};
    for (const QString &body : bodies) {
        SCOPED_TRACE(qPrintable(body));
        rig.view.reset();
        delays = {};
        ASSERT_NO_FATAL_FAILURE(show(served()));
        delays.advance(1.0);
        EXPECT_EQ(done->size(), 0);
        ASSERT_NO_FATAL_FAILURE(post(body));
        EXPECT_EQ(done->size(), 0); // never inside the page's callback
        delays.advance(0);
        EXPECT_EQ(done->size(), 1);
        ASSERT_NO_FATAL_FAILURE(post(QStringLiteral("'again'")));
        delays.advance(2.0); // past the 2.7 s fallback
        EXPECT_EQ(done->size(), 1);
    }
    // The page is drawn over the boot screen's colour.
    const QColor cyan(0x38, 0xf2, 0xff);
    QTRY_VERIFY_WITH_TIMEOUT(PictureRig::at(rig.window.grabWindow(), {50, 40}) == cyan, 20000);
    const QImage shot = rig.grab(QStringLiteral("boot-page"));
    EXPECT_EQ(PictureRig::at(shot, {450, 300}).rgb(), BootAnimationState::background().rgb());
}

TEST_F(BootAnimationViewTest, APageThatPostsLateFindsTheBootOver)
{
    ASSERT_NO_FATAL_FAILURE(show(served()));
    // The boot's time runs from the window's first frame, when the page's view is made.
    QTRY_VERIFY_WITH_TIMEOUT(rig.find(QStringLiteral("BootAnimationWeb")) != nullptr, 20000);
    delays.advance(2.69);
    EXPECT_EQ(done->size(), 0);
    delays.advance(0.01);
    EXPECT_EQ(done->size(), 1);
    delays.advance(0.3);
    ASSERT_NO_FATAL_FAILURE(post(QStringLiteral("'late'")));
    delays.advance(0);
    EXPECT_EQ(done->size(), 1);
}

TEST_F(BootAnimationViewTest, ThePageIsMadeOnlyAfterTheWindowHasShownAFrame)
{
    ASSERT_NO_FATAL_FAILURE(show(served()));
    QSignalSpy swapped(&rig.window, &QQuickWindow::frameSwapped);
    EXPECT_EQ(rig.find(QStringLiteral("BootAnimationWeb")), nullptr);
    // The first frame comes late, 5 s into the boot (a loaded machine maps the window late):
    // the boot waits for it, since nothing of it has been seen yet.
    delays.advance(5.0);
    EXPECT_EQ(done->size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rig.find(QStringLiteral("BootAnimationWeb")) != nullptr, 20000);
    EXPECT_GE(swapped.size(), 1);
    // The page's 2.7 s run from its web view, so it has its time to paint.
    delays.advance(0.71);
    EXPECT_EQ(done->size(), 0);
    delays.advance(1.98);
    EXPECT_EQ(done->size(), 0);
    delays.advance(0.01);
    EXPECT_EQ(done->size(), 1);
    delays.advance(3.0);
    EXPECT_EQ(done->size(), 1);
}

TEST_F(BootAnimationViewTest, AMissingPageEndsTheBootOnTheNextTurn)
{
    ASSERT_NO_FATAL_FAILURE(show(std::nullopt));
    EXPECT_EQ(rig.find(QStringLiteral("BootAnimationWeb")), nullptr);
    EXPECT_EQ(done->size(), 0);
    delays.advance(0);
    EXPECT_EQ(done->size(), 1);
    delays.advance(3.0);
    EXPECT_EQ(done->size(), 1);
    // Only the boot screen's colour shows.
    const QImage shot = rig.grab(QStringLiteral("boot-missing"));
    EXPECT_EQ(PictureRig::at(shot, {450, 300}).rgb(), BootAnimationState::background().rgb());
}

TEST_F(BootAnimationViewTest, TheDesksOwnPageLoadsAndPostsWhenItHasPlayed)
{
    ASSERT_NO_FATAL_FAILURE(show(BootPage::builtIn()));
    WebPageHost *host = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((host = rig.view->findChild<WebPageHost *>()) != nullptr, 20000);
    QSignalSpy arrived(host, &WebPageHost::message);
    QSignalSpy refused(host, &WebPageHost::refused);
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 30000);
    EXPECT_EQ(arrived.first().first().toString(), BootAnimationState::handlerName);
    EXPECT_TRUE(refused.isEmpty());
    delays.advance(0);
    EXPECT_EQ(done->size(), 1);
    rig.grab(QStringLiteral("boot-own-page"));
}

// Pixels of the grab that are not the boot screen's colour.
static int markPixels(const QImage &shot)
{
    const QColor background = BootAnimationState::background();
    int count = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            if (!PictureRig::near(shot.pixelColor(x, y), background, 10))
                ++count;
        }
    }
    return count;
}

TEST_F(BootAnimationViewTest, TheAnimationPaintsFromTheFirstShownFrame)
{
    for (const QSize size : {QSize(1100, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        rig.view.reset();
        delays = {};
        // The web engine comes up while the grabs are taken; the boot does not end under them.
        ASSERT_NO_FATAL_FAILURE(show(BootPage::builtIn(), size));
        QElapsedTimer shown;
        shown.start();
        QList<QImage> frames;
        QList<qint64> taken;
        qint64 late = 0; // how much later than planned the first look saw the rings
        for (const int ms : {300, 1000, 2000}) {
            SCOPED_TRACE(ms);
            QTest::qWait(int(std::max<qint64>(0, ms + late - shown.elapsed())));
            QImage shot = rig.window.grabWindow();
            // The rings fade in from the first frame the window draws, which a loaded machine
            // draws late: the first look waits for them, and the later looks keep their distance
            // from it.
            while (ms == 300 && markPixels(shot) <= 100 && shown.elapsed() < 10000) {
                QTest::qWait(20);
                shot = rig.window.grabWindow();
            }
            if (ms == 300)
                late = std::max<qint64>(0, shown.elapsed() - ms);
            taken << shown.elapsed();
            PictureRig::keep(shot, QStringLiteral("boot-%1-%2ms").arg(size.width()).arg(ms));
            // A 220 point mark: far more than a stray pixel, whatever has drawn it.
            EXPECT_GT(markPixels(shot), 100) << "only the boot screen's colour at " << taken.last() << " ms";
            frames << shot;
        }
        EXPECT_EQ(done->size(), 0);
        // The mark moves: the rings open out and the name comes in after them.
        if (taken.first() < 1000) {
            EXPECT_NE(frames.first(), frames.last());
        }
    }
}

TEST(BootPageBuiltIn, TheDeskCarriesItsBootPage)
{
    const auto builtIn = BootPage::builtIn();
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->fileName(), QStringLiteral("boot_animation.html"));
    QFile file(u':' + builtIn->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("messageHandlers.rodazaBoot.postMessage"));
}

} // namespace

#include "../BoardPicture/PictureRig.h"
#include "../TopBar/TimedDelays.h"

#include "Guides/OpeningGuideCanvas.h"
#include "Guides/OpeningGuideController.h"
#include "Guides/OpeningGuidePainter.h"
#include "Guides/OpeningGuideStore.h"
#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Session/SheetsState.h"

#include "Support/DeskWindowLoad.h"
#include "Support/HandModelFolder.h"
#include "Support/LivePicture.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/SteppedClock.h"

#include <QQmlApplicationEngine>
#include <QScopeGuard>
#include <QTemporaryDir>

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

std::string text(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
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
    auto *canvas = qobject_cast<OpeningGuideCanvas *>(overlay);
    ASSERT_NE(canvas, nullptr);
    // The companion card's accent bar, on the stage the board leaves the guide.
    const QRectF stage = OpeningGuidePainter::stage(size, canvas->drawer(), canvas->banners());
    const double s = OpeningGuidePainter::sceneScale(stage.size());
    const QPointF bar(stage.center().x(), stage.top() + 0.3 * stage.height() + 84 * s + 68 * s + 2 * s);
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
    // The card hides the sample page behind it: down both inner edges of its plate, beside its
    // words, only the plate's own shade shows.
    const QRectF plate = canvas->mapRectToScene(OpeningGuidePainter::companionPlate(stage, s));
    const QColor shade = OpeningGuidePainter::palette().shade;
    int seeThrough = 0;
    for (double y = plate.top() + 28 * s; y < plate.bottom() - 28 * s; y += 2) {
        for (const double x : {plate.left() + 10 * s, plate.right() - 10 * s}) {
            if (!PictureRig::near(PictureRig::at(companion, {x, y}), shade, 2))
                ++seeThrough;
        }
    }
    EXPECT_EQ(seeThrough, 0) << "pixels of the plate that show what lies behind it, at "
                             << PictureRig::text(PictureRig::at(companion, {plate.left() + 10 * s, plate.center().y()}));

    advance(3.0);
    PictureRig::keep(window->grabWindow(), QStringLiteral("desk-opening-guide-4000"));
    advance(2.2);
    PictureRig::keep(window->grabWindow(), QStringLiteral("desk-opening-guide-6200"));
    advance(2.5);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_DOUBLE_EQ(overlay->opacity(), 0);
    EXPECT_NE(PictureRig::at(window->grabWindow(), bar), accent);
}

// The desk opens at its smallest, 1100 by 720, and a fresh desk without a keyboard or a
// microphone shows both banners under the top bar. Wherever the drawer stands, every card of the
// guide lies inside the window, clear of the drawer and below the banners; the drawing follows
// those places.
TEST_F(OpeningGuideOverlay, CardsStayInTheWindowClearOfTheDrawerAndBelowTheBanners)
{
    ASSERT_EQ(window->size(), QSize(1100, 720));
    auto *canvas = qobject_cast<OpeningGuideCanvas *>(overlay);
    ASSERT_NE(canvas, nullptr);
    QQuickItem *drawerSlot = itemNamed(window->contentItem(), QStringLiteral("ChatDrawerSlot"));
    ASSERT_NE(drawerSlot, nullptr);
    // Without a keyboard the notice shows; a desk without a microphone adds the permission line.
    session->sheets()->setPermissionLine(
        DeskPermissionLine{QStringLiteral("microphone"), DeskPermissions::noMicrophoneLine, QString(), QString()});
    QList<QQuickItem *> banners;
    for (const QString &name : {QStringLiteral("NoticeBanner"), QStringLiteral("PermissionBanner")}) {
        QQuickItem *banner = itemNamed(window->contentItem(), name);
        ASSERT_NE(banner, nullptr) << name.toStdString();
        ASSERT_TRUE(banner->isVisible()) << name.toStdString();
        banners.append(banner);
    }
    const QRectF windowRect(QPointF(0, 0), QSizeF(window->size()));
    const QColor accent = OpeningGuidePainter::palette().accent;

    guide->play(true);
    advance(6.2); // the question card sits in the dialog, the reply and the caption show
    ASSERT_TRUE(guide->isVisible());

    struct Case {
        const char *name;
        bool open;
        double offsetX;
    };
    const Case cases[] = {
        {"drawer closed", false, 0},
        {"drawer docked at the right", true, 0},
        {"drawer dragged a little left", true, -40},
        {"drawer dragged to the left edge", true, -664},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->chat()->setChatOffsetX(c.offsetX);
        session->chat()->setChatOpen(c.open);
        const QImage shot = window->grabWindow();
        PictureRig::keep(shot, QStringLiteral("desk-opening-guide-drawer-%1").arg(&c - cases));
        ASSERT_EQ(drawerSlot->isVisible(), c.open);
        const QRectF drawer =
            c.open ? drawerSlot->mapRectToScene(QRectF(QPointF(0, 0), drawerSlot->size())) : QRectF();
        if (c.open) {
            ASSERT_GT(drawer.width(), 400);
        }
        const QList<QRectF> cards = canvas->cards();
        ASSERT_EQ(cards.size(), 6);
        for (const QRectF &card : cards) {
            const QRectF placed = canvas->mapRectToScene(card);
            EXPECT_TRUE(windowRect.contains(placed)) << text(placed);
            EXPECT_FALSE(placed.intersects(drawer)) << text(placed) << " drawer " << text(drawer);
            for (QQuickItem *banner : std::as_const(banners)) {
                const QRectF over = banner->mapRectToScene(QRectF(QPointF(0, 0), banner->size()));
                ASSERT_GT(over.height(), 0);
                // Side by side is clear as well; over or under it, the card lies below.
                if (placed.right() > over.left() && placed.left() < over.right()) {
                    EXPECT_GE(placed.top(), over.bottom())
                        << text(placed) << " " << banner->objectName().toStdString() << " " << text(over);
                }
            }
        }
        // The accent bar under the dialog's title is drawn where its card was laid out.
        const QRectF dialog = canvas->mapRectToScene(cards.at(2));
        const double s =
            OpeningGuidePainter::sceneScale(
            OpeningGuidePainter::stage(canvas->size(), canvas->drawer(), canvas->banners()).size());
        const QPointF bar(dialog.left() + 40 * s, dialog.top() + 54 * s + 1.5);
        EXPECT_TRUE(PictureRig::near(PictureRig::at(shot, bar), accent)) << PictureRig::text(PictureRig::at(shot, bar));
    }
}

// The guide teaches pinching only where the tracker loads the hand models and a phone or camera
// streams the desk; elsewhere the box draws itself with no hands about it, and the caption
// names the mouse.
TEST(OpeningGuideMeans, ThePinchingHandsShowOnlyWhereTheDeskTracksHands)
{
    struct Case {
        const char *name;
        HandModelFiles models;
        bool livePicture;
        bool hands;
        QStringList caption;
    };
    const QStringList mouse{QStringLiteral("按住鼠标左键，在题目上拖出一个框"), QStringLiteral("松开鼠标就发送")};
    const Case cases[] = {
        {"the hand models and a live picture", HandModelFiles::Whole, true, true,
         {QStringLiteral("掌心朝下，拇指和食指指尖捏合，对角拉开"), QStringLiteral("指尖贴紧成椭圆环，松手就发送")}},
        {"no hand models", HandModelFiles::None, true, false, mouse},
        {"hand models that do not load", HandModelFiles::EmptyFiles, true, false, mouse},
        {"the hand models but no picture of the desk", HandModelFiles::Whole, false, false, mouse},
    };
    QImage withHands;
    QList<QRectF> palms;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedModelsDir models;
        ASSERT_TRUE(makeHandModelFolder(HandDetector::defaultModelFolder(), QStringLiteral(VOZE_HAND_MODELS_DIR), c.models));
        (void)HandModels::check(HandDetector::defaultModelFolder()); // known before the board opens
        SessionKit kit;
        SteppedClock clock;
        TimedDelays delays;
        auto config = kit.config();
        config.clock = clock.clock;
        std::unique_ptr<SessionStore> session = kit.open(config);
        auto *guide = session->controller<OpeningGuideController>();
        guide->setDelay(delays.delay());
        QQmlApplicationEngine engine;
        QQuickWindow *window = nullptr;
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
        auto *canvas = qobject_cast<OpeningGuideCanvas *>(itemNamed(window->contentItem(), QStringLiteral("opening-guide")));
        ASSERT_NE(canvas, nullptr);
        if (c.livePicture)
            streamPicture(*session);
        guide->play(true);
        clock.advance(4.0); // both hands pinch at the question's corners
        delays.advance(4.0);
        ASSERT_TRUE(guide->isVisible());
        EXPECT_EQ(canvas->property("handsShown").toBool(), c.hands);
        EXPECT_EQ(canvas->property("caption").toStringList(), c.caption);
        const QImage shot = window->grabWindow();
        PictureRig::keep(shot, QStringLiteral("opening-guide-means-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
        // Where the hands hold the box's corners: with hands the picture there is theirs.
        const QRectF stage = canvas->stage();
        const double s = OpeningGuidePainter::sceneScale(stage.size());
        const OpeningGuidePainter::FrameGeometry g = OpeningGuidePainter::frameGeometry(stage, s);
        const QRectF box = OpeningGuidePainter::frameBox(g, s, 4000 - 2400).value_or(g.question);
        palms = {canvas->mapRectToScene(QRectF(box.left() - 40 * s, box.top() - 30 * s, 100 * s, 100 * s)),
                 canvas->mapRectToScene(QRectF(box.right() - 60 * s, box.bottom() - 70 * s, 100 * s, 100 * s))};
        if (c.hands) {
            withHands = shot;
            continue;
        }
        ASSERT_FALSE(withHands.isNull());
        int differing = 0;
        for (const QRectF &palm : std::as_const(palms))
            for (int y = int(palm.top()); y < int(palm.bottom()); ++y)
                for (int x = int(palm.left()); x < int(palm.right()); ++x)
                    differing += PictureRig::near(shot.pixelColor(x, y), withHands.pixelColor(x, y), 6) ? 0 : 1;
        EXPECT_GT(differing, 400) << "the hands are not drawn";
    }
}

} // namespace

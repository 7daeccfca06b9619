#pragma once
#include "../Shots/ShotKit.h"
#include "../Transport/TransportKit.h"

#include "Lesson/PageDeckState.h"
#include "Shots/ChatShotViewState.h"
#include "Shots/ShotActions.h"
#include "Shots/ShotSaving.h"

#include "Support/DeskWindowLoad.h"
#include "Support/EncodedImage.h"
#include "Support/SessionKit.h"

#include <QBuffer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// Columns of one pixel, black and white in turn, so a picture drawn pixel for pixel is told
// from one stretched or smoothed by its neighbouring pixels.
inline QImage pixelStripes(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            picture.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
    return picture;
}

// The desk window as the app opens it, offscreen, with the page deck over the sample page;
// shot saving answers through held panels and held timers.
class ShotDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The status line says only what the viewer's buttons say.
        session = kit.open(kit.stillBootConfig());
        shots = session->controller<ShotActions>();
        ASSERT_NE(shots, nullptr);
        saving = session->controller<ShotSaving>();
        ASSERT_NE(saving, nullptr);
        saving->setPanels(panels);
        saving->setDelay(delays.delay());
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        deck = find(QStringLiteral("page-deck-overlay"));
        ASSERT_NE(deck, nullptr);
        deckState = deck->property("deckState").value<PageDeckState *>();
        ASSERT_NE(deckState, nullptr);
    }

    // The desk (the area the deck covers) this many points wide and high.
    void resizeDesk(int width, int height)
    {
        window->resize(width, height);
        // The window system reports the new size through the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return deck->width() == width && deck->height() == height; }));
        settle();
        ASSERT_EQ(deck->width(), width);
        ASSERT_EQ(deck->height(), height);
    }
    // Lays out and draws what changed since the last frame.
    void settle() { (void)window->grabWindow(); }

    [[nodiscard]] QQuickItem *find(const QString &name) const { return item(window->contentItem(), name); }
    [[nodiscard]] QQuickItem *viewer() const { return find(QStringLiteral("ChatShotView")); }
    [[nodiscard]] ChatShotViewState *viewerState() const
    {
        QQuickItem *found = viewer();
        return found ? found->property("view").value<ChatShotViewState *>() : nullptr;
    }
    // Shown: the item and every item above it are visible.
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *found = find(name);
        return found && found->isVisible() && found->opacity() > 0;
    }
    [[nodiscard]] QRectF sceneRect(const QString &name) const
    {
        QQuickItem *found = find(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    }
    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        settle();
        QTest::mouseClick(window, button, {}, at);
    }
    void click(const QString &name, Qt::MouseButton button = Qt::LeftButton)
    {
        click(sceneRect(name).center().toPoint(), button);
    }
    QImage grab(const QString &name)
    {
        QImage image = window->grabWindow();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        image.save((keep.isEmpty() ? kit.env.root() : keep) + u'/' + name + QStringLiteral(".png"));
        return image;
    }
    [[nodiscard]] bool viewerOpen() const { return session->chat()->chatShot().has_value(); }

    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    ShotActions *shots = nullptr;
    ShotSaving *saving = nullptr;
    std::shared_ptr<HeldPanels> panels = std::make_shared<HeldPanels>();
    HeldDelays delays;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QQuickItem *deck = nullptr;
    PageDeckState *deckState = nullptr;
};

// Whether item is root or lies under it.
inline bool inside(const QQuickItem *item, const QQuickItem *root)
{
    for (; item; item = item->parentItem())
        if (item == root)
            return true;
    return false;
}

// Every column of the picture's place in a grab (scene points times ratio), checked against the
// stripes: each picture pixel covers exactly one screen pixel of its own colour. The first
// column that differs, or -1.
inline int firstBlurredColumn(const QImage &grab, const QRectF &placeInScene, double ratio)
{
    const QRect place(qRound(placeInScene.x() * ratio), qRound(placeInScene.y() * ratio),
                      qRound(placeInScene.width() * ratio), qRound(placeInScene.height() * ratio));
    const int row = place.center().y();
    for (int x = place.left(); x <= place.right(); ++x) {
        const QColor want = (x - place.left()) % 2 ? Qt::white : Qt::black;
        const QColor got = grab.pixelColor(x, row);
        if (std::abs(got.lightness() - want.lightness()) > 8)
            return x - place.left();
    }
    return -1;
}

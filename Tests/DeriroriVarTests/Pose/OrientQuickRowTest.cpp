/*
 * Loads the real OrientQuickRow.qml in a QQuickView, presses its buttons with mouse events and
 * checks labels, colours, enabled state and the status told on the row. The fixture wires the row
 * to a PoseSession through its "session" and "watch" properties, so a press travels from QML into
 * the session and the result comes back through property bindings. Because that return is not
 * immediate everywhere, tests wait with runUntil before reading a changed label. The text reader
 * is replaced, so a test decides what a picture reads.
 */
#include "PoseKit.h"

#include "Speech/VoiceRoute.h"
#include "Support/Printers.h"
#include "Voice/SpeechCatalog.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Searches the whole tree below root by objectName; a null root or an unknown name gives null,
// which callers assert on before use.
QQuickItem *item(QQuickItem *root, const QString &name)
{
    return root ? root->findChild<QQuickItem *>(name) : nullptr;
}

} // namespace

// The row on a dark settings page in an offscreen window; each shot is kept beside the test's
// folder (or in VOZE_KEEP_GRABS) to be looked at.
class OrientQuickRowView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reads no text by default, so a check finds nothing to go by unless a test installs
        // another reader.
        pose.check->setTextReader([](const QImage &) { return QList<OCRTextBox>(); });
        // The list is captured by value below, because the lambda outlives this local. Without a
        // microphone it holds the catalog's noMicrophone entry rather than being empty.
        const QStringList inputs{microphone ? QStringLiteral("USB Mic") : SpeechCatalog::noMicrophone};
        pose.store->controller<VoiceRoute>()->setParts({[inputs] { return inputs; }, {}});
        // Initial properties have to be in place before setSource, which creates the root object
        // and evaluates its bindings.
        view.setInitialProperties({{"session", QVariant::fromValue(pose.store.get())},
                                   {"watch", QVariant::fromValue(pose.watch)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Settings/OrientQuickRow.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(720, 140);
        view.setColor(QColor(28, 35, 42));
        view.show();
        // Grabs and mouse events need a window that is on screen. A failed assertion here makes
        // gtest skip the test body, so tests may use the item pointers unchecked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        root = view.rootObject();
        now = item(root, "OrientNow");
        lock = item(root, "OrientLock");
        caption = item(root, "OrientCaption");
        ASSERT_TRUE(now && lock && caption);
    }

    QImage shot(const QString &name)
    {
        QImage image = view.grabWindow();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        image.save((keep.isEmpty() ? pose.kit.env.root() : keep) + u'/' + name + QStringLiteral(".png"));
        return image;
    }

    QColor colourInside(const QImage &image, QQuickItem *button)
    {
        // Six units in from the left edge at half height, to sample the button's fill and not its
        // label. Scene coordinates are logical while the image is in device pixels: at a ratio of
        // 2, scene point (26, 40) is pixel (52, 80).
        const QPointF inside = button->mapToScene(QPointF(6, button->height() / 2));
        return image.pixelColor((inside * image.devicePixelRatio()).toPoint());
    }

    void click(QQuickItem *button)
    {
        // The press goes through the window at the button's centre, so an item that is disabled or
        // covered reacts as it would for a user.
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    }

    // Read in SetUp, so a derived fixture has to change it in its constructor.
    bool microphone = true; // the computer lists one
    // Declared before view and therefore destroyed after it: the QML row refers to the session and
    // the watch as long as the view lives.
    PoseSession pose;
    QQuickView view;
    QQuickItem *root = nullptr;
    QQuickItem *now = nullptr;
    QQuickItem *lock = nullptr;
    QQuickItem *caption = nullptr;
};

// The same on a computer that lists no microphone.
class OrientQuickRowWithoutMicrophone : public OrientQuickRowView {
protected:
    OrientQuickRowWithoutMicrophone() { microphone = false; }
};

TEST_F(OrientQuickRowView, UnlockedItOffersToStraightenAndToLock)
{
    const QImage image = shot("orient-row-unlocked");
    EXPECT_EQ(now->property("text").toString(), "⟳  一键自动摆正画面");
    EXPECT_TRUE(now->isEnabled());
    EXPECT_EQ(lock->property("text").toString(), "🔓  锁定当前方向");
    EXPECT_EQ(caption->property("text").toString(), "画面不正？点「一键自动摆正」或说「把画面摆正」。");
    EXPECT_GE(now->height(), 56);
    EXPECT_GE(lock->height(), 56);
    EXPECT_GT(now->width(), lock->width()) << "the straighten button takes the room";
    EXPECT_GT(colourInside(image, now).lightness(), 240) << "a white button";
    // The page colour (28, 35, 42) has lightness (42 + 28) / 2 = 35, so a fill that lets it
    // through stays well under 80.
    EXPECT_LT(colourInside(image, lock).lightness(), 80) << "a see-through button on the dark page";

    // The fixture sets no frame, so the check ends at once with the message about a missing
    // picture, and no wait is needed.
    click(now);
    EXPECT_EQ(pose.status(), "没有当前画面，先连接手机预览或打开样张") << "the press ran a check";
}

// The settings window covers the status line under it: what a press of 一键自动摆正画面 did is told
// on the row itself, under the button, in place of the standing hint.
TEST_F(OrientQuickRowView, WhatAPressDidIsToldOnTheRow)
{
    struct Case {
        const char *name;
        std::optional<QImage> picture;
        QList<OCRTextBox> text; // what the picture reads
        QString told;           // the start of the line
    };
    const Case cases[] = {
        {"no picture", std::nullopt, {}, QStringLiteral("没有当前画面，先连接手机预览或打开样张")},
        {"a picture with nothing to tell the way up by", PoseKit::grey(200), {}, QStringLiteral("无法判断机位")},
        {"a page read a quarter turn round", PoseKit::grey(200), PoseKit::lines(6, 90), QStringLiteral("机位检测并已自动设置(")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pose.check->setTextReader([text = c.text](const QImage &) { return text; });
        pose.store->link()->setFrame(c.picture);
        // A known status before the press lets the wait below tell a fresh outcome from the one
        // the previous case left behind.
        pose.store->chat()->setStatusLine(QStringLiteral("空闲"));
        click(now);
        ASSERT_TRUE(runUntil([&] { return !pose.store->link()->cameraPoseBusy() && pose.status() != QStringLiteral("空闲"); }, 60000));
        QQuickItem *outcome = item(root, "OrientOutcome");
        ASSERT_NE(outcome, nullptr);
        // The row's text follows the status line through a binding, so both visibility and
        // equality are waited for.
        EXPECT_TRUE(runUntil([&] { return outcome->isVisible() && outcome->property("text").toString() == pose.status(); }))
            << outcome->property("text").toString().toStdString() << " / the status line: " << pose.status().toStdString();
        // Only the start is compared, as the line can go on with details of the result.
        EXPECT_TRUE(outcome->property("text").toString().startsWith(c.told)) << outcome->property("text").toString().toStdString();
        // Either way passes: the caption is hidden, or it shows something other than the standing
        // hint.
        EXPECT_FALSE(caption->isVisible() && caption->property("text").toString().startsWith(QStringLiteral("画面不正？")))
            << "the hint to press the button stays after the press";
        shot(QStringLiteral("orient-row-told-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
}

TEST_F(OrientQuickRowView, TheLockButtonTogglesTheStoredLock)
{
    click(lock);
    // The label changes once the stored lock has come back to the row, so waiting for it also
    // covers the checks that follow.
    ASSERT_TRUE(runUntil([&] { return lock->property("text").toString() == "🔒  已锁定方向（点此解锁）"; }));
    EXPECT_TRUE(QSettings().value(QStringLiteral("orient_locked")).toBool());
    EXPECT_EQ(caption->property("text").toString(),
              "方向已锁定：以后不会再自动转画面。要改时点「一键自动摆正」或说「把画面摆正」。");
    const QImage image = shot("orient-row-locked");
    const QColor orange = colourInside(image, lock);
    // High red with little blue tells the orange fill from both the white button and the dark
    // page.
    EXPECT_GT(orange.red(), 230);
    EXPECT_LT(orange.blue(), 60);

    // A lock set elsewhere (a spoken command) shows too.
    pose.watch->lock()->setLocked(false);
    ASSERT_TRUE(runUntil([&] { return lock->property("text").toString() == "🔓  锁定当前方向"; }));
}

TEST_F(OrientQuickRowView, WhileACheckRunsTheButtonWaits)
{
    // The flag is set by hand with no check behind it, so the busy state holds until the test
    // clears it.
    pose.store->link()->setCameraPoseBusy(true);
    ASSERT_TRUE(runUntil([&] { return now->property("text").toString() == "检测中…"; }));
    EXPECT_FALSE(now->isEnabled());
    shot("orient-row-busy");
    click(now);
    // The press is judged by the trace, since the label would read the same had a check been
    // started.
    EXPECT_TRUE(pose.trace(QStringLiteral("pose")).isEmpty()) << "a disabled button starts nothing";
    pose.store->link()->setCameraPoseBusy(false);
    ASSERT_TRUE(runUntil([&] { return now->isEnabled(); }));
}

// With no microphone listed, both captions drop the part about saying the command and keep the
// button hint.
TEST_F(OrientQuickRowWithoutMicrophone, TheCaptionOffersNoSpokenCommand)
{
    struct Case {
        const char *name;
        bool locked;
        QString caption;
    };
    const Case cases[] = {
        {"unlocked", false, QStringLiteral("画面不正？点「一键自动摆正」。")},
        {"locked", true, QStringLiteral("方向已锁定：以后不会再自动转画面。要改时点「一键自动摆正」。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pose.watch->lock()->setLocked(c.locked);
        EXPECT_TRUE(runUntil([&] { return caption->property("text").toString() == c.caption; }))
            << caption->property("text").toString().toStdString();
        shot(QStringLiteral("orient-row-no-microphone-") + QString::fromLatin1(c.name));
    }
}

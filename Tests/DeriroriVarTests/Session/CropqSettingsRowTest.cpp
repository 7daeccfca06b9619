/*
 * Drives the crop-quality consent row as a user would: the QML row is loaded into a real window,
 * its switch is clicked with mouse events, and the outcome is read from the QML properties, the
 * consent object and the files of its store. The window and the test share one CropqMac, so a
 * click in QML shows up in cropq, and a value set on cropq before show() shows up in the row. File
 * checks after a click first go through the recorder's sync(). One test also reads pixels from a
 * grab to judge whether on and off can be told apart.
 */
#include "Bridge/CropqMac.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Views/DeskChrome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Depth-first search through the visual children, starting with the item itself, so the root can
// match too. The first match wins and no match gives null. The starting item must not be null.
QQuickItem *named(QQuickItem *under, const QString &name)
{
    if (under->objectName() == name)
        return under;
    for (QQuickItem *child : under->childItems()) {
        if (QQuickItem *found = named(child, name))
            return found;
    }
    return nullptr;
}

QJsonObject prefsOf(const CropqStore &store)
{
    QFile file(store.prefsUrl());
    // A missing or unreadable file gives an empty object, in which a bool reads as false and a
    // string as empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The settings window's crop-quality row, shown offscreen on a session of its own.
struct CropqRow : ::testing::Test {
    void show()
    {
        // Initial properties take effect when the root object is created, so they must be set
        // before the source.
        view.setInitialProperties({{"consent", QVariant::fromValue(store->cropq())}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Settings/CropqSettingsRow.qml")));
        // A failed ASSERT in this helper leaves show() but not the calling test.
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(360, 90);
        view.show();
        // Clicks and grabs need a window that is on screen; without the wait they could come
        // before the first frame.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        toggle = named(view.rootObject(), QStringLiteral("cropq-help-switch"));
        subtitle = named(view.rootObject(), QStringLiteral("cropq-help-subtitle"));
        ASSERT_NE(toggle, nullptr);
        ASSERT_NE(subtitle, nullptr);
    }
    void click()
    {
        // Mouse events take window coordinates, so the switch's own centre is mapped to the scene
        // first.
        const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    }
    void keepGrab(const QString &name)
    {
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        if (!keep.isEmpty())
            QTest::qWait(300); // a kept picture shows the switch after its move
        view.grabWindow().save((keep.isEmpty() ? kit.env.root() : keep) + u'/' + name);
    }

    SessionKit kit;
    std::unique_ptr<SessionStore> store = kit.open();
    CropqMac &cropq = kit.services->cropq();
    // Declared after the session, so the window and its bindings are destroyed before the consent
    // object they use.
    QQuickView view;
    QQuickItem *toggle = nullptr;
    QQuickItem *subtitle = nullptr;
};

TEST_F(CropqRow, ShowingTheRowWritesNothingAndItOpensOff)
{
    show();
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_EQ(toggle->property("text").toString(), QStringLiteral("帮助改进框题"));
    EXPECT_EQ(subtitle->property("text").toString(),
              QStringLiteral("只上传框选位置、手势数据和评分，不上传图片和题目文字"));
    // Opening the row must not count as a choice, so no prefs file may appear.
    EXPECT_FALSE(QFileInfo::exists(cropq.store().prefsUrl()));
    keepGrab(QStringLiteral("cropq-row-off.png"));
}

TEST_F(CropqRow, TheSwitchSavesTheChoiceAndTurningOffDeletesWhatWaits)
{
    show();
    click();
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_TRUE(cropq.isEnabled());
    // The empty task is a barrier: the prefs file is read once the recorder has worked through
    // what the click gave it.
    cropq.recorder().sync([] {});
    EXPECT_TRUE(prefsOf(cropq.store()).value("help_improve_crop").toBool());
    keepGrab(QStringLiteral("cropq-row-on.png"));

    // Produces one finished record: a crop is held, given up, and the open record is closed. It
    // leaves exactly one line waiting, which the next click has to remove.
    cropq.hold(QRectF(0.1, 0.1, 0.4, 0.4), true);
    cropq.abandonPending();
    cropq.recorder().finalizeOpen();
    cropq.recorder().sync([] {});
    ASSERT_EQ(cropq.store().lines().size(), 1);
    const QString install = prefsOf(cropq.store()).value("install_id").toString();
    EXPECT_FALSE(install.isEmpty()) << "the first event made the install identifier";

    click();
    EXPECT_FALSE(toggle->property("checked").toBool());
    cropq.recorder().sync([] {});
    EXPECT_FALSE(prefsOf(cropq.store()).value("help_improve_crop").toBool());
    // Turning off removes the waiting records but not the prefs file, which still holds the
    // refusal and the install identifier.
    EXPECT_FALSE(QFileInfo::exists(cropq.store().fileUrl()));

    click();
    cropq.recorder().sync([] {});
    EXPECT_TRUE(cropq.store().lines().isEmpty()) << "the record starts empty again";
    // The identifier survives off and on again; a new one is not made.
    EXPECT_EQ(prefsOf(cropq.store()).value("install_id").toString(), install);
    EXPECT_NE(named(view.rootObject(), QStringLiteral("cropq-help-switch")), nullptr);
    EXPECT_NE(named(view.rootObject(), QStringLiteral("cropq-help-subtitle")), nullptr);
}

TEST_F(CropqRow, OnAndOffReadAtAGlanceOnTheDarkCard)
{
    // Set before the window shows, so the grabs have the card's colour behind the row.
    view.setColor(DeskChrome::card());
    show();
    QQuickItem *track = named(view.rootObject(), QStringLiteral("cropq-help-track"));
    QQuickItem *knob = named(view.rootObject(), QStringLiteral("cropq-help-knob"));
    ASSERT_NE(track, nullptr);
    ASSERT_NE(knob, nullptr);
    // Perceived brightness from 0 for black to 1 for white, with green weighing most.
    const auto luma = [](QColor c) { return 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF(); };
    const auto pixel = [&](const QImage &shot, QQuickItem *item, QPointF at) {
        // Item positions are in logical units while a grab is in device pixels: at a ratio of 2,
        // the point (6, 10) is read at (12, 20).
        const QPointF p = item->mapToScene(at) * shot.devicePixelRatio();
        return shot.pixelColor(p.toPoint());
    };
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        // The row opens off, so the first round does not click and the second clicks once.
        if (toggle->property("checked").toBool() != on)
            click();
        QTest::qWait(250); // the knob's move
        const QImage shot = view.grabWindow();
        const QColor knobColour = pixel(shot, knob, QPointF(knob->width() / 2, knob->height() / 2));
        // Samples the end of the track that the knob has left: near the left edge when on, near
        // the right edge when off. The other end would give the knob's own colour.
        const QColor trackColour = on ? pixel(shot, track, QPointF(6, track->height() / 2))
                                      : pixel(shot, track, QPointF(track->width() - 8, track->height() / 2));
        // The knob stands out from its track, and the two states differ in colour.
        EXPECT_GT(std::abs(luma(knobColour) - luma(trackColour)), 0.3)
            << knobColour.name().toStdString() << " on " << trackColour.name().toStdString();
        if (on) {
            // Grey has equal red and green and would give 0, so the on state needs a track that is
            // clearly green.
            EXPECT_GT(trackColour.greenF() - trackColour.redF(), 0.2) << trackColour.name().toStdString();
        }
    }
}

TEST_F(CropqRow, ARowOpensShowingTheSavedConsent)
{
    // Set before the row exists, so the switch must take its first state from the saved consent
    // and not from a click.
    cropq.setEnabled(true);
    show();
    EXPECT_TRUE(toggle->property("checked").toBool());
}

} // namespace

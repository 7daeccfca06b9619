/*
 * Opens a session and the desk window on it before each test. Three sheets are found by object
 * name, and a missing one fails the test at once. Tests then set the session's sheet flags and use
 * the helpers to click named items, grab pictures and tell when a sheet has opened or closed.
 */
#pragma once
#include "Support/DeskWindowLoad.h"
#include "CompanionKit.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

// The desk window as the app opens it, offscreen, with its sheets.
class DeskBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = kit.open();
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
        guideSheet = engine.rootObjects().first()->findChild<QObject *>(QStringLiteral("GuideSheet"));
        keyboardSheet = engine.rootObjects().first()->findChild<QObject *>(QStringLiteral("KeyboardGuideSheet"));
        settingsSheet = engine.rootObjects().first()->findChild<QObject *>(QStringLiteral("SettingsSheet"));
        ASSERT_NE(guideSheet, nullptr);
        ASSERT_NE(keyboardSheet, nullptr);
        ASSERT_NE(settingsSheet, nullptr);
        // The first run's setup guide would take the Esc presses (its sheet is not in the app).
        session->sheets()->setShowSetupGuide(false);
    }

    static bool opened(QObject *sheet) { return sheet->property("opened").toBool(); }
    // Not the opposite of opened(): a sheet on its way in or out can be visible without being
    // opened, so tests wait for the one they need.
    static bool closed(QObject *sheet) { return !sheet->property("visible").toBool(); }
    [[nodiscard]] QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }
    void click(const QString &name)
    {
        (void)window->grabWindow(); // lays the opened sheet out
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(target));
    }
    QImage shot(const QString &name)
    {
        QImage image = window->grabWindow();
        keep(image, kit.env, name);
        return image;
    }

    // Members are destroyed from the last up, so the engine and its QML go before the session, and
    // the session before the kit.
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QObject *guideSheet = nullptr;
    QObject *keyboardSheet = nullptr;
    QObject *settingsSheet = nullptr;
};

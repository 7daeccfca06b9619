/*
 * Loads the real main window from the QML resources on an open session and checks its title, its
 * minimum size and that its status line follows the chat state.
 */
#include "DeskShell/PhoneBoardChrome.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <gtest/gtest.h>

// The QML module is linked in statically, so its plugin has to be imported by name for the engine
// to find its types.
Q_IMPORT_QML_PLUGIN(VozePlugin)

TEST(MainWindow, OpensTitledVozeAtLeastDeskSizeOnTheSession)
{
    SessionKit kit;
    const auto session = kit.open();
    QQmlApplicationEngine engine;
    // Has to come before load, because initial properties are applied while the root object is
    // created.
    engine.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(session.get())}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), PhoneBoardChrome::deskTitle());
    EXPECT_EQ(window->objectName(), QStringLiteral("board"));
    EXPECT_GE(window->minimumWidth(), 1100);
    EXPECT_GE(window->minimumHeight(), 720);
    EXPECT_NE(window->findChild<QObject *>(QStringLiteral("BoardView")), nullptr);
    // The window's appearance boots the session, and the status line follows it.
    EXPECT_TRUE(session->start().booted);
    auto *status = window->findChild<QObject *>(QStringLiteral("statusLine"));
    ASSERT_NE(status, nullptr);
    session->chat()->setStatusLine(QStringLiteral("手机主控"));
    // The label adds the phone's state to the status text, so both parts are expected.
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("手机主控 · 等待手机"));
}

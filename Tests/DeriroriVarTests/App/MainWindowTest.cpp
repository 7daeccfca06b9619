#include "Support/Printers.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VozePlugin)

TEST(MainWindow, OpensTitledVozeAtLeastDeskSize)
{
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("voze"));
    EXPECT_EQ(window->objectName(), QStringLiteral("board"));
    EXPECT_GE(window->minimumWidth(), 1100);
    EXPECT_GE(window->minimumHeight(), 720);
    EXPECT_NE(window->findChild<QObject *>(QStringLiteral("boardPlaceholder")), nullptr);
}

#pragma once
#include "Guides/SetupGuide.h"
#include "Guides/StartPageModel.h"
#include "Session/SessionStore.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

// Opens the desk window as the app does (Main.qml over the session), offscreen, and waits until
// it is exposed. Call it under ASSERT_NO_FATAL_FAILURE. Unless firstRun, the desk is past its
// first run with the start page away (setup guide done, boot phase over), so the board itself
// is in view and takes the pointer and the keys. A size given is the window's from its first
// frame on.
inline void openDeskWindow(QQmlApplicationEngine &engine, SessionStore *session, QQuickWindow *&window,
                           bool firstRun = false, QSize size = {})
{
    if (!firstRun) {
        (void)SetupGuide::markDone(session->root() + u'/' + SetupGuide::fileName);
        if (auto *start = session->controller<StartPageModel>())
            start->bootAside();
    }
    QVariantMap initial{{QStringLiteral("session"), QVariant::fromValue(session)}};
    if (size.isValid()) {
        initial.insert(QStringLiteral("width"), size.width());
        initial.insert(QStringLiteral("height"), size.height());
    }
    engine.setInitialProperties(initial);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

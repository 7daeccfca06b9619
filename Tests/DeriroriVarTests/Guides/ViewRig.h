/*
 * Shows one QML item in a real window so that a test can find its children by object name, click
 * them and read back the pixels, all of it resting on a load() that succeeded first.
 */
#pragma once
#include "../BoardPicture/PictureRig.h"

#include "Session/SessionStore.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// One of the desk's views loaded from its QML file into an offscreen window of the given size,
// the way a board slot loads it (the session as its initial property).
struct ViewRig {
    QQmlEngine engine;
    QQuickWindow window;
    // Declared last, so it is destroyed first, while the window it sits in and the engine that
    // made it still exist.
    std::unique_ptr<QQuickItem> view;

    // A failed ASSERT returns from this method only, so a caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void load(const QString &file, SessionStore *session, QSize size)
    {
        window.resize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/") + file));
        QObject *made =
            component.createWithInitialProperties({{QStringLiteral("session"), QVariant::fromValue(session)}});
        ASSERT_NE(made, nullptr) << qPrintable(component.errorString());
        view.reset(qobject_cast<QQuickItem *>(made));
        ASSERT_NE(view, nullptr);
        view->setParentItem(window.contentItem());
        view->setSize(QSizeF(size));
    }
    template <typename T = QQuickItem>
    T *find(const QString &name) const
    {
        return view->findChild<T *>(name);
    }
    [[nodiscard]] QRectF scene(QQuickItem *item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    // Grabbing first renders a frame, so the layout is settled before the centre is worked out.
    void click(QQuickItem *item)
    {
        (void)window.grabWindow();
        QTest::mouseClick(&window, Qt::LeftButton, {}, scene(item).center().toPoint());
    }
    QImage grab(const QString &name)
    {
        const QImage shot = window.grabWindow();
        PictureRig::keep(shot, name);
        return shot;
    }
};

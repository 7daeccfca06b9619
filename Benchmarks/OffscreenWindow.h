#pragma once
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QSize>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

// A window drawn by hand on this thread into a picture, as offscreen as it gets: every part of
// a frame (polish, sync with its texture upload, software rendering) runs on the calling thread.
// Needs the software scene graph (QQuickWindow::setGraphicsApi(QSGRendererInterface::Software)).
struct OffscreenWindow {
    QQuickRenderControl control;
    QQuickWindow window{&control};
    QImage target;

    explicit OffscreenWindow(QSize size) : target(size, QImage::Format_ARGB32_Premultiplied)
    {
        window.resize(size);
        window.contentItem()->setSize(size);
        // The software scene graph paints straight into the picture: there is no graphics
        // device for initialize() to set up.
        window.setRenderTarget(QQuickRenderTarget::fromPaintDevice(&target));
    }
    // The part the main thread waits for when a render thread draws: polish and sync.
    void sync()
    {
        control.polishItems();
        control.beginFrame();
        control.sync();
    }
    void render()
    {
        control.render();
        control.endFrame();
    }
};

// The item called name at or below under; rows a Repeater made are items of the view, not
// QObject children of it.
inline QQuickItem *itemNamed(QQuickItem *under, const QString &name)
{
    if (!under || under->objectName() == name)
        return under;
    for (QQuickItem *child : under->childItems()) {
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// The app's view at url (a qrc address) made over a session by engine and shown in off at size;
// it owns the view. Null, and the benchmark told why, when the view cannot be made.
inline std::unique_ptr<QObject> showView(QQmlEngine &engine, OffscreenWindow &off, QSize size, const QString &url,
                                         QObject *session, benchmark::State &state)
{
    QQmlComponent component(&engine, QUrl(url));
    std::unique_ptr<QObject> made(component.createWithInitialProperties({{"session", QVariant::fromValue(session)}}));
    auto *view = qobject_cast<QQuickItem *>(made.get());
    if (!view) {
        state.SkipWithError(component.errorString().toUtf8().constData());
        return nullptr;
    }
    view->setParentItem(off.window.contentItem());
    view->setSize(size);
    return made;
}

// Runs the registered benchmarks in an offscreen application drawn by the software scene
// graph; ready runs first, outside any timing.
inline void runOffscreenBenchmarks(int argc, char **argv, const std::function<void()> &ready = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (ready)
        ready();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

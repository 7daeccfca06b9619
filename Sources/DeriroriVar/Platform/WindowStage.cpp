/*
 * Puts windows on the screen through Qt and reports changes to the set of screens. Adding,
 * removing, resizing a screen or changing the primary one all end in screensChanged;
 * placesWindows() decides whether place() and bringFront() may position and raise.
 */
#include "Platform/WindowStage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

QtWindowStage::QtWindowStage(QObject *parent)
    : WindowStage(parent)
{
    const auto changed = [this] { Q_EMIT screensChanged(); };
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, changed](QScreen *screen) {
        watch(screen);
        changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, changed);
    // Screens already present are not announced by screenAdded, so they are watched from here.
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
}

void QtWindowStage::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &WindowStage::screensChanged);
}

QString QtWindowStage::platform() const
{
    return QGuiApplication::platformName();
}

bool QtWindowStage::placesWindows() const
{
    return !platform().startsWith(QLatin1String("wayland"));
}

QList<QRectF> QtWindowStage::screenFrames() const
{
    QList<QRectF> frames;
    QScreen *main = QGuiApplication::primaryScreen();
    if (main)
        frames.append(main->geometry());
    // The primary screen was put first above and is skipped here; without one, every screen is
    // listed in Qt's order.
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != main)
            frames.append(screen->geometry());
    return frames;
}

void QtWindowStage::place(QWindow &window, const QRect &frame)
{
    // The frame includes the window manager's border once the window has one.
    const QRect inner = frame.marginsRemoved(window.frameMargins());
    if (placesWindows())
        window.setGeometry(inner);
    else
        window.resize(inner.size());
}

void QtWindowStage::bringFront(QWindow &window)
{
    window.show();
    if (placesWindows())
        window.raise();
    window.requestActivate();
}

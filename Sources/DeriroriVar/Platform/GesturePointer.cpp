#include "Platform/GesturePointer.h"

#include "Support/LiveProof.h"
#include "TouchPad/PadWheel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Watches the windows only: Qt Quick hands the same press on to each item it reaches.
class ProofFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWindowType())
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            const auto button = static_cast<QMouseEvent *>(event)->button();
            if (button == Qt::LeftButton)
                LiveProof::status(QStringLiteral("hid left-down"));
            else if (button == Qt::RightButton)
                LiveProof::status(QStringLiteral("hid right-down"));
        } else if (event->type() == QEvent::Wheel) {
            const auto *wheel = static_cast<QWheelEvent *>(event);
            // Pixels where the device gives them, else wheel lines (120 units each).
            const double dy = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() / 120.0 : wheel->pixelDelta().y();
            LiveProof::status(QStringLiteral("hid wheel dy=") + QString::asprintf("%.1f", dy));
        }
        return false;
    }
};

// The first visible top-level window wider than 400; the ones after it are not looked at.
QWindow *deskWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->frameGeometry().width() > 400)
            return window;
    }
    return nullptr;
}

void traceDeskWindow()
{
    QWindow *window = deskWindow();
    if (!window) {
        LiveProof::status(QStringLiteral("window missing"));
        return;
    }
    const QRect frame = window->frameGeometry();
    LiveProof::status(QStringLiteral("window id=%1 x=%2 y=%3 w=%4 h=%5")
                          .arg(window->winId())
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(frame.width())
                          .arg(frame.height()));
}

// A connection of our own to the X server the app shows on, so that synthesised input never
// shares Qt's; none when the app is not on X11 or the server lacks XTest. Opened once.
Display *xtest()
{
    static Display *const display = []() -> Display * {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return nullptr;
        Display *d = XOpenDisplay(nullptr);
        if (!d)
            return nullptr;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
            XCloseDisplay(d);
            return nullptr;
        }
        return d;
    }();
    return display;
}

QPoint pointerAt(Display *display)
{
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return {};
    return {rootX, rootY};
}

bool moveTo(Display *display, QPoint point)
{
    return XTestFakeMotionEvent(display, -1, point.x(), point.y(), CurrentTime) != 0;
}

// X numbers the wheel as buttons: 4 turns it up, 5 down.
constexpr unsigned int wheelUp = 4;
constexpr unsigned int wheelDown = 5;

bool s_proofInstalled = false; // main thread only

} // namespace

std::optional<QPoint> GesturePointer::deskPoint()
{
    QWindow *window = deskWindow();
    if (!window || window->width() <= 1 || window->height() <= 1)
        return std::nullopt;
    // The centre of what the window shows, in the server's pixels: events carry no place of
    // their own here, so this is where the pointer goes.
    const QPoint centre = window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2));
    const qreal ratio = window->devicePixelRatio();
    return QPoint(qRound(centre.x() * ratio), qRound(centre.y() * ratio));
}

bool GesturePointer::post(double dx, double dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) + std::abs(dy) <= 0.01)
        return false;
    Display *display = xtest();
    if (!display)
        return false;
    const QPoint from = pointerAt(display);
    if (!moveTo(display, QPoint(qRound(from.x() + dx), qRound(from.y() + dy))))
        return false;
    XFlush(display);
    return true;
}

bool GesturePointer::postClick(Button button)
{
    Display *display = xtest();
    const std::optional<QPoint> point = deskPoint();
    if (!display || !point)
        return false;
    const unsigned int x11Button = button == Button::Left ? Button1 : Button3;
    // The button acts where the pointer is, so the pointer goes to the desk first.
    bool posted = moveTo(display, *point);
    posted = posted && XTestFakeButtonEvent(display, x11Button, True, CurrentTime) != 0;
    if (posted && !XTestFakeButtonEvent(display, x11Button, False, CurrentTime)) {
        posted = false;
    }
    XFlush(display);
    return posted;
}

bool GesturePointer::postScroll(double dy)
{
    Display *display = xtest();
    if (!display)
        return false;
    if (const std::optional<QPoint> point = deskPoint())
        moveTo(display, *point);
    const qint32 lines = PadWheel::lines(dy);
    if (lines == 0) {
        XFlush(display);
        return false;
    }
    const unsigned int x11Button = lines > 0 ? wheelUp : wheelDown;
    bool posted = true;
    for (qint32 i = 0; i < std::abs(lines) && posted; ++i) {
        posted = XTestFakeButtonEvent(display, x11Button, True, CurrentTime) != 0
            && XTestFakeButtonEvent(display, x11Button, False, CurrentTime) != 0;
    }
    XFlush(display);
    return posted;
}

void GesturePointer::installLocalProof(std::chrono::milliseconds delay)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (s_proofInstalled || !app)
        return;
    s_proofInstalled = true;
    QTimer::singleShot(delay, app, &traceDeskWindow);
    app->installEventFilter(new ProofFilter(app));
}

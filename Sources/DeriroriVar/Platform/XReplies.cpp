#include "Platform/XReplies.h"

#include "Support/Environment.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QLibrary>
#include <QThreadPool>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace XReplies {

namespace {

// One thread, kept: made once and never destroyed, so nothing joins a wait on the server at exit.
QThreadPool &thread()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        p->setObjectName(QStringLiteral("x-replies"));
        return p;
    }();
    return *pool;
}

// Touched on the X thread only.
struct Connection {
    QByteArray display;
    Server server;

    const Server &open(const QByteArray &wanted)
    {
        // A server that went away is tried again at the next question.
        if (server.connection && (xcb_connection_has_error(server.connection) || wanted != display)) {
            xcb_disconnect(server.connection);
            server = {};
        }
        if (!server.connection) {
            display = wanted;
            xcb_connection_t *c = nullptr;
            int screen = 0;
            {
                // The authority file is found through the environment.
                const std::lock_guard<std::mutex> held(Environment::lock());
                c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
            }
            if (xcb_connection_has_error(c)) {
                xcb_disconnect(c);
            } else {
                server.connection = c;
                server.screen = screen;
            }
        }
        return server;
    }
};

}

bool onX()
{
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

void run(std::function<void(const Server &)> ask)
{
    // The display Qt connected to, read here on the main thread, which sets the environment.
    thread().start([ask = std::move(ask), display = qgetenv("DISPLAY")] {
        static Connection connection;
        ask(connection.open(display));
    });
}

void warmCursors()
{
    auto *x11 = onX() ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    // The libraries Qt's cursors load (the same ones, so the same store of displays); the X
    // library locks the display for calls from other threads.
    thread().start([display] {
        QLibrary cursors(QStringLiteral("Xcursor"), 1);
        using DefaultSize = int (*)(Display *);
        if (auto size = reinterpret_cast<DefaultSize>(cursors.resolve("XcursorGetDefaultSize")))
            (void)size(display);
        // A cursor's picture is made in the render extension's format, whose list is read once.
        QLibrary render(QStringLiteral("Xrender"), 1);
        using QueryFormats = int (*)(Display *);
        if (auto formats = reinterpret_cast<QueryFormats>(render.resolve("XRenderQueryFormats")))
            (void)formats(display);
        // And named through the fixes extension, which is looked up once too.
        QLibrary fixes(QStringLiteral("Xfixes"), 3);
        using QueryExtension = int (*)(Display *, int *, int *);
        if (auto query = reinterpret_cast<QueryExtension>(fixes.resolve("XFixesQueryExtension"))) {
            int event = 0;
            int error = 0;
            (void)query(display, &event, &error);
        }
    });
}

bool trayOwned(const Server &server)
{
    if (!server.connection)
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(server.screen);
    // Only an existing name: a selection nobody ever named has no owner.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        server.connection, xcb_intern_atom(server.connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        server.connection, xcb_get_selection_owner(server.connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

}

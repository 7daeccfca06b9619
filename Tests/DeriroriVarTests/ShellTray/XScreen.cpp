/*
 * Runs a private Xvfb and, on request, trayer as child processes, and questions the server over
 * one xcb connection held for the object's life. The constructor sets display, connection and root
 * in that order, and an empty display marks a start that failed; the window queries need a start
 * that succeeded. They send a request and block for its reply, so each answer is a snapshot that
 * callers poll for changes. A null reply, as for a window that has gone, becomes an empty, zero or
 * false result.
 */
#include "XScreen.h"

#include "Support/RunTask.h"

#include <QProcessEnvironment>
#include <QSet>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>

namespace {

// Owns a reply that xcb allocated with malloc and leaves to the caller to free. A null reply is
// allowed, so test it before using the arrow. Build it in place: two copies would free the same
// pointer.
template<typename Reply>
struct Freed {
    Reply *reply;
    ~Freed() { std::free(reply); }
    Reply *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace

XScreen::XScreen()
{
    // -displayfd picks a free display and writes its number to our end of stdout.
    m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    if (!m_xvfb.waitForStarted(30'000))
        return;
    QByteArray number;
    // A server's start on a busy machine (its keymap compiled by a child) has taken over 10 s.
    runUntil(
        [&] {
            // The number may arrive in pieces, so only the newline shows it is whole: "9" then
            // "9\n" gives display ":99". The process state ends the wait early when Xvfb exits.
            number += m_xvfb.readAllStandardOutput();
            return number.contains('\n') || m_xvfb.state() == QProcess::NotRunning;
        },
        30'000);
    if (!number.contains('\n')) {
        std::cerr << "Xvfb gave no display: " << m_xvfb.readAllStandardError().toStdString() << '\n';
        return;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    m_connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
    // xcb_connect returns an object even on failure, so the error has to be asked for. The
    // destructor still releases that object.
    if (xcb_connection_has_error(m_connection)) {
        m_display.clear();
        return;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

XScreen::~XScreen()
{
    // The tray host goes first, while its server still runs. Terminate comes before kill so that
    // Xvfb can remove its lock file and socket.
    for (QProcess *process : {&m_tray, &m_xvfb}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XScreen::kill()
{
    // The display name and connection stay set; later requests then get null replies.
    m_xvfb.kill();
    m_xvfb.waitForFinished(5000);
}

bool XScreen::startTray()
{
    if (m_display.isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    // Keeps the tray host off a Wayland session the tests may be run from.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_tray.setProcessEnvironment(env);
    m_tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                            QStringLiteral("--height"), QStringLiteral("32")});
    // A started process does not own the tray yet, so the selection is polled too.
    return m_tray.waitForStarted(5000) && runUntil([&] { return hasTray(); });
}

void XScreen::stopTray()
{
    m_tray.terminate();
    if (!m_tray.waitForFinished(5000)) {
        m_tray.kill();
        m_tray.waitForFinished(2000);
    }
}

bool XScreen::hasTray()
{
    // The S0 suffix is the X screen number, matching the screen 0 given to Xvfb.
    const Freed<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, atom("_NET_SYSTEM_TRAY_S0")), nullptr)};
    return owner && owner->owner != XCB_NONE;
}

xcb_atom_t XScreen::atom(const char *name)
{
    // The 0 means the atom is created if no client has named it yet, so XCB_NONE comes back only
    // when the request fails.
    const Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr)};
    return reply ? reply->atom : XCB_NONE;
}

QByteArray XScreen::wmClass(xcb_window_t window)
{
    // The length counts 32-bit units, so up to 1024 bytes are read. WM_CLASS holds the instance
    // and class names, each ended by a NUL, so a contains test matches either one.
    const Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr)};
    if (!reply)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.reply)), xcb_get_property_value_length(reply.reply));
}

xcb_window_t XScreen::topLevelOf(xcb_window_t window)
{
    for (;;) {
        const Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr)};
        // Stops at the direct child of the root. If a query fails on the way up, the last window
        // reached is returned.
        if (!tree || tree->parent == m_root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
}

bool XScreen::isViewable(xcb_window_t window)
{
    const Freed<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr)};
    // Viewable means the window and all its ancestors are mapped; one merely covered by others
    // still counts.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

int XScreen::width(xcb_window_t window)
{
    const Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr)};
    return geometry ? int(geometry->width) : 0;
}

int XScreen::colours(xcb_window_t window)
{
    const Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr)};
    if (!geometry || geometry->width == 0 || geometry->height == 0)
        return 0;
    // The server refuses this for a window that is not viewable or reaches past the screen, which
    // gives 0.
    const Freed<xcb_get_image_reply_t> image{xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr)};
    // Depth 24 comes as 32 bits a pixel.
    if (!image || image->depth != 24)
        return 0;
    const auto *pixels = reinterpret_cast<const quint32 *>(xcb_get_image_data(image.reply));
    const int count = xcb_get_image_data_length(image.reply) / 4;
    QSet<quint32> seen;
    // The top byte of each pixel is padding, so it is masked off lest equal colours count twice.
    // Stopping at 16 spares a scan of the whole image.
    for (int i = 0; i < count && seen.size() < 16; ++i)
        seen.insert(pixels[i] & 0xffffffu);
    return int(seen.size());
}

std::optional<xcb_window_t> XScreen::embeddedWindowOf(const QByteArray &program)
{
    std::optional<xcb_window_t> found;
    // Depth-first search; depth 0 covers the root's own children, which are top-level and so never
    // embedded.
    std::function<void(xcb_window_t, int)> walk = [&](xcb_window_t window, int depth) {
        const Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr)};
        if (!tree)
            return;
        const xcb_window_t *children = xcb_query_tree_children(tree.reply);
        for (int i = 0; i < xcb_query_tree_children_length(tree.reply) && !found; ++i) {
            const xcb_window_t child = children[i];
            // The program's ordinary child windows match the class too, but their top-level window
            // is also the program's. An icon docked in trayer has trayer's window on top and
            // passes.
            if (depth > 0 && wmClass(child).contains(program) && isViewable(child)
                && !wmClass(topLevelOf(child)).contains(program)) {
                found = child;
                return;
            }
            walk(child, depth + 1);
        }
    };
    walk(m_root, 0);
    return found;
}

std::optional<std::pair<xcb_window_t, int>> XScreen::popupOf(const QByteArray &program)
{
    const Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr)};
    if (!tree)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree.reply);
    for (int i = 0; i < xcb_query_tree_children_length(tree.reply); ++i) {
        const Freed<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr)};
        // Override-redirect separates a menu from the program's normal windows, which leave that
        // flag off.
        if (!attributes || !attributes->override_redirect || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || !wmClass(children[i]).contains(program))
            continue;
        const Freed<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, children[i]), nullptr)};
        if (geometry)
            return std::pair{children[i], int(geometry->height)};
    }
    return std::nullopt;
}

void XScreen::askToClose(xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    // The first data word names the protocol and the second carries the time. This is a request:
    // the client decides whether to close, hide or minimise.
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // No event mask: the message goes to the client that made the window.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // xcb buffers requests and no reply is awaited here, so without the flush the message could
    // sit unsent.
    xcb_flush(m_connection);
}

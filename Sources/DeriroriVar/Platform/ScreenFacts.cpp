/*
 * Describes the connected screens: name, place, number, maker and model, built-in panel and
 * mirroring. On X11 the facts come from RandR monitors and their outputs, elsewhere from Qt's
 * shorter list, and forThisDesktop() picks the source. screens() answers in place and, on X11,
 * waits for the server at each request, while the RandR screensLater() puts the same reading
 * through XReplies and passes the result to a callback. Both sources finish by marking screens
 * that share a place as mirrored.
 */
#include "Platform/ScreenFacts.h"

#include "DeskShell/ExternalDesk.h"
#include "Platform/XReplies.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// XCB replies are allocated with malloc and belong to the caller, hence free() as the deleter. A
// failed request gives null, which the callers test for.
template<typename T>
Reply<T> owned(T *reply)
{
    return Reply<T>(reply, &std::free);
}

// Internal panels by the kernel's connector names: "eDP-1", "LVDS-1", "DSI-1".
bool panelConnector(const QString &output)
{
    // Prefixes are matched with case and from the start: "eDP-1" is a panel, "DP-1" and "HDMI-1"
    // are not.
    return output.startsWith(QLatin1String("eDP")) || output.startsWith(QLatin1String("LVDS"))
        || output.startsWith(QLatin1String("DSI"));
}

// Two screens at one place show one picture: a mirror made in software.
void markSharedPlaces(QList<ScreenFacts> &screens)
{
    for (qsizetype i = 0; i < screens.size(); ++i) {
        // Runs over both orders of a pair, so each of the two screens is marked. It only sets the
        // flag, so a mirror found earlier in hardware stays marked.
        for (qsizetype j = 0; j < screens.size(); ++j) {
            if (i != j && ExternalDesk::samePlace(screens[i].frame, screens[j].frame))
                screens[i].mirrored = true;
        }
    }
}

// Qt's own list, which knows no mirroring or panel numbers.
QList<ScreenFacts> qtScreens()
{
    QList<ScreenFacts> out;
    const QList<QScreen *> all = QGuiApplication::screens();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QScreen *s = all[i];
        ScreenFacts facts;
        facts.name = s->name();
        facts.frame = s->geometry();
        // Numbers follow the list's order from 1, so a screen's number can change when another is
        // plugged in or removed.
        facts.displayNumber = quint32(i + 1);
        // Only whether the screen names a maker or model is known; that stands for an identity.
        if (!s->manufacturer().isEmpty() || !s->model().isEmpty())
            facts.vendor = facts.model = 1;
        out.append(facts);
    }
    markSharedPlaces(out);
    return out;
}

// RandR 1.5 monitors: one per active CRTC (its outputs listed) plus those clients define.
class RandrScreens : public ScreenSource
{
public:
    explicit RandrScreens(xcb_connection_t *connection) : m_c(connection) {}

    // Asked over the desk's own connection on its X thread; Qt's list when that connection
    // cannot be made.
    void screensLater(QObject *context, Answer answer) override
    {
        // Keeps two kinds of nothing apart: no connection, and a connection whose server could not
        // give the list.
        struct Read {
            bool reached = false;
            std::optional<QList<ScreenFacts>> screens;
        };
        // Neither function captures this object, so the source may be destroyed before the answer
        // arrives.
        XReplies::ask(
            context,
            [](const XReplies::Server &server) {
                if (!server.connection)
                    return Read{};
                return Read{true, RandrScreens(server.connection).screens()};
            },
            [answer = std::move(answer)](Read read) {
                // Qt's list stands in only when there was no connection; a server that was reached
                // but gave no list passes on as none.
                answer(read.reached ? std::move(read.screens) : qtScreens());
            });
    }

    std::optional<QList<ScreenFacts>> screens() override
    {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        auto version = owned(xcb_randr_query_version_reply(m_c, xcb_randr_query_version(m_c, 1, 5), nullptr));
        // Monitor requests came with RandR 1.5: a server offering 1.4 gives none here, as does one
        // without the extension.
        if (!version || (version->major_version == 1 && version->minor_version < 5))
            return std::nullopt;
        // The last argument asks for active monitors only.
        auto monitors = owned(xcb_randr_get_monitors_reply(m_c, xcb_randr_get_monitors(m_c, root, 1), nullptr));
        // The "current" form returns what the server already knows, without probing the outputs
        // again, which can be slow.
        auto resources = owned(xcb_randr_get_screen_resources_current_reply(
            m_c, xcb_randr_get_screen_resources_current(m_c, root), nullptr));
        if (!monitors || !resources)
            return std::nullopt;
        const xcb_timestamp_t stamp = resources->config_timestamp;
        const xcb_atom_t edid = atom("EDID");

        QList<ScreenFacts> out;
        // Kept in step with the screen list, one entry for each monitor, until the primary is
        // moved to the front.
        QList<bool> primary;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t *m = it.data;
            ScreenFacts facts;
            facts.name = atomName(m->name);
            facts.frame = QRectF(m->x, m->y, m->width, m->height);
            // A monitor without an output (a client-made region) is numbered by its name.
            facts.displayNumber = m->name;
            const int count = xcb_randr_monitor_info_outputs_length(m);
            const xcb_randr_output_t *outputs = xcb_randr_monitor_info_outputs(m);
            for (int i = 0; i < count; ++i) {
                auto info = owned(xcb_randr_get_output_info_reply(m_c, xcb_randr_get_output_info(m_c, outputs[i], stamp),
                                                                  nullptr));
                // An output that gives no information is passed over; if it was the first, the
                // number stays the one taken from the monitor's name.
                if (!info)
                    continue;
                if (i == 0)
                    facts.displayNumber = outputs[i];
                const QString output = QString::fromUtf8(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
                                                         xcb_randr_get_output_info_name_length(info.get()));
                facts.builtin = facts.builtin || panelConnector(output);
                // The second test catches a monitor that lists one output while its CRTC feeds
                // others as well; it costs a request, so it is skipped when the count already
                // decides.
                if (count > 1 || crtcDrivesSeveral(info->crtc, stamp))
                    facts.hardwareMirror = true;
                // The first output that yields an identity gives the monitor's; later ones are
                // asked only while both numbers are still 0.
                if (facts.vendor == 0 && facts.model == 0)
                    panelIdentity(outputs[i], edid, facts);
            }
            // Set before the places are compared, which can only add marks, so hardwareMirror
            // still tells this kind from a shared place.
            facts.mirrored = facts.hardwareMirror;
            out.append(facts);
            primary.append(m->primary);
        }
        markSharedPlaces(out);
        // The main screen first, as the desk's window rules expect.
        for (qsizetype i = 1; i < out.size(); ++i) {
            // Moving index 2 turns A, B, C into C, A, B, so the rest keep their order. The flags
            // no longer line up after the move, so the loop must end there; a primary already at 0
            // needs nothing.
            if (primary[i]) {
                out.move(i, 0);
                break;
            }
        }
        return out;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        // The 1 asks only for an existing atom, so looking up a name does not create it on the
        // server; an unknown name gives XCB_ATOM_NONE, which panelIdentity() tests for.
        auto reply = owned(xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 1, uint16_t(strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QString atomName(xcb_atom_t a)
    {
        auto reply = owned(xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, a), nullptr));
        if (!reply)
            return {};
        // The name in the reply has no terminating zero, so its length must be passed along.
        return QString::fromUtf8(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    }

    bool crtcDrivesSeveral(xcb_randr_crtc_t crtc, xcb_timestamp_t stamp)
    {
        // An output that is switched off has no CRTC to ask about.
        if (crtc == XCB_NONE)
            return false;
        auto info = owned(xcb_randr_get_crtc_info_reply(m_c, xcb_randr_get_crtc_info(m_c, crtc, stamp), nullptr));
        return info && xcb_randr_get_crtc_info_outputs_length(info.get()) > 1;
    }

    // EDID bytes 8-9: the maker's letters, big-endian; 10-11: the product code, little-endian.
    void panelIdentity(xcb_randr_output_t output, xcb_atom_t edid, ScreenFacts &facts)
    {
        if (edid == XCB_ATOM_NONE)
            return;
        // The length is counted in four-byte units: 32 of them are 128 bytes, the size of the
        // EDID's base block.
        auto reply = owned(xcb_randr_get_output_property_reply(
            m_c, xcb_randr_get_output_property(m_c, output, edid, XCB_ATOM_ANY, 0, 32, 0, 0), nullptr));
        // Bytes up to index 11 are read below, so at least 12 are needed; a shorter or missing
        // property leaves vendor and model as they were.
        if (!reply || reply->format != 8 || xcb_randr_get_output_property_data_length(reply.get()) < 12)
            return;
        const uint8_t *d = xcb_randr_get_output_property_data(reply.get());
        // Bytes 04 21 give vendor 0x0421, or 1057; product bytes 34 12 give model 0x1234, or 4660.
        facts.vendor = quint32(d[8]) << 8 | d[9];
        facts.model = quint32(d[11]) << 8 | d[10];
    }

    // Borrowed: this class never closes the connection, which must outlive it.
    xcb_connection_t *m_c;
};

class QtScreens : public ScreenSource
{
public:
    std::optional<QList<ScreenFacts>> screens() override { return qtScreens(); }
};

}

// The plain form calls back before it returns, on the caller's thread, and has no use for the
// context; RandrScreens replaces it to avoid waiting on the server.
void ScreenSource::screensLater(QObject *, Answer answer)
{
    answer(screens());
}

std::unique_ptr<ScreenSource> ScreenSource::forThisDesktop()
{
    // The X11 interface is null on other platforms such as Wayland, and qGuiApp is null before the
    // application object exists; both lead to Qt's list.
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t *c = x11->connection())
            return std::make_unique<RandrScreens>(c);
    }
    return std::make_unique<QtScreens>();
}

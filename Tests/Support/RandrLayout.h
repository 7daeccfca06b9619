/*
 * Opens its own X connection and uses it to add RandR monitors and an EDID property to the server.
 * Requests that change something go through check(), which waits for the server's verdict, so a
 * true result means the change is in place. The names of monitors and the output given an EDID are
 * remembered, and the destructor removes both before it disconnects.
 */
#pragma once
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <vector>

// A client of the test's own X server that lays out RandR monitors; what it made goes again
// with it.
class RandrLayout
{
public:
    RandrLayout() : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // Tells the server this client speaks RandR 1.5, the version that brought monitors. The
        // reply itself is not needed, only freed.
        std::free(xcb_randr_query_version_reply(m_c, xcb_randr_query_version(m_c, 1, 5), nullptr));
    }
    ~RandrLayout()
    {
        // The list also holds names whose request was refused; deleting those only yields an
        // error, which is dropped.
        for (const xcb_atom_t name : m_monitors)
            (void)check(xcb_randr_delete_monitor_checked(m_c, m_root, name));
        if (m_edidOn != XCB_NONE)
            (void)check(xcb_randr_delete_output_property_checked(m_c, m_edidOn, atom("EDID")));
        xcb_disconnect(m_c);
    }

    [[nodiscard]] bool ok() const { return xcb_connection_has_error(m_c) == 0; }

    // The server's one output, "screen".
    xcb_randr_output_t output()
    {
        auto *r = xcb_randr_get_screen_resources_current_reply(m_c, xcb_randr_get_screen_resources_current(m_c, m_root),
                                                                nullptr);
        const xcb_randr_output_t out = r ? xcb_randr_get_screen_resources_current_outputs(r)[0] : XCB_NONE;
        std::free(r);
        return out;
    }

    // The maker and product numbers of an EDID (the rest of the block does not matter here).
    bool giveEdid(xcb_randr_output_t output, quint16 maker, quint16 product)
    {
        uint8_t edid[128] = {};
        const uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
        std::memcpy(edid, header, 8);
        // The maker number is stored high byte first, the product number low byte first: 0x1234
        // and 0x5678 become the bytes 12 34 78 56.
        edid[8] = uint8_t(maker >> 8);
        edid[9] = uint8_t(maker);
        edid[10] = uint8_t(product);
        edid[11] = uint8_t(product >> 8);
        const xcb_atom_t name = atom("EDID");
        m_edidOn = output; // an output property outlives the connection that set it
        return check(xcb_randr_change_output_property_checked(m_c, output, name, XCB_ATOM_INTEGER, 8,
                                                              XCB_PROP_MODE_REPLACE, sizeof edid, edid));
    }

    // SetMonitor written out by hand: libxcb 1.15 miscounts this request's length.
    bool monitor(const char *name, int x, int y, int width, int height, xcb_randr_output_t output, bool primary)
    {
        const xcb_query_extension_reply_t *randr = xcb_get_extension_data(m_c, &xcb_randr_id);
        if (!randr || !randr->present)
            return false;
        const int outputs = output == XCB_NONE ? 0 : 1;
        // 32 fixed bytes plus room for one output of 4 bytes. Values are copied in host byte
        // order, which is the order an X client declares when it connects.
        uint8_t request[36] = {};
        const auto put16 = [&](int at, uint16_t v) { std::memcpy(request + at, &v, 2); };
        const auto put32 = [&](int at, uint32_t v) { std::memcpy(request + at, &v, 4); };
        request[0] = randr->major_opcode;
        request[1] = XCB_RANDR_SET_MONITOR;
        // The length counts units of 4 bytes: 9 with an output (36 bytes), 8 without (32 bytes).
        // It has to agree with iov_len below.
        put16(2, uint16_t(8 + outputs));
        put32(4, m_root);
        const xcb_atom_t named = atom(name);
        m_monitors.push_back(named);
        put32(8, named);
        request[12] = primary ? 1 : 0;
        put16(14, uint16_t(outputs));
        put16(16, uint16_t(x));
        put16(18, uint16_t(y));
        put16(20, uint16_t(width));
        put16(22, uint16_t(height));
        // The physical size in millimetres, at 4 pixels each: a width of 1920 becomes 480 mm,
        // about 102 dpi.
        put32(24, uint32_t(width / 4));
        put32(28, uint32_t(height / 4));
        if (outputs)
            put32(32, output);
        // xcb_send_request() uses the two entries before the pointer it is given for itself, so
        // the request sits in the third.
        iovec parts[3] = {};
        parts[2].iov_base = request;
        parts[2].iov_len = size_t(32 + 4 * outputs);
        xcb_protocol_request_t info = {1, nullptr, 0, 1};
        // RAW makes xcb send the opcode and length bytes as filled in above; CHECKED keeps an
        // error for check() instead of the event queue.
        const unsigned sequence = xcb_send_request(m_c, XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, parts + 2, &info);
        return check({sequence});
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto *r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    bool check(xcb_void_cookie_t cookie)
    {
        xcb_generic_error_t *error = xcb_request_check(m_c, cookie);
        std::free(error);
        // A null error alone proves nothing, since a broken connection gives one too; hence ok()
        // as well.
        return !error && ok();
    }

    xcb_connection_t *m_c;
    xcb_window_t m_root = XCB_NONE;
    xcb_randr_output_t m_edidOn = XCB_NONE;
    std::vector<xcb_atom_t> m_monitors;
};


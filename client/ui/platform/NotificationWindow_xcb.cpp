#include "client/ui/NotificationWindow.h"

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

// X11: the EWMH window type and states, written on the unmapped window where the window manager
// reads them when it maps it. Qt keeps states it finds on the window when it adds its own.
namespace quenwick::platform {

namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

xcb_connection_t* connection() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
        xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

void markAsNotification(QWidget* window) {
    if (!window || !window->isWindow())
        return;
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto id = xcb_window_t(window->winId());

    // Most specific first: a manager that does not know the notification type falls back to the
    // utility type Qt would give a tool window.
    const std::array<xcb_atom_t, 2> types{atom(c, "_NET_WM_WINDOW_TYPE_NOTIFICATION"),
                                          atom(c, "_NET_WM_WINDOW_TYPE_UTILITY")};
    const std::array<xcb_atom_t, 2> states{atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                           atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                        uint32_t(types.size()), types.data());
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
    xcb_flush(c);
}

void setNotificationOpacity(QWidget* window, double opacity) {
    window->setWindowOpacity(opacity);
    // Qt queues the property change; without a flush it waits for the next drawing, which a fade
    // does not do.
    if (xcb_connection_t* c = connection())
        xcb_flush(c);
}

} // namespace quenwick::platform

// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/platform/x11_hot_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <array>
#include <cstdlib>
#include <xcb/xcb.h>

namespace dadav::host::platform {

namespace {

constexpr std::uint32_t kKeysymS = 0x0073;
constexpr std::uint16_t kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT;
// CapsLock and, on common layouts, NumLock change the state but not the shortcut.
constexpr std::uint16_t kIgnoredModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                               XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : 0;
}

// The first keycode that produces the keysym, from the server's keyboard mapping.
std::uint8_t keycodeFor(xcb_connection_t* c, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* reply =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    std::uint8_t found = 0;
    for (int code = 0; code < count && !found; ++code) {
        for (int i = 0; i < perCode; ++i) {
            if (syms[code * perCode + i] == keysym) {
                found = static_cast<std::uint8_t>(setup->min_keycode + code);
                break;
            }
        }
    }
    std::free(reply);
    return found;
}

} // namespace

X11HotKeys::X11HotKeys(xcb_connection_t* connection)
    : m_connection(connection) {
    if (!m_connection)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

xcb_connection_t* X11HotKeys::connection() const {
    return m_connection ? m_connection : qtConnection();
}

X11HotKeys::~X11HotKeys() {
    ungrab();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11HotKeys::registerHotKey(QObject* window, int id) {
    xcb_connection_t* c = connection();
    if (!c || m_keycode != 0)
        return false;
    const std::uint8_t keycode = keycodeFor(c, kKeysymS);
    if (keycode == 0)
        return false;
    const xcb_window_t root = rootWindow(c);
    bool ok = true;
    for (std::uint16_t extra : kIgnoredModifiers) {
        const auto cookie = xcb_grab_key_checked(c, 1, root, kModifiers | extra, keycode, XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error); // BadAccess: another program holds the keys
            ok = false;
        }
    }
    m_keycode = keycode;
    if (!ok) {
        ungrab();
        return false;
    }
    m_window = window;
    m_id = id;
    m_pressed = false;
    return true;
}

void X11HotKeys::unregisterHotKey(QObject*, int) {
    ungrab();
}

void X11HotKeys::ungrab() {
    xcb_connection_t* c = connection();
    if (c && m_keycode != 0) {
        const xcb_window_t root = rootWindow(c);
        // Checked, so that the keys are free on return: a grab by another program sent right after
        // could otherwise reach the server first and be refused.
        std::array<xcb_void_cookie_t, std::size(kIgnoredModifiers)> cookies{};
        for (std::size_t i = 0; i < cookies.size(); ++i)
            cookies[i] = xcb_ungrab_key_checked(c, m_keycode, root, kModifiers | kIgnoredModifiers[i]);
        for (const xcb_void_cookie_t cookie : cookies)
            std::free(xcb_request_check(c, cookie));
    }
    m_keycode = 0;
    m_window = nullptr;
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    return eventType == "xcb_generic_event_t" && handleEvent(message);
}

bool X11HotKeys::handleEvent(const void* xcbEvent) {
    if (m_keycode == 0)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    const auto type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->detail != m_keycode || (key->state & kModifiers) != kModifiers)
        return false;
    if (type == XCB_KEY_RELEASE) {
        m_pressed = false;
        m_lastReleaseTime = key->time;
        return true;
    }
    const bool repeat = m_pressed || key->time == m_lastReleaseTime;
    m_pressed = true;
    if (!repeat && m_window)
        QCoreApplication::postEvent(m_window, new HostMessageEvent(kWmHotKey, static_cast<WParam>(m_id), 0));
    return true;
}

} // namespace dadav::host::platform

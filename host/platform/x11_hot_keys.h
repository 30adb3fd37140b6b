// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <cstdint>

struct xcb_connection_t;

namespace dadav::host::platform {

// Grabs Ctrl+Alt+Shift+S on the X root window, with and without CapsLock and NumLock, and posts
// presses to the window. A repeat (X sends a release and a press with the same time) is dropped.
// Without X (Wayland, offscreen) registration fails.
class X11HotKeys final : public HotKeys, private QAbstractNativeEventFilter {
public:
    // On Qt's own X connection, or on `connection` (its events then go to handleEvent).
    explicit X11HotKeys(xcb_connection_t* connection = nullptr);
    ~X11HotKeys() override;

    [[nodiscard]] bool registerHotKey(QObject* window, int id) override;
    void unregisterHotKey(QObject* window, int id) override;

    // One event of the X connection; true when it was the hot key's.
    bool handleEvent(const void* xcbEvent);
    [[nodiscard]] std::uint8_t grabbedKeycode() const { return m_keycode; }

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    [[nodiscard]] xcb_connection_t* connection() const;
    void ungrab();

    xcb_connection_t* m_connection = nullptr;

    QPointer<QObject> m_window;
    int m_id = 0;
    std::uint8_t m_keycode = 0;
    std::uint32_t m_lastReleaseTime = 0;
    bool m_pressed = false;
};

} // namespace dadav::host::platform

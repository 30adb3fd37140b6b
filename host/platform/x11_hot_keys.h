// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <cstdint>

namespace dadav::host::platform {

// Grabs Ctrl+Alt+Shift+S on the X root window, with and without CapsLock and NumLock, and posts
// presses to the window. A repeat (X sends a release and a press with the same time) is dropped.
// Without X (Wayland, offscreen) registration fails.
class X11HotKeys final : public HotKeys, private QAbstractNativeEventFilter {
public:
    X11HotKeys();
    ~X11HotKeys() override;

    [[nodiscard]] bool registerHotKey(QObject* window, int id) override;
    void unregisterHotKey(QObject* window, int id) override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void ungrab();

    QPointer<QObject> m_window;
    int m_id = 0;
    std::uint8_t m_keycode = 0;
    std::uint32_t m_lastReleaseTime = 0;
    bool m_pressed = false;
};

} // namespace dadav::host::platform

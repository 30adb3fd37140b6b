// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/window_message.h"

#include <QEvent>
#include <QRect>
#include <QSize>

namespace dadav::host {

using engine::LParam;
using engine::MessageResult;
using engine::WindowMessageId;
using engine::WParam;

// The window messages the host's windows handle, with the values the rest of the system knows them
// by. The window layer turns Qt events into these and delivers posted ones as HostMessageEvent.
inline constexpr WindowMessageId kWmNull = 0x0000;
inline constexpr WindowMessageId kWmDestroy = 0x0002;
inline constexpr WindowMessageId kWmSize = 0x0005;
inline constexpr WindowMessageId kWmActivate = 0x0006;
inline constexpr WindowMessageId kWmClose = 0x0010;
inline constexpr WindowMessageId kWmGetMinMaxInfo = 0x0024;
inline constexpr WindowMessageId kWmFontChange = 0x001D;
inline constexpr WindowMessageId kWmCopyData = engine::kCopyDataMessage;
inline constexpr WindowMessageId kWmContextMenu = 0x007B;
inline constexpr WindowMessageId kWmCommand = 0x0111;
inline constexpr WindowMessageId kWmHotKey = 0x0312;
inline constexpr WindowMessageId kWmDwmColorizationColorChanged = 0x0320;
inline constexpr WindowMessageId kWmDpiChanged = 0x02E0;
inline constexpr WindowMessageId kWmApp = 0x8000;

// Tray icon events, in the low word of lParam.
inline constexpr int kNinSelect = 0x0400;
inline constexpr int kNinKeySelect = 0x0401;

// lParam of kWmGetMinMaxInfo: the minimum outer size in physical pixels, frame included.
struct MinMaxInfo {
    QSize minTrackSize;
};

// A message posted to a host window; delivered on the window's thread.
class HostMessageEvent final : public QEvent {
public:
    static QEvent::Type eventType();
    HostMessageEvent(WindowMessageId message, WParam wParam, LParam lParam)
        : QEvent(eventType())
        , message(message)
        , wParam(wParam)
        , lParam(lParam) {}

    const WindowMessageId message;
    const WParam wParam;
    const LParam lParam;
};

} // namespace dadav::host

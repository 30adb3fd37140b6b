// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/platform/desktop_edition.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace dadav::engine {
class BinaryMessenger;
}

namespace dadav {

class ClipboardImage;

inline const QString kDesktopWindowChannel = QStringLiteral("app.dadav/desktop_window");

// The largest capture handed on, in encoded bytes.
inline constexpr qsizetype kMaxDesktopCaptureBytes = 33'554'432;
// How often the host is asked about the clipping tool, and the counted waits it gets.
inline constexpr std::chrono::milliseconds kCapturePollInterval{200};
inline constexpr std::chrono::milliseconds kCaptureToolLimit{15'000};
inline constexpr std::chrono::milliseconds kCaptureLimit{120'000};
// How long the host may take to (un)register the snipe hot key.
inline constexpr std::chrono::milliseconds kVazezShortcutLimit{2'000};

// The member's sentences (FormatError) of a capture.
namespace capture_text {
inline const QString kTooLarge = QStringLiteral("Capture a smaller screen area (32 MB maximum).");
inline const QString kUnavailable = QStringLiteral("Screen capture is unavailable in this DADAV build.");
inline const QString kCouldNotStart = onDesktop({.windows = u"Windows screen clipping could not start.",
                                                 .linuxDesktop = u"The screenshot tool could not start."});
inline const QString kToolDidNotOpen = onDesktop(
    {.windows =
         u"The Windows snipping tool did not open. Check that Snipping Tool is installed, then try again.",
     .linuxDesktop = u"The screenshot tool did not open. Check that GNOME Screenshot, Spectacle or the Xfce "
                     u"screenshooter is installed, then try again."});
inline const QString kTimedOut = QStringLiteral("Screen capture timed out. Try again.");
} // namespace capture_text

// Lets the member clip an area of the screen with the host's clipping tool and gives the image the
// tool left on the clipboard, encoded. With `hideMainWindow` the main window is minimised for the
// capture and restored afterwards, also after a failure; when restoring fails, that failure is what
// the caller gets, even after a successful capture. None when another capture is running, the
// member closed the tool without clipping, or the clipboard holds no image. Fails with FormatError
// (a sentence for the member: an image over kMaxDesktopCaptureBytes, or one of
// captureWindowsRegion's) or with the channel's HostCallError. One capture runs at a time in the
// process; `clock` paces the polls.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> captureDesktopRegion(engine::BinaryMessenger& messenger,
                                                                          Clock& clock,
                                                                          ClipboardImage& clipboard,
                                                                          bool hideMainWindow = true);

// Starts the host's clipping tool and follows it: true once a capture is on the clipboard, false
// when the member closed the tool without one (two answers in a row without it after it was seen).
// Fails with FormatError when the host cannot start the tool, when the tool has not shown itself
// after 15 s of counted polls, or after 120 s in all; a failing status poll passes unchanged.
[[nodiscard]] QCoro::Task<bool> captureWindowsRegion(engine::BinaryMessenger& messenger, Clock& clock);

using VazezShortcutHandler = std::function<void()>;

// Makes `handler` (empty: none) what the host's snipe hot key runs, from now on, and asks the host to
// register the key (or to unregister it for none), bounded by kVazezShortcutLimit. True when the
// host confirmed that; on false, a failure or no answer in time the handler is dropped again, unless
// a later call has set another meanwhile. Installs this app's handler of the host's calls on
// "app.dadav/desktop_window": a press runs the handler unless a capture is running; every call is
// answered with no value. The handler runs on the event loop and must not fail.
[[nodiscard]] QCoro::Task<bool> setDesktopVazezShortcutHandler(engine::BinaryMessenger& messenger,
                                                               Clock& clock, VazezShortcutHandler handler);

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/capture/desktop_capture.h"

#include "core/async/timeout.h"
#include "core/errors/errors.h"
#include "core/platform/clipboard_image.h"
#include "desktop/channels/host_channels.h"
#include "engine/method_channel.h"

#include <QDebug>

#include <exception>

namespace dadav {

namespace {

// Process-wide on purpose: the host has one clipping tool and one hot key, whichever screen asks.
struct DesktopCaptureState {
    bool captureRunning = false;
    VazezShortcutHandler shortcutHandler;
    quint64 shortcutGeneration = 0;
};

DesktopCaptureState& captureState() {
    static DesktopCaptureState state;
    return state;
}

QCoro::Task<engine::EncodableValue> callWindow(engine::BinaryMessenger& messenger, QString method,
                                               engine::EncodableValue arguments = {}) {
    return callHost(messenger, kDesktopWindowChannel, std::move(method), std::move(arguments));
}

// A host without the window channel cannot hide or restore the window either: the member reads
// the same sentence as for a capture it cannot start.
QCoro::Task<void> setCaptureHidden(engine::BinaryMessenger& messenger, bool hidden) {
    try {
        (void)co_await callWindow(messenger, QStringLiteral("setCaptureHidden"),
                                  engine::EncodableValue(hidden));
    } catch (const HostCallError& error) {
        if (error.kind() == HostCallError::Kind::NotImplemented)
            throw FormatError(capture_text::kUnavailable);
        throw;
    }
}

void dispatchWindowCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
    result->success();
    const auto& state = captureState();
    if (call.method != QLatin1String("vazezShortcut") || state.captureRunning || !state.shortcutHandler)
        return;
    // A copy: the handler may set another one while it runs.
    const VazezShortcutHandler handler = state.shortcutHandler;
    try {
        handler();
    } catch (const std::exception& error) {
        qWarning().noquote() << "desktop hot key failed:" << error.what();
    }
}

} // namespace

QCoro::Task<std::optional<QByteArray>> captureDesktopRegion(engine::BinaryMessenger& messenger, Clock& clock,
                                                            ClipboardImage& clipboard, bool hideMainWindow) {
    auto& state = captureState();
    if (state.captureRunning)
        co_return std::nullopt;
    state.captureRunning = true;

    std::optional<QByteArray> image;
    std::exception_ptr failure;
    try {
        if (hideMainWindow)
            co_await setCaptureHidden(messenger, true);
        if (co_await captureWindowsRegion(messenger, clock)) {
            image = co_await clipboard.readImage();
            if (image && image->size() > kMaxDesktopCaptureBytes)
                throw FormatError(capture_text::kTooLarge);
        }
    } catch (...) {
        failure = std::current_exception();
        image.reset();
    }
    if (hideMainWindow) {
        try {
            co_await setCaptureHidden(messenger, false);
        } catch (...) {
            // A window left minimised is what the member must hear about, even after a capture.
            failure = std::current_exception();
            image.reset();
        }
    }
    state.captureRunning = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return image;
}

QCoro::Task<bool> captureWindowsRegion(engine::BinaryMessenger& messenger, Clock& clock) {
    try {
        (void)co_await callWindow(messenger, QStringLiteral("startCapture"));
    } catch (const HostCallError& error) {
        if (error.kind() == HostCallError::Kind::NotImplemented)
            throw FormatError(capture_text::kUnavailable);
        if (error.kind() == HostCallError::Kind::Error)
            throw FormatError(error.message().trimmed().isEmpty() ? capture_text::kCouldNotStart
                                                                  : error.message());
        throw;
    }

    // Elapsed time is the sum of the waits between polls, so the limits count the member's time with
    // the tool, not the host's answers.
    std::chrono::milliseconds elapsed{0};
    bool toolSeen = false;
    int misses = 0;
    for (;;) {
        const engine::EncodableValue answer = co_await callWindow(messenger, QStringLiteral("captureStatus"));
        const QString* status = answer.get<QString>();
        if (status && *status == QLatin1String("captured"))
            co_return true;
        if (status && *status == QLatin1String("selecting")) {
            toolSeen = true;
            misses = 0;
        } else if (toolSeen) {
            // One miss can be the tool redrawing; two in a row mean it closed without a capture.
            if (++misses > 1)
                co_return false;
        } else if (elapsed >= kCaptureToolLimit) {
            throw FormatError(capture_text::kToolDidNotOpen);
        }
        if (elapsed >= kCaptureLimit)
            throw FormatError(capture_text::kTimedOut);
        co_await clock.sleep(kCapturePollInterval);
        elapsed += kCapturePollInterval;
    }
}

QCoro::Task<bool> setDesktopVazezShortcutHandler(engine::BinaryMessenger& messenger, Clock& clock,
                                                 VazezShortcutHandler handler) {
    auto& state = captureState();
    const quint64 generation = ++state.shortcutGeneration;
    const bool enable = static_cast<bool>(handler);
    // In place before the host answers, so that a press meanwhile reaches the new handler.
    state.shortcutHandler = std::move(handler);
    engine::MethodChannel(messenger, kDesktopWindowChannel).setMethodCallHandler(dispatchWindowCall);

    bool confirmed = false;
    try {
        const engine::EncodableValue answer = co_await withTimeout(
            clock,
            callWindow(messenger, QStringLiteral("setVazezShortcutEnabled"), engine::EncodableValue(enable)),
            std::chrono::duration_cast<Clock::Duration>(kVazezShortcutLimit));
        const bool* flag = answer.get<bool>();
        confirmed = flag && *flag;
    } catch (...) {
        confirmed = false; // the hot key stays off for the app; the shell does not advertise it
    }
    if (confirmed)
        co_return true;
    // An older call that fails late must not undo a newer registration.
    if (state.shortcutGeneration == generation)
        state.shortcutHandler = nullptr;
    co_return false;
}

} // namespace dadav

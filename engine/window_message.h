// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <optional>

namespace dadav::engine {

// The host's window messages as the engine's top-level window hook sees them: a message id and two
// parameters, as the host's window layer carries them.
using WindowMessageId = std::uint32_t;
using WParam = quintptr;
using LParam = qintptr;
using MessageResult = qintptr;

// A link or other data handed over by another process; lParam of kCopyDataMessage points at one.
struct CopyData {
    quintptr dwData = 0;
    std::uint32_t cbData = 0;
    const void* lpData = nullptr;
};

inline constexpr WindowMessageId kCopyDataMessage = 0x004A; // WM_COPYDATA

// A plug-in's look at the top-level window's messages: a result when it handled the message.
using TopLevelWindowDelegate =
    std::function<std::optional<MessageResult>(WindowMessageId message, WParam wParam, LParam lParam)>;

} // namespace dadav::engine

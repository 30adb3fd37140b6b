// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/encodable_value.h"

#include <QString>

#include <optional>

namespace dadav::host {

// One of "wheelOverlay", "wheel", "draw", "numbers", "chat", "tiers", "carry", "versus", exactly.
[[nodiscard]] bool isPresentationKind(const QString& kind);
// 16 to 256 bytes of ASCII letters, digits, "-" and "_".
[[nodiscard]] bool isPresentationToken(const QString& token);
// "DADAV — " and the whole title, or nothing when the title breaks the length or character rules.
[[nodiscard]] std::optional<QString> presentationWindowTitle(const QString& title);
// The key's value when `arguments` is a map holding the key with a text value.
[[nodiscard]] std::optional<QString> findStringArgument(const engine::EncodableMap* arguments,
                                                        const QString& key);

} // namespace dadav::host

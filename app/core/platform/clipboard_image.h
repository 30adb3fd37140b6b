// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace dadav {

// The image that a screen-clipping tool left on the system clipboard, read as encoded bytes (PNG in
// this edition), so that callers and their size limits never see pixels. Widget-free; the Qt
// implementation lives with the screen capture (desktop/capture).
class ClipboardImage {
public:
    virtual ~ClipboardImage() = default;

    // The clipboard's image encoded, or none when the clipboard holds no image.
    [[nodiscard]] virtual QCoro::Task<std::optional<QByteArray>> readImage() = 0;
};

} // namespace dadav

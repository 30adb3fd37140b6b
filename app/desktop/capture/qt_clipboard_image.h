// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/clipboard_image.h"
#include "core/state/provider.h"

#include <memory>

namespace dadav {

// The system clipboard's image through QClipboard, encoded as PNG on a worker thread. Needs a
// QGuiApplication; without one (a core test) there is no image.
class QtClipboardImage final : public ClipboardImage {
public:
    QCoro::Task<std::optional<QByteArray>> readImage() override;
};

// The window's clipboard for screen captures (tests override it with a FakeClipboardImage).
extern const Provider<std::shared_ptr<ClipboardImage>> clipboardImageProvider;

} // namespace dadav

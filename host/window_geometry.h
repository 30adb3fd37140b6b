// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QRect>

#include <optional>

namespace dadav::host {

// 64-bit multiply then divide, rounded half away from zero like the system's MulDiv.
[[nodiscard]] int mulDiv(int number, int numerator, int denominator);

// The outer rectangle (frame included, physical pixels) of a new window asked for at `origin` with
// `size` in 96-dpi units. Without `fit` it is the scaled origin and size. With `fit` the client
// area is the largest multiple of the size's aspect that fits both the scaled size and the work
// area minus the frame, moved to lie inside the work area. Nothing when a fit is impossible.
[[nodiscard]] std::optional<QRect> computeOuterRect(QPoint origin, QSize size, bool fit,
                                                    const platform::MonitorInfo& monitor,
                                                    const std::optional<platform::FrameInsets>& insets);

} // namespace dadav::host

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The look the hosted cards share, whether a widget (the giveaways screen's compact cards) or
// painted in the hosted list.

#include <QColor>
#include <QFont>
#include <QString>

namespace dadav::creator_giveaway_style {

inline constexpr int kPhotoHeight = 230;
// Photos are decoded at three times their shown height, whatever their size.
inline constexpr int kPhotoDecodeHeight = 690;
// The width the prize text is cut to two lines at, on a card of the list's width.
inline constexpr int kTextWidth = 560;

[[nodiscard]] QFont bylineFont();
[[nodiscard]] QFont titleFont();
[[nodiscard]] QFont prizeFont();
[[nodiscard]] QFont countdownFont();
[[nodiscard]] QFont labelFont();
[[nodiscard]] QFont statusFont();
[[nodiscard]] QColor photoGround();

// `text` in at most two lines of `width`, the second cut with an ellipsis.
[[nodiscard]] QString twoLines(const QString& text, const QFont& font, int width);

} // namespace dadav::creator_giveaway_style

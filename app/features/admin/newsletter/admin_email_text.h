// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dadav {

// Stored or typed HTML (a whole document or a fragment) as readable plain text: block elements on
// lines of their own, list items after "• ", images as "[Image: <alt>]", links with their address
// when it differs from their text, table cells two spaces apart; hidden content, scripts, styles
// and the like left out; at most one blank line in a row. Never fails.
[[nodiscard]] QString adminEmailText(const QString& html);

} // namespace dadav

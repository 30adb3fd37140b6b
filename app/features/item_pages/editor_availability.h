// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/item_pages/knife_editor_state.h"

#include <QString>

namespace dadav {

// The availability block's summary of the form's listing: "Not listed", or "Listed in The Case"
// with the ask price (in the ask currency, else the item's purchase currency, else USD) and the ask
// kind as stored, joined by " · ".
[[nodiscard]] QString editorAvailabilitySummary(const KnifeEditorState& state);

} // namespace dadav

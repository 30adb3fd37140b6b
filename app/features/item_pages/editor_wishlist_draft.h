// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/item_pages/knife_editor_state.h"

#include <QUrl>

namespace dadav {

// The wanted-item draft the editor hands to a wishlist: the form's values under the item's column
// keys, the knife-only ones none for any other category, emptied texts none.
[[nodiscard]] Json editorWishlistDraft(const KnifeEditorState& state, const QUrl& backendBase);

} // namespace dadav

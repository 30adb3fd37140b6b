// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A server-made item draft poured into an open form, field by field: "Keep mine" fills only empty
// fields, "Overwrite" replaces what is there. Pure, over the editor's state.

#include "core/json/json.h"
#include "features/item_pages/knife_editor_state.h"

#include <QString>

namespace dadav {

// Copies `draft` into `state` and answers how many fields changed. A category is taken when
// `overwrite` is on or the form is still on the default "knife" (not counted); a new cover address
// switches the cover permission off. A value of the wrong type under a number key counts as none.
int applyKnifeEditorDraft(KnifeEditorState& state, const Json& draft, bool overwrite);

// The snack bar after a draft filled `count` fields; empty when it filled none.
[[nodiscard]] QString filledFieldsMessage(int count);

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QCoroTask>

#include <optional>

class QWidget;

namespace dadav {

// The row editor of the import review ("Review imported item"): one input per import field, checked
// when the member applies. Gives a copy of `values` (its other keys kept) with every field replaced
// by its normalised value, or none when cancelled; Enter applies. Keys: "importEditForm",
// "import-field-<key>", "importEditApply", "importEditCancel".
[[nodiscard]] QCoro::Task<std::optional<Json>> editImportProposal(QWidget* context, Json values);

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace dadav {

// One everyday-carry category: its stored key and the words the editor shows for it.
struct EdcCategory {
    QStringView key;
    QStringView label;
    QStringView glyph;
    QStringView nameField;
    QStringView materialField;
};

// The sixteen categories in display order; "knife" first.
[[nodiscard]] std::span<const EdcCategory> edcCategories();

// The category key of any value: trimmed and lower-cased, kept when it is one of the sixteen keys,
// else "knife". There are no aliases (a plural is not a key).
[[nodiscard]] QString normalizeEdcCategory(const std::optional<QString>& value);
// A stored value of any JSON type: text as above, anything else by its text form.
[[nodiscard]] QString normalizeEdcCategory(const Json& value);

[[nodiscard]] const EdcCategory& edcCategory(const std::optional<QString>& value);

} // namespace dadav

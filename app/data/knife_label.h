// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dadav {

// A member's label: a named colour tag (a row of `labels`, or the object embedded in an item's
// `knife_labels` join).
struct KnifeLabel {
    QString id;
    QString name;
    QString color = QStringLiteral("slate");

    // Throws JsonFormatError for a missing or non-text id, or a non-text name or colour.
    [[nodiscard]] static KnifeLabel fromJson(const Json& row);

    friend bool operator==(const KnifeLabel&, const KnifeLabel&) = default;
};

struct LabelColor {
    QStringView key;
    std::uint32_t argb = 0;
};

// The palette in the order the picker offers it; "slate" first, the default and the fallback.
[[nodiscard]] std::span<const LabelColor> labelPalette();
// Exact (case-sensitive) key match; "slate" for none or an unknown key.
[[nodiscard]] const LabelColor& resolveLabelColor(const std::optional<QString>& key);

// True when a label other than `exceptId` already has this name, trimmed and compared in lower case.
[[nodiscard]] bool isDuplicateLabelName(std::span<const KnifeLabel> labels, const QString& name,
                                        const std::optional<QString>& exceptId = std::nullopt);

// Labels in the order every list shows them: by name compared in lower case.
void sortLabelsByName(std::vector<KnifeLabel>& labels);
// What that order compares of a name: sorting by these keys (stably) is sortLabelsByName.
[[nodiscard]] QString labelOrderKey(const QString& name);

} // namespace dadav

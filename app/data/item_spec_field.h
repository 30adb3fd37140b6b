// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <span>
#include <vector>

namespace dadav {

enum class ItemSpecFieldType { Text, Number, Combobox, Toggle };

// One spec field of a category, stored under `key` in the item's `specs` map.
struct ItemSpecField {
    QStringView key;
    QStringView label;
    ItemSpecFieldType kind = ItemSpecFieldType::Text;
    QStringView unit; // empty: no unit
    std::span<const QStringView> options;
};

struct SpecRow {
    QString label;
    QString value;
    friend bool operator==(const SpecRow&, const SpecRow&) = default;
};

// The category's fields in display order; empty for every category but the six that have them.
// The key is used as given (not normalised).
[[nodiscard]] std::span<const ItemSpecField> specFieldsFor(QStringView category);

// Every key of every category's list.
[[nodiscard]] const QSet<QString>& allItemSpecKeys();

// Display rows of an item's spec map: the category's fields first, in order, then keys that belong
// to no category, in the map's order. Keys of another category's list are not shown.
[[nodiscard]] std::vector<SpecRow> specRowsFor(QStringView category, const Json& specs);

// "tint_cct" -> "Tint Cct": the label of a spec key that has no field.
[[nodiscard]] QString prettifySpecKey(const QString& key);

} // namespace dadav

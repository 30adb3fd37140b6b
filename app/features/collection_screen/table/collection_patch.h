// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A row's edit texts and the write map they make: the cross-field rules of the collection table's
// row save. Pure; the table's state holds the drafts.

#include "core/json/json.h"
#include "data/knife.h"
#include "features/collection_screen/table/collection_fields.h"

#include <QString>

#include <utility>
#include <vector>

namespace dadav {

class Clock;

// Field key to edit text, in column order.
class CellTexts {
public:
    [[nodiscard]] const QString* find(const QString& key) const;
    // Replaces the key's text, or appends the key.
    void set(const QString& key, const QString& text);
    [[nodiscard]] const std::vector<std::pair<QString, QString>>& entries() const { return m_entries; }
    [[nodiscard]] bool isEmpty() const { return m_entries.empty(); }
    friend bool operator==(const CellTexts&, const CellTexts&) = default;

private:
    std::vector<std::pair<QString, QString>> m_entries;
};

// The edit text of every editable column of the row (neither read-only nor managed), whether it
// applies to the row's category or not, its own additional spec columns included.
[[nodiscard]] CellTexts collectionRowValues(const Knife& row);

// The write map of the row's changed texts (empty when nothing changed), with "specs" holding the
// whole changed spec map and the automatic valuation keys. Throws FormatError with the member's
// sentence. `clock` gives today (the device's local date) and the time of a manual valuation.
[[nodiscard]] Json collectionTablePatch(const Knife& row, const CellTexts& inputs, const Clock& clock);

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The columns of the collection table and the three conversions every cell goes through: `value`
// (what the item holds), `input` (the text of an editor, the clipboard and a draft) and `parse`
// (the typed value of an edited text, or a FormatError with the sentence the member sees).

#include "core/json/json.h"
#include "data/knife_ref.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dadav {

enum class CollectionCellType { Text, Choice, Number, Integer, Toggle, List, Managed, Readonly, Date };

inline const QString kAdditionalSpecsGroup = QStringLiteral("Additional specs");
inline const QString kSpecKeyPrefix = QStringLiteral("spec:");

// One column; immutable once built.
struct CollectionField {
    QString key; // a write-map key, "spec:" + a spec key, or a read-only key
    QString label;
    QString group;
    CollectionCellType cellType = CollectionCellType::Text;
    double width = 160;
    std::vector<std::pair<QString, QString>> options; // stored key to label, in display order
    std::optional<QString> category;                  // none: every category
    std::optional<QString> help;
    bool required = false;
    bool multiline = false;

    // The key after "spec:", or none.
    [[nodiscard]] std::optional<QString> specKey() const;
    [[nodiscard]] bool applies(const QString& category) const;
    [[nodiscard]] bool isEditableType() const {
        return cellType != CollectionCellType::Readonly && cellType != CollectionCellType::Managed;
    }
    [[nodiscard]] bool isAdditional() const { return group == kAdditionalSpecsGroup; }

    [[nodiscard]] Json value(const Knife& item) const;
    [[nodiscard]] QString input(const Knife& item) const;
    // Throws FormatError carrying the member's sentence.
    [[nodiscard]] Json parse(const QString& text) const;
};

// The fixed catalogue, built once on first use.
[[nodiscard]] const std::vector<CollectionField>& collectionFields();
// The catalogue's column of `key`, or null.
[[nodiscard]] const CollectionField* catalogueField(const QString& key);
// The catalogue, then one column per item field key that the catalogue does not know, found in any of
// `items`, in ascending key order (the last item holding a key decides its type).
[[nodiscard]] std::vector<CollectionField> collectionFieldsFor(const std::vector<KnifeRef>& items);
// `column` itself, or for an "Additional specs" column the one made from this item's own value.
[[nodiscard]] CollectionField collectionFieldForItem(const CollectionField& column, const Knife& item);
// The column of `key` among collectionFieldsFor of this one item, made for it; none when it has none.
[[nodiscard]] std::optional<CollectionField> collectionFieldOfItem(const Knife& item, const QString& key);

// A reader of the column's edit text straight from the item, for the columns whose text is the
// stored text itself (a sort reads many); null for the others.
using CollectionTextReader = std::function<const QString&(const Knife&)>;
[[nodiscard]] const CollectionTextReader* collectionTextReader(const CollectionField& column);
// A reader of the column's stored value (`value`), for the item's own columns; null for the others.
using CollectionValueReader = std::function<Json(const Knife&)>;
[[nodiscard]] const CollectionValueReader* collectionValueReader(const CollectionField& column);

// The 31 currency codes of both currency columns, in display order.
[[nodiscard]] const QStringList& collectionCurrencyCodes();

// The plain text of a stored value as the table writes it: "true"/"false", digits, the shortest
// text of a real that reads back to it with a digit after the point (120.0), list texts joined by
// ", ", and "" for none.
[[nodiscard]] QString collectionValueText(const Json& value);

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace dadav {

// The words a member reads for what an item column stores. Screens and documents that show a
// column's value go through this, so a stored key ("like_new", "420hc") never reaches the page:
//   blade_steel       the steel's name ("420hc" is "420HC"), else the text as stored;
//   handle_material   the material's name, else the text as stored;
//   category          the category's label ("pen" is "Pen / Pencil");
//   condition, box_condition, blade_shape, blade_grind, lock_type, bearings: the key in words
//                     (`pretty`: "like_new" is "Like New");
//   opener            each comma-separated entry in words, joined by ", ".
// Other columns, and a text that is empty after trimming, are answered unchanged.
[[nodiscard]] QString itemValueName(QStringView column, const QString& stored);

// Whether itemValueName names the column's values (it is one of the columns above).
[[nodiscard]] bool isVocabularyColumn(QStringView column);

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace dadav {

enum class ImportFieldKind {
    Category,
    RequiredText,
    Text,
    KnifeOnlyText,
    ListText,
    Decimal,
    Number,
    Date,
    YesNo,
    BoxCondition,
    Quantity,
    HttpsUrl,
    LongText,
    PhotoUrl,
};

struct ImportField {
    QString key;
    QString label;
    ImportFieldKind kind;
    // The largest magnitude a decimal field takes, written as the member sees it.
    QString maximum;
};

// The 36 import fields in their fixed order: the order of the mapping choices, the row summary and
// editor, the row errors and the keys the commit writes.
[[nodiscard]] const std::vector<ImportField>& importFields();
[[nodiscard]] const ImportField* importField(QStringView key);
[[nodiscard]] bool isImportFieldKey(QStringView key);
// The seven category keys an import accepts, in order.
[[nodiscard]] const QStringList& importCategories();
[[nodiscard]] bool isKnifeOnlyImportField(QStringView key);
// The ten numeric keys: the seven with a maximum, then shipping_cost, tax_paid and quantity.
[[nodiscard]] const QSet<QString>& importNumericFields();

// The one number grammar of the import: optional sign, digits with an optional fraction (either side
// of the point may be empty, not both) and an optional exponent; also Infinity and NaN, so that such
// words read as numbers that are not finite. Surrounding white space is allowed.
[[nodiscard]] std::optional<double> parseImportNumber(QStringView text);
// The same grammar without fraction or exponent: a whole number that fits 64 bits.
[[nodiscard]] std::optional<qint64> parseImportInteger(QStringView text);

// Whether an address names user information: an "@" between "//" and the path, even an empty user
// ("https://@host/"). An "@" in the path (a profile address) is no user information.
[[nodiscard]] bool importUrlHasUserInfo(QStringView address);

// A value's text form: a text as it is, a boolean as true or false, a number as JSON writes it,
// nothing as the empty text.
[[nodiscard]] QString importValueText(const Json& value);

// Why one value is refused, or none when it is acceptable (a blank value means not supplied).
[[nodiscard]] std::optional<QString> importFieldError(QStringView key, const Json& value);
// The value to write, or null. Only for values that pass importFieldError.
[[nodiscard]] Json normalizedImportValue(QStringView key, const Json& value);
// The failing fields of a row's value map, in field order (other keys are ignored).
[[nodiscard]] std::vector<std::pair<QString, QString>> importRowErrors(const Json& values);
// "Label: error; Label: error" for the row's failures; empty when the row can be saved.
[[nodiscard]] QString importRowErrorText(const Json& values);

} // namespace dadav

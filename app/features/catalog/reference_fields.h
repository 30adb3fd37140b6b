// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <vector>

namespace dadav {

// One field of a reference: its web-API key and its form label.
struct ReferenceField {
    QString key;
    QString label;
};

struct ReferenceSection {
    QString caption;
    std::vector<ReferenceField> fields;
};

// The reference fields in their five groups, in order.
[[nodiscard]] const std::vector<ReferenceSection>& referenceSections();
// The same fields flattened, groups in order.
[[nodiscard]] const std::vector<ReferenceField>& referenceFields();
// The label of `key`; empty for a key that is no reference field.
[[nodiscard]] QString referenceLabel(const QString& key);
// The five number fields.
[[nodiscard]] const QStringList& referenceNumericFields();

inline const QString kReferenceSourceSection = QStringLiteral("Source & reference photo");

// Form values: field key -> trimmed text, every key of referenceFields (empty for an empty field).
using ReferenceValues = QHash<QString, QString>;

// An http or https address with a host (scheme in any letter case).
[[nodiscard]] bool isReferenceUrl(const QString& text);
// The opening methods of a list or a comma text: trimmed, blanks dropped, the first of repeats kept.
// None when nothing is left or the value is neither.
[[nodiscard]] std::optional<QStringList> referenceOpeners(const Json& value);
// The display text of a value: lists joined by ", ", null empty, "_" read as a blank.
[[nodiscard]] QString referenceText(const Json& value);
// A row's field map (key -> value, in field order): its draft over its specs over the row, the
// photo and source fallbacks, and the openers as a list.
[[nodiscard]] Json referenceDraft(const Json& row);
// The save body: `id` and `last_seen` by their rules, then every field in order (null for empty,
// numbers as integer or decimal, the openers as a list). Throws FormatError for a number field
// that does not parse.
[[nodiscard]] Json referencePayload(const ReferenceValues& values, const std::optional<QString>& id,
                                    const std::optional<QString>& lastSeen);
// One line of user text for any failure of the catalogue.
[[nodiscard]] QString referenceError(const std::exception_ptr& failure);
// The message of the first rule `text` (trimmed) breaks for field `key`; none when it is valid.
[[nodiscard]] std::optional<QString> referenceValidation(const QString& key, const QString& text);
// The text form of a value as a form field holds it: a list joined by ", ", null empty.
[[nodiscard]] QString referenceFormText(const Json& value);

inline const QString kReferenceUnreachable =
    QStringLiteral("Could not reach the reference catalog. Please try again.");

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "core/time/local_date.h"

#include <QString>

#include <optional>

namespace dadav {

// A knife show or similar event, as the shows list returns it.
struct Show {
    QString id;
    QString name = QStringLiteral("Untitled show");
    std::optional<QString> location;
    LocalDate startDate;
    std::optional<LocalDate> endDate;
    std::optional<QString> url;
    std::optional<QString> createdBy;

    // `start_date` must be an ISO-8601 date or date-time; a bad `end_date` only leaves it empty.
    // Throws JsonFormatError.
    [[nodiscard]] static Show fromJson(const Json& row);

    friend bool operator==(const Show&, const Show&) = default;
};

// The form of a show being created or edited, fields as typed.
struct ShowDraft {
    QString name;
    QString location;
    LocalDate startDate;
    std::optional<LocalDate> endDate;
    QString url;

    // Keys `name`, `location`, `start_date`, `end_date`, `url`, in that order.
    [[nodiscard]] Json toWrite() const;
};

// The show's web link as stored: "https://" put in front of a bare host, and none for anything that
// is not an http or https address.
[[nodiscard]] std::optional<QString> normalizeShowUrl(const QString& text);

// "YYYY-MM-DD" from the date's own calendar fields.
[[nodiscard]] QString dateOnlyText(const LocalDate& date);

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/admin/admin_records.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace dadav {

// What the sponsor form holds, as typed.
struct AdminSponsorFields {
    QString name;
    QString imageUrl;
    QString linkUrl;
    QString weight = QStringLiteral("1");
    QString startsAt;
    QString endsAt;
    QString placement = QStringLiteral("global");
    bool active = true;

    // The form filled from `sponsor` (dates as their first ten characters).
    [[nodiscard]] static AdminSponsorFields of(const AdminSponsor& sponsor);
};

// The placements offered, in order.
[[nodiscard]] const QStringList& adminSponsorPlacements();

// The save body: trimmed texts, the weight as an integer (1 when it is not one), `id` only when
// editing and each date only when not empty. None when the name or either address is empty.
[[nodiscard]] std::optional<Json> adminSponsorBody(const AdminSponsorFields& fields,
                                                   const std::optional<QString>& editedId);

} // namespace dadav

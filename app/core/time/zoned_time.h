// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/time/local_date.h"
#include "core/time/timestamp.h"

#include <QByteArray>

namespace dadav {

// The wall-clock reading of an instant in some time zone.
struct CivilTime {
    LocalDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    int offsetSeconds = 0; // from UTC, including daylight saving
};

inline constexpr const char* kUsCentralZone = "America/Chicago";

// Throws TimestampFormatError for an unknown zone id. Uses the system's time-zone data.
[[nodiscard]] CivilTime toZone(Timestamp instant, const QByteArray& ianaZoneId);
[[nodiscard]] CivilTime toLocalTime(Timestamp instant);
[[nodiscard]] CivilTime toUsCentral(Timestamp instant);

// The instant moved back by US Central's offset by the fixed US rule, not the zone database:
// daylight time (UTC-5) from the second Sunday of March 08:00 UTC, inclusive, to the first Sunday of
// November 07:00 UTC, exclusive; UTC-6 otherwise. Its UTC calendar fields read as Central wall time,
// for the giveaway labels that end in " CT".
[[nodiscard]] Timestamp usCentral(Timestamp instant);

// The device's local calendar date of an instant: the member's "day".
[[nodiscard]] LocalDate localDateOf(Timestamp instant);

} // namespace dadav

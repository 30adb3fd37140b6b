// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/time/timestamp.h"

#include <QString>

#include <optional>

namespace dadav {

// A date or date-time text in the ISO 8601 forms that screens and stored rows hold, as an instant:
// "2026-03-14", "20260314", "2026-03-14 09:30", "2026-03-14T09:30:15.250", each optionally followed
// by "Z" or an offset ("+02:00", "-0530", "+02"). A text without a zone is local time (a date alone
// is local midnight); one with a zone is that instant. Fractions keep microseconds (later digits
// are cut off). None for anything else, a day that does not exist included.
[[nodiscard]] std::optional<Timestamp> parseDateTimeText(const QString& text);

// The forms screens write an instant in, always in en_US and local time.
enum class LocalDateTimeForm {
    MonthDayYear,     // "Mar 5, 2026"
    FullMonthDayYear, // "March 5, 2026"
    MonthDayAtTime,   // "3/5 at 12:07 AM"
    Precise,          // "2026-03-05 00:07:11.000", with three more digits when microseconds are not zero
};
[[nodiscard]] QString localDateTimeText(Timestamp instant, LocalDateTimeForm form);

} // namespace dadav

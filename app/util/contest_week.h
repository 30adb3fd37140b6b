// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The weekly Best in Show contest: its week helpers. A contest week is named by the "yyyy-MM-dd"
// text of the Monday (UTC) that starts it; winning items carry that text as `best_in_show_week`.

#include <QString>

namespace dadav {

class Timestamp;

// The contest week that holds the instant `now`: the "yyyy-MM-dd" of its Monday in UTC, whatever
// the device's zone (a week runs from Monday 00:00 UTC to the end of Sunday UTC).
[[nodiscard]] QString contestWeekStart(const Timestamp& now);

// "Week of " and the week's Monday as "MMM d" in US English ("Week of Dec 7"), or "MMM d, yyyy"
// with `includeYear` ("Week of Dec 7, 2026"). The text is read as a calendar date with no time
// zone involved. A text that is not a date keeps its own words after "Week of ".
[[nodiscard]] QString contestWeekLabel(const QString& week, bool includeYear = false);

} // namespace dadav

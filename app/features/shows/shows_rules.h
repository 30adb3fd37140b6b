// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The directory's pure steps: which shows are current, how a search text becomes a filter, the
// upcoming window and counts, and how dates and links read on the screens.

#include "core/backend/postgrest_filter.h"
#include "core/json/json.h"
#include "core/time/local_date.h"
#include "core/time/timestamp.h"
#include "data/show.h"
#include "features/shows/shows_records.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace dadav {

// A show is listed until its last day has passed: its end date is today or later, or it has no end
// date and starts today or later.
[[nodiscard]] bool showIsCurrentOrFuture(const Show& show, const LocalDate& today);
// The same rule as a filter on `shows` rows.
[[nodiscard]] PostgrestFilter currentAndFutureShowsFilter(const LocalDate& today);

// Rows whose name or location holds the trimmed text anywhere, in any letter case, every character
// taken literally (quotes, commas, parentheses, "%", "_", "*" and "\" included). None for a text of
// blanks.
[[nodiscard]] std::optional<PostgrestFilter> showsTextFilter(const QString& text);

// The upcoming banner's days: today up to the local day 30 × 24 hours from `now`, both included.
struct UpcomingWindow {
    LocalDate first;
    LocalDate last;
};
[[nodiscard]] UpcomingWindow upcomingShowsWindow(Timestamp now);
// Rows of `show_id` counted per show.
[[nodiscard]] QHash<QString, std::int64_t> listingCountsByShow(const Json& rows);
// The shows (in their order) that have at least one counted listing, at most 5.
[[nodiscard]] std::vector<UpcomingShow> upcomingWithCounts(const std::vector<Show>& shows,
                                                           const QHash<QString, std::int64_t>& counts);

enum class ShowDateStyle { Short, Long };
// "Mar 14, 2026", or "Mar 14, 2026 – Mar 16, 2026" when the show ends on another day; Long writes
// the month in full.
[[nodiscard]] QString showDateRange(const Show& show, ShowDateStyle style);
[[nodiscard]] QString showDateRange(const LocalDate& start, const std::optional<LocalDate>& end,
                                    ShowDateStyle style);
// One day as the date fields show it: "Mar 14, 2026".
[[nodiscard]] QString showDayText(const LocalDate& day);

// A show's start and end day as a form holds them while they are picked.
struct ShowDates {
    std::optional<LocalDate> start;
    std::optional<LocalDate> end;

    // An end before the new start goes.
    void pickStart(const LocalDate& day);
    void pickEnd(const LocalDate& day) { end = day; }
};
// Where a date field's calendar opens and which days it offers, both ends included.
struct ShowDatePick {
    LocalDate first;
    LocalDate initial;
    LocalDate last;
};
// At the start date or today, from 1 January 2000 to 1 January 2100.
[[nodiscard]] ShowDatePick startDatePick(const ShowDates& dates, const LocalDate& today);
// At the end date, else the start date, else today; no day before the start date.
[[nodiscard]] ShowDatePick endDatePick(const ShowDates& dates, const LocalDate& today);
// The link without one leading "http://" or "https://" (any case) and one trailing "/".
[[nodiscard]] QString showLinkLabel(const QString& url);

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/shows_rules.h"

#include "core/time/zoned_time.h"
#include "util/format.h"

#include <QDate>
#include <QRegularExpression>

#include <chrono>

#include <nlohmann/json.hpp>

namespace dadav {

// Holds the decisions behind the show directory as functions that take the day or time as an
// argument and do no input or output. One group picks shows: the current-or-future rule, in memory
// and as a backend filter, the text filter, and the upcoming steps, where the window selects
// shows, listing rows are counted by show id and the counts decide which shows stay. The other
// group serves the screens: date ranges, the limits of the date pickers and link labels.
bool showIsCurrentOrFuture(const Show& show, const LocalDate& today) {
    return show.endDate ? *show.endDate >= today : show.startDate >= today;
}

// Must stay in step with showIsCurrentOrFuture. The null check matters: without it, a show that
// ended yesterday but has a start date in range would pass.
PostgrestFilter currentAndFutureShowsFilter(const LocalDate& today) {
    const QString day = dateOnlyText(today);
    return PostgrestFilter::anyOf(
        {PostgrestFilter::gte(QStringLiteral("end_date"), day),
         PostgrestFilter::allOf({PostgrestFilter::is(QStringLiteral("end_date"), IsValue::Null),
                                 PostgrestFilter::gte(QStringLiteral("start_date"), day)})});
}

std::optional<PostgrestFilter> showsTextFilter(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A case-free regular expression of the escaped text matches it anywhere and every character
    // literally; a like pattern cannot keep "*" literal.
    const QString pattern = regexLiteral(trimmed);
    return PostgrestFilter::anyOf({PostgrestFilter::imatch(QStringLiteral("name"), pattern),
                                   PostgrestFilter::imatch(QStringLiteral("location"), pattern)});
}

UpcomingWindow upcomingShowsWindow(Timestamp now) {
    using namespace std::chrono;
    // The hours are added to the instant before it becomes a local day, so a clock change in
    // between can move the last day when `now` is near midnight. From noon on 1 January it is 31
    // January.
    return {.first = localDateOf(now),
            .last = localDateOf(now + duration_cast<microseconds>(hours(30 * 24)))};
}

// Rows for shows b, a, b give b 2 and a 1. A row without a show_id is skipped, and anything but an
// array gives no counts.
QHash<QString, std::int64_t> listingCountsByShow(const Json& rows) {
    QHash<QString, std::int64_t> counts;
    if (!rows.is_array())
        return counts;
    counts.reserve(static_cast<qsizetype>(rows.size()));
    for (const Json& row : rows) {
        if (const auto id = json::textOrNull(row, "show_id"))
            ++counts[*id];
    }
    return counts;
}

std::vector<UpcomingShow> upcomingWithCounts(const std::vector<Show>& shows,
                                             const QHash<QString, std::int64_t>& counts) {
    constexpr std::size_t kMostUpcoming = 5;
    std::vector<UpcomingShow> kept;
    for (const Show& show : shows) {
        // A show missing from the hash reads as 0 and is skipped below.
        const std::int64_t count = counts.value(show.id);
        if (count < 1)
            continue;
        kept.push_back({.show = show, .exhibitorCount = count});
        // Keeps the first five in the given order, so the input must be sorted by start date for
        // these to be the earliest.
        if (kept.size() == kMostUpcoming)
            break;
    }
    return kept;
}

namespace {

QDate calendarDay(const LocalDate& date) {
    return QDate(date.year(), date.month(), date.day());
}

} // namespace

QString showDateRange(const Show& show, ShowDateStyle style) {
    return showDateRange(show.startDate, show.endDate, style);
}

QString showDateRange(const LocalDate& start, const std::optional<LocalDate>& end, ShowDateStyle style) {
    const QString pattern =
        style == ShowDateStyle::Long ? QStringLiteral("MMMM d, yyyy") : QStringLiteral("MMM d, yyyy");
    QString text = usDate(calendarDay(start), pattern);
    // An end equal to the start is not repeated, so a one-day show reads the same with or without
    // an end date.
    if (end && *end != start)
        text += QStringLiteral(" \u2013 ") + usDate(calendarDay(*end), pattern);
    return text;
}

QString showDayText(const LocalDate& day) {
    return showDateRange(day, std::nullopt, ShowDateStyle::Short);
}

// With an end on the 14th, picking the 14th keeps it and picking the 15th clears it.
void ShowDates::pickStart(const LocalDate& day) {
    start = day;
    if (end && *end < day)
        end.reset();
}

ShowDatePick startDatePick(const ShowDates& dates, const LocalDate& today) {
    return {.first = LocalDate(2000, 1, 1),
            .initial = dates.start.value_or(today),
            .last = LocalDate(2100, 1, 1)};
}

ShowDatePick endDatePick(const ShowDates& dates, const LocalDate& today) {
    // A start on the 10th with no end opens the calendar on the 10th and offers no earlier day.
    return {.first = dates.start.value_or(LocalDate(2000, 1, 1)),
            .initial = dates.end.value_or(dates.start.value_or(today)),
            .last = LocalDate(2100, 1, 1)};
}

QString showLinkLabel(const QString& url) {
    static const QRegularExpression scheme(QStringLiteral("^https?://"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString label = url;
    label.remove(scheme);
    // Takes off a single slash, so a link ending in two keeps one.
    if (label.endsWith(u'/'))
        label.chop(1);
    return label;
}

} // namespace dadav

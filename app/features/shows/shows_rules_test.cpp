// SPDX-License-Identifier: GPL-3.0-or-later
// The directory's pure steps: the current-and-future rule, the search filter as sent, the upcoming
// counts, date ranges and link labels.
#include "features/shows/shows_rules.h"

#include "core/backend/postgrest_filter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace dadav {
namespace {

// Omitting the end leaves endDate unset, which is not the same as an end on the start day. The
// default id is shared, so a test that joins shows to counts by id must pass its own.
Show showOn(const char* start, std::optional<const char*> end = std::nullopt, QString id = u"s"_s) {
    Show show;
    show.id = std::move(id);
    show.startDate = LocalDate::parse(std::string_view(start));
    if (end)
        show.endDate = LocalDate::parse(std::string_view(*end));
    return show;
}

TEST(ShowsRulesTest, AShowStaysListedUntilItsLastDayHasPassed) {
    // A fixed day keeps the cases independent of the clock.
    const LocalDate today(2026, 5, 10);
    const struct {
        const char* what;
        Show show;
        bool listed;
    } cases[] = {
        {"ended yesterday", showOn("2026-05-07", "2026-05-09"), false},
        {"running, ends tomorrow", showOn("2026-05-09", "2026-05-11"), true},
        {"ends today", showOn("2026-05-08", "2026-05-10"), true},
        {"started yesterday without an end", showOn("2026-05-09"), false},
        {"starts today without an end", showOn("2026-05-10"), true},
        {"starts next month", showOn("2026-06-01", "2026-06-02"), true},
    };
    // The last day is the end if there is one, otherwise the start, and the show is listed while
    // that day is today or later. So 8 to 10 May is still listed on 10 May, while a show of 9 May
    // without an end is not.
    for (const auto& c : cases)
        EXPECT_EQ(showIsCurrentOrFuture(c.show, today), c.listed) << c.what;
    // The backend filter has to state the same rule as showIsCurrentOrFuture. A null end_date
    // fails the first comparison, so such shows need their own branch on start_date.
    EXPECT_EQ(currentAndFutureShowsFilter(today).toParameter(),
              std::make_pair(u"or"_s,
                             u"(end_date.gte.2026-05-10,and(end_date.is.null,start_date.gte.2026-05-10))"_s));
}

TEST(ShowsRulesTest, TheSearchTextIsMatchedLiterallyInNameOrLocation) {
    // Blank text gives no filter at all, instead of one that looks for spaces.
    EXPECT_FALSE(showsTextFilter(u"   "_s));
    const auto plain = showsTextFilter(u"  Blade Show "_s);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->toParameter().first, u"or"_s);
    // Outer spaces are trimmed, the inner one stays, and this value needs no quotes.
    EXPECT_EQ(plain->toParameter().second, u"(name.imatch.Blade Show,location.imatch.Blade Show)"_s);
    // Characters of the filter syntax and of patterns stay inside one quoted, escaped value.
    const auto odd = showsTextFilter(u"a,b (c) \"d\" 50% x_y *"_s);
    ASSERT_TRUE(odd);
    // Two layers of escaping show here. The pattern layer turns ( into \( and the quoting layer
    // then doubles that backslash, while a double quote only gets the single backslash of the
    // quoting layer. % and _ mean nothing special to a regular expression match, so they pass
    // unchanged.
    EXPECT_EQ(
        odd->toParameter().second,
        uR"((name.imatch."a,b \\(c\\) \"d\" 50% x_y \\*",location.imatch."a,b \\(c\\) \"d\" 50% x_y \\*"))"_s);
}

TEST(ShowsRulesTest, UpcomingKeepsCountedShowsInOrderAndAtMostFive) {
    const UpcomingWindow window =
        upcomingShowsWindow(Timestamp::parse(std::string_view("2026-05-10T12:00:00Z")));
    // daysTo is negative towards an earlier day, so this says that the window's first day lies 30
    // days before its last.
    EXPECT_EQ(window.last.daysTo(window.first), -30);

    std::vector<Show> shows;
    // Every show starts on the same day, so the order checked below is that of the input, s1 to
    // s8.
    for (int i = 1; i <= 8; ++i)
        shows.push_back(showOn("2026-05-10", std::nullopt, u"s%1"_s.arg(i)));
    // The rows are one per listing: s1 appears twice, s2 is absent, and the last id belongs to
    // none of the shows.
    const Json rows = Json::parse(R"([{"show_id":"s1"},{"show_id":"s1"},{"show_id":"s3"},{"show_id":"s4"},
        {"show_id":"s5"},{"show_id":"s6"},{"show_id":"s7"},{"show_id":"s8"},{"show_id":"elsewhere"}])");
    // Seven shows have a count. s2 drops out for lack of one, the cap of five then cuts s7 and s8,
    // and the unknown id adds nothing because the result is built from the shows.
    const std::vector<UpcomingShow> upcoming = upcomingWithCounts(shows, listingCountsByShow(rows));
    // An assertion that stops the test, because the lines below index up to 4.
    ASSERT_EQ(upcoming.size(), 5u);
    EXPECT_EQ(upcoming[0].show.id, u"s1"_s);
    EXPECT_EQ(upcoming[0].exhibitorCount, 2);
    EXPECT_EQ(upcoming[1].show.id, u"s3"_s); // s2 has no approved listing
    EXPECT_EQ(upcoming[4].show.id, u"s6"_s);
}

TEST(ShowsRulesTest, DateRangesAndLinkLabels) {
    const struct {
        Show show;
        ShowDateStyle style;
        QString text;
    } ranges[] = {
        {showOn("2026-03-14"), ShowDateStyle::Short, u"Mar 14, 2026"_s},
        {showOn("2026-03-14", "2026-03-14"), ShowDateStyle::Short, u"Mar 14, 2026"_s},
        {showOn("2026-03-14", "2026-03-16"), ShowDateStyle::Short, u"Mar 14, 2026 \u2013 Mar 16, 2026"_s},
        {showOn("2026-12-31", "2027-01-02"), ShowDateStyle::Long,
         u"December 31, 2026 \u2013 January 2, 2027"_s},
    };
    // An end on the start day collapses to a single date. Any other range spells out both dates
    // with their years, even within one month.
    for (const auto& r : ranges)
        EXPECT_EQ(showDateRange(r.show, r.style), r.text);

    const std::pair<QString, QString> labels[] = {
        {u"https://bladeshow.com/"_s, u"bladeshow.com"_s},
        {u"HTTP://Example.org/shows//"_s, u"Example.org/shows/"_s},
        {u"ftp://files.example/"_s, u"ftp://files.example"_s},
        {u"example.com"_s, u"example.com"_s},
    };
    // The http or https scheme goes whatever its case, and one trailing slash goes with it, so
    // "shows//" keeps a slash. Other schemes stay, and the host keeps its capitals.
    for (const auto& [url, label] : labels)
        EXPECT_EQ(showLinkLabel(url), label);
}

TEST(ShowsRulesTest, TheDateFieldsOfferOnlyDaysThatMakeARange) {
    const LocalDate today(2026, 5, 10);
    const LocalDate first(2000, 1, 1);
    const LocalDate last(2100, 1, 1);
    const std::optional<LocalDate> none;
    // Each expected pick reads as first day offered, day the calendar opens at, last day offered.
    const struct {
        const char* what;
        ShowDates dates;
        ShowDatePick start;
        ShowDatePick end;
    } cases[] = {
        {"empty: both at today", {none, none}, {first, today, last}, {first, today, last}},
        {"a start: the end opens there and nothing earlier",
         {LocalDate(2026, 6, 5), none},
         {first, LocalDate(2026, 6, 5), last},
         {LocalDate(2026, 6, 5), LocalDate(2026, 6, 5), last}},
        {"both: each at its own day",
         {LocalDate(2026, 6, 5), LocalDate(2026, 6, 7)},
         {first, LocalDate(2026, 6, 5), last},
         {LocalDate(2026, 6, 5), LocalDate(2026, 6, 7), last}},
    };
    // The end never narrows the start's choice: with 5 to 7 June set, the start may still be
    // picked up to the last day. A start beyond the end is settled afterwards by pickStart, while
    // the end's calendar begins at the start.
    for (const auto& c : cases) {
        const ShowDatePick start = startDatePick(c.dates, today);
        const ShowDatePick end = endDatePick(c.dates, today);
        EXPECT_EQ(start.first, c.start.first) << c.what;
        EXPECT_EQ(start.initial, c.start.initial) << c.what;
        EXPECT_EQ(start.last, c.start.last) << c.what;
        EXPECT_EQ(end.first, c.end.first) << c.what;
        EXPECT_EQ(end.initial, c.end.initial) << c.what;
        EXPECT_EQ(end.last, c.end.last) << c.what;
    }

    // The two picks build on each other: 5 to 7 June becomes 7 to 7 June, and moving the start to
    // the 8th then leaves the end behind it, so the end is cleared.
    ShowDates dates{LocalDate(2026, 6, 5), LocalDate(2026, 6, 7)};
    dates.pickStart(LocalDate(2026, 6, 7));
    EXPECT_EQ(dates.end, LocalDate(2026, 6, 7)) << "an end on the start day stays";
    dates.pickStart(LocalDate(2026, 6, 8));
    EXPECT_EQ(dates.end, std::nullopt) << "an end before the new start goes";
    EXPECT_EQ(showDayText(LocalDate(2026, 6, 8)), u"Jun 8, 2026"_s);
}

} // namespace
} // namespace dadav

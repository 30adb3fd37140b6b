// SPDX-License-Identifier: GPL-3.0-or-later
// The board's merge, filters and sort as the screen shows them, the column breakpoints, the tile
// texts, and the search text's debounce on a manual clock.
#include "features/trading/case_board.h"

#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

// Drives the board function and the filter object with small JSON rows instead of a backend. The
// row helpers fill in what an entry needs, each test overrides the fields it is about, and idsOf
// reduces a result to its ids in order, so that a comparison checks both selection and sorting.
// Time passes only when a test advances the manual clock, and drainEvents then lets resumed
// coroutines finish before anything is checked. The origin and the cover address belong together:
// listings whose cover does not fit the origin are dropped.
const QUrl kOrigin(u"http://127.0.0.1:54321"_s);
const std::string kCover = "http://127.0.0.1:54321/storage/v1/object/public/knife-covers/u/1.jpg";

// `extra` is merged over the defaults, so a test can also replace the valid cover, for instance
// with null.
Json listing(const char* id, Json extra = Json::object()) {
    Json row{{"knife_id", id}, {"seller_id", "u1"}, {"cover_image_url", kCover}};
    row.update(extra);
    return row;
}

Json want(const char* id, Json extra = Json::object()) {
    Json row{{"id", id}, {"user_id", "u2"}};
    row.update(extra);
    return row;
}

QStringList idsOf(const std::vector<CaseEntry>& entries) {
    QStringList ids;
    for (const CaseEntry& entry : entries)
        ids << entry.id();
    return ids;
}

CaseFeed feedOf(Json items, Json wants) {
    return CaseFeed::fromJson(Json{{"items", std::move(items)}, {"wants", std::move(wants)}});
}

TEST(CaseBoardTest, KindsCategoriesCoversAndQueries) {
    // The last three listings must drop out for their covers: another host, the right host with a
    // path cut after "/public/kn" and so outside "knife-covers", and no cover at all.
    const CaseFeed feed = feedOf(
        Json::array({listing("sell", {{"ask_kind", "sell"}, {"model", "Shaman"}, {"brand", "Spyderco"}}),
                     listing("both", {{"ask_kind", "both"}, {"category", "pen"}}),
                     listing("outside", {{"cover_image_url", "https://elsewhere.example/storage/a.jpg"}}),
                     listing("mirrored", {{"cover_image_url", kCover.substr(0, 50) + "/mirrored/x.jpg"}}),
                     listing("bare", {{"cover_image_url", nullptr}})}),
        Json::array(
            {want("w-shaman", {{"title", "ISO Shaman S90V"}}), want("w-pen", {{"category", "pen"}})}));
    // No row has a time or a view count, so the expected ids stand in feed order, listings first.
    // "knife" finds the listing without a category but not the want without one: the listing reads
    // as a knife, the want as uncategorised.
    const struct {
        CaseBrowseFilter filter;
        QStringList ids;
    } cases[] = {
        {{}, {u"sell"_s, u"both"_s, u"w-shaman"_s, u"w-pen"_s}},
        {{.kind = u"iso"_s}, {u"w-shaman"_s, u"w-pen"_s}},
        {{.kind = u"sell"_s}, {u"sell"_s}},
        {{.kind = u"both"_s}, {u"both"_s}},
        {{.category = u"pen"_s}, {u"both"_s, u"w-pen"_s}},
        {{.category = u"knife"_s}, {u"sell"_s}},
        {{.q = u"SHAM"_s}, {u"sell"_s, u"w-shaman"_s}},
        {{.q = u"nothing"_s}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(caseBoardEntries(feed, c.filter, kOrigin)), c.ids) << c.filter.q.toStdString();
}

TEST(CaseBoardTest, SortByViewsThenTimeTextWithNoTimeLast) {
    // Listings take their time from `for_sale_at`, wants from `created_at`. By views, "old4" and
    // "untimed" tie at 4 and the missing time puts "untimed" behind; by time, "nine" falls to
    // fourth despite its 9 views.
    const CaseFeed feed =
        feedOf(Json::array({listing("five", {{"view_count", 5}, {"for_sale_at", "2026-01-05"}}),
                            listing("nine", {{"view_count", 9}, {"for_sale_at", "2026-01-01"}}),
                            listing("untimed", {{"view_count", 4}})}),
               Json::array({want("old4", {{"view_count", 4}, {"created_at", "2026-01-02"}}),
                            want("new4", {{"view_count", 4.7}, {"created_at", "2026-01-03"}})}));
    EXPECT_EQ(idsOf(caseBoardEntries(feed, {.sort = u"views"_s}, kOrigin)),
              (QStringList{u"nine"_s, u"five"_s, u"new4"_s, u"old4"_s, u"untimed"_s}));
    EXPECT_EQ(idsOf(caseBoardEntries(feed, {}, kOrigin)),
              (QStringList{u"five"_s, u"new4"_s, u"old4"_s, u"nine"_s, u"untimed"_s}));
}

TEST(CaseBoardTest, ColumnBreakpointsAndTileTexts) {
    // Each threshold is tested on both sides, which pins the comparisons as inclusive: 429 gives 1
    // column, 430 gives 2.
    const std::pair<int, int> widths[] = {{429, 1}, {430, 2}, {799, 2}, {800, 3}, {1099, 3}, {1100, 4}};
    for (const auto& [width, columns] : widths)
        EXPECT_EQ(caseBoardColumns(width), columns) << width;
    EXPECT_EQ(caseTileAskLabel(u"both"_s), u"SELL / TRADE"_s);
    EXPECT_EQ(caseTileAskLabel(std::nullopt), u"AVAILABLE"_s);
    EXPECT_EQ(caseEntryAskLabel(u"sell"_s), u"FOR SALE"_s);
    EXPECT_EQ(caseEntryAskLabel(u"lend"_s), u"AVAILABLE"_s);
    EXPECT_EQ(caseMemberLabel(u"ava"_s, u"Ava"_s), u"@ava"_s);
    EXPECT_EQ(caseMemberLabel(std::nullopt, u"Ava"_s), u"Ava"_s);
    EXPECT_EQ(caseJoinedNames(u" "_s, u"Shaman"_s), u"Shaman"_s);
    EXPECT_EQ(caseViewsText(1), u"1 views"_s);
}

TEST(CaseBoardFiltersTest, TheSearchSettles250msAfterTheLastChange) {
    // Declared before the filters, which hold a reference to it, so it is destroyed after them.
    test::ManualClock clock;
    CaseBoardFilters filters(clock);
    QSignalSpy changed(&filters, &CaseBoardFilters::changed);
    filters.setSearchText(u"sha"_s);
    clock.advance(std::chrono::milliseconds(200));
    filters.setSearchText(u"  shaman "_s);
    // The clock now stands at 449 ms. The first text's wait ended at 250 ms but was already
    // outdated; the second, set at 200 ms, is due at 450 ms.
    clock.advance(std::chrono::milliseconds(249));
    test::drainEvents();
    EXPECT_TRUE(changed.isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    test::drainEvents();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(filters.filter().q, u"shaman"_s);

    filters.setSort(u"views"_s);
    filters.setSort(u"views"_s);
    EXPECT_EQ(changed.size(), 2) << "the same value changes nothing";

    // The object is deleted while its search is still waiting. Advancing the clock resumes that
    // coroutine, which must leave without touching the object; the test passes by not crashing.
    auto* gone = new CaseBoardFilters(clock);
    gone->setSearchText(u"x"_s);
    delete gone;
    clock.advance(std::chrono::seconds(1));
    test::drainEvents();
}

} // namespace
} // namespace dadav

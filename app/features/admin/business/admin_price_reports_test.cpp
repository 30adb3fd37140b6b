// SPDX-License-Identifier: GPL-3.0-or-later
// Price reports without a window: reason labels, amounts, the listing-address check, what a page
// shows, and resolving one report at a time over a scripted web API.
#include "features/admin/business/admin_price_reports.h"

#include "features/admin/admin_access.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/admin_test_harness.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"

#include <nlohmann/json.hpp>

#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::ScriptedResponse;

TEST(AdminPriceReportsTest, ReasonLabelsAndAmounts) {
    // The last two rows cover the fallback: a known code in the wrong case, and an empty code.
    const std::pair<QString, QString> reasons[] = {
        {u"price"_s, u"Price off"_s},   {u"model"_s, u"Wrong model"_s}, {u"both"_s, u"Price + model"_s},
        {u"too_high"_s, u"Too high"_s}, {u"too_low"_s, u"Too low"_s},   {u"wrong_item"_s, u"Wrong item"_s},
        {u"other"_s, u"Other"_s},       {u"Price"_s, u"Other"_s},       {QString(), u"Other"_s},
    };
    for (const auto& [code, label] : reasons)
        EXPECT_EQ(adminPriceReasonLabel(code), label) << code.toStdString();
    // 1249.5 shows that there is no thousands separator, and 0 that zero is a real amount and not
    // a missing one. The text "120" and JSON null both give the dash.
    const std::pair<Json, QString> prices[] = {
        {120, u"$120.00"_s},  {1249.5, u"$1249.50"_s}, {0, u"$0.00"_s},
        {"120", u"\u2014"_s}, {nullptr, u"\u2014"_s},
    };
    for (const auto& [value, shown] : prices)
        EXPECT_EQ(adminPrice(&value), shown) << value.dump();
    // A null pointer, which is how a missing key arrives, has to behave like the JSON null above.
    EXPECT_EQ(adminPrice(nullptr), u"\u2014"_s);
}

TEST(AdminPriceReportsTest, OnlyHttpAndHttpsAddressesWithAHostCanBeOpened) {
    // Each refused case fails for its own reason: another scheme, no host, no scheme at all, a
    // space in the host, or a value that is not a string. The upper-case HTTPS case must pass.
    const std::pair<Json, bool> cases[] = {
        {"https://www.ebay.com/itm/1234", true},
        {"http://example.com/listing?id=7", true},
        {"HTTPS://Example.com", true},
        {"ftp://example.com/file", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"http:///path-only", false},
        {"not a web address", false},
        {"https://exa mple.com", false},
        {42, false},
    };
    for (const auto& [value, opens] : cases)
        EXPECT_EQ(adminListingAddress(&value).has_value(), opens) << value.dump();
    EXPECT_FALSE(adminListingAddress(nullptr));
}

TEST(AdminPriceReportsTest, APageShowsItsTotalDigestCardsAndEmptyText) {
    // Fixed before the page is built, because the expected "14:03" would otherwise depend on the
    // time zone of the machine.
    const test::TimeZoneScope zone("UTC");
    // The first row has every field. The second has null, unknown, wrongly typed and missing ones,
    // and must still give a card instead of throwing.
    const AdminPriceReportsPage page = adminPriceReportsPage(Json::parse(R"({
        "total": 4, "scope": {"digest_truncated": true},
        "digest": [{"title": "Benchmade Bugout", "count": 4, "reasons": {"price": 3, "too_low": 1}},
                   {"title": 535, "count": "2", "reasons": ["price"]}],
        "rows": [{"id": "r1", "raw_title": "Benchmade Bugout 535", "reason": "too_low",
                  "created_at": "2024-05-01T14:03:59Z", "shown_median": 120, "shown_low": 95.5, "shown_high": 150,
                  "source": "ebay_sold", "suggested_value": 165, "note": "Sold for more last week.",
                  "page_url": "https://www.ebay.com/itm/1"},
                 {"id": "r2", "raw_title": null, "reason": "frozen", "created_at": "yesterday",
                  "shown_median": "120", "page_url": "ftp://example.com"}],
        "page": 1, "has_more": true
    })"));
    EXPECT_EQ(page.totalLine, u"4 open reports"_s);
    EXPECT_TRUE(page.digestTruncated);
    ASSERT_EQ(page.digest.size(), 2u);
    EXPECT_EQ(page.digest[0], (QStringList{u"Benchmade Bugout"_s, u"4"_s, u"3 Price off, 1 Too low"_s}));
    // The number 535 and the text "2" are both shown as text, while reasons given as an array
    // leave the third cell empty.
    EXPECT_EQ(page.digest[1], (QStringList{u"535"_s, u"2"_s, QString()}));
    EXPECT_TRUE(page.emptyText.isEmpty());
    ASSERT_EQ(page.cards.size(), 2u);
    const AdminPriceReportCard& full = page.cards[0];
    EXPECT_EQ(full.title, u"Benchmade Bugout 535"_s);
    // The 59 seconds are cut off, not rounded up to 14:04.
    EXPECT_EQ(full.reasonLine, u"Too low \u00b7 2024-05-01 14:03"_s);
    EXPECT_EQ(full.pricesLine, u"Shown median $120.00 \u00b7 Range $95.50\u2013$150.00"_s);
    EXPECT_EQ(full.sourceLine, u"Source: ebay_sold"_s);
    EXPECT_EQ(full.suggestedLine, u"Suggested value: $165.00"_s);
    EXPECT_EQ(full.note, u"Sold for more last week."_s);
    EXPECT_TRUE(full.listing);
    const AdminPriceReportCard& bare = page.cards[1];
    // "frozen" is not a known code and "yesterday" is not a date, so each half of the line takes
    // its own fallback.
    EXPECT_EQ(bare.reasonLine, u"Other \u00b7 \u2014"_s);
    // The median is the text "120" and the range is missing, so all three figures become dashes
    // around the fixed separators.
    EXPECT_EQ(bare.pricesLine, u"Shown median \u2014 \u00b7 Range \u2014\u2013\u2014"_s);
    EXPECT_FALSE(bare.sourceLine);
    EXPECT_FALSE(bare.suggestedLine);
    EXPECT_FALSE(bare.note);
    EXPECT_FALSE(bare.listing);

    // Both answers have no rows; only the total tells an empty list from a page beyond the last
    // report.
    EXPECT_EQ(adminPriceReportsPage(Json{{"total", 0}, {"rows", Json::array()}}).emptyText,
              u"No open price reports."_s);
    EXPECT_EQ(adminPriceReportsPage(Json{{"total", 51}, {"rows", Json::array()}, {"page", 2}}).emptyText,
              u"No reports on this page."_s);
    // Without a scope object the flag falls back to false.
    EXPECT_FALSE(adminPriceReportsPage(Json{{"total", 0}}).digestTruncated);
}

// Gives each test a signed-in admin, a scripted site and an opener whose answer the test picks, so
// that resolve and openListing run without a real network or browser.
class PriceResolveTest : public ::testing::Test {
protected:
    PriceResolveTest() {
        // The access listener is kept for the whole test and is in place before the profile
        // answers. Draining the events then lets the admin role arrive before the test body calls
        // resolve.
        keep = w.container->listen(adminAccessProvider, [](const auto&, const auto&) {});
        w.profile.answer(u"admin"_s);
        test::drainEvents();
        w.site.on("GET", u"/api/admin/price-reports"_s,
                  ScriptedResponse::json(200, R"({"total":0,"rows":[]})"));
    }
    // Leaves out the GETs, so that page loads do not disturb the count of resolves.
    [[nodiscard]] QList<test::RecordedRequest> posts() const {
        QList<test::RecordedRequest> sent;
        for (const test::RecordedRequest& r : w.site.requests())
            if (r.method == "POST")
                sent << r;
        return sent;
    }

    // The order of these members matters: reports takes the container out of w and its opener uses
    // opens and opened, so all three must be built before it and destroyed after it.
    test::StaffWindow w;
    ProviderListener keep;
    bool opens = true;
    QList<QUrl> opened;
    AdminPriceReports reports{*w.container, [this](QUrl url) -> QCoro::Task<bool> {
                                  opened << url;
                                  co_return opens;
                              }};
};

TEST_F(PriceResolveTest, ResolvingPostsTheIdAsOneSegmentOnceAndReloadsThePage) {
    // Listening makes the page load and keeps it in use, so that the invalidation after a resolve
    // leads to a second GET that can be counted.
    const ProviderListener page =
        w.container->listen(adminReadProvider(reports.path()), [](const auto&, const auto&) {});
    // The first load has to be counted before the resolve starts, or the later wait for two
    // requests could not tell a reload from it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.site.requestsTo(u"/api/admin/price-reports"_s).size() == 1; }));
    ScriptedResponse slow = ScriptedResponse::json(200, "{}");
    // The delay holds the first post open long enough for the second resolve to meet the busy
    // flag.
    slow.delay = std::chrono::milliseconds(100);
    w.site.on("POST", u"/api/admin/price-reports/a/b?c"_s, slow);
    // A QCoro task starts at once and runs to its first suspension, so busy() is already true on
    // the next line.
    QCoro::Task<void> first = reports.resolve(u"a/b?c"_s);
    EXPECT_TRUE(reports.busy());
    // This call finds the flag set and finishes without a request.
    runTask(reports.resolve(u"other"_s));
    runTask(std::move(first));
    EXPECT_FALSE(reports.busy());
    ASSERT_EQ(posts().size(), 1) << "one resolve at a time";
    // The site matches and records the path in decoded form; the escaped form is checked at the
    // end of this test.
    EXPECT_EQ(posts()[0].path, u"/api/admin/price-reports/a/b?c"_s);
    EXPECT_EQ(posts()[0].jsonBody(), Json::object());
    EXPECT_FALSE(reports.error()) << reports.error()->toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.site.requestsTo(u"/api/admin/price-reports"_s).size() == 2; }))
        << "the page loads again without the resolved report";
    // The dots are escaped as well as the slash, so ".." cannot be read as a step up.
    EXPECT_EQ(adminPriceReportPath(u"../x"_s), u"/api/admin/price-reports/%2E%2E%2Fx"_s);
}

TEST_F(PriceResolveTest, FailuresAndUnopenedListingsShowTheirText) {
    w.site.on("POST", u"/api/admin/price-reports/r1"_s,
              ScriptedResponse::json(404, R"({"error":"not_found","message":"Report not found."})"));
    // The 404 must be caught inside resolve and kept as text, with the busy flag cleared
    // afterwards.
    runTask(reports.resolve(u"r1"_s));
    ASSERT_TRUE(reports.error());
    EXPECT_TRUE(reports.error()->startsWith(u"ApiException(404"_s)) << reports.error()->toStdString();
    EXPECT_FALSE(reports.busy());

    runTask(reports.openListing(QUrl(u"https://www.ebay.com/itm/1"_s)));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(reports.error()->startsWith(u"ApiException(404"_s)) << "an opened listing leaves the error";
    // From here on the opener reports failure, so the same address now replaces the 404 text.
    opens = false;
    runTask(reports.openListing(QUrl(u"https://www.ebay.com/itm/1"_s)));
    EXPECT_EQ(reports.error(), price_reports_text::kCouldNotOpen);

    // The role changes from admin to user. The access check then refuses before anything is sent,
    // which is why the post count stays at the 1 from the first attempt.
    w.profile.reload(*w.container);
    w.profile.answer(u"user"_s);
    test::drainEvents();
    runTask(reports.resolve(u"r1"_s));
    EXPECT_EQ(reports.error(), u"Bad state: Admin access required"_s);
    EXPECT_EQ(posts().size(), 1);
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// The price reports screen over a scripted web API: the page with its summary and cards, the
// listing link, resolving with its busy state and its failure, and the page without the admin
// role; with its gallery shot.
#include "features/admin/business/ui/admin_price_reports_screen.h"

#include "features/admin/admin_test_harness.h"
#include "features/admin/business/admin_price_reports.h"
#include "features/admin/business/ui/admin_business_screen_test.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Both rows are open reports, but they differ where the cards can differ. r1 has an https address,
// a source, a note and a median, while r2 has an ftp address, a null median and no source. Counts
// of two therefore speak for every card, and counts of one for r1 alone.
const char* const kPage = R"json({
  "total": 2, "scope": {"digest_truncated": true},
  "digest": [{"title": "Benchmade Bugout 535", "count": 2, "reasons": {"price": 1, "too_low": 1}}],
  "rows": [
    {"id": "r1", "raw_title": "Benchmade Bugout 535", "reason": "too_low", "created_at": "2026-03-04T14:03:00Z",
     "shown_median": 120, "shown_low": 95.5, "shown_high": 150, "source": "ebay_sold", "suggested_value": 165,
     "note": "Sold for $170 twice last week.", "page_url": "https://www.ebay.com/itm/1234"},
    {"id": "r2", "raw_title": "Spyderco Para 3", "reason": "model", "created_at": "2026-03-03T09:30:00Z",
     "shown_median": null, "shown_low": 80, "shown_high": 110, "page_url": "ftp://example.com/listing"}
  ],
  "page": 1, "has_more": false
})json";

// Opens the screen as an admin and lets each test script the web API through w.site. Routes are
// set before open(), since the screen loads its page by itself once the role is known.
class PriceReportsScreenTest : public test::BusinessScreenTest {
protected:
    void open() {
        showFilling([&](QWidget* parent) {
            // This opener takes the place of a real one: it records the address and reports
            // failure, so a click on a listing link starts no browser and ends in the screen's
            // error text.
            return new AdminPriceReportsScreen(*w.container, parent, [this](QUrl url) -> QCoro::Task<bool> {
                opened << url;
                co_return false;
            });
        });
        w.profile.answer(u"admin"_s);
    }

    // Declared first, so the zone is in force before the window is built and until after it is
    // destroyed.
    const test::TimeZoneScope zone{"UTC"};
    test::StaffWindow w;
    QList<QUrl> opened;
};

TEST_F(PriceReportsScreenTest, ThePageShowsItsSummaryAndCardsAndAListingThatDoesNotOpenSaysSo) {
    w.site.on("GET", u"/api/admin/price-reports"_s, ScriptedResponse::json(200, kPage));
    open();
    // The page arrives asynchronously. Two visible resolve buttons mean that both cards are up,
    // which the indexed checks below rely on.
    ASSERT_TRUE(waitFor([&] { return visible(u"priceReportResolve"_s).size() == 2; }));
    EXPECT_EQ(w.site.requestsTo(u"/api/admin/price-reports"_s).first().decodedQuery(), u"page=1&limit=50"_s);
    EXPECT_EQ(find<QLabel>(u"priceReportsTotal"_s).text(), u"2 open reports"_s);
    EXPECT_TRUE(shows(u"priceReportsTruncated"_s));
    const auto table = root().findChildren<QTableWidget*>(u"adminTable"_s);
    ASSERT_EQ(table.size(), 1);
    // The reasons object becomes one cell: {"price": 1, "too_low": 1} reads "1 Price off, 1 Too
    // low".
    EXPECT_EQ(table[0]->item(0, 2)->text(), u"1 Price off, 1 Too low"_s);
    const auto prices = root().findChildren<QLabel*>(u"priceReportPrices"_s);
    ASSERT_EQ(prices.size(), 2);
    // A null median turns into a dash without hiding the range, so r2 still shows its 80 and 110
    // with two decimals.
    EXPECT_EQ(prices[1]->text(), u"Shown median \u2014 \u00b7 Range $80.00\u2013$110.00"_s);
    EXPECT_EQ(visible(u"priceReportOpen"_s).size(), 1) << "an ftp address offers no link";
    EXPECT_EQ(root().findChildren<QLabel*>(u"priceReportSource"_s).size(), 1);
    // Pending events run first, so the picture is taken of a settled page.
    test::drainEvents();
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_price_reports"_s));

    click(u"priceReportOpen"_s);
    // The opener is a coroutine and its false comes back through the event loop, so the error has
    // to be waited for.
    ASSERT_TRUE(waitFor([&] { return shows(u"priceReportsError"_s); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://www.ebay.com/itm/1234"_s)});
    EXPECT_EQ(find<QLabel>(u"priceReportsError"_s).text(), u"Could not open the listing."_s);
}

TEST_F(PriceReportsScreenTest, ResolvingDisablesEveryResolveAndRefreshThenTheReportLeaves) {
    // Shared by both handlers: the POST sets it and later GETs then answer with an empty page. r2
    // is never resolved here, so the empty notice can only come from a second GET and not from
    // dropping r1's card.
    bool resolved = false;
    w.site.on("GET", u"/api/admin/price-reports"_s, [&resolved](const test::RecordedRequest&) {
        if (resolved)
            return ScriptedResponse::json(200, R"({"total":0,"rows":[],"page":1,"has_more":false})");
        return ScriptedResponse::json(200, kPage);
    });
    ScriptedResponse slow = ScriptedResponse::json(200, "{}");
    // The delay holds the POST open long enough for the waits below to see the busy state.
    slow.delay = std::chrono::milliseconds(300);
    w.site.on("POST", u"/api/admin/price-reports/r1"_s, [&resolved, slow](const test::RecordedRequest&) {
        resolved = true;
        return slow;
    });
    open();
    ASSERT_TRUE(waitFor([&] { return visible(u"priceReportResolve"_s).size() == 2; }));
    visible(u"priceReportResolve"_s)[0]->click();
    ASSERT_TRUE(waitFor([&] { return !find<QPushButton>(u"priceReportsRefresh"_s).isEnabled(); }));
    // One resolve in flight blocks r2's button too, not just the one that was clicked.
    for (QPushButton* button : visible(u"priceReportResolve"_s))
        EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(waitFor([&] { return shows(u"priceReportsEmpty"_s); }));
    EXPECT_EQ(find<QLabel>(u"priceReportsEmpty"_s).text(), u"No open price reports."_s);
    // Being enabled again shows that the busy state ended together with the reload.
    EXPECT_TRUE(find<QPushButton>(u"priceReportsRefresh"_s).isEnabled());
    EXPECT_FALSE(shows(u"priceReportsError"_s));
}

TEST_F(PriceReportsScreenTest, AFailedResolveShowsItsTextAndTheReportStays) {
    w.site.on("GET", u"/api/admin/price-reports"_s, ScriptedResponse::json(200, kPage));
    // Only r2 has a POST route, so the click below must come from the second card.
    w.site.on("POST", u"/api/admin/price-reports/r2"_s, ScriptedResponse::json(500, R"({"error":"down"})"));
    open();
    ASSERT_TRUE(waitFor([&] { return visible(u"priceReportResolve"_s).size() == 2; }));
    visible(u"priceReportResolve"_s)[1]->click();
    ASSERT_TRUE(waitFor([&] { return shows(u"priceReportsError"_s); }));
    // Just the start is compared: the status code matters here, not the wording that follows it.
    EXPECT_TRUE(find<QLabel>(u"priceReportsError"_s).text().startsWith(u"ApiException(500"_s));
    EXPECT_EQ(visible(u"priceReportResolve"_s).size(), 2);
    // The button has to come back after a failure, or the report could not be tried again.
    EXPECT_TRUE(visible(u"priceReportResolve"_s)[1]->isEnabled());
    click(u"priceReportsRefresh"_s);
    // The opening load is one request and the refresh is another.
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/admin/price-reports"_s).size() == 2; }));
    EXPECT_TRUE(shows(u"priceReportsError"_s)) << "a refresh leaves the error";
}

TEST_F(PriceReportsScreenTest, AMemberWithoutTheRoleSeesTheNoticeAndNoRequestLeaves) {
    // No opener is passed, because this test never gets as far as a listing link.
    showFilling([&](QWidget* parent) { return new AdminPriceReportsScreen(*w.container, parent); });
    w.profile.answer(u"user"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    // Gives a request that is still queued the chance to go out. Without this the empty list below
    // could pass too early.
    test::drainEvents();
    EXPECT_TRUE(w.site.requests().isEmpty());
    EXPECT_FALSE(shows(u"priceReportsRefresh"_s));
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// The profit-and-loss screen over a scripted web API: the report with its warnings and providers,
// the period menu, the manual costs with editing, ending and the editor's lock, and the page
// without the admin role; with its gallery shots.
#include "features/admin/business/ui/admin_pnl_screen.h"

#include "core/time/timestamp.h"
#include "features/admin/admin_test_harness.h"
#include "features/admin/business/admin_pnl.h"
#include "features/admin/business/ui/admin_business_screen_test.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"

#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// The totals agree with each other: 1284500 revenue less 412075 cost leaves 872425, and the cost
// is the project's 301000 plus the shared 111075. The 45000 of other projects stays outside that
// sum. One cost provider is partial and stale is false, so a test can tell the two warnings apart.
const char* const kReport = R"json({
  "totals": {"revenue_cents": 1284500, "cost_cents": 412075, "net_cents": 872425, "margin_pct": 67.918,
             "cost_project_cents": 301000, "cost_shared_cents": 111075, "cost_other_project_cents": 45000},
  "revenue": [{"provider": "Stripe", "kind": "revenue", "total_cents": 1284500, "ok": true, "configured": true,
               "partial": false, "fetched_at": "2026-03-10T08:00:00Z",
               "lines": [{"label": "Pro plans", "category": "subscriptions", "amount_cents": 1184500,
                          "basis": "charges", "scope": "project", "quantity": 412, "unit": "charges"}]}],
  "costs": [{"provider": "Cloud hosting", "kind": "infrastructure", "total_cents": 301000, "ok": true,
             "configured": true, "partial": true, "fetched_at": "2026-03-10T08:00:00Z",
             "note": "Billing export lags one day.",
             "lines": [{"label": "Compute", "category": "infra", "amount_cents": 301000, "basis": "usage",
                        "scope": "project", "quantity": 744, "unit": "hours"}]},
            {"provider": "Manual costs", "kind": "manual", "total_cents": 111075, "ok": true,
             "configured": true, "partial": false, "lines": []}],
  "stale": false,
  "period": {"label": "Month to date"},
  "generated_at": "2026-03-10T08:05:00Z"
})json";

// The first cost has no end date. The second ends on 2026-03-10, the day the fixture's clock is
// set to, which is the boundary case for offering the end button.
const char* const kCosts = R"json({"subscriptions": [
  {"id": "c1", "vendor": "Render", "label": "Web service", "category": "infra", "amount_cents": 2500,
   "currency": "USD", "cadence": "monthly", "scope": "project", "started_on": "2025-01-01", "ended_on": null,
   "notes": "Team plan, billed on the 1st."},
  {"id": "c2", "vendor": "Figma", "label": "Design seats", "category": "tools", "amount_cents": 14400,
   "currency": "USD", "cadence": "annual", "scope": "shared", "started_on": "2024-06-01",
   "ended_on": "2026-03-10", "notes": null}
]})json";

// Each test gets its own window with the clock, the report and the manual costs in place. A test
// scripts the write methods it needs before it calls open().
class PnlScreenTest : public test::BusinessScreenTest {
protected:
    PnlScreenTest() {
        // The expected month list and the check for a cost that ended today both hang on this
        // date, so changing it means changing those expectations and the end date in kCosts.
        w.backend.clock.setNow(Timestamp::parse(std::string_view("2026-03-10T12:00:00Z")));
        w.site.on("GET", u"/api/admin/pnl"_s, ScriptedResponse::json(200, kReport));
        w.site.on("GET", kPnlSubscriptionsPath, ScriptedResponse::json(200, kCosts));
    }
    // Reads and changes of manual costs share one path, so the GETs are filtered out to leave just
    // the changes, in the order they were sent.
    [[nodiscard]] QList<test::RecordedRequest> writes() const {
        QList<test::RecordedRequest> sent;
        for (const test::RecordedRequest& r : w.site.requestsTo(kPnlSubscriptionsPath))
            if (r.method != "GET")
                sent << r;
        return sent;
    }
    // The page asks for nothing until the profile answers with a role, so the answer comes after
    // the screen is shown. The report and the manual costs are separate requests, hence the wait
    // for a widget from each.
    void open() {
        showFilling([&](QWidget* parent) { return new AdminPnlScreen(*w.container, parent); });
        w.profile.answer(u"admin"_s);
        ASSERT_TRUE(waitFor([&] { return shows(u"pnlCost"_s) && shows(u"pnlProvider"_s); }));
    }
    // Clears the field first because the editor prefills some inputs, such as 25.00 for the amount
    // of an existing cost.
    void fill(const QString& key, const QString& text) {
        auto& field = find<QLineEdit>(key);
        field.clear();
        type(key, text);
    }

    // Declared before the window, so UTC applies while the window is built and until after it is
    // destroyed. The generated time 08:05 is compared as text and depends on the zone.
    const test::TimeZoneScope zone{"UTC"};
    test::StaffWindow w;
};

TEST_F(PnlScreenTest, TheReportShowsItsFiguresProvidersAndPeriods) {
    open();
    EXPECT_EQ(w.site.requestsTo(u"/api/admin/pnl"_s).first().decodedQuery(), u"period=mtd"_s);
    EXPECT_TRUE(shows(u"pnlIncomplete"_s)) << "a partial provider";
    EXPECT_FALSE(shows(u"pnlStale"_s));
    EXPECT_EQ(find<QLabel>(u"pnlPeriodLine"_s).text(), u"Month to date \u00b7 Generated 2026-03-10 08:05"_s);
    // Cents become dollars with two decimals, so 301000 reads $3010.00. The 45000 of other
    // projects does not appear in this line.
    EXPECT_EQ(find<QLabel>(u"pnlSplitLine"_s).text(),
              u"Project costs: $3010.00 \u00b7 Shared costs: $1110.75"_s);
    QStringList facts;
    for (QLabel* value : root().findChildren<QLabel*>(u"adminFactValue"_s))
        facts << value->text();
    // Revenue, cost, net and margin in that order, with 67.918 rounded to one decimal.
    EXPECT_EQ(facts, (QStringList{u"$12845.00"_s, u"$4120.75"_s, u"$8724.25"_s, u"67.9%"_s}));
    // One revenue provider plus two cost providers.
    EXPECT_EQ(root().findChildren<QWidget*>(u"pnlProvider"_s).size(), 3);
    EXPECT_FALSE(shows(u"pnlProviderLines"_s));
    // Revenue comes first, so index 1 is the first cost provider, the one whose data carries a
    // note. Provider details start folded, which the check before this click relies on.
    root().findChildren<QToolButton*>(u"pnlProviderToggle"_s)[1]->click();
    ASSERT_TRUE(waitFor([&] { return shows(u"pnlProviderNote"_s); }));
    EXPECT_EQ(find<QLabel>(u"pnlProviderNote"_s).text(), u"Billing export lags one day."_s);

    EXPECT_EQ(visible(u"pnlEditCost"_s).size(), 2);
    EXPECT_EQ(visible(u"pnlEndCost"_s).size(), 1) << "a cost that ended today cannot end again";
    auto& period = find<QComboBox>(u"pnlPeriod"_s);
    // Two entries precede the months, then 24 months run backwards from the clock's month: index 2
    // is 2026-03 and index 25 is 2024-04.
    ASSERT_EQ(period.count(), 26);
    EXPECT_EQ(period.itemText(2), u"2026-03"_s);
    EXPECT_EQ(period.itemData(25).toString(), u"2024-04"_s);
    test::drainEvents();
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_pnl"_s));

    period.setCurrentIndex(3);
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the test emits it by hand.
    Q_EMIT period.activated(3);
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/admin/pnl"_s).size() == 2; }));
    EXPECT_EQ(w.site.requestsTo(u"/api/admin/pnl"_s).last().decodedQuery(), u"period=2026-02"_s);
}

TEST_F(PnlScreenTest, ACostIsAddedAfterItsRequiredInputsAndEndedAfterTheQuestion) {
    w.site.on("POST", kPnlSubscriptionsPath, ScriptedResponse::json(200, R"({"ok":true})"));
    w.site.on("DELETE", kPnlSubscriptionsPath, ScriptedResponse::json(200, R"({"ok":true})"));
    open();
    click(u"pnlAddCost"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"pnlInput_vendor"_s); }));
    EXPECT_EQ(find<QLabel>(u"pnlEditorTitle"_s).text(), u"Add manual cost"_s);
    EXPECT_EQ(find<QLineEdit>(u"pnlInput_category"_s).text(), u"other"_s);
    // Saving the untouched form marks the empty required inputs. The category is prefilled with
    // other and so gets no mark.
    click(u"pnlEditorSave"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"pnlInput_vendorRequired"_s); }));
    EXPECT_TRUE(shows(u"pnlInput_amountRequired"_s));
    EXPECT_FALSE(shows(u"pnlInput_categoryRequired"_s));
    fill(u"pnlInput_vendor"_s, u"Sentry"_s);
    fill(u"pnlInput_label"_s, u"Error tracking"_s);
    fill(u"pnlInput_amount"_s, u"2.5"_s);
    // Well formed but not a day of the calendar, so it must be refused in the editor. The single
    // write counted further down shows that neither refused save reached the server.
    fill(u"pnlInput_started_on"_s, u"2025-02-30"_s);
    click(u"pnlEditorSave"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"pnlEditorError"_s); }));
    EXPECT_EQ(find<QLabel>(u"pnlEditorError"_s).text(), u"Format error: "_s + pnl_text::kBadDate);
    fill(u"pnlInput_started_on"_s, u"2025-02-28"_s);
    auto& scope = find<QComboBox>(u"pnlScope"_s);
    scope.setCurrentIndex(1);
    test::drainEvents();
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_pnl_cost_editor"_s));
    // Counted before the save. The POST goes to the same path and adds one, so only a count above
    // costReads + 1 proves that the list was read again.
    const qsizetype costReads = w.site.requestsTo(kPnlSubscriptionsPath).size();
    click(u"pnlEditorSave"_s);
    ASSERT_TRUE(waitFor([&] { return !shows(u"pnlCostEditor"_s); }));
    ASSERT_EQ(writes().size(), 1);
    EXPECT_EQ(writes()[0].method, "POST");
    // Comparing the dumped text checks the key order as well as the values. The amount 2.5 becomes
    // 250 cents, scope index 1 becomes shared, and the inputs left blank are sent as null.
    EXPECT_EQ(writes()[0].jsonBody().dump(),
              R"({"vendor":"Sentry","label":"Error tracking","category":"other","amount_cents":250,)"
              R"("currency":"USD","cadence":"monthly","scope":"shared","started_on":"2025-02-28",)"
              R"("ended_on":null,"notes":null})");
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(kPnlSubscriptionsPath).size() > costReads + 1; }))
        << "the manual costs load again";

    // The reload rebuilds the list, so the button is looked up afresh. The scripted list is still
    // kCosts, which leaves the first cost as the one that can end.
    ASSERT_TRUE(waitFor([&] { return visible(u"pnlEndCost"_s).size() == 1; }));
    visible(u"pnlEndCost"_s)[0]->click();
    ASSERT_TRUE(waitFor([&] { return shows(u"pnlEndConfirm"_s); }));
    click(u"pnlEndConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return writes().size() == 2; }));
    EXPECT_EQ(writes()[1].method, "DELETE");
    // The body names the cost by its id and carries nothing else, so the end date is not sent from
    // here.
    EXPECT_EQ(writes()[1].jsonBody(), Json({{"id", "c1"}}));
}

TEST_F(PnlScreenTest, ANewCostThatTimesOutLocksTheEditorUntilCancel) {
    // After a timeout the client cannot know whether the cost was stored, and a second POST could
    // store it twice. That is why the editor blocks saving and leaves Cancel as the way out.
    w.site.on("POST", kPnlSubscriptionsPath, ScriptedResponse::json(408, R"({"error":"timeout"})"));
    open();
    click(u"pnlAddCost"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"pnlInput_vendor"_s); }));
    fill(u"pnlInput_vendor"_s, u"Sentry"_s);
    fill(u"pnlInput_label"_s, u"Error tracking"_s);
    fill(u"pnlInput_amount"_s, u"26"_s);
    click(u"pnlEditorSave"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"pnlEditorError"_s); }));
    EXPECT_EQ(find<QLabel>(u"pnlEditorError"_s).text(), u"Bad state: "_s + pnl_text::kMaySaved);
    EXPECT_FALSE(find<QPushButton>(u"pnlEditorSave"_s).isEnabled());
    EXPECT_TRUE(find<QPushButton>(u"pnlEditorCancel"_s).isEnabled());
    click(u"pnlEditorCancel"_s);
    ASSERT_TRUE(waitFor([&] { return !shows(u"pnlCostEditor"_s); }));
    // Still one write, so neither the timeout nor the cancel sent the cost again.
    EXPECT_EQ(writes().size(), 1);
}

TEST_F(PnlScreenTest, AnEditStartsFromTheRecordAndAFailedRefreshShowsItsText) {
    w.site.on("PATCH", kPnlSubscriptionsPath, ScriptedResponse::json(200, R"({"ok":true})"));
    open();
    visible(u"pnlEditCost"_s)[0]->click();
    ASSERT_TRUE(waitFor([&] { return shows(u"pnlInput_vendor"_s); }));
    EXPECT_EQ(find<QLabel>(u"pnlEditorTitle"_s).text(), u"Edit manual cost"_s);
    EXPECT_EQ(find<QLineEdit>(u"pnlInput_amount"_s).text(), u"25.00"_s);
    fill(u"pnlInput_amount"_s, u"30"_s);
    // Taken before the save, so that a higher count later can only come from a reload after the
    // change.
    const qsizetype reports = w.site.requestsTo(u"/api/admin/pnl"_s).size();
    click(u"pnlEditorSave"_s);
    ASSERT_TRUE(waitFor([&] { return !shows(u"pnlCostEditor"_s); }));
    ASSERT_EQ(writes().size(), 1);
    EXPECT_EQ(writes()[0].method, "PATCH");
    EXPECT_EQ(writes()[0].jsonBody().at("amount_cents"), 3000);
    // The notes were not touched in the editor, yet the PATCH carries them along with the changed
    // amount.
    EXPECT_EQ(writes()[0].jsonBody().at("notes"), "Team plan, billed on the 1st.");
    EXPECT_EQ(writes()[0].jsonBody().at("id"), "c1");

    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/admin/pnl"_s).size() > reports; }))
        << "the report loads again after the change";
    // Wait for the reloaded report before scripting the failure, or that reload could take the 503
    // meant for the refresh.
    ASSERT_TRUE(waitFor([&] { return shows(u"pnlProvider"_s); }));
    w.site.onceThen("GET", u"/api/admin/pnl"_s, ScriptedResponse::json(503, R"({"error":"busy"})"));
    click(u"pnlRefresh"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"pnlError"_s); }));
    EXPECT_TRUE(find<QLabel>(u"pnlError"_s).text().startsWith(u"ApiException(503"_s));
    EXPECT_TRUE(find<QPushButton>(u"pnlRefresh"_s).isEnabled());
    // A manual refresh keeps the chosen period and adds force=1, which the first load does not
    // send.
    EXPECT_EQ(w.site.requestsTo(u"/api/admin/pnl"_s).last().decodedQuery(), u"period=mtd&force=1"_s);
}

TEST_F(PnlScreenTest, AMemberWithoutTheRoleSeesTheNoticeAndNoRequestLeaves) {
    showFilling([&](QWidget* parent) { return new AdminPnlScreen(*w.container, parent); });
    w.profile.answer(u"user"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    // Runs whatever is still queued, so that a request about to leave would be recorded before the
    // check that there are none.
    test::drainEvents();
    EXPECT_TRUE(w.site.requests().isEmpty());
    EXPECT_FALSE(shows(u"pnlAddCost"_s));
}

} // namespace
} // namespace dadav

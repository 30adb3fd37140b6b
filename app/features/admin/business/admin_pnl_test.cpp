// SPDX-License-Identifier: GPL-3.0-or-later
// Profit and loss without a window: the period list from a set clock, the money and margin texts,
// the incomplete-report rule, which costs can end, the editor's checks and body, and the new-cost
// lock after a save whose outcome is unknown.
#include "features/admin/business/admin_pnl.h"

#include "core/errors/errors.h"
#include "core/time/timestamp.h"
#include "features/admin/admin_access.h"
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

TEST(AdminPnlTest, TheMenuOffersTwentySixPeriodsRollingBackThroughTheYears) {
    // The last day of January tests both edges at once: a day that many months lack, and a first
    // step back that leaves the year.
    const auto periods = adminPnlPeriods(QDate(2026, 1, 31));
    // Two named periods and 24 months. The month at index i lies i - 2 months back, so index 14 is
    // twelve back, 2025-01, and index 25 is 23 back, 2024-02.
    ASSERT_EQ(periods.size(), 26u);
    EXPECT_EQ(periods[0], std::make_pair(u"mtd"_s, u"Month to date"_s));
    EXPECT_EQ(periods[1], std::make_pair(u"last30"_s, u"Last 30 days"_s));
    EXPECT_EQ(periods[2], std::make_pair(u"2026-01"_s, u"2026-01"_s));
    EXPECT_EQ(periods[3].first, u"2025-12"_s);
    EXPECT_EQ(periods[14].first, u"2025-01"_s);
    EXPECT_EQ(periods[15].first, u"2024-12"_s);
    EXPECT_EQ(periods[25].first, u"2024-02"_s);
    EXPECT_EQ(adminPnlPath(u"2025-03"_s), u"/api/admin/pnl?period=2025-03"_s);
}

TEST(AdminPnlTest, MoneyAndMarginTexts) {
    // Each value goes through both formatters, which shows that cents are divided by 100 and
    // percent is not: -250 is "$-2.50" but "-250.0%". A number inside a string counts as no
    // number.
    const struct {
        Json value;
        QString usd;
        QString margin;
    } cases[] = {
        {-250, u"$-2.50"_s, u"-250.0%"_s},       {0, u"$0.00"_s, u"0.0%"_s},
        {123456, u"$1234.56"_s, u"123456.0%"_s}, {12.345, u"$0.12"_s, u"12.3%"_s},
        {nullptr, u"\u2014"_s, u"\u2014"_s},     {"1200", u"\u2014"_s, u"\u2014"_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adminPnlUsd(&c.value), c.usd) << c.value.dump();
        EXPECT_EQ(adminPnlMargin(&c.value), c.margin) << c.value.dump();
    }
    // A null pointer, meaning an absent key, is a separate path from the JSON null in the table.
    EXPECT_EQ(adminPnlUsd(nullptr), u"\u2014"_s);
}

TEST(AdminPnlTest, AnyProviderNotOkConfiguredAndWholeMarksTheReportIncomplete) {
    // The second row has no partial flag and still counts as complete. The last one has ok as the
    // string "true", which must not pass for the boolean.
    const struct {
        const char* flags;
        bool incomplete;
    } cases[] = {
        {R"("ok": true, "configured": true, "partial": false)", false},
        {R"("ok": true, "configured": true)", false},
        {R"("ok": true, "configured": false, "partial": false)", true},
        {R"("ok": true, "configured": true, "partial": true)", true},
        {R"("ok": false, "configured": true, "partial": false)", true},
        {R"("ok": "true", "configured": true)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const Json row = Json::parse(std::string("{") + c.flags + "}");
        const Json complete = {{"ok", true}, {"configured", true}};
        // The complete revenue row beside it leaves the tested cost row as the one thing that can
        // set the flag.
        EXPECT_EQ(adminPnlReport(Json{{"revenue", Json::array({complete})}, {"costs", Json::array({row})}})
                      .incomplete,
                  c.incomplete);
        // The same row as revenue, with no costs key at all: both lists are checked, and an absent
        // list adds nothing.
        EXPECT_EQ(adminPnlReport(Json{{"revenue", Json::array({row})}}).incomplete, c.incomplete);
    }
}

TEST(AdminPnlTest, TheReportShowsServerFiguresAndProvidersRevenueFirst) {
    // Fixes the local zone, so the expected times below match the UTC stamps in the answer on any
    // machine.
    const test::TimeZoneScope zone("UTC");
    // The answer names costs before revenue, so the provider order asserted further down has to
    // come from adminPnlReport(). Both rows are incomplete: one is partial, the other not ok.
    const AdminPnlReport report = adminPnlReport(Json::parse(R"({
        "totals": {"revenue_cents": 512000, "cost_cents": 98050, "net_cents": -250, "margin_pct": null,
                   "cost_project_cents": 60000, "cost_shared_cents": 38050, "cost_other_project_cents": 1200},
        "costs": [{"provider": "Hosting", "kind": "cost", "total_cents": 98050, "ok": true, "configured": true,
                   "partial": true, "note": "Estimated from usage",
                   "lines": [{"label": "Compute", "category": "infra", "amount_cents": 60000, "basis": "usage",
                              "scope": "project", "quantity": 720, "unit": "hours", "note": null},
                             {"label": "Seats", "amount_cents": "n/a", "quantity": null}]}],
        "revenue": [{"provider": "Store", "kind": "revenue", "total_cents": 512000, "ok": false,
                     "configured": true, "fetched_at": "2026-03-04T05:06:07Z", "error": "timeout"}],
        "stale": true,
        "period": {"label": "March 2026"},
        "generated_at": "2026-03-05T08:09:10Z"
    })"));
    EXPECT_TRUE(report.incomplete);
    EXPECT_TRUE(report.stale);
    EXPECT_EQ(report.periodLine, u"March 2026 \u00b7 Generated 2026-03-05 08:09"_s);
    // Net is deliberately not revenue minus cost, which would be $4139.50. The expected $-2.50
    // proves that the server's own figure is shown.
    EXPECT_EQ(report.facts, (std::vector<std::pair<QString, QString>>{{u"Revenue"_s, u"$5120.00"_s},
                                                                      {u"Cost"_s, u"$980.50"_s},
                                                                      {u"Net"_s, u"$-2.50"_s},
                                                                      {u"Margin"_s, u"\u2014"_s}}));
    EXPECT_EQ(report.splitLine, u"Project costs: $600.00 \u00b7 Shared costs: $380.50"_s);
    EXPECT_EQ(report.otherLine, u"Other projects: $12.00 (excluded from this P&L)"_s);
    ASSERT_EQ(report.providers.size(), 2u);
    EXPECT_EQ(report.providers[0].title, u"Store \u00b7 revenue \u00b7 $5120.00"_s);
    EXPECT_EQ(report.providers[0].subtitle, u"Unavailable \u00b7 2026-03-04 05:06"_s);
    EXPECT_EQ(report.providers[0].error, u"timeout"_s);
    // This row has no fetched_at, so the subtitle ends in the dash.
    EXPECT_EQ(report.providers[1].subtitle, u"Available \u00b7 partial \u00b7 \u2014"_s);
    EXPECT_EQ(report.providers[1].note, u"Estimated from usage"_s);
    ASSERT_EQ(report.providers[1].lines.size(), 2u);
    // The null note becomes an empty cell, not a dash. The dash is kept for amounts and
    // quantities.
    EXPECT_EQ(report.providers[1].lines[0], (QStringList{u"Compute"_s, u"infra"_s, u"$600.00"_s, u"usage"_s,
                                                         u"project"_s, u"720 hours"_s, QString()}));
    // An amount of "n/a" is text, so it shows as a dash instead of failing the report.
    EXPECT_EQ(report.providers[1].lines[1][2], u"\u2014"_s);
    // Null quantity and no unit leave the dash standing alone.
    EXPECT_EQ(report.providers[1].lines[1][5], u"\u2014"_s);
}

TEST(AdminPnlTest, ACostEndsOnlyWhileItsEndDateIsAfterTodayUtc) {
    const QString today = u"2026-03-10"_s;
    EXPECT_TRUE(adminPnlCanEndCost(Json{{"ended_on", nullptr}}, today));
    EXPECT_TRUE(adminPnlCanEndCost(Json::object(), today));
    EXPECT_TRUE(adminPnlCanEndCost(Json{{"ended_on", "2026-03-11"}}, today));
    // The boundary case: a cost whose end date is today counts as ended already.
    EXPECT_FALSE(adminPnlCanEndCost(Json{{"ended_on", "2026-03-10"}}, today));
    EXPECT_FALSE(adminPnlCanEndCost(Json{{"ended_on", "2025-12-31"}}, today));
    const AdminPnlCost cost = adminPnlCost(
        Json::parse(R"({"vendor": "Render", "label": "Web service", "category": "infra", "amount_cents": 2500,
                        "cadence": "monthly", "scope": "shared", "started_on": "2025-01-01", "ended_on": null,
                        "notes": "Team plan"})"),
        today);
    EXPECT_EQ(cost.title, u"Render \u00b7 Web service"_s);
    EXPECT_EQ(cost.amountLine, u"$25.00 \u00b7 monthly \u00b7 shared \u00b7 infra"_s);
    EXPECT_EQ(cost.datesLine, u"2025-01-01 to ongoing"_s);
    // With no start date the line opens with a dash, and a known end replaces "ongoing".
    EXPECT_EQ(adminPnlCost(Json{{"ended_on", "2026-01-31"}}, today).datesLine, u"\u2014 to 2026-01-31"_s);
}

// A new draft with its required inputs filled; the category comes from the constructor's default.
// The Save is empty, so these editors serve for body() and missing() but must not be saved.
std::unique_ptr<AdminCostEditor> filledEditor() {
    auto editor = std::make_unique<AdminCostEditor>(std::nullopt, AdminCostEditor::Save());
    // The spaces around the name exercise the trimming in setValue().
    editor->setValue(PnlInput::vendor, u" Render "_s);
    editor->setValue(PnlInput::label, u"Web service"_s);
    editor->setValue(PnlInput::amount, u"25"_s);
    return editor;
}

TEST(AdminPnlTest, TheAmountTakesUpToTwoDecimalsExactly) {
    // 0.07 checks that a leading zero in the fraction survives as 7 cents. 999999999.99 fills all
    // twelve characters of the amount's limit and must come out exact to the cent.
    const struct {
        QString amount;
        std::optional<std::int64_t> cents;
    } cases[] = {{u"12"_s, 1200},
                 {u"12.5"_s, 1250},
                 {u"2.50"_s, 250},
                 {u"0.07"_s, 7},
                 {u"999999999.99"_s, 99999999999},
                 {u"-1"_s, std::nullopt},
                 {u"1e3"_s, std::nullopt},
                 {u".5"_s, std::nullopt},
                 {u"12."_s, std::nullopt},
                 {u"12.345"_s, std::nullopt},
                 {u"1,000"_s, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount.toStdString());
        const auto editor = filledEditor();
        editor->setValue(PnlInput::amount, c.amount);
        // Cases without cents are refusals, so body() has to throw instead of returning a body
        // with a wrong amount.
        if (c.cents) {
            EXPECT_EQ(editor->body().at("amount_cents"), *c.cents);
        } else {
            EXPECT_THROW((void)editor->body(), FormatError);
        }
    }
}

TEST(AdminPnlTest, DatesMustBeRealDaysAndTheEndNotBeforeTheStart) {
    // 2024-02-29 is a real leap day, while 2025-02-30 has the right shape and no such day.
    // "2025-3-01" fails on shape, and equal start and end days are accepted.
    const struct {
        QString started;
        QString ended;
        std::optional<QString> refusal;
    } cases[] = {
        {u"2025-02-28"_s, u"2025-03-01"_s, std::nullopt},
        {u"2024-02-29"_s, {}, std::nullopt},
        {u"2025-02-30"_s, {}, pnl_text::kBadDate},
        {{}, u"2025-13-01"_s, pnl_text::kBadDate},
        {u"2025-3-01"_s, {}, pnl_text::kBadDate},
        {u"2025-03-02"_s, u"2025-03-01"_s, pnl_text::kEndBeforeStart},
        {u"2025-03-01"_s, u"2025-03-01"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(c.started + u" / "_s + c.ended).toStdString());
        const auto editor = filledEditor();
        editor->setValue(PnlInput::startedOn, c.started);
        editor->setValue(PnlInput::endedOn, c.ended);
        try {
            (void)editor->body();
            // Reached when body() did not throw, so a case that expects a refusal fails here.
            EXPECT_FALSE(c.refusal);
        } catch (const FormatError& e) {
            // A case that expects no refusal compares against "accepted", so an unexpected throw
            // fails and prints its message. what() holds the plain text, without the prefix
            // failureText() adds.
            EXPECT_EQ(QString::fromStdString(e.what()), c.refusal.value_or(u"accepted"_s));
        }
    }
}

TEST(AdminPnlTest, TheBodyKeepsItsKeyOrderAndSendsClearedDatesAndNotesAsNull) {
    // The stored record lacks a category, and its amount is in cents, so the constructor has to
    // supply one and convert the other.
    const Json stored = Json::parse(R"({"id": "c1", "vendor": "Render", "label": "Web service",
        "amount_cents": 2500, "cadence": "annual", "scope": "shared", "started_on": "2025-01-01",
        "ended_on": "2025-12-31", "notes": "Team plan"})");
    AdminCostEditor editor(stored, AdminCostEditor::Save());
    EXPECT_EQ(editor.title(), u"Edit manual cost"_s);
    EXPECT_EQ(editor.value(PnlInput::category), u"other"_s) << "a stored cost without a category";
    EXPECT_EQ(editor.value(PnlInput::amount), u"25.00"_s);
    EXPECT_EQ(editor.cadence(), u"annual"_s);
    // The three fields are cleared in different ways, by spaces, an empty string and a line break,
    // and all count as blank after trimming.
    editor.setValue(PnlInput::startedOn, u"  "_s);
    editor.setValue(PnlInput::endedOn, QString());
    editor.setValue(PnlInput::notes, u" \n "_s);
    // Comparing the dumped text checks the key order too, which comparing single values would not.
    // started_on is absent here, while ended_on and notes are null.
    EXPECT_EQ(editor.body().dump(),
              R"({"vendor":"Render","label":"Web service","category":"other","amount_cents":2500,)"
              R"("currency":"USD","cadence":"annual","scope":"shared","ended_on":null,"notes":null})");

    AdminCostEditor fresh(std::nullopt, AdminCostEditor::Save());
    EXPECT_EQ(fresh.title(), u"Add manual cost"_s);
    EXPECT_EQ(fresh.value(PnlInput::amount), QString());
    EXPECT_EQ(fresh.cadence(), u"monthly"_s);
    EXPECT_EQ(fresh.scope(), u"project"_s);
    // The default "other" is not put back after an edit, so a cleared category turns up among the
    // missing inputs.
    fresh.setValue(PnlInput::category, u"  "_s);
    EXPECT_EQ(fresh.missing(), (std::vector<PnlInput>{PnlInput::vendor, PnlInput::label, PnlInput::category,
                                                      PnlInput::amount}));
}

class PnlSaveTest : public ::testing::Test {
protected:
    PnlSaveTest() {
        // The listener is held in keep for the whole test, so the access state stays observed
        // while the role is answered and later changed.
        keep = w.container->listen(adminAccessProvider, [](const auto&, const auto&) {});
        w.profile.answer(u"admin"_s);
        // Lets the admin answer take effect first; the staff check would otherwise refuse the
        // first save of a test.
        test::drainEvents();
        // The handlers read the reply member when a request arrives, so a test can change the
        // server's behaviour between two saves by assigning to it.
        w.site.on("POST", kPnlSubscriptionsPath, [this](const test::RecordedRequest&) { return reply; });
        w.site.on("PATCH", kPnlSubscriptionsPath, [this](const test::RecordedRequest&) { return reply; });
    }
    std::unique_ptr<AdminCostEditor> editor(std::optional<Json> record = std::nullopt) {
        // The record goes to both sides: the editor uses it to tell a new cost from an edit, the
        // save action to choose POST or PATCH.
        auto made = std::make_unique<AdminCostEditor>(record, pnl.saveAction(record));
        made->setValue(PnlInput::vendor, u"Render"_s);
        made->setValue(PnlInput::label, u"Web service"_s);
        made->setValue(PnlInput::amount, u"25"_s);
        return made;
    }
    // Leaves out GET requests, so a reload of the cost list is not mistaken for a write.
    [[nodiscard]] qsizetype writes() const {
        qsizetype count = 0;
        for (const test::RecordedRequest& r : w.site.requestsTo(kPnlSubscriptionsPath))
            count += r.method != "GET";
        return count;
    }

    // Declared before pnl, which holds a reference to its container. Members are destroyed in
    // reverse order, so the container outlives the screen.
    test::StaffWindow w;
    ProviderListener keep;
    ScriptedResponse reply = ScriptedResponse::json(200, R"({"ok":true})");
    AdminPnl pnl{*w.container, [](QString) -> QCoro::Task<bool> { co_return true; }};
};

TEST_F(PnlSaveTest, ANewCostWhoseOutcomeIsUnknownLocksTheEditor) {
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    // Each case leaves it open whether the cost was stored: a timeout status, a server error, a
    // dropped connection and an answer lost on the way.
    const struct {
        const char* name;
        ScriptedResponse reply;
        bool answerLost = false;
    } cases[] = {
        {"408", ScriptedResponse::json(408, R"({"error":"timeout"})")},
        {"502", ScriptedResponse::json(502, R"({"error":"bad"})")},
        {"dropped", dropped},
        // Saved by the server, its answer lost: a second copy would duplicate the cost.
        {"answer lost after saving", ScriptedResponse::json(200, R"({"ok":true})"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply = c.reply;
        // Has to be armed before save(), and applies to the next answer for this path.
        if (c.answerLost)
            w.site.loseNextAnswer("POST", kPnlSubscriptionsPath);
        // The request log runs on through all cases of the loop, so each case is measured against
        // its own starting count.
        const qsizetype before = writes();
        auto made = editor();
        EXPECT_FALSE(runTask(made->save()));
        EXPECT_EQ(writes(), before + 1) << "the cost reached the server once";
        EXPECT_TRUE(made->locked());
        EXPECT_FALSE(made->canSave());
        EXPECT_TRUE(made->canCancel());
        // failureText() puts "Bad state: " in front of a StateError's message, which is how the
        // editor wraps this warning.
        EXPECT_EQ(made->error(), u"Bad state: "_s + pnl_text::kMaySaved);
        const qsizetype sent = writes();
        // The second call returns at canSave(), before the inputs are looked at or anything is
        // sent.
        EXPECT_FALSE(runTask(made->save()));
        EXPECT_EQ(writes(), sent) << "a locked draft sends nothing more";
    }
}

TEST_F(PnlSaveTest, ARefusedNewCostAndAFailedEditCanBeSavedAgain) {
    // A 422 is a definite refusal, so even a new cost stays unlocked and keeps its inputs.
    reply = ScriptedResponse::json(422, R"({"error":"invalid_cost","message":"Vendor is too long."})");
    auto fresh = editor();
    EXPECT_FALSE(runTask(fresh->save()));
    EXPECT_FALSE(fresh->locked());
    ASSERT_TRUE(fresh->error());
    EXPECT_TRUE(fresh->error()->startsWith(u"ApiException(422"_s)) << fresh->error()->toStdString();
    // The same editor is used again, which shows that the retry goes through and that save()
    // clears the earlier error.
    reply = ScriptedResponse::json(200, R"({"ok":true})");
    EXPECT_TRUE(runTask(fresh->save()));
    EXPECT_FALSE(fresh->error());

    // A 500 would lock a new cost. Here it meets an edit, which stays open because PATCH names the
    // stored record.
    reply = ScriptedResponse::json(500, R"({"error":"down"})");
    auto existing = editor(Json{{"id", "c9"}, {"vendor", "Old"}});
    EXPECT_FALSE(runTask(existing->save()));
    EXPECT_FALSE(existing->locked()) << "a change of a stored cost cannot duplicate it";
    EXPECT_TRUE(existing->canSave());
    // The failed write skips the reload, and the PATCH is the last request on this path.
    const test::RecordedRequest patch = w.site.requestsTo(kPnlSubscriptionsPath).last();
    EXPECT_EQ(patch.method, "PATCH");
    EXPECT_EQ(patch.jsonBody().at("id"), "c9");
    // The id is appended after body() has set its keys, so vendor still comes first.
    EXPECT_EQ(patch.jsonBody().items().begin().key(), "vendor");
}

TEST_F(PnlSaveTest, BlankRequiredInputsAndBadFormatsSendNothing) {
    auto blank = editor();
    // Spaces trim to nothing, so the label counts as missing although text was entered.
    blank->setValue(PnlInput::label, u"   "_s);
    EXPECT_FALSE(runTask(blank->save()));
    EXPECT_TRUE(blank->triedSave());
    EXPECT_EQ(blank->missing(), std::vector<PnlInput>{PnlInput::label});
    // Blank inputs are reported through missing() and triedSave(), not through the error line.
    EXPECT_FALSE(blank->error());
    auto bad = editor();
    // Three decimals get past the check for blanks and fail in body(), which save() turns into an
    // error text without locking.
    bad->setValue(PnlInput::amount, u"12.345"_s);
    EXPECT_FALSE(runTask(bad->save()));
    EXPECT_EQ(bad->error(), u"Format error: "_s + pnl_text::kBadAmount);
    EXPECT_FALSE(bad->locked());
    EXPECT_EQ(writes(), 0);
}

TEST_F(PnlSaveTest, RefreshRecomputesThenReloadsAndWithoutTheRoleNothingIsSent) {
    w.site.on("GET", u"/api/admin/pnl"_s, ScriptedResponse::json(200, R"({"totals":{}})"));
    pnl.setPeriod(u"2025-03"_s);
    runTask(pnl.refresh());
    ASSERT_FALSE(pnl.error()) << pnl.error()->toStdString();
    const QList<test::RecordedRequest> reads = w.site.requestsTo(u"/api/admin/pnl"_s);
    // One read is the forced one. Nothing in this test listens to the report, so the invalidation
    // after it sends no second request.
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0].decodedQuery(), u"period=2025-03&force=1"_s);

    // Starts a new profile answer and makes it a plain user, so the same screen and container now
    // lack the role.
    w.profile.reload(*w.container);
    w.profile.answer(u"user"_s);
    test::drainEvents();
    runTask(pnl.refresh());
    // The staff check throws inside refresh(), so its message lands in the error line instead of
    // reaching the caller.
    EXPECT_EQ(pnl.error(), u"Bad state: Admin access required"_s);
    auto made = editor();
    EXPECT_FALSE(runTask(made->save()));
    EXPECT_EQ(made->error(), u"Bad state: Admin access required"_s);
    EXPECT_FALSE(made->locked()) << "the staff check refuses before anything is sent";
    EXPECT_EQ(writes(), 0);
    // Still the single read from the first refresh, so the refused one sent nothing.
    EXPECT_EQ(w.site.requestsTo(u"/api/admin/pnl"_s).size(), 1);
}

TEST_F(PnlSaveTest, ThePeriodsComeFromTheClocksUtcDate) {
    // Half an hour into the new year in UTC, when zones to the west are still in 2026. A date
    // taken from local time there would give the wrong month and year.
    w.backend.clock.setNow(Timestamp::parse(std::string_view("2027-01-01T00:30:00Z")));
    EXPECT_EQ(pnl.todayUtc(), u"2027-01-01"_s);
    // Index 2 is the current month, after the two named periods; the next entry steps back into
    // the old year.
    EXPECT_EQ(pnl.periods()[2].first, u"2027-01"_s);
    EXPECT_EQ(pnl.periods()[3].first, u"2026-12"_s);
}

} // namespace
} // namespace dadav

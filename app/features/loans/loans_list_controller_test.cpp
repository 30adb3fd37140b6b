// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loans_list_controller.h"

#include "core/api/api_providers.h"
#include "features/loans/loans_repository.h"
#include "features/loans/loans_test_pages.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using loans_test::loanObject;
using loans_test::loanPageJson;
using test::runTask;
using test::ScriptedResponse;

// Runs the list controller against a scripted site and checks the queries it sends, its phases and
// its paging limits. Each controller starts loading in its constructor, so a test scripts the
// answer first, then builds the controller and waits on settled() before it reads the result. The
// last test needs no site: it checks the text lines made from single loans.
const QString kLoansPath = u"/api/loans"_s;

struct LoansListTest : ::testing::Test {
    test::ScriptedWindow w;
    std::shared_ptr<LoansRepository> repository = std::make_shared<LoansRepository>(
        w.container->read(apiClientProvider), w.backend.client, test::kScriptedMember);

    QString lastQuery() const { return w.site.requestsTo(kLoansPath).last().decodedQuery(); }
};

TEST_F(LoansListTest, TheFirstLoadAsksForLiveLoansOfBothDirections) {
    w.site.on("GET", kLoansPath, ScriptedResponse::json(200, loanPageJson(Json::array({loanObject("l-1")}))));
    LoansListController list(repository);
    // The constructor has started the request, but its answer can't be taken in until runTask lets
    // the coroutine go on.
    EXPECT_EQ(list.phase(), LoansListController::Phase::Loading);
    runTask(list.settled());
    EXPECT_EQ(lastQuery(), u"state=live&direction=all&offset=0"_s);
    ASSERT_EQ(list.phase(), LoansListController::Phase::Loaded);
    EXPECT_EQ(list.page()->items.size(), 1u);
    EXPECT_FALSE(list.canPrevious());
    EXPECT_FALSE(list.canNext());
}

TEST_F(LoansListTest, FiltersGoBackToTheFirstPageWhileRetryAndReturningKeepTheOffset) {
    w.site.on("GET", kLoansPath,
              ScriptedResponse::json(200, loanPageJson(Json::array({loanObject("l-1")}), true)));
    LoansListController list(repository);
    runTask(list.settled());
    list.next();
    runTask(list.settled());
    list.next();
    runTask(list.settled());
    // Two steps of 50 from offset 0 give 100.
    EXPECT_EQ(lastQuery(), u"state=live&direction=all&offset=100"_s);

    // The third page fails; Retry asks for the same page again.
    w.site.onceThen("GET", kLoansPath,
                    ScriptedResponse::json(503, R"({"error":"x","message":"Try later."})"));
    // load() without an argument keeps the filters and the offset, which is what Retry relies on.
    list.load();
    runTask(list.settled());
    EXPECT_EQ(list.phase(), LoansListController::Phase::Failed);
    EXPECT_EQ(list.failure(), u"Try later."_s);
    EXPECT_EQ(list.offset(), 100);
    list.load();
    runTask(list.settled());
    EXPECT_EQ(lastQuery(), u"state=live&direction=all&offset=100"_s);

    list.setDirection(u"out"_s);
    runTask(list.settled());
    EXPECT_EQ(lastQuery(), u"state=live&direction=out&offset=0"_s);
    // Moves to offset 50 first, so that the 0 expected after setState() shows a real reset.
    list.next();
    runTask(list.settled());
    list.setState(u"history"_s);
    runTask(list.settled());
    EXPECT_EQ(lastQuery(), u"state=history&direction=out&offset=0"_s);
    list.previous();
    EXPECT_EQ(list.offset(), 0) << "Previous does nothing on the first page";
}

TEST_F(LoansListTest, ThePagerStopsAtTheLastPageAndAtOffset100000) {
    w.site.on("GET", kLoansPath, ScriptedResponse::json(200, loanPageJson(Json::array(), true)));
    LoansListController list(repository);
    runTask(list.settled());
    // 2000 steps of 50 end exactly at 100000; the last step starts from 99950, where canNext()
    // must still be true.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(list.canNext()) << list.offset();
        list.next();
        runTask(list.settled());
    }
    EXPECT_EQ(list.offset(), 100000);
    EXPECT_FALSE(list.canNext()) << "has_more still holds";
    EXPECT_TRUE(list.canPrevious());
    list.previous();
    runTask(list.settled());
    EXPECT_EQ(list.offset(), 99950);

    // The offset is now 99950, below the limit, so the canNext() result that follows depends on
    // has_more alone.
    w.site.on("GET", kLoansPath, ScriptedResponse::json(200, loanPageJson(Json::array(), false)));
    list.load();
    runTask(list.settled());
    EXPECT_FALSE(list.canNext());
    EXPECT_EQ(list.emptyText(),
              u"No active or pending loans. Record something you lent or borrowed to get started."_s);
    // emptyText() reads the filter, which setState() stores at once, so there is no need to wait
    // for the load.
    list.setState(u"history"_s);
    EXPECT_EQ(list.emptyText(), u"No past loans here yet."_s);
}

TEST(LoanListLines, StateAndSideLines) {
    const QString me = test::kScriptedMember;
    // Each row overrides some keys of the sample loan. The first two share a due date, but the
    // closed loan isn't live and so isn't overdue. The last two null the other side's label to get
    // "Member", once with the viewer as lender and once as borrower.
    const struct {
        Json over;
        QString state, side;
    } cases[] = {
        {{{"due_at", "2026-12-10"}}, u"Active \u00B7 Overdue \u00B7 Due 2026-12-10"_s, u"Lent to Cara"_s},
        {{{"state", "closed"}, {"due_at", "2026-12-10"}},
         u"Closed \u00B7 Due 2026-12-10"_s,
         u"Lent to Cara"_s},
        {{{"state", "pending"}, {"borrower_label", nullptr}}, u"Pending"_s, u"Lent to Member"_s},
        {{{"lender_user_id", nullptr}, {"borrower_user_id", me.toStdString()}, {"lender_label", nullptr}},
         u"Active"_s,
         u"Borrowed from Member"_s},
    };
    for (const auto& c : cases) {
        const Loan loan(loanObject("l", c.over), me);
        EXPECT_EQ(loanListStateLine(loan), c.state);
        EXPECT_EQ(loanSideLine(loan), c.side);
    }
}

} // namespace
} // namespace dadav

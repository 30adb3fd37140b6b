// SPDX-License-Identifier: GPL-3.0-or-later
// Referrals over a scripted web API: the code rule, the visit and its stored ticket, which claim
// answers settle the ticket, the visit record's ping, and the summary's getters.
#include "features/social/social_providers.h"

#include "core/api/api_exception.h"
#include "core/errors/errors.h"
#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::ScriptedResponse;
using Window = test::ScriptedWindow;

// Runs the referrals repository against a scripted web window. A test that needs the network
// scripts the answers for the paths below, runs the coroutine to its end with runTask, then checks
// the recorded requests, the stored ticket and the exception, if one came. The repository and the
// preferences come from the same window's container, so a ticket written through prefsOf is the
// one the repository claims. The code rule and the summary's getters are checked without a window.
const QString kVisit = u"/api/referrals/visit"_s;
const QString kClaim = u"/api/referrals/claim"_s;
const QString kPing = u"/api/presence/ping"_s;
// 16 digits followed by 8 more make the required 24, and each hexadecimal digit occurs at least
// once. The malformed codes below are mostly cut or changed from this one.
const QString kCode = u"0123456789abcdef01234567"_s;

ReferralsRepository& referralsOf(Window& w) {
    return *w.container->read(referralsRepositoryProvider);
}

Preferences& prefsOf(Window& w) {
    return *w.container->read(preferencesProvider);
}

TEST(ReferralCode, IsExactly24LowerCaseHexDigits) {
    // Each bad case breaks one rule. The blank plus the first 23 digits is again 24 characters
    // long, so a length check alone would let it through, as it would the code ending in "g".
    const std::pair<QString, bool> cases[] = {
        {kCode, true},
        {kCode.toUpper(), false},
        {kCode.left(23), false},
        {kCode + u'0', false},
        {u"0123456789abcdef0123456g"_s, false},
        {u" "_s + kCode.left(23), false},
        {QString(), false},
    };
    for (const auto& [code, valid] : cases)
        EXPECT_EQ(isReferralCode(code), valid) << code.toStdString();
}

TEST(ReferralVisit, AMalformedCodeFailsBeforeAnyCall) {
    Window w(QString{});
    // One code has the right length but the wrong case, and the other is one digit short.
    for (const QString& code : {kCode.toUpper(), kCode.left(23)}) {
        try {
            (void)runTask(referralsOf(w).visitLink(code));
            ADD_FAILURE() << "accepted " << code.toStdString();
        } catch (const FormatError& error) {
            // An exception of another type is not caught here and fails the test, so both the type
            // and the text are pinned.
            EXPECT_EQ(QString::fromUtf8(error.what()), kReferralUnavailable);
        }
    }
    // Checked after both codes, so neither of them may have sent a request.
    EXPECT_TRUE(w.site.requests().isEmpty());
}

TEST(ReferralVisit, KeepsTheAnsweredTicketReplacingAnEarlierOneAndReportsAFailedStore) {
    Window w(QString{});
    // An earlier ticket is stored first, so that finding "t-1" afterwards proves a replacement and
    // not just a first write.
    prefsOf(w).setString(kPendingReferralTicketKey, u"older"_s);
    w.site.on("POST", kVisit, ScriptedResponse::json(200, R"({"ticket":"t-1","name":"Ava Stone"})"));
    EXPECT_EQ(runTask(referralsOf(w).visitLink(kCode)), u"Ava Stone"_s);
    EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"code":"0123456789abcdef01234567"})"));
    EXPECT_EQ(prefsOf(w).getString(kPendingReferralTicketKey), u"t-1"_s);

    // The cast to a reference throws std::bad_cast if the container holds another kind of store.
    // From here the visit is still answered, so the error has to come from storing its ticket.
    dynamic_cast<InMemoryPreferences&>(prefsOf(w)).setFailWrites(true);
    try {
        (void)runTask(referralsOf(w).visitLink(kCode));
        ADD_FAILURE() << "a failed store went unreported";
    } catch (const StateError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), kReferralNotSaved);
    }
}

TEST(ReferralClaim, OnlyTheFiveRefusalsOn400Or409SettleTheTicket) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        // Whether the ticket is gone afterwards. It also decides whether an exception is expected,
        // because a settled claim ends quietly and an unsettled one throws.
        bool removed;
    };
    // Both the status and the reason must fit. "already_attributed" settles on 409 but not on 403
    // or 500, and "invalid_link" under "error" counts only without a "reason": with "rate_limited"
    // beside it the ticket stays.
    const Case cases[] = {
        {"success", 200, R"({"ok":true})", true},
        {"already attributed", 409, R"({"error":"conflict","reason":"already_attributed"})", true},
        {"invalid link by error", 400, R"({"error":"invalid_link"})", true},
        {"self referral", 409, R"({"reason":"self_referral"})", true},
        {"existing account", 409, R"({"reason":"existing_account"})", true},
        {"not eligible", 400, R"({"reason":"not_eligible"})", true},
        {"reason wins over error", 400, R"({"error":"invalid_link","reason":"rate_limited"})", false},
        {"another reason", 400, R"({"reason":"rate_limited"})", false},
        {"a settled reason on 403", 403, R"({"reason":"already_attributed"})", false},
        {"server error", 500, R"({"reason":"already_attributed"})", false},
        {"signed out by the server", 401, R"({"error":"unauthorized"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no ticket, scripted answer or recorded request carries
        // over from the case before.
        Window w;
        prefsOf(w).setString(kPendingReferralTicketKey, u"t-1"_s);
        w.site.on("POST", kClaim, ScriptedResponse::json(c.status, c.body));
        bool failed = false;
        try {
            runTask(referralsOf(w).claimPending());
        } catch (const ApiException&) {
            failed = true;
        }
        // For the 409 with "already_attributed", removed is true, so no exception may arrive. For
        // the 500, removed is false, so one must.
        EXPECT_EQ(failed, !c.removed) << "unsettled failures reach the caller";
        EXPECT_EQ(w.site.last().jsonBody(), Json::parse(R"({"ticket":"t-1"})"));
        EXPECT_EQ(prefsOf(w).contains(kPendingReferralTicketKey), !c.removed);
    }
}

TEST(ReferralClaim, ATicketReplacedWhileTheClaimRanStays) {
    Window w;
    prefsOf(w).setString(kPendingReferralTicketKey, u"t-1"_s);
    // The handler stores "t-2" while the claim for "t-1" is still waiting for its answer, which
    // stands for a newer visit in the middle of the claim. Removing the ticket without comparing
    // it first would lose "t-2".
    w.site.on("POST", kClaim, [&w](const test::RecordedRequest&) {
        prefsOf(w).setString(kPendingReferralTicketKey, u"t-2"_s);
        return ScriptedResponse::json(200, "{}");
    });
    runTask(referralsOf(w).claimPending());
    EXPECT_EQ(prefsOf(w).getString(kPendingReferralTicketKey), u"t-2"_s);
}

TEST(ReferralRecordVisit, PingsAfterASettledClaimOnlyAndNeverFails) {
    Window w;
    w.site.on("POST", kPing, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(referralsOf(w).recordVisit());
    EXPECT_TRUE(w.site.requestsTo(kClaim).isEmpty()) << "no ticket, no claim";
    // ASSERT stops the test here when no ping was sent, since front() on an empty list is
    // undefined.
    ASSERT_EQ(w.site.requestsTo(kPing).size(), 1);
    EXPECT_EQ(w.site.requestsTo(kPing).front().jsonBody(), Json::parse(R"({"visit":true})"));

    prefsOf(w).setString(kPendingReferralTicketKey, u"t-1"_s);
    // A 401 does not settle the ticket, so the claim throws inside recordVisit(), which has to
    // swallow it.
    w.site.on("POST", kClaim, ScriptedResponse::json(401, R"({"error":"unauthorized"})"));
    EXPECT_NO_THROW(runTask(referralsOf(w).recordVisit()));
    // The count covers the whole life of the window, so 1 is the ping of the first call and the
    // second call added none.
    EXPECT_EQ(w.site.requestsTo(kPing).size(), 1) << "a failed claim skips the ping";
    EXPECT_EQ(prefsOf(w).getString(kPendingReferralTicketKey), u"t-1"_s);

    Window signedOut(QString{});
    prefsOf(signedOut).setString(kPendingReferralTicketKey, u"t-1"_s);
    // The ticket is there but no member is, so neither the claim nor the ping may go out.
    runTask(referralsOf(signedOut).recordVisit());
    EXPECT_TRUE(signedOut.site.requests().isEmpty());
}

TEST(ReferralSummaryRead, CountsAreCutToWholeNumbersAndRequiredKeysMustBeThere) {
    // 1.9 is cut to 1, not rounded to 2, and 2.0 is accepted as the whole number 2.
    const ReferralSummary summary(Json::parse(
        R"({"url":"https://d.example/r/x","active":3,"pending":1.9,"entriesEarned":6,"entriesAvailable":2.0,
            "recognition":{"label":"Collector Connector"}})"));
    EXPECT_EQ(summary.url(), u"https://d.example/r/x"_s);
    EXPECT_EQ(summary.active(), 3);
    EXPECT_EQ(summary.pending(), 1);
    EXPECT_EQ(summary.entriesAvailable(), 2);
    EXPECT_EQ(summary.recognition(), u"Collector Connector"_s);

    // Construction accepts the malformed object, and the failure comes from the getter that reads
    // the bad key. The text "3" is not converted to a number, a missing "entriesEarned" is an
    // error and not 0, and a null "recognition" reads as none.
    const ReferralSummary bare(Json::parse(R"({"url":7,"active":"3","pending":0,"recognition":null})"));
    EXPECT_THROW((void)bare.url(), FormatError);
    EXPECT_THROW((void)bare.active(), FormatError);
    EXPECT_THROW((void)bare.entriesEarned(), FormatError);
    EXPECT_EQ(bare.pending(), 0);
    EXPECT_FALSE(bare.recognition());
}

TEST(ReferralSummaryRead, TheProviderAsksTheWebApi) {
    Window w;
    w.site.on("GET", u"/api/referrals"_s,
              ScriptedResponse::json(
                  200, R"({"url":"u","active":0,"pending":0,"entriesEarned":0,"entriesAvailable":0})"));
    // Calls summary() on the repository taken from its provider; referralSummaryProvider itself is
    // not read here.
    const ReferralSummary summary = runTask(referralsOf(w).summary());
    EXPECT_EQ(summary.url(), u"u"_s);
}

} // namespace
} // namespace dadav

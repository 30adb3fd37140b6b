// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loans_repository.h"

#include "core/api/api_providers.h"
#include "core/backend/session_providers.h"
#include "features/loans/loans_providers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs LoansRepository against a scripted site and a scripted backend, so each test sets the
// answer first and then inspects the request that went out. The fixture's repository uses the
// window's own API client and backend client, so a sign-out made through w.backend.client reaches
// it. Loans and friends are answered by w.site; knives, photo uploads and the logout are answered
// by w.backend.server. Expected refusals go mostly through expectLoanFailure, which compares
// message, status and retry flag together.
const QString kLoans = u"/api/loans"_s;
const QString kFriends = u"/api/friends"_s;
const QString kKnives = u"/rest/v1/knives"_s;
// The same member the fixture's repository is built for, so a page with the default viewer belongs
// to the account that asks.
const std::string kMeId = test::kScriptedMember.toStdString();

// The lender is the scripted member, so a row inside a default page reads as a loan the viewer has
// lent.
Json loanRow(const char* id) {
    return Json{{"id", id},
                {"state", "active"},
                {"lender_user_id", kMeId},
                {"loaned_at", "2026-12-01"},
                {"loan_today", "2026-12-16"},
                {"updated_at", "t1"}};
}

// Pass another `viewer` to get a well-formed page that belongs to someone else.
QByteArray page(Json items, bool more = false, const std::string& viewer = kMeId) {
    return dumpJson(Json{{"viewer_id", viewer}, {"has_more", more}, {"items", std::move(items)}});
}

// Expects `task` to fail with a LoanException of these values.
template <typename T>
void expectLoanFailure(QCoro::Task<T> task, const QString& message, int status, bool retryOnly,
                       const char* what = "") {
    // Only LoanException is caught. Any other exception leaves the helper and fails the test, so a
    // wrong exception type cannot pass as the expected refusal.
    try {
        (void)runTask(std::move(task));
        ADD_FAILURE() << "no failure: " << what;
    } catch (const LoanException& e) {
        EXPECT_EQ(e.message(), message) << what;
        EXPECT_EQ(e.status(), status) << what;
        EXPECT_EQ(e.retryOnly(), retryOnly) << what;
    }
}

struct LoansRepositoryTest : ::testing::Test {
    // Must stay above `repository`: members are initialised in declaration order, and the
    // repository's initialiser reads from `w`.
    test::ScriptedWindow w;
    LoansRepository repository{w.container->read(apiClientProvider), w.backend.client, test::kScriptedMember};
};

TEST_F(LoansRepositoryTest, ListSendsItsQueryAndReadsThePage) {
    w.site.on("GET", kLoans, ScriptedResponse::json(200, page(Json::array({loanRow("l-1")}), true)));
    const LoanPage first = runTask(repository.list());
    // A call without arguments asks for live loans in both directions from the first row.
    EXPECT_EQ(w.site.last().decodedQuery(), u"state=live&direction=all&offset=0"_s);
    EXPECT_EQ(w.site.last().header("content-type"), "application/json");
    EXPECT_TRUE(first.hasMore);
    ASSERT_EQ(first.items.size(), 1u);
    EXPECT_TRUE(first.items[0].lender());

    // The route's id travels only as an encoded query value.
    (void)runTask(repository.list(u"history"_s, u"in"_s, 100, u"a&b=c d"_s));
    // Compares the raw query, because a decoded one would hide missing escapes. An unescaped & in
    // the id would start a second parameter; here "a&b=c d" has to arrive as a%26b%3Dc%20d.
    EXPECT_EQ(w.site.last().query, u"state=history&direction=in&offset=100&id=a%26b%3Dc%20d"_s);
}

TEST_F(LoansRepositoryTest, APageForAnotherViewerIsRefused) {
    // Status 200 and a sound row: only viewer_id differs from the account, so the 401 expected
    // below comes from the repository and not from the server.
    w.site.on("GET", kLoans,
              ScriptedResponse::json(
                  200, page(Json::array({loanRow("l-1")}), false, "22222222-2222-4222-8222-222222222222")));
    expectLoanFailure(repository.list(), u"Sign in to see your loans."_s, 401, false);
}

TEST_F(LoansRepositoryTest, ByIdWithNoneOneOrManyLoans) {
    w.site.onceThen("GET", kLoans, ScriptedResponse::json(200, page(Json::array())));
    // An empty page is a successful answer, yet for a single loan it becomes a 404 failure.
    expectLoanFailure(repository.byId(u"l-1"_s), u"This loan is no longer available."_s, 404, false);
    // byId asks for state=all, where list() defaults to live, so the lookup is not limited to live
    // loans.
    EXPECT_EQ(w.site.last().decodedQuery(), u"state=all&direction=all&offset=0&id=l-1"_s);

    w.site.onceThen("GET", kLoans, ScriptedResponse::json(200, page(Json::array({loanRow("l-1")}))));
    EXPECT_EQ(runTask(repository.byId(u"l-1"_s)).id(), u"l-1"_s);

    w.site.onceThen("GET", kLoans,
                    ScriptedResponse::json(200, page(Json::array({loanRow("l-1"), loanRow("l-2")}))));
    // Two rows for one id count as a malformed answer, hence JsonFormatError instead of
    // LoanException, even though the first row has the right id.
    EXPECT_THROW((void)runTask(repository.byId(u"l-1"_s)), JsonFormatError);
}

TEST_F(LoansRepositoryTest, SaveCountsOnlyAnOkTrueAndSendsTheBodyAsItIs) {
    // The null note is deliberate test data: the body comparison below fails if a null member is
    // dropped on the way.
    const Json body = {{"op", "open"}, {"id", "l-1"}, {"data", {{"direction", "out"}, {"note", nullptr}}}};
    const struct {
        int status;
        QByteArray answer;
        // Empty means that the save must succeed.
        std::optional<QString> message;
        // The status carried by the exception, not the HTTP status: a 200 that does not confirm
        // the save is reported as 0.
        int failStatus;
        // True for the unconfirmed 200 answers and the 500, false for the 409. The 400 row is true
        // because its answer says retryOnly itself.
        bool retryOnly;
    } cases[] = {
        {200, R"({"ok":true})", std::nullopt, 0, false},
        {200, R"({"ok":false})", u"Could not confirm the save. Please try again."_s, 0, true},
        {200, R"({"ok":"true"})", u"Could not confirm the save. Please try again."_s, 0, true},
        {200, R"({})", u"Could not confirm the save. Please try again."_s, 0, true},
        {200, R"([{"ok":true}])", u"Could not confirm the response. Please try again."_s, 0, true},
        {200, "not json", u"Could not confirm the response. Please try again."_s, 0, true},
        {409, R"({"error":"conflict","message":"This loan changed."})", u"This loan changed."_s, 409, false},
        {400, R"({"error":"x","message":"Refused.","retryOnly":true})", u"Refused."_s, 400, true},
        {500, R"({"error":"x"})", u"Loans are temporarily unavailable. Please try again."_s, 500, true},
    };
    for (const auto& c : cases) {
        w.site.onceThen("POST", kLoans, ScriptedResponse::json(c.status, c.answer));
        if (!c.message) {
            runTask(repository.save(body));
            EXPECT_EQ(w.site.last().jsonBody(), body);
            EXPECT_EQ(w.site.last().header("content-type"), "application/json");
        } else {
            // The answer's text is passed as `what`, so a failed expectation names the row of the
            // table it came from.
            expectLoanFailure(repository.save(body), *c.message, c.failStatus, c.retryOnly,
                              c.answer.constData());
        }
    }
}

TEST_F(LoansRepositoryTest, NoAnswerAtAllMayBeRetriedUnchanged) {
    ScriptedResponse dropped;
    // Without an answer there is no HTTP status, so 0 is expected. The save may or may not have
    // landed, so only an unchanged retry is allowed.
    dropped.dropConnection = true;
    w.site.on("POST", kLoans, dropped);
    expectLoanFailure(repository.save(Json{{"op", "open"}}),
                      u"Could not connect. Your entries are still here; try again."_s, 0, true);
}

TEST_F(LoansRepositoryTest, TheAccountIsCheckedBeforeSendingAndAfterTheAnswer) {
    w.site.on("GET", kLoans, ScriptedResponse::json(200, page(Json::array())));
    // Built for a different member than the one signed in on the shared client. The message tells
    // the two checks apart: a foreign page would say "Sign in to see your loans." instead.
    LoansRepository other(w.container->read(apiClientProvider), w.backend.client,
                          u"22222222-2222-4222-8222-222222222222"_s);
    expectLoanFailure(other.list(), u"Sign in to manage your loans."_s, 401, false);
    expectLoanFailure(other.loanableItems(), u"Sign in to manage your loans."_s, 401, false);
    expectLoanFailure(other.uploadPhoto(u"l-1"_s, "jpeg"), u"Sign in to manage your loans."_s, 401, false);
    // The list would go to the site and the knives read to the backend, so both logs have to be
    // empty.
    EXPECT_TRUE(w.site.requests().isEmpty());
    EXPECT_TRUE(w.backend.server.requestsTo(kKnives).isEmpty());

    // The member signs out while the answer is on its way: the answer is refused.
    ScriptedResponse late = ScriptedResponse::json(200, page(Json::array({loanRow("l-1")})));
    // Leaves time for the sign-out to complete while the list answer is still pending.
    late.delay = 300ms;
    w.site.on("GET", kLoans, late);
    w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
    // The task starts running when it is called, so the check before sending passes while the
    // member is still signed in. Moving this below signOut() would test the first check again.
    auto listing = repository.list();
    runTask(w.backend.client->auth().signOut());
    expectLoanFailure(std::move(listing), u"Sign in to manage your loans."_s, 401, false);
}

TEST_F(LoansRepositoryTest, DisposeCancelsRequestsInFlightAndFailsEveryLaterCall) {
    ScriptedResponse late = ScriptedResponse::json(200, page(Json::array()));
    // Long enough for the request to be still unanswered when dispose() runs.
    late.delay = 2s;
    w.site.on("GET", kLoans, late);
    auto listing = repository.list();
    // Lets pending events run so that the request is under way before it is cancelled.
    test::drainEvents();
    repository.dispose();
    // A cancelled request looks like a lost connection: status 0 and retry-only. Calls made after
    // dispose() fail differently, with the 401 sign-in message.
    expectLoanFailure(std::move(listing), u"Could not connect. Your entries are still here; try again."_s, 0,
                      true);
    expectLoanFailure(repository.friends(), u"Sign in to manage your loans."_s, 401, false);
    expectLoanFailure(repository.save(Json::object()), u"Sign in to manage your loans."_s, 401, false);
}

TEST(LoansRepositoryProvider, SignedOutFailsAndASignOutDisposesTheRepository) {
    test::ScriptedWindow signedOut{QString()};
    try {
        (void)signedOut.container->read(loansRepositoryProvider);
        ADD_FAILURE() << "signed out, the provider gave a repository";
    } catch (const LoanException& e) {
        EXPECT_EQ(e.message(), u"Sign in to manage your loans."_s);
        EXPECT_EQ(e.status(), 401);
    }

    test::ScriptedWindow w;
    w.site.on("GET", kFriends, ScriptedResponse::json(200, R"({"friends":[]})"));
    std::shared_ptr<LoansRepository> held;
    // fireImmediately hands over the current repository during listen() itself, which the
    // assertion on `held` just below depends on.
    auto listener = w.container->listen(
        loansRepositoryProvider, [&](const auto&, const std::shared_ptr<LoansRepository>& r) { held = r; },
        {.fireImmediately = true});
    ASSERT_TRUE(held);
    // A second owner keeps this first repository alive even if the listener replaces `held` after
    // the sign-out.
    const auto old = held;
    // Succeeds while signed in, so the later failure of the same call can be put down to the
    // sign-out.
    EXPECT_TRUE(runTask(old->friends()).empty());
    w.backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
    runTask(w.backend.client->auth().signOut());
    // Gives the provider a chance to react to the sign-out before the old repository is used
    // again.
    test::drainEvents();
    expectLoanFailure(old->friends(), u"Sign in to manage your loans."_s, 401, false);
}

TEST_F(LoansRepositoryTest, FriendsAreReadInTheServersOrder) {
    // Zed with f2 comes before Ada with f1, so sorting by either id or name would change the
    // result and fail the test.
    w.site.onceThen(
        "GET", kFriends,
        ScriptedResponse::json(200, R"({"friends":[{"id":"f2","name":"Zed"},{"id":"f1","name":"Ada"}]})"));
    EXPECT_EQ(runTask(repository.friends()),
              (std::vector<LoanChoice>{{u"f2"_s, u"Zed"_s}, {u"f1"_s, u"Ada"_s}}));
    // A missing list, a missing name and a numeric id: one bad entry refuses the whole answer
    // instead of being skipped.
    for (const QByteArray& bad : {QByteArray(R"({})"), QByteArray(R"({"friends":[{"id":"f1"}]})"),
                                  QByteArray(R"({"friends":[{"id":1,"name":"A"}]})")}) {
        w.site.onceThen("GET", kFriends, ScriptedResponse::json(200, bad));
        EXPECT_THROW((void)runTask(repository.friends()), JsonFormatError) << bad.constData();
    }
}

// `from` keeps ids distinct across pages: knifeRows(500, 500) gives k500 to k999.
QByteArray knifeRows(int count, int from = 0) {
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(Json{{"id", "k" + std::to_string(from + i)}, {"brand", "Brand"}, {"model", nullptr}});
    return dumpJson(rows);
}

TEST_F(LoansRepositoryTest, LoanableItemsAreReadInPagesOf500UntilAShortPage) {
    // `pages` holds the row count of each scripted answer. Only a page shorter than 500 ends the
    // reading, so exactly 1000 items take three reads, the last one empty, while 499 items take
    // one.
    const struct {
        std::vector<int> pages;
        std::size_t items;
    } cases[] = {{{500, 500, 0}, 1000}, {{499}, 499}, {{0}, 0}};
    for (const auto& c : cases) {
        // The log is shared by the cases, and the number of reads below must count this case
        // alone.
        w.backend.server.clearRequests();
        int from = 0;
        for (int n : c.pages) {
            w.backend.server.onceThen("GET", kKnives, ScriptedResponse::json(200, knifeRows(n, from)));
            from += n;
        }
        const std::vector<LoanChoice> items = runTask(repository.loanableItems());
        EXPECT_EQ(items.size(), c.items);
        const auto reads = w.backend.server.requestsTo(kKnives);
        ASSERT_EQ(reads.size(), qsizetype(c.pages.size()));
        if (!items.empty()) {
            // With a null model the label is the brand alone, without a trailing space.
            EXPECT_EQ(items.front(), (LoanChoice{u"k0"_s, u"Brand"_s}));
        }
        for (qsizetype i = 0; i < reads.size(); ++i) {
            const QString query = reads[i].decodedQuery();
            EXPECT_TRUE(query.contains(u"select=id,brand,model"_s)) << query.toStdString();
            EXPECT_TRUE(query.contains(u"user_id=eq."_s + test::kScriptedMember));
            // Filtering is left to the server: archived, sold, for-sale and deleted knives are
            // excluded there, as is any quantity other than 1.
            EXPECT_TRUE(query.contains(u"is_archived=eq.false"_s));
            EXPECT_TRUE(query.contains(u"sold_at=is.null"_s));
            EXPECT_TRUE(query.contains(u"for_sale_at=is.null"_s));
            EXPECT_TRUE(query.contains(u"deleted_at=is.null"_s));
            EXPECT_TRUE(query.contains(u"quantity=eq.1"_s));
            // The id comes last to break ties. Without it, knives of equal brand and model could
            // change places between reads, and paging by offset could repeat or miss some.
            EXPECT_TRUE(query.contains(u"order=brand.asc.nullslast,model.asc.nullslast,id.asc.nullslast"_s))
                << query.toStdString();
            // The offset grows by full pages, so the third read asks for offset=1000.
            EXPECT_TRUE(query.endsWith(u"&offset="_s + QString::number(i * 500) + u"&limit=500"_s))
                << query.toStdString();
        }
    }
}

TEST_F(LoansRepositoryTest, PhotoBoundsAreCheckedBeforeAnythingIsSent) {
    // The limit itself is accepted and one byte more is refused. An empty photo is refused with
    // the same message.
    const struct {
        qsizetype size;
        bool sent;
    } cases[] = {{0, false}, {kLoanPhotoMaxBytes + 1, false}, {kLoanPhotoMaxBytes, true}, {1, true}};
    for (const auto& c : cases) {
        w.backend.server.clearRequests();
        try {
            (void)runTask(repository.uploadPhoto(u"loan-1"_s, QByteArray(c.size, 'x')));
        } catch (const LoanException& e) {
            // A LoanException is right only for sizes refused before sending. The accepted sizes
            // fail later, with another exception type.
            EXPECT_FALSE(c.sent) << c.size;
            EXPECT_EQ(e.message(), u"Choose a photo under 8 MB."_s);
            EXPECT_FALSE(e.retryOnly());
        } catch (const std::exception&) {
            EXPECT_TRUE(c.sent) << c.size; // the scripted storage does not know the fresh file name
        }
        // Takes every backend request, not just uploads, so a refused size must have caused no
        // traffic there at all.
        const auto sent = w.backend.server.requests();
        // An assertion rather than an expectation, because sent[0] is read next.
        ASSERT_EQ(sent.size(), c.sent ? 1 : 0) << c.size;
        if (c.sent) {
            const QString prefix =
                u"/storage/v1/object/knife-covers/"_s + test::kScriptedMember + u"/loan-1/"_s;
            EXPECT_TRUE(sent[0].path.startsWith(prefix)) << sent[0].path.toStdString();
            EXPECT_TRUE(sent[0].path.endsWith(u".jpg"_s));
            // Between the prefix and the 4 characters of ".jpg" the fresh file name has exactly
            // 36.
            EXPECT_EQ(sent[0].path.size(), prefix.size() + 36 + 4);
            EXPECT_EQ(sent[0].header("content-type"), "image/jpeg");
            EXPECT_EQ(sent[0].header("cache-control"), "max-age=31536000");
            EXPECT_EQ(sent[0].header("x-upsert"), "false");
            // The content is plain 'x' bytes, so this also shows that the repository sends what it
            // is given without checking that it is a JPEG.
            EXPECT_EQ(sent[0].body.size(), c.size);
        }
    }
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// The board's web-API calls against a scripted site: the requests as sent, the answers as read,
// and the refusals.
#include "features/trading/case_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/state/provider_container.h"
#include "features/trading/case_providers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Pins the requests CaseRepository sends and how it reads the answers, with no backend behind it.
// The window's scripted site plays the web API: a test sets an answer for a method and path, runs
// a call to its end and inspects the last request the site received. Answers given with `onceThen`
// are used up in the order they were queued, while one set with `on` serves repeated calls, so the
// order of calls in a test must match its script. The last test goes through the comments provider
// instead, to check how its key becomes a request.
const QString kBoard = u"/api/trading/case"_s;
const QString kWants = u"/api/case/wants"_s;
const QString kComments = u"/api/case/comments"_s;

class CaseRepositoryTest : public ::testing::Test {
protected:
    // Taken from the container, as the controllers do, so the calls run through the provider's own
    // wiring; the reference counts on the container keeping the repository.
    [[nodiscard]] CaseRepository& repo() { return *window.container->read(caseRepositoryProvider); }
    [[nodiscard]] test::ScriptedHttpServer& site() { return window.site; }

    test::ScriptedWindow window;
};

TEST_F(CaseRepositoryTest, BrowseSendsOnlyWhatDiffersFromTheDefaults) {
    site().on("GET", kBoard, ScriptedResponse::json(200, R"({"items":[],"wants":[]})"));
    // The queries are compared in encoded form and in a fixed order. In "a&b c" the "&" must
    // become %26, or the site would read a second parameter; the default filter must give no query
    // at all.
    const struct {
        CaseBrowseFilter filter;
        std::optional<QString> id;
        QString query;
    } cases[] = {
        {{}, std::nullopt, QString()},
        {{.sort = u"views"_s}, std::nullopt, u"sort=views"_s},
        {{.category = u"pen"_s, .kind = u"iso"_s, .q = u"a&b c"_s},
         std::nullopt,
         u"q=a%26b%20c&category=pen&kind=iso"_s},
        {{}, u"k/1"_s, u"id=k%2F1"_s},
    };
    for (const auto& c : cases) {
        (void)runTask(repo().browse(c.filter, c.id));
        EXPECT_EQ(site().last().query, c.query);
    }
    EXPECT_EQ(site().last().method, "GET");
}

TEST_F(CaseRepositoryTest, BrowseReadsBothListsAndFailsOnABadEntry) {
    // Three answers for the three reads below: a good feed, an item whose knife_id is a number,
    // and a refusal.
    site().onceThen("GET", kBoard,
                    ScriptedResponse::json(200, R"({"items":[{"knife_id":"k1","seller_id":"u1"}],
                                                    "wants":[{"id":"w1","user_id":"u2"}]})"));
    site().onceThen("GET", kBoard,
                    ScriptedResponse::json(200, R"({"items":[{"knife_id":7,"seller_id":"u1"}]})"));
    site().onceThen("GET", kBoard, ScriptedResponse::json(503, R"({"message":"Down for a bit."})"));
    const CaseFeed feed = runTask(repo().browse());
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.items.front().knifeId(), u"k1"_s);
    ASSERT_EQ(feed.wants.size(), 1u);
    EXPECT_EQ(feed.wants.front().userId(), u"u2"_s);
    // The read throws as a whole; it does not return a feed with the bad item left out.
    EXPECT_THROW((void)runTask(repo().browse()), JsonFormatError);
    try {
        (void)runTask(repo().browse());
        FAIL() << "a refusal passes as ApiException";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 503);
        // The refusal's body has a "message" but no "error", so the code falls back to
        // "request_failed" while the site's own text is kept.
        EXPECT_EQ(e.error(), u"request_failed"_s);
        EXPECT_EQ(e.message(), u"Down for a bit."_s);
    }
}

TEST_F(CaseRepositoryTest, CreateWantSendsGivenFieldsAndReadsEitherId) {
    // An answer without a usable id is not a failure: {"id":12} holds a number and {"ok":true}
    // holds no id, and both give none from a call that succeeded.
    const struct {
        const char* answer;
        std::optional<QString> id;
    } cases[] = {
        {R"({"id":"w1"})", u"w1"_s},
        {R"({"want":{"id":"w2"}})", u"w2"_s},
        {R"({"id":12})", std::nullopt},
        {R"({"ok":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        site().onceThen("POST", kWants, ScriptedResponse::json(200, c.answer));
        EXPECT_EQ(runTask(repo().createWant({.title = u"Shaman"_s})), c.id) << c.answer;
    }
    // With only a title given, the other fields are absent from the body and not sent as null.
    EXPECT_EQ(site().last().jsonBody(), Json({{"title", "Shaman"}}));

    site().onceThen("POST", kWants, ScriptedResponse::json(200, R"({"id":"w3"})"));
    (void)runTask(repo().createWant({.title = u"T"_s,
                                     .body = u"b"_s,
                                     .brand = u"Spyderco"_s,
                                     .model = u"Shaman"_s,
                                     .category = u"knife"_s,
                                     .budget = 12.5,
                                     .currency = u"EUR"_s}));
    // Compared as text, which also pins the order of the keys and the budget as a bare number.
    EXPECT_EQ(
        dumpJsonText(site().last().jsonBody()),
        R"({"title":"T","body":"b","brand":"Spyderco","model":"Shaman","category":"knife","budget":12.5,"currency":"EUR"})");
}

TEST_F(CaseRepositoryTest, DeleteWantNeedsItsIdConfirmed) {
    // FullyEncoded is needed to see the path as sent; QUrl's default text form would show %20 as a
    // space again.
    EXPECT_EQ(deleteWantRequest(u"a/b c"_s).url.toString(QUrl::FullyEncoded), u"/api/case/wants/a%2Fb%20c"_s);

    site().on("DELETE", u"/api/case/wants/w1"_s, ScriptedResponse::json(200, R"({"ok":true,"id":"w1"})"));
    runTask(repo().deleteWant(u"w1"_s));

    // Each of these comes with status 200 and must still fail: another want's id, "true" as a text
    // instead of a boolean, and no "ok" at all.
    const char* unconfirmed[] = {R"({"ok":true,"id":"w2"})", R"({"ok":"true","id":"w9"})", R"({"id":"w9"})"};
    for (const char* answer : unconfirmed) {
        site().on("DELETE", u"/api/case/wants/w9"_s, ScriptedResponse::json(200, answer));
        try {
            runTask(repo().deleteWant(u"w9"_s));
            FAIL() << answer;
        } catch (const ApiException& e) {
            // 0 and not 200, since the failure lies in the answer's content and no HTTP refusal
            // took place.
            EXPECT_EQ(e.status(), 0);
            EXPECT_EQ(e.error(), u"delete_failed"_s);
            EXPECT_EQ(e.message(), u"Could not confirm ISO deletion."_s);
        }
    }
    // A real refusal keeps its own status and is not turned into "delete_failed";
    // DeleteCaseWantControl relies on 401 to tell an expired session from other failures.
    site().on("DELETE", u"/api/case/wants/w8"_s, ScriptedResponse::json(401, R"({"error":"unauthorized"})"));
    try {
        runTask(repo().deleteWant(u"w8"_s));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 401);
    }
}

TEST_F(CaseRepositoryTest, ThreadsCommentsMessagesAndViews) {
    // The second comment has no "body", and the thread still holds two entries: a missing body
    // does not fail the read.
    site().on("GET", kComments,
              ScriptedResponse::json(200, R"({"items":[{"user_id":"u1","body":"first"},{"user_id":"u2"}]})"));
    const std::vector<CaseComment> thread = runTask(repo().comments(u"k1"_s, std::nullopt));
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread.front().body(), u"first"_s);
    // Only the id that was given becomes a parameter; the other one is left out, not sent empty.
    EXPECT_EQ(site().last().query, u"knife_id=k1"_s);
    (void)runTask(repo().comments(std::nullopt, u"w1"_s));
    EXPECT_EQ(site().last().query, u"want_id=w1"_s);

    site().on("POST", kComments, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(repo().postComment(u"Nice"_s, std::nullopt, u"w1"_s));
    EXPECT_EQ(dumpJsonText(site().last().jsonBody()), R"({"want_id":"w1","body":"Nice"})");

    const QString fromListing = u"/api/conversations/from-listing"_s;
    site().onceThen("POST", fromListing, ScriptedResponse::json(200, R"({"id":"c1"})"));
    site().onceThen("POST", fromListing, ScriptedResponse::json(200, R"({"id":5})"));
    EXPECT_EQ(runTask(repo().messageMember(u"Hi"_s, u"k1"_s, std::nullopt)), u"c1"_s);
    EXPECT_EQ(dumpJsonText(site().last().jsonBody()), R"({"knife_id":"k1","body":"Hi"})");
    // The number 5 as id throws here, unlike in createWant, where it would give none: without an
    // id there is no conversation to open.
    EXPECT_THROW((void)runTask(repo().messageMember(u"Hi"_s, u"k1"_s, std::nullopt)), JsonFormatError);

    site().on("POST", u"/api/trading/case/view"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(repo().recordView(u"w1"_s, u"iso"_s));
    EXPECT_EQ(dumpJsonText(site().last().jsonBody()), R"({"id":"w1","type":"iso"})");
}

TEST_F(CaseRepositoryTest, ThreadProviderSplitsItsKeyAtTheFirstColon) {
    // The part before the first colon picks the parameter and the rest is the id, colons included:
    // "want:a:b" asks for want "a:b". A split at the last colon would ask for "b".
    site().on("GET", kComments, ScriptedResponse::json(200, R"({"items":[]})"));
    (void)runTask(test::awaited(window.container->future(caseCommentsProvider(u"want:a:b"_s))));
    EXPECT_EQ(site().last().decodedQuery(), u"want_id=a:b"_s);
    (void)runTask(test::awaited(window.container->future(caseCommentsProvider(u"knife:k:1"_s))));
    EXPECT_EQ(site().last().decodedQuery(), u"knife_id=k:1"_s);
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/provenance_repository.h"

#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"
#include "features/selling/selling_providers.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Pins how ownership records are read, rated, summed up and linked, and then how the repository
// exchanges them with its two servers. The first tests need no server: they parse small JSON texts
// and compare the results, mostly through tables of cases. The fixture tests run a real repository
// against a scripted backend for the two reads and a scripted site for hand-off, claim and
// cancellation. They check both the answers and the bodies that were sent, with claim() also
// checked through the cache it shares with the fixture.
ProvenanceEvent eventOf(const char* json) {
    return ProvenanceEvent::fromJson(parseJson(std::string_view(json)));
}

TEST(ProvenanceEventTest, ReadsEveryFieldAndItsDefaults) {
    // The id arrives as the number 7 and is kept as the text "7", and a whole number written 2.0
    // is accepted as sequence 2. Such leniency does not extend to the handle, as the wrong types
    // below show.
    const ProvenanceEvent full = eventOf(R"({"id":7,"seq":2.0,"kind":"transfer","actor_handle":"ann",
        "actor_display_name":"Ann","counterparty_ref":"met at show","counterparty_label":"Bob",
        "counterparty_claimed":true,"occurred_on":"2024-03-05","note":"boxed","supersedes_event_id":null,
        "event_hash":"ab","created_at":"2024-03-06T10:00:00Z"})");
    EXPECT_EQ(full.id, u"7"_s);
    EXPECT_EQ(full.seq, 2);
    EXPECT_EQ(full.kind, u"transfer"_s);
    EXPECT_EQ(full.actorHandle, u"ann"_s);
    EXPECT_EQ(full.actorDisplayName, u"Ann"_s);
    EXPECT_EQ(full.counterpartyRef, u"met at show"_s);
    EXPECT_EQ(full.counterpartyLabel, u"Bob"_s);
    EXPECT_TRUE(full.counterpartyClaimed);
    EXPECT_EQ(full.occurredOn, u"2024-03-05"_s);
    EXPECT_EQ(full.note, u"boxed"_s);
    EXPECT_EQ(full.eventHash, u"ab"_s);
    EXPECT_EQ(full.createdAt, u"2024-03-06T10:00:00Z"_s);

    // An empty object is a valid event: absent fields fall back to their defaults instead of
    // failing the read.
    const ProvenanceEvent bare = eventOf("{}");
    EXPECT_EQ(bare.kind, u"attestation"_s);
    EXPECT_FALSE(bare.counterpartyClaimed);
    EXPECT_EQ(bare.occurredOn, std::nullopt);
    EXPECT_EQ(bare.createdAt, QString());

    // One wrong type for each of three fields: a number as a handle, text as a flag, a list as a
    // note.
    for (const char* wrong :
         {R"({"actor_handle":3})", R"({"counterparty_claimed":"yes"})", R"({"note":[]})"}) {
        SCOPED_TRACE(wrong);
        EXPECT_THROW((void)eventOf(wrong), JsonFormatError);
    }
}

TEST(ProvenanceEventTest, RepliesOfAListOrNull) {
    EXPECT_TRUE(provenanceEventsOf(Json()).empty());
    // The bare 3 is dropped and the object before it survives, so one odd entry does not cost the
    // whole record.
    const auto events = provenanceEventsOf(parseJson(std::string_view(R"([{"kind":"minted"},3])")));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, u"minted"_s);
    EXPECT_THROW((void)provenanceEventsOf(Json::object()), JsonFormatError);

    EXPECT_EQ(provenancePreviewOf(Json::array()), std::nullopt);
    EXPECT_EQ(provenancePreviewOf(Json()), std::nullopt);
    // The first entry alone decides: the 3 in front gives no preview, although an object follows
    // it.
    EXPECT_EQ(provenancePreviewOf(parseJson(std::string_view("[3,{}]"))), std::nullopt);
    // Of two entries the first is used. Its variant is a single blank, so the title is made of
    // brand and model without a trailing space, and the missing category falls back to "knife".
    const auto preview = provenancePreviewOf(parseJson(std::string_view(
        R"([{"item_id":"p1","brand":"Spyderco","model":"Para 3","variant":" ","expired":true},{"brand":"x"}])")));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->title(), u"Spyderco Para 3"_s);
    EXPECT_EQ(preview->category, u"knife"_s);
    EXPECT_TRUE(preview->expired);
    EXPECT_FALSE(preview->alreadyClaimed);
    // A number does not stand in for a flag: 1 is refused where true is expected.
    EXPECT_THROW((void)provenancePreviewOf(parseJson(std::string_view(R"([{"expired":1}])"))),
                 JsonFormatError);
}

// The order of the rules matters as much as the rules: an event can meet several of them, and the
// rows with two reasons show which one takes precedence.
TEST(ProvenanceConfidenceTest, FirstMatchWins) {
    struct Case {
        const char* name;
        const char* event;
        ProvenanceConfidence confidence;
    };
    // 2023 has 365 days, so from 1 January 2023 to 1 January 2024 is exactly the limit and still
    // attested; one day later makes 366 and the event is only asserted. A claim keeps its
    // confirmation over a gap of four years. Where a date is missing or unreadable, or the record
    // precedes the event, the delay rule does not apply.
    const std::vector<Case> cases{
        {"gap beats claimed", R"({"kind":"gap_declared","counterparty_claimed":true})",
         ProvenanceConfidence::gap},
        {"claimed", R"({"kind":"transfer","counterparty_claimed":true})", ProvenanceConfidence::confirmed},
        {"claim whatever the dates",
         R"({"kind":"claim","occurred_on":"2020-01-01","created_at":"2024-01-01T00:00:00Z"})",
         ProvenanceConfidence::confirmed},
        {"exactly 365 days", R"({"occurred_on":"2023-01-01T00:00:00Z","created_at":"2024-01-01T00:00:00Z"})",
         ProvenanceConfidence::attested},
        {"one day more", R"({"occurred_on":"2023-01-01T00:00:00Z","created_at":"2024-01-02T00:00:00Z"})",
         ProvenanceConfidence::asserted},
        {"recorded before it happened",
         R"({"occurred_on":"2024-06-01T00:00:00Z","created_at":"2020-01-01T00:00:00Z"})",
         ProvenanceConfidence::attested},
        {"no occurred_on", R"({"created_at":"2024-01-02T00:00:00Z"})", ProvenanceConfidence::attested},
        {"unreadable created_at", R"({"occurred_on":"2000-01-01T00:00:00Z","created_at":"soon"})",
         ProvenanceConfidence::attested},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(confidenceOf(eventOf(c.event)), c.confidence);
    }
}

// In these rows the owners are one more than the transfers, confirmed or not: two transfers make 3
// owners, and two gaps without a transfer leave 1. The parts about transfers and gaps disappear
// when there are none, and "transfer" takes its plural from the total, as in "1 of 1 transfer".
TEST(ProvenanceSummaryTest, CountsOwnersTransfersAndGaps) {
    struct Case {
        std::vector<const char*> events;
        QString summary;
    };
    const std::vector<Case> cases{
        {{}, u"No history recorded yet."_s},
        {{R"({"kind":"minted"})"}, u"1 owner recorded"_s},
        {{R"({"kind":"minted"})", R"({"kind":"transfer"})",
          R"({"kind":"transfer","counterparty_claimed":true})", R"({"kind":"gap_declared"})"},
         u"3 owners recorded \u00b7 1 of 2 transfers confirmed \u00b7 1 declared gap"_s},
        {{R"({"kind":"transfer","counterparty_claimed":true})"},
         u"2 owners recorded \u00b7 1 of 1 transfer confirmed"_s},
        {{R"({"kind":"gap_declared"})", R"({"kind":"gap_declared"})"},
         u"1 owner recorded \u00b7 2 declared gaps"_s},
    };
    for (const Case& c : cases) {
        std::vector<ProvenanceEvent> events;
        for (const char* e : c.events)
            events.push_back(eventOf(e));
        EXPECT_EQ(provenanceSummary(events), c.summary);
    }
}

TEST(ProvenanceTransferTest, LinksUnderTheSiteOrigin) {
    struct Case {
        const char* reply;
        QString web;
        QString app;
    };
    // A missing `url` is built from the token, a path is placed under the origin, and a full
    // address is kept even on another host. The app link follows the token in each row. With
    // neither member in the reply, both links simply end in "/p/".
    const std::vector<Case> cases{
        {R"({"token":"t1"})", u"https://dadav.example/p/t1"_s, u"dadav://p/t1"_s},
        {R"({"token":"t2","url":"/p/t2"})", u"https://dadav.example/p/t2"_s, u"dadav://p/t2"_s},
        {R"({"token":"t3","url":"https://elsewhere.example/p/t3"})", u"https://elsewhere.example/p/t3"_s,
         u"dadav://p/t3"_s},
        {R"({})", u"https://dadav.example/p/"_s, u"dadav://p/"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto links =
            provenanceTransferOf(parseJson(std::string_view(c.reply)), u"https://dadav.example/"_s);
        EXPECT_EQ(links.webLink, c.web);
        EXPECT_EQ(links.appLink, c.app);
    }
}

// Each test gets a fresh repository whose reads go to `backend` and whose web-API posts go to
// `site`. The repository uses the container's own cache store, so a snapshot written by a test is
// the one claim() marks. Its site origin is deliberately different from the address of `site`:
// links are then seen to come from the origin passed in and not from the server that answered.
class ProvenanceRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripted backend starts with a signed-in session; its user id names the cache
        // entries and is the member cancelTransfer() accepts.
        member = backend.client->auth().currentSession()->user.id;
        container = test::offlineWindowContainer(backend, dir).apiSiteUrl(site.url().toString()).container();
        cache = container->read(offlineCacheStoreProvider);
        repo = std::make_unique<ProvenanceRepository>(backend.client, container->read(apiClientProvider),
                                                      cache, u"https://dadav.example"_s);
    }

    // Members are destroyed in reverse order, so the repository, the cache handle and the
    // container go before the directory and the servers they work with. Keep the servers and the
    // directory first.
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    TempDir dir;
    QString member;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<OfflineCacheStore> cache;
    std::unique_ptr<ProvenanceRepository> repo;
};

TEST_F(ProvenanceRepositoryTest, ReadsTheChainAndThePreviewThroughTheirProcedures) {
    // A null reply stands for an empty record, not a failure, so chain() must return an empty list
    // here.
    backend.server.on("POST", u"/rest/v1/rpc/provenance_chain"_s, ScriptedResponse::json(200, "null"));
    backend.server.on("POST", u"/rest/v1/rpc/provenance_lookup_claim"_s,
                      ScriptedResponse::json(200, R"([{"brand":"A","model":"B","already_claimed":true}])"));
    EXPECT_TRUE(runTask(repo->chain(u"p1"_s)).empty());
    const auto preview = runTask(repo->lookupClaim(u"tok"_s));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->alreadyClaimed);
    const auto requests = backend.server.requests();
    ASSERT_EQ(requests.size(), 2U);
    // The parameter names are part of the contract with the procedures: the item goes out as
    // p_item and the token as p_token.
    EXPECT_EQ(requests[0].jsonBody(), Json({{"p_item", "p1"}}));
    EXPECT_EQ(requests[1].jsonBody(), Json({{"p_token", "tok"}}));

    // Scripting the same path again replaces its answer. An object in place of a list has to
    // surface as an error through the whole read, not just in the parser.
    backend.server.on("POST", u"/rest/v1/rpc/provenance_chain"_s,
                      ScriptedResponse::json(200, R"({"kind":"x"})"));
    EXPECT_THROW((void)runTask(repo->chain(u"p1"_s)), JsonFormatError);
}

TEST_F(ProvenanceRepositoryTest, TransferAndClaimPostTheirBodies) {
    site.on("POST", u"/api/provenance/transfer"_s, ScriptedResponse::json(200, R"({"token":"abc"})"));
    const ProvenanceTransfer links = runTask(repo->transfer(u"k1"_s));
    EXPECT_EQ(links.webLink, u"https://dadav.example/p/abc"_s);
    EXPECT_EQ(site.requests().back().jsonBody(), Json({{"knifeId", "k1"}}));

    // Both snapshots must exist before the claim, or there would be no entry whose age could be
    // checked afterwards.
    for (const QString& key : {u"vault:list:archived=0:sold=0"_s, u"vault:portfolio-summary"_s})
        (void)runTask(cache->writeJson(member, key, Json::array()));
    site.on("POST", u"/api/provenance/claim"_s, ScriptedResponse::json(200, R"({"knifeId":"k9"})"));
    EXPECT_EQ(runTask(repo->claim(u"abc"_s)), u"k9"_s);
    EXPECT_EQ(site.requests().back().jsonBody(), Json({{"token", "abc"}}));
    for (const QString& key : {u"vault:list:archived=0:sold=0"_s, u"vault:portfolio-summary"_s}) {
        SCOPED_TRACE(key.toStdString());
        const auto entry = runTask(cache->readJson(member, key));
        ASSERT_TRUE(entry);
        // A stale mark keeps the entry and sets its fetch time back to the epoch, so the old
        // content can still be read.
        EXPECT_EQ(entry->fetchedAt, Timestamp::unixEpoch());
    }
    // A claim whose reply names no item still succeeds and gives an empty id.
    site.on("POST", u"/api/provenance/claim"_s, ScriptedResponse::json(200, R"({})"));
    EXPECT_EQ(runTask(repo->claim(u"abc"_s)), QString());
    // The server's own wording has to reach the caller, so the message in the error body is
    // compared and not just the fact of a failure.
    site.on("POST", u"/api/provenance/claim"_s,
            ScriptedResponse::json(409, R"({"error":"already_claimed","message":"Already claimed."})"));
    try {
        (void)runTask(repo->claim(u"abc"_s));
        // Reached only if claim() returns in spite of the 409.
        FAIL() << "claimed twice";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), u"Already claimed."_s);
    }
}

TEST_F(ProvenanceRepositoryTest, CancelTransferChecksTheMemberAndTheConfirmation) {
    struct Case {
        const char* name;
        QString userId;
        const char* reply;
        std::optional<int> status; // none: succeeds
        int posts;
    };
    // The first row is the only success. The next three are answered with status 200 but without a
    // boolean true, and so end as 503 after one post. The last row has a good reply waiting, but
    // the wrong member is refused before sending, which the count of 0 proves.
    const std::vector<Case> cases{
        {"confirmed", member, R"({"ok":true})", std::nullopt, 1},
        {"ok false", member, R"({"ok":false})", 503, 1},
        {"no ok", member, R"({})", 503, 1},
        {"ok as text", member, R"({"ok":"true"})", 503, 1},
        {"another member", u"22222222-2222-4222-8222-222222222222"_s, R"({"ok":true})", 401, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the requests of earlier rows would add up and the count for each row would
        // be wrong.
        site.clearRequests();
        site.on("POST", u"/api/loans"_s, ScriptedResponse::json(200, c.reply));
        try {
            runTask(repo->cancelTransfer(u"k1"_s, c.userId));
            // Getting here means no exception came, which is right only for a row without a
            // status.
            EXPECT_FALSE(c.status);
        } catch (const ApiException& e) {
            // An assertion, not an expectation, because the next lines read the optional's value.
            ASSERT_TRUE(c.status);
            EXPECT_EQ(e.status(), *c.status);
            EXPECT_EQ(e.message(), *c.status == 401 ? u"Sign in to manage this item."_s
                                                    : u"Could not confirm cancellation. Try again."_s);
        }
        ASSERT_EQ(int(site.requests().size()), c.posts);
        // A refused row has no first request to look at.
        if (c.posts > 0) {
            EXPECT_EQ(site.requests()[0].jsonBody(), Json({{"op", "cancel_transfer"}, {"knife_id", "k1"}}));
        }
    }
}

} // namespace
} // namespace dadav

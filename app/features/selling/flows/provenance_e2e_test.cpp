// SPDX-License-Identifier: GPL-3.0-or-later
// Hand-offs and The Case against the local backend: a link, the signed-out preview, a second
// member's claim, "Already claimed", cancelling; listing and unlisting, and a lent item refused;
// another member who can neither hand off the item nor read its tokens; no token in a log line.
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_store.h"
#include "features/selling/listing_texts.h"
#include "features/selling/provenance_repository.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/log_capture.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Plays hand-offs and listings through real repositories, with two newly made members for each
// test. The seller acts first, then the result is checked from the other sides: the buyer's
// repository, a visitor without a session, or a fresh read of the stored item. Calls that should
// be turned down go through refusal(), which hands back the server's answer for its code or status
// to be compared. The tests need the local backend running and the API's base address in the
// environment.
const QString kSite = u"https://dadav.example"_s;

// One member's view of the system. The harness and the repository are built on the same client, so
// both act under the same sign-in.
struct Member {
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<test::VaultHarness> harness;
    std::unique_ptr<ProvenanceRepository> provenance;
};

class ProvenanceE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing backend fails the test instead of skipping it. The fatal failure also returns
        // from SetUp, and the test body is then not run.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        seller = memberNamed("seller");
        buyer = memberNamed("buyer");
    }
    Member memberNamed(const char* who) {
        Member m;
        // A new address for each call keeps the members, and so their items, apart from those of
        // other tests.
        m.client = members.signInAs(test::DevstackMembers::newEmail(who));
        m.harness = std::make_unique<test::VaultHarness>(m.client);
        // The repository shares the harness's cache, so the two work on the same cached data. The
        // API address comes from the environment, whereas kSite is the base expected in web links.
        m.provenance = std::make_unique<ProvenanceRepository>(
            m.client, test::apiClientOver(m.client, QUrl(qEnvironmentVariable("DADAV_API_BASE"))),
            m.harness->sharedCache(), kSite);
        return m;
    }
    Knife insert(Member& m, const char* brand) {
        Knife knife;
        knife.brand = QString::fromUtf8(brand);
        knife.model = u"Hand-off"_s;
        // Returns the stored item, whose id the later calls need.
        return runTask(m.harness->repo().insert(knife, GateContext()));
    }
    static QString tokenOf(const ProvenanceTransfer& links) {
        return links.appLink.mid(u"dadav://p/"_s.size());
    }
    // Runs a task that is expected to be refused. An empty result means it went through, so
    // callers assert on it before reading the code. Any other kind of exception passes on and
    // fails the test.
    template <typename T>
    static std::optional<ApiException> refusal(QCoro::Task<T> task) {
        try {
            (void)runTask(std::move(task));
        } catch (const ApiException& e) {
            return e;
        }
        return std::nullopt;
    }

    test::DevstackMembers members;
    Member seller;
    Member buyer;
};

TEST_F(ProvenanceE2eTest, AHandOffIsPreviewedClaimedOnceAndRecorded) {
    // Has to start before the token exists, so that every line logged during the hand-off is
    // included in the check at the end.
    test::LogCapture http(u"dadav.http"_s);
    const Knife knife = insert(seller, "Handed");
    const ProvenanceTransfer links = runTask(seller.provenance->transfer(knife.id));
    const QString token = tokenOf(links);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(links.webLink, kSite + u"/p/"_s + token);
    // The item is read again because the copy from insert() was made before the hand-off gave it a
    // record.
    const Knife linked = runTask(seller.harness->repo().get(knife.id, true));
    ASSERT_TRUE(linked.provenanceItemId);

    // A visitor who is not signed in sees the preview.
    InMemorySessionStore store;
    // The new session store holds no sign-in, so this client reads as a visitor.
    auto visitor = std::make_shared<BackendClient>(members.config(), store);
    const auto preview = runTask(readProvenanceClaim(visitor, token));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->title(), u"Handed Hand-off"_s);
    EXPECT_FALSE(preview->expired);
    EXPECT_FALSE(preview->alreadyClaimed);
    // An unknown token is an ordinary empty answer, not an exception.
    EXPECT_EQ(runTask(readProvenanceClaim(visitor, u"no-such-token"_s)), std::nullopt);

    // The seller cannot claim their own; the buyer can, once.
    const auto own = refusal(seller.provenance->claim(token));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->error(), u"own_item"_s);
    const QString claimed = runTask(buyer.provenance->claim(token));
    ASSERT_FALSE(claimed.isEmpty());
    // The claim returns the id of the item in the buyer's own vault, so the buyer can read it
    // directly.
    const Knife received = runTask(buyer.harness->repo().get(claimed, true));
    EXPECT_EQ(received.brand, u"Handed"_s);
    // The record goes along with the piece: the buyer's item points to the same one as the
    // seller's.
    EXPECT_EQ(received.provenanceItemId, linked.provenanceItemId);
    const auto again = refusal(buyer.provenance->claim(token));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message(), u"This hand-off has already been accepted."_s);
    // A claimed link can still be looked up, which is how the claim screen can tell "Already
    // claimed" from "Link not found".
    EXPECT_TRUE(runTask(readProvenanceClaim(visitor, token))->alreadyClaimed);

    // Both owners read the record: opened, handed on (confirmed), received.
    const auto chain = runTask(buyer.provenance->chain(*linked.provenanceItemId));
    ASSERT_EQ(chain.size(), 3U);
    EXPECT_EQ(chain[0].kind, u"minted"_s);
    EXPECT_EQ(chain[1].kind, u"transfer"_s);
    EXPECT_TRUE(chain[1].counterpartyClaimed);
    EXPECT_EQ(chain[2].kind, u"claim"_s);
    // The three events hold one transfer, hence two owners; the "claim" event adds neither an
    // owner nor a transfer to the count.
    EXPECT_EQ(provenanceSummary(chain), u"2 owners recorded \u00b7 1 of 1 transfer confirmed"_s);
    EXPECT_EQ(runTask(seller.provenance->chain(*linked.provenanceItemId)).size(), 3U);

    for (const QString& line : http.lines())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

TEST_F(ProvenanceE2eTest, CancellingExpiresTheUnclaimedLinks) {
    const Knife knife = insert(seller, "Cancelled");
    const QString token = tokenOf(runTask(seller.provenance->transfer(knife.id)));
    runTask(seller.provenance->cancelTransfer(knife.id, seller.harness->member()));
    InMemorySessionStore store;
    auto visitor = std::make_shared<BackendClient>(members.config(), store);
    // Cancelling does not delete the link: the lookup still finds it and reports it as expired.
    EXPECT_TRUE(runTask(readProvenanceClaim(visitor, token))->expired);
    const auto late = refusal(buyer.provenance->claim(token));
    ASSERT_TRUE(late);
    // The claim is refused as well, so the expiry is more than a mark on the preview.
    EXPECT_EQ(late->error(), u"expired"_s);
}

TEST_F(ProvenanceE2eTest, AnotherMemberCanNeitherHandOffNorReadTheRecord) {
    const Knife knife = insert(seller, "Guarded");
    const auto handOff = refusal(buyer.provenance->transfer(knife.id));
    ASSERT_TRUE(handOff);
    // The status is "not found" rather than "forbidden", so by itself it does not tell the buyer
    // that the item exists.
    EXPECT_EQ(handOff->status(), 404);
    const auto cancel = refusal(buyer.provenance->cancelTransfer(knife.id, buyer.harness->member()));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->status(), 404);

    (void)runTask(seller.provenance->transfer(knife.id));
    const Knife linked = runTask(seller.harness->repo().get(knife.id, true));
    // For a member without a part in it, the chain reads as empty instead of raising an error.
    EXPECT_TRUE(runTask(buyer.provenance->chain(*linked.provenanceItemId)).empty());
    // The tokens' table shows no member a row, not even the seller.
    for (Member* m : {&buyer, &seller}) {
        const auto read = m->client->from(u"provenance_tokens"_s).select(u"token"_s);
        // Either outcome keeps the tokens hidden: a reply without rows or a refused read. Rows in
        // the reply are what fails the test.
        try {
            const PostgrestResponse rows = runTask(read.execute());
            EXPECT_TRUE(rows.data.empty()) << dumpJsonText(rows.data);
        } catch (const std::exception&) {
            SUCCEED(); // refused outright
        }
    }
}

TEST_F(ProvenanceE2eTest, TheCaseListsAndUnlistsAndALentItemIsRefused) {
    const Knife knife = insert(seller, "Listed");
    // Positional values, so their order matters: currency, intent, note, asking price and the time
    // of listing.
    const CaseListingValues listed{u"USD"_s, u"sell"_s, u"Boxed"_s, 120.0, u"2026-01-02T03:04:05Z"_s};
    const Knife saved = *runTask(seller.harness->repo().update(knife.id, caseListingPatch(listed)));
    EXPECT_TRUE(saved.forSaleAt);
    EXPECT_EQ(saved.askPrice, 120.0);
    EXPECT_EQ(saved.askNote, u"Boxed"_s);
    // Empty values produce a patch that clears the listing time and the price, which is how an
    // item is taken off sale.
    const Knife unlisted = *runTask(seller.harness->repo().update(knife.id, caseListingPatch({})));
    EXPECT_FALSE(unlisted.forSaleAt);
    EXPECT_FALSE(unlisted.askPrice);

    // Writes the loan straight into the table, with the member as $1 and the item as $2, so the
    // test does not depend on the app's own lending flow.
    test::DevstackMembers::runAsSuperuser("insert into public.loans (user_id, knife_id) values ($1, $2)",
                                          {seller.harness->member().toUtf8(), knife.id.toUtf8()});
    // This is the patch that was accepted above; the loan is what makes the difference now.
    EXPECT_THROW((void)runTask(seller.harness->repo().update(knife.id, caseListingPatch(listed))),
                 VaultLoanConflictException);
    const auto handOff = refusal(seller.provenance->transfer(knife.id));
    ASSERT_TRUE(handOff);
    // The hand-off is turned down for the same loan, here as an error code from the API instead of
    // a vault exception.
    EXPECT_EQ(handOff->error(), u"loan_conflict"_s);
}

} // namespace
} // namespace dadav

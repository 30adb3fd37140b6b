// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/ebay_repository.h"

#include "core/api/api_exception.h"
#include "core/state/provider_container.h"
#include "features/selling/selling_providers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs the repository against a scripted web API and checks both directions: the exact bodies and
// headers sent, and the records or exceptions that come back. The fixture supplies a repository
// from the provider container and the id of the signed-in member, which the writes must carry.
// Each test scripts its replies first, since the call that follows is answered from them, and then
// inspects the last request or the list of all requests. The body builder is tested on its own,
// without the fixture.
const QString kPolicies = u"/api/ebay/policies"_s;
const QString kList = u"/api/ebay/list"_s;
const QString kDisconnect = u"/api/ebay/disconnect"_s;

// The order of the fields matters: the repository and the member id are both taken from the
// window, so it must be constructed before them.
struct EbayRepositoryTest : ::testing::Test {
    test::ScriptedWindow w;
    std::shared_ptr<EbayRepository> repo = w.container->read(ebayRepositoryProvider);
    QString member = w.backend.member();
};

// The raised rows each miss a known refusal by one detail: another code under 409, the two codes
// with their statuses swapped or changed, and a code in different letter case. They fail if the
// match is loosened to the status or the code alone.
TEST_F(EbayRepositoryTest, ConnectionTurnsTheTwoKnownRefusalsIntoStatesAndRaisesTheRest) {
    const struct {
        int status;
        const char* body;
        std::optional<EbayConnectionState> state; // none: raised
    } cases[] = {
        {409, R"({"error":"not_connected","message":"Connect first."})", EbayConnectionState::unconnected()},
        {503, R"({"error":"not_configured","message":"Off."})", EbayConnectionState::switchedOff()},
        {409, R"({"error":"conflict","message":"No."})", std::nullopt},
        {503, R"({"error":"not_connected"})", std::nullopt},
        {409, R"({"error":"Not_Connected"})", std::nullopt},
        {500, R"({"error":"not_configured"})", std::nullopt},
    };
    for (const auto& c : cases) {
        w.site.onceThen("GET", kPolicies, ScriptedResponse::json(c.status, c.body));
        // A row with a state expects a normal return, and a row without one expects the exception
        // to reach the caller.
        if (c.state) {
            EXPECT_EQ(runTask(repo->connection()), *c.state) << c.body;
        } else {
            // Written out instead of using EXPECT_THROW because the status is checked too. The
            // failure line is reached only if nothing was thrown.
            try {
                (void)runTask(repo->connection());
                ADD_FAILURE() << c.body;
            } catch (const ApiException& e) {
                EXPECT_EQ(e.status(), c.status);
            }
        }
    }
    // A successful status with an object where a list belongs: the call itself works, so the error
    // must come from parsing and be of the other type.
    w.site.onceThen("GET", kPolicies, ScriptedResponse::json(200, R"({"payment":{"id":"p"}})"));
    EXPECT_THROW((void)runTask(repo->connection()), JsonFormatError);
    w.site.onceThen("GET", kPolicies, ScriptedResponse::json(200, R"({"locations":[{"id":"home"}]})"));
    const auto state = runTask(repo->connection());
    EXPECT_TRUE(state.connected);
    ASSERT_EQ(state.locations.size(), 1u);
    // The bearer comes from the shared client; the read carries no account guard.
    EXPECT_EQ(w.site.last().header("Authorization"), "Bearer access-1");
    EXPECT_TRUE(w.site.last().body.isEmpty());
}

// Compares whole body texts, so a renamed key, a changed order or an additional key fails the
// test.
TEST_F(EbayRepositoryTest, WritesSendTheirBodiesInTheWebApisKeyOrder) {
    // One reply serves setup, publish and draft, because each parser reads its own keys and
    // ignores the rest.
    w.site.on("POST", kList, ScriptedResponse::json(200, R"({"created":["a"],"offerId":"o1","url":"u"})"));
    w.site.on("POST", kDisconnect, ScriptedResponse::json(200, "{}"));

    (void)runTask(repo->setup(u"1 Main St"_s, u"Boise"_s, u"ID"_s, u"83702"_s, u"US"_s, u"k1"_s, member));
    EXPECT_EQ(w.site.last().body,
              R"({"knifeId":"k1","action":"setup","addressLine1":"1 Main St","city":"Boise",)"
              R"("stateOrProvince":"ID","postalCode":"83702","countryCode":"US"})");
    (void)runTask(repo->publish(u"k1"_s, u"o1"_s, member));
    EXPECT_EQ(w.site.last().body, R"({"knifeId":"k1","action":"publish","offerId":"o1"})");
    // Only the item and the price are set, so the body must hold just the four keys that are
    // always sent, with 120 written as 120.0.
    EXPECT_EQ(runTask(repo->createDraft({.knifeId = u"k1"_s, .price = 120}, member)).offerId, u"o1"_s);
    EXPECT_EQ(w.site.last().body,
              R"({"knifeId":"k1","action":"draft","exportPrivatePhotos":true,"price":120.0})");
    runTask(repo->disconnect(member));
    EXPECT_EQ(w.site.last().path, kDisconnect);
    EXPECT_EQ(w.site.last().header("Authorization"), "Bearer access-1");
}

// The first row goes through the ways a value can be blank: spaces, a line break, an empty text
// and no value. The second fills everything and expects trimmed texts, and the third gives only
// the last id, which must appear without the three before it.
TEST(EbayDraftBody, LeavesOutBlankTextsAndEmptyIdsAndKeepsTheOrder) {
    const struct {
        EbayDraftInput input;
        const char* body;
    } cases[] = {
        {{.knifeId = u"k"_s,
          .price = 99.5,
          .typeAspect = u"  "_s,
          .notes = u" \n"_s,
          .fulfillmentPolicyId = QString(),
          .paymentPolicyId = std::nullopt,
          .returnPolicyId = QString(),
          .merchantLocationKey = QString()},
         R"({"knifeId":"k","action":"draft","exportPrivatePhotos":true,"price":99.5})"},
        {{.knifeId = u"k"_s,
          .price = 1000000,
          .weightOz = 6,
          .typeAspect = u" Multi-Tool "_s,
          .notes = u" Box and papers "_s,
          .fulfillmentPolicyId = u"f"_s,
          .paymentPolicyId = u"p"_s,
          .returnPolicyId = u"r"_s,
          .merchantLocationKey = u"home"_s},
         R"({"knifeId":"k","action":"draft","exportPrivatePhotos":true,"price":1000000.0,"weightOz":6.0,)"
         R"("typeAspect":"Multi-Tool","notes":"Box and papers","fulfillmentPolicyId":"f","paymentPolicyId":"p",)"
         R"("returnPolicyId":"r","merchantLocationKey":"home"})"},
        {{.knifeId = u"k"_s, .price = 5, .merchantLocationKey = u"home"_s},
         R"({"knifeId":"k","action":"draft","exportPrivatePhotos":true,"price":5.0,"merchantLocationKey":"home"})"},
    };
    // Compares the serialised text and not the JSON values, so that key order and number format
    // count as well.
    for (const auto& c : cases)
        EXPECT_EQ(ebayDraftBody(c.input).dump(), c.body);
}

// Successful replies are scripted although none should be used: a write that got past the account
// check would then return normally and fail its assertion.
TEST_F(EbayRepositoryTest, AWriteForAnotherMemberIsRefusedBeforeAnythingIsSent) {
    w.site.on("POST", kList, ScriptedResponse::json(200, "{}"));
    w.site.on("POST", kDisconnect, ScriptedResponse::json(200, "{}"));
    // Stands for a member other than the signed-in one, whose id the other tests pass.
    const QString other = u"22222222-2222-4222-8222-222222222222"_s;
    EXPECT_THROW((void)runTask(repo->setup(u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"US"_s, u"k1"_s, other)),
                 ApiAccountGuardException);
    EXPECT_THROW((void)runTask(repo->createDraft({.knifeId = u"k1"_s, .price = 1}, other)),
                 ApiAccountGuardException);
    EXPECT_THROW((void)runTask(repo->publish(u"k1"_s, u"o"_s, other)), ApiAccountGuardException);
    EXPECT_THROW(runTask(repo->disconnect(other)), ApiAccountGuardException);
    // The exceptions alone would not show when the check ran; the empty request list proves that
    // it came before sending.
    EXPECT_TRUE(w.site.requests().isEmpty());
}

// Covers two failures of the same call: a refusal by the web API, whose own message must reach the
// caller, and a successful reply that cannot be parsed.
TEST_F(EbayRepositoryTest, FailuresPassUnchangedAndAReplyOfTheWrongShapeIsATypeFailure) {
    w.site.onceThen(
        "POST", kList,
        ScriptedResponse::json(422, R"({"error":"bad_price","message":"Price too low for eBay."})"));
    try {
        (void)runTask(repo->createDraft({.knifeId = u"k1"_s, .price = 1}, member));
        ADD_FAILURE();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), u"Price too low for eBay."_s);
    }
    // The offer id is usable here, yet the text under "warnings" fails the whole reply, so no
    // partly filled draft is returned.
    w.site.onceThen("POST", kList, ScriptedResponse::json(200, R"({"offerId":"o","warnings":"w"})"));
    EXPECT_THROW((void)runTask(repo->createDraft({.knifeId = u"k1"_s, .price = 1}, member)), JsonFormatError);
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/provenance_claim_controller.h"

#include "core/state/provider_container.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs the claim screen's controller against a scripted lookup on the backend and scripted claims
// on the site. screen() scripts the lookup first, because the controller starts listening to its
// preview on construction, and returns once loading is over. Navigation goes no further than the
// visited list, so tests compare the locations asked for. The signed-out case reuses the whole
// fixture with no member.
const QString kLookup = u"/rest/v1/rpc/provenance_lookup_claim"_s;
const QString kClaim = u"/api/provenance/claim"_s;

class ProvenanceClaimControllerTest : public ::testing::Test {
protected:
    explicit ProvenanceClaimControllerTest(QString member = test::kScriptedMember)
        : window(std::move(member)) {}

    // The default token contains "+" and "/", which have to be encoded in a location but sent
    // unchanged in a claim.
    std::unique_ptr<ProvenanceClaimController> screen(const char* lookup, QString token = u"tok+1/2"_s) {
        window.backend.server.on("POST", kLookup, ScriptedResponse::json(200, lookup));
        auto controller = std::make_unique<ProvenanceClaimController>(
            *window.container, std::move(token),
            [this](const QString& location) { visited.append(location); });
        test::processEventsUntil([&] { return !controller->loading(); }, std::chrono::seconds(5));
        return controller;
    }

    test::ScriptedWindow window;
    QStringList visited;
};

TEST_F(ProvenanceClaimControllerTest, ThePanelFollowsThePreview) {
    struct Case {
        const char* name;
        const char* lookup;
        std::optional<QString> title; // none: the card
    };
    // The second case fixes the order of the checks, as both of its marks are set. The fourth
    // gives text where a true or false is expected, so the lookup itself fails.
    const std::vector<Case> cases{
        {"no such link", "[]", u"Link not found"_s},
        {"claimed and expired", R"([{"brand":"A","expired":true,"already_claimed":true}])",
         u"Already claimed"_s},
        {"expired", R"([{"brand":"A","expired":true}])", u"Link expired"_s},
        {"unreadable", R"([{"expired":"soon"}])", u"Claim unavailable"_s},
        {"open", R"([{"brand":"A","model":"B"}])", std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preview provider is keyed by token. A fresh one for each case, t0 to t4, stops a
        // case from seeing the preview of the one before.
        auto controller = screen(c.lookup, u"t"_s + QString::number(n++));
        const auto deadEnd = controller->deadEnd();
        EXPECT_EQ(deadEnd ? std::optional(deadEnd->title) : std::nullopt, c.title);
        if (!c.title) {
            EXPECT_EQ(controller->preview()->title(), u"A B"_s);
        }
    }
    auto expired = screen(R"([{"expired":true}])", u"t9"_s);
    EXPECT_EQ(expired->deadEnd()->message,
              u"Hand-off links last 90 days. Ask the seller to send a fresh one."_s);
    expired->back();
    EXPECT_EQ(visited.back(), u"/vault"_s);
}

TEST_F(ProvenanceClaimControllerTest, TheDetailLine) {
    // Without a date or a handle the line is the category alone, with no stray separators.
    EXPECT_EQ(screen(R"([{"brand":"A","category":"multi_tool"}])", u"a"_s)->detailLine(), u"Multi Tool"_s);
    EXPECT_EQ(screen(R"([{"brand":"A"}])", u"b"_s)->detailLine(), u"Knife"_s);
    EXPECT_EQ(
        screen(R"([{"brand":"A","occurred_on":"2026-01-02","seller_handle":"ann"}])", u"c"_s)->detailLine(),
        u"Knife \u00b7 handed over 2026-01-02 \u00b7 from @ann"_s);
}

TEST_F(ProvenanceClaimControllerTest, OnePressSendsOneClaimAndLandsOnTheItem) {
    auto controller = screen(R"([{"brand":"A"}])");
    EXPECT_EQ(controller->buttonText(), u"Claim this hand-off"_s);
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"ok":true,"knifeId":"k9"})");
    // Holds the first claim open so that the second press falls within it.
    slow.delay = std::chrono::milliseconds(200);
    window.site.on("POST", kClaim, slow);
    auto done = std::make_shared<bool>(false);
    // Pointer and flag are passed as parameters so that they live in the coroutine's frame after
    // the temporary lambda is gone.
    [](ProvenanceClaimController* c, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        co_await c->press();
        *flag = true;
    }(controller.get(), done);
    // The press has already run up to its wait for the reply, so the busy text takes precedence
    // over the claim text.
    EXPECT_EQ(controller->buttonText(), u"Claiming\u2026"_s);
    runTask(controller->press());
    ASSERT_TRUE(test::processEventsUntil([&] { return *done; }, std::chrono::seconds(5)));
    EXPECT_EQ(window.site.requestsTo(kClaim).size(), 1);
    // The token travels in the JSON body exactly as given.
    EXPECT_EQ(window.site.requestsTo(kClaim)[0].jsonBody(), Json({{"token", "tok+1/2"}}));
    EXPECT_EQ(visited, QStringList{u"/vault/k9"_s});
}

TEST_F(ProvenanceClaimControllerTest, RefusalsAndAReplyWithoutAnItem) {
    auto controller = screen(R"([{"brand":"A"}])");
    // One-time replies are used up in order: the refusal, then the list, then the lasting reply
    // for the third claim.
    window.site.onceThen(
        "POST", kClaim,
        ScriptedResponse::json(409, R"({"error":"already_claimed","message":"Taken already."})"));
    // A reply of the wrong shape is no ApiException.
    window.site.onceThen("POST", kClaim, ScriptedResponse::json(200, "[]"));
    window.site.on("POST", kClaim, ScriptedResponse::json(200, R"({"ok":true})"));
    runTask(controller->claim());
    // A refusal shows the server's own message instead of the general network text.
    EXPECT_EQ(controller->error(), u"Taken already."_s);
    EXPECT_FALSE(controller->busy());
    runTask(controller->claim());
    EXPECT_EQ(controller->error(), u"Network error \u2014 nothing was changed."_s);
    runTask(controller->claim());
    EXPECT_TRUE(controller->error().isEmpty());
    // Three claims but one move: the two failures stay on the screen. The last reply names no
    // item, so the location ends after the slash.
    EXPECT_EQ(visited, QStringList{u"/vault/"_s});
}

// Same screen with nobody signed in.
class SignedOutClaimTest : public ProvenanceClaimControllerTest {
protected:
    SignedOutClaimTest()
        : ProvenanceClaimControllerTest(QString()) {}
};

TEST_F(SignedOutClaimTest, AVisitorSignsInAndComesBack) {
    auto controller = screen(R"([{"brand":"A"}])");
    EXPECT_FALSE(controller->signedIn());
    EXPECT_EQ(controller->buttonText(), u"Sign in to claim"_s);
    // The same button that claims for a member asks for the login location here, and no claim is
    // sent.
    runTask(controller->press());
    // "/" and "+" of the token's location are encoded too.
    EXPECT_EQ(visited, QStringList{u"/login?next=%2Fp%2Ftok%2B1%2F2"_s});
    EXPECT_TRUE(window.site.requestsTo(kClaim).isEmpty());
    // Twelve is the length of "/login?next=", so what is left is the encoded value; decoding it
    // gives back the path with its token intact.
    EXPECT_EQ(QUrl::fromPercentEncoding(visited.back().mid(12).toLatin1()), u"/p/tok+1/2"_s);
}

} // namespace
} // namespace dadav

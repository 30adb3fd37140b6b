// SPDX-License-Identifier: GPL-3.0-or-later
// The eBay connection against the local backend: the sign-in's pages answered as a browser follows
// them, the refusals of the dev switches, then setup, a draft with blockers, publish and disconnect.
#include "features/selling/ebay_repository.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/backend/backend_client.h"
#include "core/http/http_client.h"
#include "features/selling/flows/ebay_sign_in_flow.h"
#include "testing/devstack_members.h"
#include "testing/log_capture.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;

// Needs a running backend, whose address comes from the environment. The fixture signs a member
// in, and signIn() then walks the connection's redirects one request at a time, choosing for each
// whether the bearer goes along. The connection it makes is kept by the server, so the repository
// calls that follow see it, and the tests depend on that order. The backend's own request log and
// mode switch let the tests check what was sent and force refusals.
const QString kSite = qEnvironmentVariable("DADAV_API_BASE");

struct EbayE2eTest : ::testing::Test {
    // A missing backend fails the test instead of skipping it. GTEST_FAIL returns from here, and
    // GoogleTest does not run the test body after a fatal failure in SetUp.
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signIn("ebay");
        member = client->auth().currentSession()->user.id;
        repo = std::make_unique<EbayRepository>(test::DevstackMembers::api(client));
    }
    // Read from the session at each call instead of being stored, so it is the token the session
    // holds at that moment. Needs a signed-in client.
    QString token() const { return client->auth().currentSession()->accessToken; }

    // One page as a browser asks for it: redirects are reported, not followed.
    HttpResponse get(const QUrl& url, bool bearer) {
        HttpRequest request = HttpRequest::get(url);
        // Following redirects automatically would hide the Location headers and take away the
        // choice of sending the bearer at each step.
        request.redirects = RedirectPolicy::DoNotFollow;
        // Accepts every status, so a 302 comes back as a response for the caller to inspect.
        request.acceptStatus = [](int) { return true; };
        if (bearer)
            request.headers.set("Authorization", "Bearer " + token().toUtf8());
        return runTask(http.send(std::move(request)));
    }
    // Location may be relative: a value such as "/settings" is completed with the host of the page
    // that sent it.
    QUrl location(const HttpResponse& response, const QUrl& from) {
        return from.resolved(QUrl(QString::fromUtf8(response.headers.value("Location"))));
    }
    // Connect, answer the consent page, and hand the callback the bearer as the sign-in sheet does;
    // the status word the site's page ends on.
    QString signIn(const char* answer) {
        const QUrl connect = ebayConnectUrl(kSite);
        const HttpResponse reply = get(connect, true);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this helper
        // returns a string.
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        const QUrl consent(toQString(reply.json()["url"].get<std::string>()));
        const HttpResponse page = get(consent, false);
        EXPECT_TRUE(page.body.contains("id=\"agree\"")) << page.body.toStdString();
        // An absolute path, so it keeps the consent page's host and drops its path and query.
        QUrl answerUrl = consent.resolved(QUrl(u"/__dev/ebay/answer"_s));
        QUrlQuery query;
        query.addQueryItem(u"answer"_s, QString::fromLatin1(answer));
        // The state ties the callback to the sign-in this member started; one the server does not
        // know ends in bad_state, as a later test shows.
        query.addQueryItem(u"state"_s, QUrlQuery(consent).queryItemValue(u"state"_s));
        answerUrl.setQuery(query);
        const HttpResponse toCallback = get(answerUrl, false);
        const QUrl callback = location(toCallback, answerUrl);
        EXPECT_EQ(callback.path(), u"/api/ebay/callback"_s);
        // Without the bearer the callback answers unauthorized, so the redirect cannot simply be
        // followed like the others.
        const HttpResponse end = get(callback, true);
        EXPECT_EQ(end.status, 302);
        const QUrl settings = location(end, callback);
        EXPECT_EQ(settings.path(), u"/settings"_s);
        EXPECT_EQ(get(settings, false).status, 200);
        // The outcome is in the query of the settings address, for example "connected" or
        // "declined".
        return QUrlQuery(settings).queryItemValue(u"ebay"_s);
    }
    Json devRequests() { return get(QUrl(kSite + u"/__dev/ebay/requests"_s), false).json(); }
    // A null mode lifts the switch again.
    void setSwitch(const Json& mode) {
        HttpRequest request = HttpRequest::post(QUrl(kSite + u"/__dev/ebay/switch"_s), Json{{"mode", mode}});
        request.headers.set("Authorization", "Bearer " + token().toUtf8());
        // ASSERT works here because the helper returns nothing. It leaves only the helper, so the
        // calling test carries on.
        ASSERT_EQ(runTask(http.send(std::move(request))).status, 200);
    }
    QString insertItem() {
        const auto inserted =
            runTask(client->from(u"knives"_s)
                        .insert(Json{{"brand", "Ebay"}, {"model", "Test"}, {"category", "knife"}})
                        .select(u"id"_s)
                        .execute());
        // The insert answers with a list of rows, so the id is taken from the first.
        return toQString(inserted.data.at(0)["id"].get<std::string>());
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
    QString member;
    std::unique_ptr<EbayRepository> repo;
    HttpClient http;
};

TEST_F(EbayE2eTest, TheBearerTravelsOnlyOnTheConnectRequestAndTheCallback) {
    // The log may already hold earlier requests; only the entries after this count belong to the
    // sign-in below.
    const size_t before = devRequests().size();
    // Hides the fixture's HTTP client of the same name in this test body; signIn() still uses the
    // client.
    test::LogCapture http(u"dadav.http"_s);
    EXPECT_EQ(signIn("agree"), u"connected"_s);
    // Without this, an empty capture would let the loop below pass with nothing checked.
    ASSERT_FALSE(http.lines().isEmpty());
    for (const QString& line : http.lines()) {
        EXPECT_FALSE(line.contains(token())) << line.toStdString();
        EXPECT_FALSE(line.contains(u"code=dev-"_s)) << line.toStdString();
        if (line.contains(u"state="_s)) {
            EXPECT_TRUE(line.contains(u"state=[redacted]"_s)) << line.toStdString();
        }
    }
    const Json log = devRequests();
    std::vector<std::pair<std::string, bool>> seen;
    for (size_t i = before; i < log.size(); ++i)
        seen.emplace_back(log[i]["path"].get<std::string>(), log[i]["bearer"].get<bool>());
    // Order counts as well as the flags: connect, consent, answer, callback, settings, with the
    // bearer on the first and fourth only.
    const std::vector<std::pair<std::string, bool>> expected{
        {"/api/ebay/connect", true},  {"/__dev/ebay/consent", false}, {"/__dev/ebay/answer", false},
        {"/api/ebay/callback", true}, {"/settings", false},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(runTask(repo->connection()).connected);
}

TEST_F(EbayE2eTest, ADeclinedOrForeignSignInConnectsNothing) {
    EXPECT_EQ(signIn("decline"), u"declined"_s);
    EXPECT_EQ(runTask(repo->connection()), EbayConnectionState::unconnected());
    // A callback whose state the member never started.
    const HttpResponse forged = get(QUrl(kSite + u"/api/ebay/callback?code=x&state=forged"_s), true);
    EXPECT_EQ(QUrlQuery(location(forged, QUrl(kSite))).queryItemValue(u"ebay"_s), u"bad_state"_s);
    // The same address without the bearer: the missing sign-in is reported instead of the bad
    // state.
    const HttpResponse anonymous = get(QUrl(kSite + u"/api/ebay/callback?code=x&state=forged"_s), false);
    EXPECT_EQ(QUrlQuery(location(anonymous, QUrl(kSite))).queryItemValue(u"ebay"_s), u"unauthorized"_s);
    EXPECT_EQ(runTask(repo->connection()), EbayConnectionState::unconnected());
}

// The member is really connected throughout. The switches only cover that up, which the last check
// proves by finding the connection again once the mode is null.
TEST_F(EbayE2eTest, TheDevSwitchesGiveTheTwoRefusalStates) {
    ASSERT_EQ(signIn("agree"), u"connected"_s);
    setSwitch("not_configured");
    EXPECT_EQ(runTask(repo->connection()), EbayConnectionState::switchedOff());
    setSwitch("not_connected");
    EXPECT_EQ(runTask(repo->connection()), EbayConnectionState::unconnected());
    setSwitch(nullptr);
    EXPECT_TRUE(runTask(repo->connection()).connected);
}

TEST_F(EbayE2eTest, SetupDraftWithBlockersPublishAndDisconnect) {
    const QString knife = insertItem();
    // A try block and not EXPECT_THROW, because the status and the error word of the exception are
    // checked too.
    try {
        (void)runTask(repo->createDraft({.knifeId = knife, .price = 10}, member));
        ADD_FAILURE() << "a draft without a connection";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 409);
        EXPECT_EQ(e.error(), u"not_connected"_s);
    }
    ASSERT_EQ(signIn("agree"), u"connected"_s);
    const EbayConnectionState fresh = runTask(repo->connection());
    // Connected but not set up: signing in alone creates neither the policies nor the location.
    EXPECT_FALSE(fresh.setupComplete());

    // Missing setup does not stop the draft. It gets an offer id, and what is missing comes back
    // as blockers that rule out publishing.
    const EbayDraft early = runTask(repo->createDraft({.knifeId = knife, .price = 120}, member));
    EXPECT_FALSE(early.offerId.isEmpty());
    EXPECT_EQ(early.blockers, (QStringList{u"a shipping policy"_s, u"a ship-from location"_s}));
    EXPECT_FALSE(early.canPublish());

    const EbaySetupResult setup =
        runTask(repo->setup(u"1 Main St"_s, u"Boise"_s, u"ID"_s, u"83702"_s, u"US"_s, knife, member));
    EXPECT_FALSE(setup.created.isEmpty());
    // The same address a second time creates nothing, so setup can be repeated without making
    // duplicates.
    EXPECT_TRUE(runTask(repo->setup(u"1 Main St"_s, u"Boise"_s, u"ID"_s, u"83702"_s, u"US"_s, knife, member))
                    .created.isEmpty());
    const EbayConnectionState ready = runTask(repo->connection());
    EXPECT_TRUE(ready.setupComplete());
    ASSERT_TRUE(ready.shipFrom.has_value());
    EXPECT_EQ(ready.shipFrom->city, u"Boise"_s);

    // A second draft for the same item, now with a weight and the ids that the connection reported
    // after setup. This one has no blockers left.
    const EbayDraft draft = runTask(repo->createDraft({.knifeId = knife,
                                                       .price = 120,
                                                       .weightOz = 6,
                                                       .fulfillmentPolicyId = ready.fulfillment[0].id,
                                                       .paymentPolicyId = ready.payment[0].id,
                                                       .returnPolicyId = ready.returns[0].id,
                                                       .merchantLocationKey = ready.locations[0].id},
                                                      member));
    EXPECT_TRUE(draft.canPublish());
    const EbayPublishResult live = runTask(repo->publish(knife, draft.offerId, member));
    // The local backend hands out listing addresses on its own site.
    EXPECT_TRUE(live.url.startsWith(kSite)) << live.url.toStdString();

    // Another member can use neither the item nor the offer.
    auto other = members.signIn("ebay-other");
    // A second signed-in member with a repository of their own; the offer id alone must not be
    // enough to publish.
    EbayRepository theirs(test::DevstackMembers::api(other));
    EXPECT_THROW((void)runTask(theirs.publish(knife, draft.offerId, other->auth().currentSession()->user.id)),
                 ApiException);

    // Disconnecting works while an offer is live and leaves the same state as never having
    // connected.
    runTask(repo->disconnect(member));
    EXPECT_EQ(runTask(repo->connection()), EbayConnectionState::unconnected());
}

} // namespace
} // namespace dadav

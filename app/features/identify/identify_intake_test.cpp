// SPDX-License-Identifier: GPL-3.0-or-later
// Quick capture's identification calls against a scripted web API and storage.
#include "core/api/api_client.h"
#include "features/identify/identify_repository.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Runs the real IdentifyRepository against two scripted servers: one plays sign-in and photo
// storage, the other the web API. A typical test scripts a reply, drives the call to its end with
// runTask, then checks the outcome and the request the server recorded. The account tests combine
// late and signOutDuring to change the session while a reply is still pending. The last test needs
// no server, since manualIdentificationDraft is a plain function.
const QString kMember = test::kScriptedMember;

// Members are built in the order declared, and that order matters: the client needs the address of
// `web`, its session callback reads `backend`, and the repository needs both clients. Destruction
// runs the other way, so the repository goes before the servers it talks to.
class IdentifyIntakeTest : public ::testing::Test {
protected:
    test::ScriptedBackend backend;
    test::ScriptedHttpServer web;
    // The session comes from a callback that reads the backend's member when it is called, so a
    // sign-out in mid-test shows up in it. An empty member text is turned into no member.
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(web.url().toString(), [this] {
        const QString member = backend.member();
        return ApiSession{member.isEmpty() ? std::nullopt : std::optional<QString>(member), u"access-1"_s};
    });
    IdentifyRepository repo{api, backend.client};

    // A QCoro task starts running as soon as it is created, so the one passed in has already made
    // its first account check and sent its request before the sign-out below. That leaves the
    // check after the await to raise the error. The ASSERT here ends only this helper, not the
    // calling test.
    void signOutDuring(auto task) {
        backend.server.on("POST", u"/auth/v1/logout"_s, test::ScriptedResponse::json(204, ""));
        test::runTask(backend.client->auth().signOut());
        ASSERT_TRUE(backend.member().isEmpty());
        try {
            (void)test::runTask(std::move(task));
            // Reached only when the task finished without throwing. An exception of another type
            // leaves the helper and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const ApiAccountGuardException& e) {
            EXPECT_EQ(e.status(), 401);
            EXPECT_EQ(e.error(), u"account_changed"_s);
            EXPECT_EQ(e.message(), u"Your account changed. Reopen identification before trying again."_s);
        }
    }

    static test::ScriptedResponse late(test::ScriptedResponse response) {
        // The delay has to outlast the sign-out. If the reply were handled first, the member would
        // still match and no error would come.
        response.delay = 300ms;
        return response;
    }
};

TEST_F(IdentifyIntakeTest, PhotosGoToTheMembersFolderUnderASafeExtension) {
    const QString prefix = u"/storage/v1/object/knife-covers/"_s + kMember + u"/"_s;
    // Each row gives the extension passed in, the one expected in the stored name, and the content
    // type expected on the upload. The last two rows are not in the allowed list and fall back to
    // "jpg".
    const struct {
        QString ext;
        QString stored;
        QByteArray contentType;
    } cases[] = {
        {u"jpg"_s, u"jpg"_s, "image/jpeg"},   {u"PNG"_s, u"png"_s, "image/png"},
        {u"webp"_s, u"webp"_s, "image/jpeg"}, {u"jpeg"_s, u"jpeg"_s, "image/jpeg"},
        {u"gif"_s, u"jpg"_s, "image/jpeg"},   {u"png/../../x"_s, u"jpg"_s, "image/jpeg"},
    };
    // Read once for the whole table, so the expected names hold only while the scripted clock
    // gives the same time to every upload.
    const QString micros = QString::number(backend.clock.nowUtc().micros());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext.toStdString());
        const QString path = prefix + u"id-"_s + micros + u"."_s + c.stored;
        backend.server.on("POST", path, test::ScriptedResponse::json(200, R"({"Key":"x"})"));
        const QString url = test::runTask(repo.uploadPhoto("PIXELS", c.ext, kMember));
        const test::RecordedRequest& upload = backend.server.last();
        EXPECT_EQ(upload.path, path);
        EXPECT_EQ(upload.body, "PIXELS");
        EXPECT_EQ(upload.header("content-type"), c.contentType);
        EXPECT_EQ(upload.header("x-upsert"), "false");
        // The repository passes only the number of seconds; the "max-age=" in front is added
        // further down.
        EXPECT_EQ(upload.header("cache-control"), "max-age=31536000");
        EXPECT_TRUE(url.endsWith(u"/storage/v1/object/public/knife-covers/"_s + kMember + u"/id-"_s + micros +
                                 u"."_s + c.stored))
            << url.toStdString();
    }
    // Signed out without an expected member: nothing to name the folder by.
    backend.server.on("POST", u"/auth/v1/logout"_s, test::ScriptedResponse::json(204, ""));
    test::runTask(backend.client->auth().signOut());
    // The uploads above share this prefix, so they must be cleared for the last check to speak of
    // the signed-out call alone.
    backend.server.clearRequests();
    // With no expected member the account check passes, and the call then fails for want of an
    // owner before anything is uploaded.
    EXPECT_ANY_THROW(test::runTask(repo.uploadPhoto("PIXELS")));
    EXPECT_TRUE(backend.server.requestsTo(prefix).isEmpty());
}

TEST_F(IdentifyIntakeTest, IdentificationReadsItsReplyStrictly) {
    // The first row holds both a catalogue match and a verification: the match decides the source,
    // while the similarity of 0.8 is still read. The last two rows have neither and keep the
    // default source "none".
    const struct {
        const char* reply;
        bool identified;
        QString source;
        std::optional<double> similarity;
        bool refunded;
    } cases[] = {
        {R"({"identified":true,"confidence":0.9,"draft":{"brand":"B","model":"M"},"catalog":"upc",
            "verification":{"source":"vision","similarity":0.8}})",
         true, u"catalog_upc"_s, 0.8, false},
        {R"({"identified":true,"verification":{"source":"vision"}})", true, u"vision"_s, std::nullopt, false},
        {R"({"identified":true,"verification":{"source":7,"similarity":1}})", true, u"7"_s, 1.0, false},
        {R"({"identified":false,"reason":"blurry","refunded":true})", false, u"none"_s, std::nullopt, true},
        {R"({})", false, u"none"_s, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        web.on("POST", u"/api/vault/identify"_s, test::ScriptedResponse::json(200, c.reply));
        const IdentifyResult result = test::runTask(repo.identify(u"https://img/1.jpg"_s, kMember));
        EXPECT_EQ(result.identified, c.identified);
        EXPECT_EQ(result.verificationSource, c.source);
        EXPECT_EQ(result.similarity, c.similarity);
        EXPECT_EQ(result.refunded, c.refunded);
    }
    // The expected member is not part of the body; only the address is.
    EXPECT_EQ(web.last().jsonBody(), Json::parse(R"({"image_url":"https://img/1.jpg"})"));

    // Each reply has one value of the wrong type, and the last is not an object at all. No
    // expected member is given, so the account checks pass and the error comes from reading the
    // reply.
    for (const char* bad : {R"({"identified":"yes"})", R"({"verification":[1]})", R"({"confidence":"0.5"})",
                            R"({"draft":"none"})", R"({"reason":3})", R"({"refunded":1})", R"([])"}) {
        SCOPED_TRACE(bad);
        web.on("POST", u"/api/vault/identify"_s, test::ScriptedResponse::json(200, bad));
        EXPECT_THROW(test::runTask(repo.identify(u"https://img/1.jpg"_s, std::nullopt)), JsonFormatError);
    }
}

TEST_F(IdentifyIntakeTest, FeedbackSendsTheTenKeysInOrderAndReadsTheRefund) {
    web.on("PATCH", u"/api/vault/identify"_s, test::ScriptedResponse::json(200, R"({"refunded":true})"));
    // Has no draft and no source set, so the body below must show three null predictions and the
    // default "none".
    IdentifyResult result;
    result.confidence = 0.4;
    EXPECT_TRUE(test::runTask(repo.reportIdentificationFeedback(false, u"Brand"_s, std::nullopt, kMember,
                                                                u"https://img/2.jpg"_s, result)));
    // Compares the raw text instead of parsed JSON, which also fixes the order of the keys.
    EXPECT_EQ(web.last().body,
              R"({"image_url":"https://img/2.jpg","verdict":"incorrect","predicted_brand":null,)"
              R"("predicted_model":null,"predicted_variant":null,"corrected_brand":"Brand",)"
              R"("corrected_model":null,"confidence":0.4,"verification_source":"none","similarity":null})");

    result.draft = Json::parse(R"({"brand":"B","model":"M","variant":"V"})");
    // The text "true" is not a boolean, so the call must answer false and not throw.
    web.on("PATCH", u"/api/vault/identify"_s, test::ScriptedResponse::json(200, R"({"refunded":"true"})"));
    EXPECT_FALSE(test::runTask(repo.reportIdentificationFeedback(true, std::nullopt, std::nullopt, kMember,
                                                                 u"https://img/2.jpg"_s, result)));
    const Json sent = web.last().jsonBody();
    EXPECT_EQ(sent["verdict"], "correct");
    EXPECT_EQ(sent["predicted_variant"], "V");
}

TEST_F(IdentifyIntakeTest, EachCallForAMemberStopsWhenTheAccountChanges) {
    // Before sending: another member expected.
    EXPECT_THROW(test::runTask(repo.identify(u"u"_s, u"someone-else"_s)), ApiAccountGuardException);
    EXPECT_THROW(test::runTask(repo.uploadPhoto("P", u"jpg"_s, u"someone-else"_s)), ApiAccountGuardException);
    // The first account check throws before a request is made, so the web API has recorded
    // nothing.
    EXPECT_TRUE(web.requests().isEmpty());

    // After the await: the member signed out while the answer was on its way.
    web.on("POST", u"/api/vault/identify"_s,
           late(test::ScriptedResponse::json(200, R"({"identified":true})")));
    // The member still matches when the request goes out, so only the second check can raise the
    // expected error.
    signOutDuring(repo.identify(u"u"_s, kMember));
}

TEST_F(IdentifyIntakeTest, FeedbackDropsAnAnswerForAnotherMember) {
    web.on("PATCH", u"/api/vault/identify"_s,
           late(test::ScriptedResponse::json(200, R"({"refunded":true})")));
    // The scripted reply does report a refund, but the account check comes before it is read.
    signOutDuring(repo.reportIdentificationFeedback(true, std::nullopt, std::nullopt, kMember, u"u"_s, {}));
}

TEST_F(IdentifyIntakeTest, BarcodeLookupNormalisesTheCodeAndFallsBackWithoutAnAnswer) {
    web.on("POST", u"/api/vault/barcode"_s,
           test::ScriptedResponse::json(200, R"({"draft":{"brand":"B","model":"M","extra":1}})"));
    // The unknown "extra" key must survive: a returned draft is passed on whole, not filtered to
    // known fields.
    EXPECT_EQ(test::runTask(repo.lookupBarcode(u" 4006-381333931 "_s)),
              Json::parse(R"({"brand":"B","model":"M","extra":1})"));
    EXPECT_EQ(web.last().jsonBody(), Json::parse(R"({"code":"4006381333931"})"));

    // Built from the normalised code: "pm2  s30v" becomes upper case with a single space, in the
    // variant and in the note.
    const Json fallback =
        Json::parse(R"({"variant":"PM2 S30V","notes":"Scanned code PM2 S30V — add details."})");
    web.on("POST", u"/api/vault/barcode"_s, test::ScriptedResponse::json(200, R"({"draft":null})"));
    EXPECT_EQ(test::runTask(repo.lookupBarcode(u"pm2  s30v"_s)), fallback);
    // A dropped connection must end in the same fallback as the answered null draft above.
    test::ScriptedResponse dropped;
    dropped.dropConnection = true;
    web.on("POST", u"/api/vault/barcode"_s, dropped);
    EXPECT_EQ(test::runTask(repo.lookupBarcode(u"pm2  s30v"_s)), fallback);

    // An answered failure is not replaced by the fallback; its status and message have to reach
    // the caller.
    web.on("POST", u"/api/vault/barcode"_s,
           test::ScriptedResponse::json(500, R"({"error":"boom","message":"Lookup is down."})"));
    try {
        (void)test::runTask(repo.lookupBarcode(u"pm2 s30v"_s));
        ADD_FAILURE() << "no error";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.message(), u"Lookup is down."_s);
    }

    // Clears the earlier lookups so the final check proves that "ab" was refused without a
    // request.
    web.clearRequests();
    try {
        (void)test::runTask(repo.lookupBarcode(u"ab"_s));
        ADD_FAILURE() << "no error";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.error(), u"bad_request"_s);
        EXPECT_EQ(e.message(), u"That doesn't look like a product code."_s);
    }
    EXPECT_TRUE(web.requests().isEmpty());
}

TEST_F(IdentifyIntakeTest, CodeObservationPostsTheFiveKeys) {
    web.on("POST", u"/api/catalog/upc-observation"_s, test::ScriptedResponse::json(200, "{}"));
    // Arguments follow the declaration: brand, category, code, model, variant. The absent variant
    // must still appear in the body, as null.
    test::runTask(repo.reportUpcObservation(u"B"_s, u"knife"_s, u"4006381333931"_s, u"M"_s, std::nullopt));
    EXPECT_EQ(
        web.last().jsonBody(),
        Json::parse(R"({"code":"4006381333931","brand":"B","model":"M","variant":null,"category":"knife"})"));
}

TEST(ManualIdentificationDraft, KeepsOnlyTheCategoryThePhotoAndTypedNames) {
    // The returned brand "X" must not stand in for the blank typed one, and "steel" is dropped;
    // only the category is taken from the returned draft.
    EXPECT_EQ(
        manualIdentificationDraft(Json::parse(R"({"category":"flashlight","brand":"X","steel":"m390"})"),
                                  u"https://img/3.jpg"_s, u"  "_s, u" Model "_s),
        Json::parse(R"({"category":"flashlight","cover_image_url":"https://img/3.jpg","model":"Model"})"));
    // An empty draft gives the "knife" category, and the absent model leaves its key out.
    EXPECT_EQ(manualIdentificationDraft(Json::object(), u"u"_s, u"Brand"_s, std::nullopt),
              Json::parse(R"({"category":"knife","cover_image_url":"u","brand":"Brand"})"));
}

} // namespace
} // namespace dadav

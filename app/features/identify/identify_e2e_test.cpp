// SPDX-License-Identifier: GPL-3.0-or-later
// The identify flow against the running local backend: a confirmed identification opens the
// editor with the stored photo as cover; a corrected one sends the verdict and gets the credit back.
// A barcode lookup opens the code's draft, and one that gets no answer the fallback draft.
#include "core/api/api_client.h"
#include "core/api/api_providers.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "features/identify/barcode_controller.h"
#include "features/identify/identify_controller.h"
#include "features/identify/identify_repository.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Plain text stands for the image. The tests expect the backend to recognize exactly these bytes,
// while the other text sent in the last test must find nothing.
const QByteArray kKnownPhoto = "DADAV identify fixture: Benchmade Bugout";

class IdentifyE2eTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on with a null
    // client.
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signIn("identify");
        member = signedInUserId(*client).value_or(QString());
        repository = std::make_shared<IdentifyRepository>(test::DevstackMembers::api(client), client);
    }

    // Real upload, identification and feedback, with the dialogs answered at once by `confirm` and
    // `names`. The connection check, the haptics and the photo services stay unset, so the flow
    // has to work without them and pick() is not for this controller.
    std::unique_ptr<IdentifyController> controller(bool confirm, IdentifyController::Names names = {}) {
        IdentifyController::Services s;
        useIdentifyRepository(s, repository);
        s.currentUserId = [this] { return signedInUserId(*client); };
        // Only counts the reads; credits() asks the backend for the balance itself.
        s.refreshCredits = [this]() -> QCoro::Task<void> {
            ++balanceReads;
            co_return;
        };
        // The coroutine reads `confirm` from its closure, which lives in the controller's
        // services, so the controller has to outlive the call.
        s.confirmResult = [confirm](IdentifyResult) -> QCoro::Task<bool> { co_return confirm; };
        s.askWhatItWas = [names]() -> QCoro::Task<IdentifyController::Names> { co_return names; };
        s.go = [this](QString location, QVariant extra) { wentTo.emplace_back(location, extra); };
        auto made = std::make_unique<IdentifyController>(std::move(s), IdentifyController::Options{});
        QObject::connect(made.get(), &IdentifyController::snackBar,
                         [this](const QString& text) { snacks << text; });
        return made;
    }

    // Reads the stored balance from the backend on each call, past anything the controller holds.
    // A null balance counts as 0.
    double credits() {
        auto query = client->from(u"profiles"_s).select(u"credit_balance"_s).eq(u"id"_s, member);
        // Makes the answer one object, so the field can be read directly; the verdict query below
        // gets an array.
        query.single();
        const Json row = test::runTask(query.execute()).data;
        return row.at("credit_balance").is_null() ? 0 : row.at("credit_balance").get<double>();
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
    QString member;
    std::shared_ptr<IdentifyRepository> repository;
    std::vector<std::pair<QString, QVariant>> wentTo;
    QStringList snacks;
    int balanceReads = 0;
};

TEST_F(IdentifyE2eTest, AConfirmedIdentificationOpensTheEditorWithTheStoredCover) {
    // A balance of exactly 1 makes the charge visible: it must be 0 afterwards.
    test::DevstackMembers::setCredits(*client, 1, std::nullopt);
    auto flow = controller(true);
    test::runTask(flow->identify(kKnownPhoto, u"jpg"_s), std::chrono::seconds(30));
    EXPECT_EQ(flow->errorText(), std::nullopt);
    ASSERT_EQ(wentTo.size(), 1u);
    EXPECT_EQ(wentTo[0].first, u"/vault/new"_s);
    const QVariantMap draft = wentTo[0].second.toMap();
    EXPECT_EQ(draft.value(u"model"_s), u"Bugout"_s);
    // The cover is stored under the member's own id, which shows that the photo was uploaded for
    // the signed-in member.
    EXPECT_TRUE(draft.value(u"cover_image_url"_s).toString().contains(u"/knife-covers/"_s + member + u'/'));
    EXPECT_EQ(credits(), 0);
    // A lower bound, because the feedback running in the background may read the balance again.
    EXPECT_GE(balanceReads, 1);
}

// The balance goes from 1 to 0 with the identification and back to 1 with the refund, so the final
// 1 counts only together with the refunded verdict row.
TEST_F(IdentifyE2eTest, ACorrectionSendsTheVerdictAndGivesTheCreditBack) {
    test::DevstackMembers::setCredits(*client, 1, std::nullopt);
    auto flow = controller(false, {u"Spyderco"_s, u"Para 3"_s});
    test::runTask(flow->identify(kKnownPhoto, u"jpg"_s), std::chrono::seconds(30));
    ASSERT_EQ(wentTo.size(), 1u);
    const QVariantMap draft = wentTo[0].second.toMap();
    EXPECT_EQ(draft.value(u"brand"_s), u"Spyderco"_s);
    EXPECT_EQ(draft.value(u"model"_s), u"Para 3"_s);
    // The verdict goes in the background; its refund thanks the member.
    ASSERT_TRUE(test::processEventsUntil([&] { return !snacks.isEmpty(); }, std::chrono::seconds(15)));
    EXPECT_EQ(snacks, QStringList{identify_text::kRefunded});
    EXPECT_EQ(credits(), 1);
    auto verdicts = client->from(u"intake_identification_feedback"_s)
                        .select(u"verdict,predicted_model,corrected_brand,corrected_model,refunded"_s)
                        .eq(u"user_id"_s, member);
    const Json rows = test::runTask(verdicts.execute()).data;
    // Holds only if this member had no earlier verdict rows, since the query filters by the member
    // alone.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("verdict"), "incorrect");
    // The prediction is what the backend had answered; the corrected fields are the names given to
    // askWhatItWas.
    EXPECT_EQ(rows[0].at("predicted_model"), "Bugout");
    EXPECT_EQ(rows[0].at("corrected_brand"), "Spyderco");
    EXPECT_EQ(rows[0].at("corrected_model"), "Para 3");
    EXPECT_EQ(rows[0].at("refunded"), true);
}

TEST_F(IdentifyE2eTest, ABarcodeOpensItsDraftAndALookupWithoutAnswerFallsBack) {
    int cameraStops = 0;
    // Each controller takes its repository as a parameter, so one test can run the same lookup
    // with and without an answering API. The lookup's closure keeps its own reference to it.
    auto barcode = [&](std::optional<QString> wishlistId, std::shared_ptr<IdentifyRepository> repo) {
        BarcodeController::Services s;
        s.lookup = [repo](QString code) { return repo->lookupBarcode(std::move(code)); };
        s.stopCamera = [&cameraStops]() -> QCoro::Task<void> {
            ++cameraStops;
            co_return;
        };
        s.go = [this](QString location, QVariant extra) { wentTo.emplace_back(location, extra); };
        return std::make_unique<BarcodeController>(std::move(s), std::move(wishlistId));
    };
    // Offline: nothing answers at the web API's address; the member still gets a draft.
    const auto unanswered =
        std::make_shared<IdentifyRepository>(apiClientSignedInOn(u"http://127.0.0.1:1"_s, client), client);
    auto offline = barcode(std::nullopt, unanswered);
    // The failed request must not become an error text: the scanned code goes into the variant and
    // the notes of a fallback draft.
    test::runTask(offline->lookup(u"0123456789012"_s), std::chrono::seconds(30));
    EXPECT_EQ(offline->errorText(), std::nullopt);
    ASSERT_EQ(wentTo.size(), 1u);
    EXPECT_EQ(wentTo[0].first, u"/vault/new"_s);
    const QVariantMap fallback = wentTo[0].second.toMap();
    EXPECT_EQ(fallback.value(u"variant"_s), u"0123456789012"_s);
    EXPECT_EQ(fallback.value(u"notes"_s), u"Scanned code 0123456789012 — add details."_s);
    EXPECT_FALSE(fallback.contains(u"model"_s)) << "not the seeded draft of that code";

    // Online: the code's draft, for the wishlist that asked.
    auto wanted = barcode(u"list-7"_s, repository);
    test::runTask(wanted->lookup(u"4006381333931"_s), std::chrono::seconds(30));
    // The list still holds the first lookup's entry, so the second is at index 1.
    ASSERT_EQ(wentTo.size(), 2u);
    EXPECT_EQ(wentTo[1].first, u"/wishlist/new?list=list-7"_s);
    EXPECT_EQ(wentTo[1].second.toMap().value(u"model"_s), u"Bugout"_s);
    // One stop for each lookup, whether or not it got an answer.
    EXPECT_EQ(cameraStops, 2);
}

// The dialog would be accepted if it opened, so an empty wentTo shows that no draft was offered.
// The balance stays at 1.
TEST_F(IdentifyE2eTest, AnUnknownPhotoIsNotChargedAndSaysWhy) {
    test::DevstackMembers::setCredits(*client, 1, std::nullopt);
    auto flow = controller(true);
    test::runTask(flow->identify("a photo of something else", u"jpg"_s), std::chrono::seconds(30));
    EXPECT_TRUE(wentTo.empty());
    EXPECT_TRUE(flow->errorText().has_value());
    EXPECT_EQ(flow->status(), u"idle"_s);
    EXPECT_EQ(credits(), 1);
}

} // namespace
} // namespace dadav

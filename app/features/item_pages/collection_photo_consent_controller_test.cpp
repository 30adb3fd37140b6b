// SPDX-License-Identifier: GPL-3.0-or-later
// The publication-permission state without a window: the gating of the switch, the rights box,
// Load latest and Save on a table of situations, and the save's outcomes against a scripted web API
// (approved and in-review wording, withdrawal without the rights box, an unconfirming answer, 409
// then reload keeping the choice, "photo_not_eligible").
#include "features/item_pages/collection_photo_consent_controller.h"

#include "core/api/api_client.h"
#include "core/backend/session_providers.h"
#include "core/media/media_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/identify/identify_repository.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Runs the consent controller without a window, against two scripted servers. State providers
// stand behind the account, connection and queue providers, so a test sets a situation by changing
// their values. The backend server answers item reads from `fresh`, and the web server answers the
// contribution request with whatever answer() registered. A test prepares these, calls open(),
// acts on the controller and compares view(). Both replies have to be in place before save() runs,
// since it reads the item back after the request.
enum class QueueMode { Empty, PendingHere, Loading, Failed };

// The default member is the owner of the items made by pcItem().
const StateProvider<std::optional<QString>>
    pcMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }, {.name = "pcMember"});
const StateProvider<bool> pcOnline([](Ref&) { return true; }, {.name = "pcOnline"});
const StateProvider<QueueMode> pcQueue([](Ref&) { return QueueMode::Empty; }, {.name = "pcQueue"});
// Nothing completes this, so a queue waiting on its future stays in the loading state.
Completer<std::vector<VaultMutation>> pcNever;

const QString kProject = u"https://proj.example.co"_s;
// Lies under the project address that the fixture hands to memberMediaProjectProvider, in the
// member's own folder. This is the cover that counts as eligible.
const QString kOwnCover =
    kProject + u"/storage/v1/object/public/knife-covers/"_s + test::kScriptedMember + u"/k1/cover.jpg"_s;
// Carries microseconds on purpose useful to the comparison: the grant test expects this exact text
// back in the request.
const QString kStamp = u"2026-03-01T10:00:00.123456+00:00"_s;
const QString kContribute = u"/api/vault/contribute-image"_s;

// Without a stamp updatedAt stays unset, which leaves the controller without a baseline.
Knife pcItem(bool eligible, bool shareable = false, bool withStamp = true) {
    Knife k;
    k.id = u"k1"_s;
    k.userId = test::kScriptedMember;
    k.brand = u"Benchmade"_s;
    k.model = u"Bugout"_s;
    k.coverImageUrl = eligible ? kOwnCover : u"https://elsewhere.example.com/a.jpg"_s;
    k.coverImageShareable = shareable;
    if (withStamp)
        k.updatedAt = kStamp;
    return k;
}

// The same item as pcItem(), in the form in which the backend returns a row.
Json pcRow(const QString& cover, bool shareable, const char* stamp) {
    return Json{{"id", "k1"},
                {"user_id", test::kScriptedMember.toStdString()},
                {"brand", "Benchmade"},
                {"model", "Bugout"},
                {"cover_image_url", cover.toStdString()},
                {"cover_image_shareable", shareable},
                {"updated_at", stamp},
                {"knife_labels", Json::array()}};
}

class PhotoConsentTest : public ::testing::Test {
protected:
    PhotoConsentTest() {
        // The overrides use the harness, the web server and the API client, which are ready
        // because members are initialised before the constructor body runs. The repository goes in
        // as a shared_ptr that owns nothing, since the harness owns it.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(currentUserIdProvider, [](Ref& ref) { return ref.watch(pcMember); }),
            overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(pcOnline); }),
            overrideWith(vaultOutboxProvider,
                         [](Ref& ref) -> QCoro::Task<std::vector<VaultMutation>> {
                             // Watching the mode makes the queue provider run again when a test
                             // changes it.
                             const QueueMode mode = ref.watch(pcQueue);
                             if (mode == QueueMode::Failed)
                                 throw std::runtime_error("queue unreadable");
                             if (mode == QueueMode::Loading)
                                 co_return co_await pcNever.future();
                             // The mutation carries the id of the item under test; that match is
                             // what makes the edit count as pending.
                             if (mode == QueueMode::PendingHere)
                                 co_return std::vector<VaultMutation>{VaultMutation{.id = u"k1"_s}};
                             co_return std::vector<VaultMutation>{};
                         }),
            overrideWithValue(memberMediaProjectProvider, QUrl(kProject)),
            overrideWithValue(identifyRepositoryProvider, std::make_shared<IdentifyRepository>(api)),
            overrideWithValue(vaultRepositoryProvider,
                              std::shared_ptr<VaultRepository>(std::shared_ptr<void>(), &harness.repo())),
            overrideWith(vaultListProvider,
                         [](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return std::vector<Knife>{}; }),
        });
        // The handler reads `fresh` at the time of the request, so a test may replace it between
        // calls. A query for the id gets a single object, the list query an array.
        backend.server.on("GET", test::kKnives, [this](const test::RecordedRequest& r) {
            if (r.query.contains(u"id=eq.k1"_s))
                return ScriptedResponse::json(200, dumpJson(fresh));
            return ScriptedResponse::json(200, dumpJson(Json::array({fresh})));
        });
    }
    // Lets queued events finish while the container and the servers still exist.
    ~PhotoConsentTest() override { test::drainEvents(); }

    // Replaces the controller of an earlier round. Draining the events lets the queue provider
    // settle; until it has data, the view counts it as loading and locks editing.
    CollectionPhotoConsentController& open(Knife item) {
        controller = std::make_unique<CollectionPhotoConsentController>(*container, std::move(item));
        test::drainEvents();
        return *controller;
    }
    // Tests call this again for each new reply and count on the latest one being used.
    void answer(int status, const char* body) {
        web.on("POST", kContribute, ScriptedResponse::json(status, body));
    }
    PhotoConsentView view() const { return controller->view(); }

    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    test::ScriptedHttpServer web;
    std::shared_ptr<ApiClient> api =
        std::make_shared<ApiClient>(web.url().toString(), [] { return ApiSession{}; });
    std::unique_ptr<ProviderContainer> container;
    // Declared after the container, so it is destroyed first; it holds a reference to that
    // container.
    std::unique_ptr<CollectionPhotoConsentController> controller;
    // Matches a successful grant: the same cover, now shareable, with a later stamp. The reading
    // back after a save then finds no further change.
    Json fresh = pcRow(kOwnCover, true, "2026-03-01T10:05:00.000001+00:00");
};

// Takes one obstacle at a time and checks the switch, the message line and saving, before and
// after the member tries to grant.
TEST_F(PhotoConsentTest, GatingFollowsTheSituation) {
    struct Case {
        const char* name;
        bool owner = true;
        bool online = true;
        QueueMode queue = QueueMode::Empty;
        bool eligible = true;
        bool stamp = true;
        // expected
        bool switchEnabled = true;
        // Whether saving is possible once the switch has been turned on and the rights box ticked,
        // as far as the situation allows either.
        bool saveWhenTicked = true;
        bool loadLatest = false;
        QString line; // the one gating line shown, empty for none
    };
    // Each entry names just what differs from the defaults above, which describe an unobstructed
    // grant.
    const Case cases[] = {
        {.name = "all clear"},
        {.name = "another account",
         .owner = false,
         .switchEnabled = false,
         .saveWhenTicked = false,
         .line = kConsentNotOwner},
        {.name = "offline",
         .online = false,
         .switchEnabled = false,
         .saveWhenTicked = false,
         .line = kConsentOffline},
        {.name = "outbox loading",
         .queue = QueueMode::Loading,
         .switchEnabled = false,
         .saveWhenTicked = false,
         .line = kConsentChecking},
        {.name = "outbox failed",
         .queue = QueueMode::Failed,
         .switchEnabled = false,
         .saveWhenTicked = false,
         .line = kConsentOutboxFailed},
        {.name = "edit queued",
         .queue = QueueMode::PendingHere,
         .switchEnabled = false,
         .saveWhenTicked = false,
         .line = kConsentPending},
        {.name = "not eligible",
         .eligible = false,
         .switchEnabled = false,
         .saveWhenTicked = false,
         .line = kConsentNotEligible},
        {.name = "no updated_at",
         .stamp = false,
         .saveWhenTicked = false,
         .loadLatest = true,
         .line = kConsentNoBaseline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The item keeps its owner; it is the signed-in account that changes, so the ownership
        // check fails.
        container->notifier(pcMember).setState(c.owner ? std::optional(test::kScriptedMember)
                                                       : std::optional(u"someone-else"_s));
        container->notifier(pcOnline).setState(c.online);
        container->notifier(pcQueue).setState(c.queue);
        // The permission starts as not granted in each case, so turning the switch on is a real
        // change.
        open(pcItem(c.eligible, false, c.stamp));
        const PhotoConsentView before = view();
        EXPECT_EQ(before.switchEnabled, c.switchEnabled);
        // Holds in all the situations, because choice and confirmed value are still equal.
        EXPECT_FALSE(before.saveEnabled);
        EXPECT_EQ(before.showLoadLatest, c.loadLatest);
        // Rebuilds the message lines from the flags, as a dialog would, to prove that one obstacle
        // does not raise a second line.
        const QStringList shown = [&] {
            QStringList lines;
            if (!before.owner)
                lines << kConsentNotOwner;
            if (!before.online)
                lines << kConsentOffline;
            if (before.outboxLoading)
                lines << kConsentChecking;
            if (before.outboxFailed)
                lines << kConsentOutboxFailed;
            if (before.pending)
                lines << kConsentPending;
            if (!before.eligible)
                lines << kConsentNotEligible;
            if (!before.hasBaseline)
                lines << kConsentNoBaseline;
            return lines;
        }();
        EXPECT_EQ(shown, c.line.isEmpty() ? QStringList() : QStringList{c.line});
        // Where the switch is disabled the call is ignored, so the choice stays off and the rights
        // box stays hidden.
        controller->setChoice(true);
        EXPECT_EQ(view().choice, c.switchEnabled);
        EXPECT_EQ(view().showRights, c.switchEnabled);
        EXPECT_FALSE(view().saveEnabled); // the rights box is not ticked yet
        controller->setRightsAccepted(true);
        // The case without a stamp shows the difference: the switch and the tick both work, yet
        // saving stays off for want of a baseline.
        EXPECT_EQ(view().saveEnabled, c.saveWhenTicked);
    }
}

TEST_F(PhotoConsentTest, TheRightsTickIsClearedByASwitchChange) {
    open(pcItem(true));
    controller->setChoice(true);
    controller->setRightsAccepted(true);
    EXPECT_TRUE(view().saveEnabled);
    // Off and on again ends at the same choice, but the tick given before must not count for the
    // second time.
    controller->setChoice(false);
    controller->setChoice(true);
    EXPECT_FALSE(view().rightsAccepted);
    EXPECT_FALSE(view().saveEnabled);
}

TEST_F(PhotoConsentTest, AGrantSavesWithTheBaselineAndSaysHowItWillShow) {
    // One status for each wording: "approved" is the one the controller singles out, and
    // "contributed" falls to the review text.
    for (const char* status : {"approved", "contributed"}) {
        SCOPED_TRACE(status);
        answer(200, dumpJsonText(Json{{"ok", true},
                                      {"consent", true},
                                      {"contributed", true},
                                      {"updated_at", "2026-03-01T10:05:00.000001+00:00"},
                                      {"status", status}})
                        .c_str());
        open(pcItem(true));
        controller->setChoice(true);
        controller->setRightsAccepted(true);
        test::runTask(controller->save());
        // The last request on the web server is still the contribution, as the item is read back
        // from the other server. The expected stamp is the one the item was opened with.
        EXPECT_EQ(
            web.last().jsonBody(),
            (Json{{"knife_id", "k1"}, {"consent", true}, {"expected_updated_at", kStamp.toStdString()}}));
        EXPECT_TRUE(view().confirmed);
        EXPECT_FALSE(view().busy);
        // Stays false because `fresh` has the same cover and the permission that was just saved.
        EXPECT_FALSE(view().stale);
        EXPECT_EQ(view().notice,
                  std::string_view(status) == "approved" ? kConsentApproved : kConsentInReview);
        EXPECT_FALSE(view().error);
    }
}

TEST_F(PhotoConsentTest, AnIneligibleCoverCanStillBeWithdrawnWithoutTheRightsBox) {
    // The row read back has to show the same cover without permission; otherwise the controller
    // would report that the photo changed again.
    fresh = pcRow(u"https://elsewhere.example.com/a.jpg"_s, false, "2026-03-01T10:05:00.000001+00:00");
    answer(
        200,
        R"({"ok":true,"consent":false,"contributed":false,"updated_at":"2026-03-01T10:05:00.000001+00:00"})");
    open(pcItem(false, true));
    // The switch works in spite of the ineligible cover because the choice is currently on.
    EXPECT_TRUE(view().switchEnabled);
    controller->setChoice(false);
    EXPECT_FALSE(view().showRights);
    // No declaration was ticked: a withdrawal does not ask for one.
    EXPECT_TRUE(view().saveEnabled);
    test::runTask(controller->save());
    EXPECT_FALSE(view().confirmed);
    EXPECT_EQ(view().notice, kConsentWithdrawn);
    // Off is final for an ineligible cover: it cannot be switched back on.
    controller->setChoice(true);
    EXPECT_FALSE(view().choice);
}

// Runs a save that must not count as confirmed for each reply, and checks which text appears and
// whether another attempt is possible.
TEST_F(PhotoConsentTest, RefusalsAndUnconfirmedAnswersKeepTheChoice) {
    struct Case {
        int status;
        const char* body;
        QString error;
        bool stale;
    };
    // The first two replies have status 200 but contradict the request or carry an unusable time,
    // and have to be treated as failures. Of the rest, the 409 alone makes the state stale.
    const Case cases[] = {
        {200, R"({"ok":true,"consent":true,"contributed":false,"updated_at":"2026-03-01T10:05:00Z"})",
         kConsentUnconfirmed, false},
        {200, R"({"ok":true,"consent":true,"contributed":true,"updated_at":"not a time"})",
         kConsentUnconfirmed, false},
        {409, R"({"error":"stale","message":"This item changed since it was read. Open it again."})",
         kConsentStale, true},
        {422, R"({"error":"photo_not_eligible","message":"This photo can't be offered to the catalogue."})",
         kConsentIneligible, false},
        {500, R"({"error":"boom","message":"down"})", kConsentUnconfirmed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        answer(c.status, c.body);
        open(pcItem(true));
        controller->setChoice(true);
        controller->setRightsAccepted(true);
        test::runTask(controller->save());
        EXPECT_EQ(view().error, c.error);
        EXPECT_FALSE(view().confirmed);
        // The switch stays where the member put it, although nothing was confirmed.
        EXPECT_TRUE(view().choice);
        EXPECT_EQ(view().stale, c.stale);
        EXPECT_EQ(view().showLoadLatest, c.stale);
        // Outside a conflict the rights tick survives as well, so the same save can be sent again
        // at once.
        EXPECT_EQ(view().saveEnabled, !c.stale);
    }
}

TEST_F(PhotoConsentTest, LoadingTheLatestAfterAConflictRestoresSavingWithTheChoiceKept) {
    answer(409, R"({"error":"stale","message":"changed"})");
    // What the reload will find: a later stamp and still no permission, so the kept choice remains
    // a change worth saving.
    fresh = pcRow(kOwnCover, false, "2026-03-01T10:09:00.000001+00:00");
    open(pcItem(true));
    controller->setChoice(true);
    controller->setRightsAccepted(true);
    test::runTask(controller->save());
    // The rest makes sense only from a stale state, so the test stops here if the conflict was not
    // recognised.
    ASSERT_TRUE(view().stale);
    test::runTask(controller->loadLatest());
    EXPECT_FALSE(view().stale);
    EXPECT_EQ(view().notice, kConsentLoaded);
    // The loaded row says not shareable, yet the member's choice is not overwritten by it.
    EXPECT_TRUE(view().choice);
    EXPECT_FALSE(view().rightsAccepted); // a reload asks for the declaration again
    controller->setRightsAccepted(true);
    EXPECT_TRUE(view().saveEnabled);
    answer(
        200,
        R"({"ok":true,"consent":true,"contributed":true,"updated_at":"2026-03-01T10:10:00Z","status":"approved"})");
    // The second save reads the item back too, so the row now has to show the permission as
    // granted.
    fresh = pcRow(kOwnCover, true, "2026-03-01T10:10:00Z");
    test::runTask(controller->save());
    // The stamp comes from the reloaded row, 10:09, and not from the 10:00 the item was opened
    // with. Sending the old one would mean repeating the conflict.
    EXPECT_EQ(web.last().jsonBody().at("expected_updated_at"), "2026-03-01T10:09:00.000001+00:00");
    EXPECT_EQ(view().notice, kConsentApproved);
}

} // namespace
} // namespace dadav

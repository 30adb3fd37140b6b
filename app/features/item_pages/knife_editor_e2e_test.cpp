// SPDX-License-Identifier: GPL-3.0-or-later
// The item editor's save against the local backend: insert, guarded update, the offline queue,
// "Required" with nothing written, refusal sentences, and a changed row kept for review.
#include "features/item_pages/knife_editor_controller.h"

#include "core/api/api_client.h"
#include "core/media/media_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/identify/identify_repository.h"
#include "features/vault/vault_e2e_fixture.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_rows.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "testing/scripted_http_server.h"

#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// What the save asked of the screen.
struct SeenBySave {
    // This and the reload answer are set by a test before the save; the remaining fields record
    // what the save did.
    bool valid = true;
    bool reloadAnswer = false;
    int commits = 0;
    int reviews = 0;
    int refills = 0;
    QStringList snacks;
    QStringList notices;
    // One entry for each reload question, holding its stillWaiting argument.
    std::vector<bool> reloadQuestions;
    QStringList opened;
};

// Joins the vault fixture's backend access to a provider container, so that a real controller runs
// against real rows while view() plays the screen. The harness supplies the repository and the
// outbox that the container hands out, so a queued write can be inspected through
// harness->queued() and a stored one by reading its row.
class KnifeEditorE2eTest : public test::VaultE2eTest {
protected:
    void SetUp() override {
        VaultE2eTest::SetUp();
        // Without the API's address the test fails outright instead of being skipped.
        if (qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        harness = std::make_unique<test::VaultHarness>(client, test::DevstackMembers::api(client));
        container = std::make_unique<ProviderContainer>(windowOverrides());
    }

    // Returns a new list on every call, so a test can add overrides of its own and build another
    // container from it.
    std::vector<Override> windowOverrides() {
        std::vector<Override> overrides = test::vaultScreenOverTheBackend(member, harness->repo());
        // Reads the flag whenever the provider is evaluated; a value already computed changes only
        // after an invalidation, which setOnline() does.
        overrides.push_back(overrideWith(isOnlineProvider, [this](Ref&) { return online; }));
        overrides.push_back(
            overrideWithValue(identifyRepositoryProvider,
                              std::make_shared<IdentifyRepository>(test::DevstackMembers::api(client))));
        overrides.push_back(overrideWithValue(vaultOutboxStoreProvider, harness->sharedOutbox()));
        overrides.push_back(overrideWithValue(memberMediaProjectProvider, client->config().url));
        return overrides;
    }

    // Connectivity is known in three places: the flag, the harness and the container's computed
    // value. All three change together, or the controller and the repository would disagree about
    // being online.
    void setOnline(bool on) {
        online = on;
        harness->setOnline(on);
        container->invalidate(isOnlineProvider);
    }

    // Plays a screen that stays open and answers at once. The callbacks write to the fixture's
    // seen, so it gathers the results of several saves until a test resets it.
    KnifeEditorSaveView view() {
        KnifeEditorSaveView v;
        v.mounted = [] { return true; };
        v.commitFocusedField = [this]() -> QCoro::Task<void> {
            ++seen.commits;
            co_return;
        };
        v.validate = [this] { return seen.valid; };
        v.changed = [] {};
        v.snack = [this](const QString& text) { seen.snacks << text; };
        v.savedNotice = [this](const QString& notice) -> QCoro::Task<void> {
            seen.notices << notice;
            co_return;
        };
        v.pendingReview = [this]() -> QCoro::Task<void> {
            ++seen.reviews;
            co_return;
        };
        v.askReload = [this](bool stillWaiting) -> QCoro::Task<bool> {
            seen.reloadQuestions.push_back(stillWaiting);
            co_return seen.reloadAnswer;
        };
        v.refilled = [this] { ++seen.refills; };
        v.openItem = [this](const QString& id) { seen.opened << id; };
        return v;
    }

    // An editor over the stored item, filled as the screen fills it.
    std::unique_ptr<KnifeEditorController> editorFor(const QString& id) {
        auto editor = std::make_unique<KnifeEditorController>(*container, id);
        // The base is the item as the repository returns it now, so a save that follows starts
        // from that version.
        hydrateKnifeEditor(editor->state(), runTask(repo().get(id, true)));
        return editor;
    }

    // Queries the votes table directly, past the repository, and returns an array with one object
    // for each vote row.
    Json votesOf(const QString& id) {
        auto query = client->from(u"knife_spec_votes"_s).select(u"knife_id"_s);
        query.eq(u"knife_id"_s, id);
        return runTask(query.execute()).data;
    }

    bool online = true;
    std::unique_ptr<ProviderContainer> container;
    SeenBySave seen;
};

TEST_F(KnifeEditorE2eTest, ANewPieceIsInsertedThenItsFollowUpsRunAndItsPageOpens) {
    // Without an id the controller takes the insert path, and the page opens under the id the
    // insert returned.
    KnifeEditorController editor(*container, std::nullopt);
    // The draft is untidy on purpose: the blanks around the brand are trimmed, and "CPM S45VN" is
    // stored as "s45vn".
    hydrateKnifeEditorDraft(editor.state(), Json::parse(R"({"brand": " Spyderco ", "model": "Para 3",
                                                            "blade_steel": "CPM S45VN", "category": "knife"})"));
    // Entered in inches and stored in millimetres: 2.95 * 25.4 = 74.93.
    editor.state().texts[u"blade_len"_s] = u"2.95"_s;
    editor.state().texts[u"current_value"_s] = u"180"_s;
    editor.state().coverConsent = true; // a pasted address: never offered
    editor.state().coverUrl = u"https://elsewhere.example/p.jpg"_s;
    runTask(editor.save(view()));

    // Has to stop the test on failure, since the row is looked up through opened[0]. The snacks in
    // the message tell why a save failed.
    ASSERT_EQ(seen.opened.size(), 1) << seen.snacks.join(u'\n').toStdString();
    EXPECT_EQ(seen.commits, 1);
    EXPECT_TRUE(seen.notices.isEmpty()) << seen.notices.join(u'\n').toStdString();
    const Json row = test::storedKnifeRow(*client, seen.opened[0]);
    EXPECT_EQ(row["brand"], "Spyderco");
    EXPECT_EQ(row["blade_steel"], "s45vn");
    EXPECT_EQ(row["blade_length_mm"], 74.93);
    EXPECT_EQ(row["current_value"], 180);
    // A value typed into the form is marked as the member's own.
    EXPECT_EQ(row["value_source"], "user");
    EXPECT_EQ(row["cover_image_shareable"], false);
    // The spec votes run beside the save; they have landed once the loop turned a few times.
    EXPECT_TRUE(QTest::qWaitFor([&] { return votesOf(seen.opened[0]).size() == 1; }, 5000));
}

TEST_F(KnifeEditorE2eTest, AnEditIsAGuardedUpdateAndAChangedRowGoesToReview) {
    // This copy keeps the version from before the first edit; the stale form further down is
    // filled from it.
    const Knife stored = insert("Benchmade");
    auto editor = editorFor(stored.id);
    editor->state().texts[u"notes"_s] = u"first edit"_s;
    runTask(editor->save(view()));
    ASSERT_EQ(seen.opened, QStringList{stored.id}) << seen.snacks.join(u'\n').toStdString();
    EXPECT_EQ(test::storedKnifeRow(*client, stored.id)["notes"], "first edit");

    // Another device changes the piece; this form still holds the old version.
    auto stale = std::make_unique<KnifeEditorController>(*container, stored.id);
    // Filled from the old copy and not through editorFor(), which would read the current version
    // and meet no conflict.
    hydrateKnifeEditor(stale->state(), stored);
    stale->state().texts[u"notes"_s] = u"from the stale form"_s;
    // Answering no keeps the open form, so there is no refill and the typed notes stay.
    seen.reloadAnswer = false;
    runTask(stale->save(view()));
    EXPECT_EQ(seen.reviews, 1);
    ASSERT_EQ(seen.reloadQuestions.size(), 1u);
    // The test's pendingReview() returns without resolving anything, so the outbox still holds the
    // edit when the question is asked.
    EXPECT_TRUE(seen.reloadQuestions[0]) << "the review left the edit waiting";
    EXPECT_EQ(seen.refills, 0);
    EXPECT_FALSE(stale->state().busy);
    EXPECT_EQ(stale->state().text(u"notes"_s), u"from the stale form"_s);
    EXPECT_EQ(test::storedKnifeRow(*client, stored.id)["notes"], "first edit");
    ASSERT_EQ(harness->queued().size(), 1u);
    // The queued edit keeps the version it was based on, not the one the server has by now.
    EXPECT_EQ(harness->queued()[0].expectedUpdatedAt, stored.updatedAt);

    // Another piece, changed elsewhere; answered yes, the form is filled anew from the piece as
    // this device holds it now, which is the new baseline.
    const Knife second = insert("Zero Tolerance");
    (void)update(second.id, Json{{"notes", "changed elsewhere"}});
    auto reloaded = std::make_unique<KnifeEditorController>(*container, second.id);
    hydrateKnifeEditor(reloaded->state(), second);
    reloaded->state().texts[u"model"_s] = u"0562"_s;
    // Answering yes runs the reload branch: the form is hydrated again and refilled() is called
    // once.
    seen.reloadAnswer = true;
    runTask(reloaded->save(view()));
    EXPECT_EQ(seen.reviews, 2);
    EXPECT_EQ(seen.refills, 1) << seen.snacks.join(u'\n').toStdString();
    ASSERT_TRUE(reloaded->state().base);
    // A base still at the old version would send the next save straight into the same conflict.
    EXPECT_NE(reloaded->state().base->updatedAt, second.updatedAt);
    EXPECT_EQ(reloaded->state().text(u"notes"_s), u"changed elsewhere"_s);
}

TEST_F(KnifeEditorE2eTest, OfflineTheSaveIsQueuedWithoutWebCallsAndThePageOpens) {
    const Knife stored = insert("Kershaw");
    // Filled while still online; only the save itself happens offline.
    auto editor = editorFor(stored.id);
    setOnline(false);
    editor->state().texts[u"model"_s] = u"Leek"_s;
    runTask(editor->save(view()));
    EXPECT_EQ(seen.opened, QStringList{stored.id});
    ASSERT_EQ(harness->queued().size(), 1u);
    // The server's row keeps the model it was inserted with until the queue is sent.
    EXPECT_EQ(test::storedKnifeRow(*client, stored.id)["model"], "Test");
    // Spec votes are asked for only when the container counts as online.
    EXPECT_TRUE(votesOf(stored.id).empty());
}

TEST_F(KnifeEditorE2eTest, NothingIsWrittenWhenTheFormIsInvalidOrTheWriteIsRefused) {
    KnifeEditorController blank(*container, std::nullopt);
    // Makes validate() refuse, so the save ends before busy is set and before any request goes
    // out.
    seen.valid = false;
    runTask(blank.save(view()));
    EXPECT_TRUE(seen.opened.isEmpty());
    EXPECT_FALSE(blank.state().busy);
    EXPECT_EQ(harness->sentCount(u"POST /rest/v1/knives"_s), 0);

    // A new piece entered as sold carries its sale: offline that insert cannot wait in the queue.
    seen.valid = true;
    setOnline(false);
    KnifeEditorController sold(*container, std::nullopt);
    sold.state().texts[u"brand"_s] = u"Chris Reeve"_s;
    sold.state().texts[u"model"_s] = u"Sebenza"_s;
    sold.state().sold = true;
    // With its date set the sale passes the controller's own check, so the refusal comes from the
    // repository.
    sold.state().soldAt = u"2026-02-01"_s;
    sold.state().texts[u"sold_price"_s] = u"400"_s;
    runTask(sold.save(view()));
    ASSERT_EQ(seen.snacks.size(), 1);
    EXPECT_TRUE(seen.snacks[0].startsWith(editor_texts::kSaveFailed)) << seen.snacks[0].toStdString();
    // Longer than the bare prefix, so the member is also told a reason.
    EXPECT_GT(seen.snacks[0].size(), editor_texts::kSaveFailed.size());
    EXPECT_TRUE(harness->queued().empty());
    // Were busy left set, the second save of this same controller further down would return at
    // once.
    EXPECT_FALSE(sold.state().busy);

    // Online the same piece is inserted with its sale.
    setOnline(true);
    runTask(sold.save(view()));
    ASSERT_EQ(seen.opened.size(), 1) << seen.snacks.join(u'\n').toStdString();
    const Json row = test::storedKnifeRow(*client, seen.opened[0]);
    EXPECT_FALSE(row["sold_at"].is_null());
    EXPECT_EQ(row["sold_price"], 400);
}

// "Mark as sold" writes a sale or nothing: a price without its date would leave the piece in the
// vault with half a sale.
TEST_F(KnifeEditorE2eTest, ASaleWithoutItsDateIsRefusedBeforeAnythingIsWritten) {
    const Knife stored = insert("Spyderco");
    auto editor = editorFor(stored.id);
    editor->state().sold = true;
    editor->state().texts[u"sold_price"_s] = u"175"_s;
    // Forgets the requests of the setup, so that the count below covers this save alone.
    harness->clearSentRequests();
    runTask(editor->save(view()));
    EXPECT_EQ(seen.snacks, QStringList{editor_texts::kSaleDateMissing});
    EXPECT_TRUE(seen.opened.isEmpty());
    EXPECT_FALSE(editor->state().busy);
    // The missing date is caught before the write map is built, so no update is sent; the row read
    // back next confirms it.
    EXPECT_EQ(harness->sentCount(u"PATCH /rest/v1/knives"_s), 0);
    Json row = test::storedKnifeRow(*client, stored.id);
    EXPECT_TRUE(row["sold_price"].is_null());
    EXPECT_TRUE(row["sold_at"].is_null());

    // With the date the whole sale is stored, and the piece moves to Sold.
    editor->state().soldAt = u"2026-03-01"_s;
    // The same controller saves again, which works because the refusal left busy unset.
    runTask(editor->save(view()));
    ASSERT_EQ(seen.opened, QStringList{stored.id}) << seen.snacks.join(u'\n').toStdString();
    row = test::storedKnifeRow(*client, stored.id);
    EXPECT_EQ(row["sold_price"], 175);
    EXPECT_TRUE(test::textOf(row, "sold_at").startsWith(u"2026-03-01"_s)) << row.dump();
    // The sold list now holds this piece and no other.
    EXPECT_EQ(test::idsOf(runTask(repo().listSold(true))), QStringList{stored.id});
}

// Offline the queued edit is what the piece's page shows, not the list read before it.
TEST_F(KnifeEditorE2eTest, AnEditQueuedOfflineShowsOnThePiecesPageAtOnce) {
    harness->setOfflineAccess(true);
    const Knife stored = insert("Kershaw");
    // The page and the lists as the app has them: the lists read through the repository.
    std::vector<Override> overrides = windowOverrides();
    overrides.push_back(overrideWith(vaultListProvider, [](Ref& ref) -> QCoro::Task<std::vector<Knife>> {
        co_return co_await ref.watch(vaultRepositoryProvider)->list();
    }));
    // Replaces the container from SetUp(), whose list did not read through this repository.
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    const auto ignore = [](const auto&, const auto&) {};
    // Both listeners are held to the end of the test, as an open page and list would hold them.
    // The later reads therefore show what the save's invalidations changed and not just a first
    // load.
    auto list = container->listen(vaultListProvider, ignore);
    auto page = container->listen(knifeProvider(stored.id), ignore);
    // Waits for the item page's provider and returns the piece a member would see there.
    const auto shown = [&] { return runTask(test::awaited(container->future(knifeProvider(stored.id)))); };
    ASSERT_EQ(shown().model, u"Test"_s);
    ASSERT_EQ(test::idsOf(runTask(test::awaited(container->future(vaultListProvider)))),
              QStringList{stored.id});

    // Filled before the connection goes, so the edit starts from the stored version.
    auto editor = editorFor(stored.id);
    setOnline(false);
    harness->failRequests(true); // the backend is gone, not only the network
    editor->state().texts[u"model"_s] = u"Leek"_s;
    runTask(editor->save(view()));
    ASSERT_EQ(seen.opened, QStringList{stored.id}) << seen.snacks.join(u'\n').toStdString();
    ASSERT_EQ(harness->queued().size(), 1u);
    EXPECT_EQ(shown().model, u"Leek"_s) << "the page shows the waiting edit";
    EXPECT_EQ(runTask(test::awaited(container->future(vaultListProvider))).front().model, u"Leek"_s);

    // The device counts as online but the backend gives no answer: the edit waits and shows too.
    setOnline(true);
    // Requests still fail here, so this form is filled from what the device holds, including the
    // waiting "Leek".
    auto again = editorFor(stored.id);
    again->state().texts[u"model"_s] = u"Leek 2"_s;
    runTask(again->save(view()));
    ASSERT_EQ(seen.opened.size(), 2) << seen.snacks.join(u'\n').toStdString();
    // The second edit of the same piece does not add a second entry: one write still waits, and
    // the page shows its newer model.
    ASSERT_EQ(harness->queued().size(), 1u);
    EXPECT_EQ(shown().model, u"Leek 2"_s);
}

TEST_F(KnifeEditorE2eTest, OnlyTheWebApiGrantsTheCoverPermission) {
    const Knife stored = insert("Hinderer");
    // An address in the project's own storage, under the member's folder, in contrast to the
    // pasted one at the end.
    const QString cover = client->config().url.toString() + u"/storage/v1/object/public/knife-covers/"_s +
                          member + u"/cover.jpg"_s;
    const Json written = Json{{"cover_image_url", cover.toStdString()}, {"cover_image_shareable", true}};
    (void)update(stored.id, written);
    const Json row = test::storedKnifeRow(*client, stored.id);
    EXPECT_EQ(row["cover_image_shareable"], false) << "a table write never grants it";

    IdentifyRepository identify(test::DevstackMembers::api(client));
    const QString version = QString::fromStdString(row["updated_at"].get<std::string>());
    // Turns the outcome into a status number, with 200 for a call that returns normally. An
    // exception of another type is not caught and fails the test.
    const auto status = [&](bool consent, const QString& expected) {
        try {
            runTask(identify.syncCoverContribution(stored.id, consent, expected));
            return 200;
        } catch (const ApiException& e) {
            return e.status();
        }
    };
    // Granting is tied to the row's version: one from 2020 is refused with 409, while the version
    // read above is accepted.
    EXPECT_EQ(status(true, u"2020-01-01T00:00:00Z"_s), 409);
    EXPECT_EQ(status(true, version), 200);
    EXPECT_EQ(test::storedKnifeRow(*client, stored.id)["cover_image_shareable"], true);
    // Clearing through the table is allowed; withdrawing through the web API always is.
    (void)update(stored.id, Json{{"cover_image_shareable", false}});
    EXPECT_EQ(test::storedKnifeRow(*client, stored.id)["cover_image_shareable"], false);
    // Passes with the same old version that was refused for granting, so withdrawing does not
    // depend on it.
    EXPECT_EQ(status(false, u"2020-01-01T00:00:00Z"_s), 200);

    // A pasted cover is not eligible.
    (void)update(stored.id, Json{{"cover_image_url", "https://elsewhere.example/p.jpg"}});
    // Read again after the update. With an outdated version the answer could be 409, which would
    // say nothing about the cover.
    const QString now =
        QString::fromStdString(test::storedKnifeRow(*client, stored.id)["updated_at"].get<std::string>());
    EXPECT_EQ(status(true, now), 422);
}

// The web API scripted, the backend real: what the member is told about the cover permission.
TEST_F(KnifeEditorE2eTest, APermissionThatFailsOrCannotRefreshEndsInTheSavedNotice) {
    test::ScriptedHttpServer web;
    auto scriptedApi = test::apiClientOver(client, web.url());
    std::vector<Override> overrides = test::vaultScreenOverTheBackend(member, harness->repo());
    // Fixed to online, since the permission step is skipped otherwise.
    overrides.push_back(overrideWith(isOnlineProvider, [](Ref&) { return true; }));
    overrides.push_back(
        overrideWithValue(identifyRepositoryProvider, std::make_shared<IdentifyRepository>(scriptedApi)));
    overrides.push_back(overrideWithValue(vaultOutboxStoreProvider, harness->sharedOutbox()));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    // The votes fail in every case below, yet no expected notice mentions them: that failure is
    // only logged.
    web.on("POST", u"/api/catalog/spec-votes"_s,
           test::ScriptedResponse::json(500, R"({"error":"x","message":"down"})"));

    // One scripted answer of the web API, whether the re-read after it fails, and the notice the
    // member should get.
    struct Case {
        int status;
        const char* answer;
        bool failReread;
        QString notice; // empty: none
    };
    // Only 409 says that the item changed. A 200 whose body denies success counts as unconfirmed,
    // just like a 500, and a confirmed permission yields a notice only when the re-read fails.
    const Case cases[] = {
        {409, R"({"error":"stale","message":"changed"})", false, editor_texts::kPermissionChanged},
        {200, R"({"ok":false})", false, editor_texts::kPermissionUnconfirmed},
        {500, R"({"error":"boom","message":"down"})", false, editor_texts::kPermissionUnconfirmed},
        {200, R"({"ok":true,"consent":false,"contributed":false,"updated_at":"2026-03-01T10:00:00Z"})", true,
         editor_texts::kPermissionNotRefreshed},
        {200,
         R"({"ok":true,"consent":false,"contributed":false,"updated_at":"2026-03-01T10:00:00Z"})",
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const Knife stored = insert("Spartan");
        auto editor = editorFor(stored.id);
        const bool failReread = c.failReread;
        // Failure is switched on at the moment the permission is answered, which lies after the
        // update and before the re-read. Switched on any earlier, it would hit the write itself.
        web.on("POST", u"/api/vault/contribute-image"_s, [&, failReread](const test::RecordedRequest&) {
            harness->failRequests(failReread); // the re-read after a confirmation, when asked to
            return test::ScriptedResponse::json(c.status, c.answer);
        });
        // Clears what the previous case recorded, since each case expects exactly one opened page.
        seen = {};
        runTask(editor->save(view()));
        // Switched off again before the checks, so that the next case can insert its piece.
        harness->failRequests(false);
        EXPECT_EQ(seen.notices, c.notice.isEmpty() ? QStringList() : QStringList{c.notice});
        EXPECT_EQ(seen.opened, QStringList{stored.id}) << "the notice closes onto the saved item";
        // A problem with the permission is never reported as a failed save: the item is stored,
        // and its page opens after the notice.
        EXPECT_TRUE(seen.snacks.isEmpty()) << seen.snacks.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace dadav

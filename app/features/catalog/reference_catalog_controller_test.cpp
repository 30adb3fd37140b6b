// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue body and the staff editor without a window: a scripted web API, a manual clock for
// the debounce, and the staff check, credit refresh and dialogs answered by the test.
#include "features/catalog/reference_catalog_controller.h"

#include "core/api/api_client.h"
#include "core/errors/errors.h"
#include "features/catalog/reference_catalog_repository.h"
#include "testing/held_answers.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_http_server.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// Members' searches go to the first path. Staff use the second for listing, loading and saving.
const QString kSearch = u"/api/catalog/search"_s;
const QString kAdmin = u"/api/admin/catalog"_s;

// Controllers copy the calls, but the lambdas read the fixture's fields each time they run. A test
// can therefore change an answer, such as the role, after its controller is built.
class ReferenceControllerTest : public ::testing::Test {
protected:
    ReferenceControllerTest() {
        calls.requireAdmin = [this] {
            if (!admin)
                throw StateError("Admin access required");
        };
        calls.refreshCredits = [this]() -> QCoro::Task<void> {
            ++refreshes;
            co_return;
        };
        calls.confirmDiscard = [this]() -> QCoro::Task<bool> {
            ++discardAsked;
            co_return discardAnswer;
        };
        calls.review =
            [this](std::vector<ReferenceChange> changes) -> QCoro::Task<std::optional<QStringList>> {
            reviewed = changes;
            co_return reviewAnswer;
        };
        calls.askImportUrl = [this]() -> QCoro::Task<std::optional<QString>> { co_return importAnswer; };
        calls.importFromUrl = [this](QString url) -> QCoro::Task<IdentifyResult> {
            // The address is noted before a scripted failure is thrown, so a failed import still
            // counts as sent.
            imported << url;
            if (importFailure)
                std::rethrow_exception(importFailure);
            co_return importResult;
        };
        calls.identify = [this]() -> QCoro::Task<std::optional<Json>> { co_return identified; };
    }

    // The five seconds are real time for the web answers. The debounce depends only on the manual
    // clock, so waiting here does not trigger it.
    static bool until(const std::function<bool()>& done) { return test::processEventsUntil(done, 5s); }

    std::unique_ptr<ReferenceCatalogController> body(bool staff) {
        return std::make_unique<ReferenceCatalogController>(staff, repo, calls, clock);
    }
    std::unique_ptr<ReferenceEditorController> editor(const Json& initial, std::optional<QString> id = {}) {
        // Closing only counts, so a test can go on using the editor afterwards.
        return std::make_unique<ReferenceEditorController>(initial, std::move(id), repo, calls,
                                                           [this] { ++closes; });
    }

    // Members are initialised in the order declared: the client needs the server's address and the
    // repository needs the client, so these must stay in this order.
    test::ScriptedHttpServer web;
    std::shared_ptr<ApiClient> api =
        std::make_shared<ApiClient>(web.url().toString(), [] { return ApiSession{}; });
    std::shared_ptr<ReferenceCatalogRepository> repo = std::make_shared<ReferenceCatalogRepository>(api);
    test::ManualClock clock;
    ReferenceStaffCalls calls;
    bool admin = true;
    int refreshes = 0;
    int discardAsked = 0;
    bool discardAnswer = true;
    std::vector<ReferenceChange> reviewed;
    // No value stands for a cancelled review, an empty list for a review confirmed with nothing
    // ticked.
    std::optional<QStringList> reviewAnswer;
    std::optional<QString> importAnswer;
    QStringList imported;
    std::exception_ptr importFailure;
    IdentifyResult importResult;
    std::optional<Json> identified;
    int closes = 0;
};

TEST_F(ReferenceControllerTest, MembersNeedTwoCharactersAndSearch300MsAfterTheLastKeystroke) {
    web.on("GET", kSearch,
           ScriptedResponse::json(200, R"({"results":[{"brand":"Maker","model":"One","variant":"Blue"}]})"));
    auto c = body(false);
    c->start();
    EXPECT_EQ(c->state().emptyText(), u"Type at least two characters to search."_s);
    // The debounce does run for one character, but the repository answers it without a request,
    // and the hint stays the same.
    c->setQuery(u"m"_s);
    clock.advance(300ms);
    ASSERT_TRUE(until([&] { return !c->state().searching; }));
    EXPECT_TRUE(web.requests().isEmpty()) << "members' one-character queries cost no request";
    EXPECT_EQ(c->state().emptyText(), u"Type at least two characters to search."_s);

    c->setQuery(u"ma"_s);
    // "ma" is due at 300 ms, but "mak" replaces it at 200 ms and is due at 500 ms. After 299 ms
    // more the clock stands at 499: the first wait has run out without searching, and the last
    // millisecond starts the only request.
    clock.advance(200ms);
    c->setQuery(u"mak"_s);
    clock.advance(299ms);
    test::drainEvents();
    EXPECT_TRUE(web.requests().isEmpty()) << "each keystroke starts the wait again";
    clock.advance(1ms);
    ASSERT_TRUE(until([&] { return c->state().results.size() == 1; }));
    EXPECT_EQ(web.requests().size(), 1);
    // The query sent is the last text alone, and a member's search is limited to knives.
    EXPECT_EQ(web.last().decodedQuery(), u"q=mak&category=knife"_s);
    EXPECT_EQ(referenceTileTitle(referenceDraft(c->state().results[0])), u"Maker One"_s);
    EXPECT_EQ(referenceTileSubtitle(referenceDraft(c->state().results[0])), u"Blue"_s);

    // For a member, choosing a tile fills selected and does not open the editor.
    c->choose(0);
    ASSERT_TRUE(c->state().selected);
    c->clearSelection();
    EXPECT_FALSE(c->state().selected);
    EXPECT_EQ(c->state().results.size(), 1u) << "back to the unchanged list";
}

TEST_F(ReferenceControllerTest, EnterSearchesAtOnceAndDropsThePendingSearch) {
    web.on("GET", kSearch, ScriptedResponse::json(200, R"({"results":[]})"));
    auto c = body(false);
    c->setQuery(u"maker"_s);
    c->submit();
    ASSERT_TRUE(until([&] { return web.requests().size() == 1 && !c->state().searching; }));
    // One second is well past the 300 ms wait, so the debounce wakes here and has to find itself
    // outdated.
    clock.advance(1s);
    test::drainEvents();
    EXPECT_EQ(web.requests().size(), 1) << "the debounced search was cancelled";
    EXPECT_EQ(c->state().emptyText(), u"No references found. Try another brand, model, or barcode."_s);
}

TEST_F(ReferenceControllerTest, AnOlderAnswerChangesNeitherTheListNorTheProgressBar) {
    web.on("GET", kSearch, [](const test::RecordedRequest& r) {
        const QString query = r.decodedQuery();
        // Only the old query returns a row, so a late answer that was wrongly applied would show
        // up in the list.
        ScriptedResponse answer = ScriptedResponse::json(
            200, query.startsWith(u"q=old"_s) ? R"({"results":[{"brand":"Old"}]})" : R"({"results":[]})");
        // The older answer is slow; a later call that waits longer shows it has been delivered.
        answer.delay = query.startsWith(u"q=old"_s) ? 300ms : query.startsWith(u"q=later"_s) ? 600ms : 0ms;
        return answer;
    });
    auto c = body(false);
    c->setQuery(u"old"_s);
    c->submit();
    // The old request must have reached the server before the text changes; otherwise there would
    // be no late answer to drop.
    ASSERT_TRUE(until([&] { return web.requests().size() == 1; }));
    // The manual clock stands still, so the new text has outdated the old answer while its own
    // search has not yet begun.
    c->setQuery(u"newer"_s);
    EXPECT_TRUE(c->state().results.empty());
    (void)test::runTask(repo->search(u"later"_s, false));
    EXPECT_TRUE(c->state().results.empty()) << "the older answer is dropped";
    // The flag is still set from the old search: its dropped answer does not clear it, and the
    // newer search will.
    EXPECT_TRUE(c->state().searching) << "and leaves the progress bar to the newer search";
    // Now the debounced search for "newer" runs, and its answer is the one that ends the progress.
    clock.advance(300ms);
    ASSERT_TRUE(until([&] { return !c->state().searching; }));
    EXPECT_EQ(web.last().decodedQuery(), u"q=newer&category=knife"_s);
    EXPECT_TRUE(c->state().results.empty());
}

TEST_F(ReferenceControllerTest, StaffOpenOnRecentReferencesAndFailuresOfferARetry) {
    // The first request fails and the later ones get the answer scripted below, so the same
    // controller shows a failure and then a successful retry.
    web.onceThen("GET", kAdmin,
                 ScriptedResponse::json(503, R"({"error":"down","message":"Catalog resting."})"));
    web.on(
        "GET", kAdmin,
        ScriptedResponse::json(
            200, R"({"rows":[{"id":5,"brand":"Maker","model":"One","category":"knife","last_seen":"v5"}]})"));
    auto c = body(true);
    EXPECT_TRUE(c->state().showsRecent());
    c->start();
    ASSERT_TRUE(until([&] { return c->state().error.has_value(); }));
    EXPECT_EQ(*c->state().error, u"Catalog resting."_s);
    // An error and the empty-list sentence are not shown together.
    EXPECT_FALSE(c->state().emptyText());
    c->search();
    ASSERT_TRUE(until([&] { return c->state().results.size() == 1; }));
    // Staff search with an empty text and no category, which a member's search would not send.
    EXPECT_EQ(web.last().query, u"q="_s);
    EXPECT_FALSE(c->state().error);
    c->choose(0);
    ASSERT_TRUE(c->state().editing);
    // The number 5 in the row becomes the text "5".
    EXPECT_EQ(c->state().editingId, u"5"_s);
    EXPECT_EQ(c->state().editorCounter, 1);
    c->setQuery(u"x"_s);
    EXPECT_FALSE(c->state().showsRecent());
}

TEST_F(ReferenceControllerTest, OnlyKnifeOrOtherDraftsOpenTheEditorAndOnlyForStaff) {
    auto c = body(true);
    identified = Json::parse(R"({"category":"flashlight","brand":"Lumen"})");
    c->identify();
    ASSERT_TRUE(until([&] { return c->state().error.has_value(); }));
    EXPECT_EQ(*c->state().error, kReferenceWrongCategory);
    EXPECT_FALSE(c->state().editing);
    // A draft that names no category is accepted; only a stated wrong one is refused.
    identified = Json::parse(R"({"brand":"Maker"})");
    c->identify();
    ASSERT_TRUE(until([&] { return c->state().editing.has_value(); }));
    // Opening the editor clears the message left by the refused draft.
    EXPECT_FALSE(c->state().error);
    EXPECT_FALSE(c->state().editingId);
    // Closing first empties editing, so the check below shows that the refused action did not set
    // it again.
    c->editorClosed();
    // The role is asked at each action, so withdrawing it affects a controller that already
    // exists.
    admin = false;
    c->enterManually();
    EXPECT_FALSE(c->state().editing) << "the staff check stops the action";
}

TEST_F(ReferenceControllerTest, ImportChecksTheUrlAndRefreshesCreditsAfterEveryReturnedCall) {
    // sent lists the addresses that reached the import call; an address refused beforehand leaves
    // it empty. A case without an error expects none to be shown.
    struct Case {
        const char* name;
        std::optional<QString> typed;
        std::optional<Json> draft;
        std::optional<QString> reason;
        bool fails;
        QStringList sent;
        std::optional<QString> error;
        bool opens;
        int refreshes;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, {}, {}, false, {}, std::nullopt, false, 0},
        {"another scheme",
         u"ftp://shop.example/p"_s,
         {},
         {},
         false,
         {},
         u"Enter a valid product URL."_s,
         false,
         0},
        {"no host", u"https://"_s, {}, {}, false, {}, u"Enter a valid product URL."_s, false, 0},
        {"no draft, no reason",
         u"shop.example/p"_s,
         {},
         {},
         false,
         {u"https://shop.example/p"_s},
         u"Could not import this product. Try manual entry."_s,
         false,
         1},
        {"no draft, a reason",
         u"https://shop.example/p"_s,
         {},
         u"No product on that page."_s,
         false,
         {u"https://shop.example/p"_s},
         u"No product on that page."_s,
         false,
         1},
        {"out of credits",
         u"https://shop.example/p"_s,
         {},
         {},
         true,
         {u"https://shop.example/p"_s},
         u"You're out of credits."_s,
         false,
         0},
        {"a draft",
         u"shop.example/p"_s,
         Json::parse(R"({"brand":"Maker","category":"knife"})"),
         {},
         false,
         {u"https://shop.example/p"_s},
         std::nullopt,
         true,
         1},
    };
    // Each case gets a new controller and reset counters, so no error or open editor carries over
    // from the case before.
    for (const Case& k : cases) {
        refreshes = 0;
        imported.clear();
        importAnswer = k.typed;
        importResult = IdentifyResult{};
        importResult.draft = k.draft;
        importResult.reason = k.reason;
        // The exception stands for an import that never returns a result, which is why this case
        // expects no credit refresh.
        importFailure = k.fails ? std::make_exception_ptr(ApiException(402, u"insufficient_credits"_s,
                                                                       u"You're out of credits."_s))
                                : nullptr;
        auto c = body(true);
        c->importFromUrl();
        // busy is also false before the request starts, so pending events are run first; otherwise
        // the wait could end too early.
        test::drainEvents();
        ASSERT_TRUE(until([&] { return !c->state().busy; })) << k.name;
        EXPECT_EQ(imported, k.sent) << k.name;
        EXPECT_EQ(c->state().error, k.error) << k.name;
        EXPECT_EQ(c->state().editing.has_value(), k.opens) << k.name;
        EXPECT_EQ(refreshes, k.refreshes) << k.name;
        if (k.opens) {
            // The draft carries the completed address, including the scheme that was not typed.
            EXPECT_EQ((*c->state().editing)["source_url"], "https://shop.example/p") << k.name;
        }
    }
}

TEST_F(ReferenceControllerTest, SavingValidatesAtTheTopAndUnderEveryFailingFieldBeforeSending) {
    auto e = editor(Json::object());
    EXPECT_EQ(e->state().title(), u"New knife reference"_s);
    EXPECT_FALSE(e->state().dirty) << "a blank editor is not dirty";
    // 10000 is just above the limit of 9999.99, so three fields fail at once: brand, model and
    // weight.
    e->setText(u"weight_g"_s, u"10000"_s);
    e->save();
    // The top message names the brand because it is the first failing field in field order, not
    // because it was edited last.
    EXPECT_EQ(e->state().error, u"Brand / maker: Required"_s);
    EXPECT_EQ(e->state().fieldErrors.value(u"brand"_s), u"Required"_s);
    EXPECT_EQ(e->state().fieldErrors.value(u"model"_s), u"Required"_s);
    EXPECT_EQ(e->state().fieldErrors.value(u"weight_g"_s), u"Enter a positive value (maximum 9999.99)"_s);
    // Running the pending events gives a wrongly started save the chance to send its request
    // before the count is checked.
    test::drainEvents();
    EXPECT_TRUE(web.requests().isEmpty());
}

TEST_F(ReferenceControllerTest, ASavedNewReferenceBecomesAnEditOfTheStoredRow) {
    web.on(
        "POST", kAdmin,
        ScriptedResponse::json(200, R"({"row":{"id":77,"brand":"Maker","model":"One","last_seen":"v2"}})"));
    auto e = editor(Json::object());
    // The surrounding blanks do not reach the server, since a save sends the trimmed values.
    e->setText(u"brand"_s, u" Maker "_s);
    e->setText(u"model"_s, u"One"_s);
    e->save();
    ASSERT_TRUE(until([&] { return e->state().status.has_value(); }));
    // The first save has no id and so creates a reference. The id and version checked next come
    // from the returned row.
    EXPECT_FALSE(web.last().jsonBody().contains("id"));
    EXPECT_EQ(e->state().id, u"77"_s);
    EXPECT_EQ(e->state().version, u"v2"_s);
    EXPECT_EQ(e->state().title(), u"Edit knife reference"_s);
    EXPECT_EQ(*e->state().status, kReferenceSaved);
    EXPECT_FALSE(e->state().busy);
    e->close();
    ASSERT_TRUE(until([&] { return closes == 1; }));
    EXPECT_EQ(discardAsked, 0) << "nothing unsaved, nothing asked";
    e->setText(u"variant"_s, u"Blue"_s);
    e->save();
    // Both conditions are needed: the second request is counted before its answer has been
    // handled, and busy alone could be false too soon.
    ASSERT_TRUE(until([&] { return web.requests().size() == 2 && !e->state().busy; }));
    // The update sends back the id and the version received from the first save. The id is text
    // here, although the answer held a number.
    EXPECT_EQ(web.last().jsonBody()["id"], "77");
    EXPECT_EQ(web.last().jsonBody()["last_seen"], "v2");
}

TEST_F(ReferenceControllerTest, ADuplicateOffersTheExistingReferenceBehindTheDiscardQuestion) {
    // The conflict answer names the row already stored, and that id is what makes the editor offer
    // it.
    web.on(
        "POST", kAdmin,
        ScriptedResponse::json(409, R"({"error":"duplicate","message":"Already listed.","existing_id":42})"));
    web.on(
        "GET", kAdmin,
        ScriptedResponse::json(200, R"({"row":{"id":42,"brand":"Other","model":"Two","last_seen":"v9"}})"));
    auto e = editor(Json::parse(R"({"brand":"Maker","model":"One"})"));
    EXPECT_TRUE(e->state().dirty) << "an imported draft is unsaved";
    e->save();
    ASSERT_TRUE(until([&] { return e->state().existingId.has_value(); }));
    EXPECT_EQ(e->state().error, u"Already listed."_s);
    EXPECT_EQ(*e->state().existingId, u"42"_s);
    // The stored duplicate takes precedence over a reload, and this draft has no id to reload
    // anyway.
    EXPECT_FALSE(e->state().offersReload());
    EXPECT_EQ(e->text(u"brand"_s), u"Maker"_s) << "the form keeps what was typed";

    discardAnswer = false;
    e->load(u"42"_s);
    // The wait ends when the question is asked; the events are then drained so that a load started
    // in spite of the answer would be seen.
    ASSERT_TRUE(until([&] { return discardAsked == 1; }));
    test::drainEvents();
    EXPECT_TRUE(web.requestsTo(kAdmin).size() == 1) << "kept editing: nothing loaded";
    discardAnswer = true;
    e->load(u"42"_s);
    // The id is set before busy falls, so waiting for both means the load has finished.
    ASSERT_TRUE(until([&] { return e->state().id == u"42"_s && !e->state().busy; }));
    EXPECT_EQ(e->text(u"brand"_s), u"Other"_s);
    // The version now belongs to reference 42, so a later save is based on the loaded row and not
    // on the draft.
    EXPECT_EQ(e->state().version, u"v9"_s);
    EXPECT_FALSE(e->state().existingId);
    EXPECT_FALSE(e->state().dirty);
}

TEST_F(ReferenceControllerTest, ARefusedSaveOfAStoredReferenceOffersTheReload) {
    // Again a 409, but without existing_id, so the editor offers to reload its own reference
    // instead of opening another.
    web.on("POST", kAdmin, ScriptedResponse::json(409, R"({"message":"Someone saved a newer version."})"));
    // The id passed separately marks the row as stored, and a stored row starts without unsaved
    // changes.
    auto e = editor(Json::parse(R"({"id":5,"brand":"Maker","model":"One","last_seen":"v1"})"), u"5"_s);
    EXPECT_FALSE(e->state().dirty) << "a stored row asks only after an edit";
    e->setText(u"variant"_s, u"Blue"_s);
    e->save();
    ASSERT_TRUE(until([&] { return e->state().error.has_value() && !e->state().busy; }));
    EXPECT_EQ(*e->state().error, u"Someone saved a newer version."_s);
    EXPECT_TRUE(e->state().offersReload());
    EXPECT_FALSE(e->state().offersExisting());
}

TEST_F(ReferenceControllerTest, EnrichProposesOnlyNewSpecsTickingTheEmptyFields) {
    web.onceThen(
        "POST", u"/api/vault/enrich"_s,
        ScriptedResponse::json(
            200,
            R"({"proposed":{"blade_steel":"S30V","lock_type":"frame lock","brand":"Maker","weight_g":null,"opener":["flipper","thumb stud"]}})"));
    // Answers the second enrichment, where the proposal differs from the form only by an
    // underscore.
    web.on("POST", u"/api/vault/enrich"_s,
           ScriptedResponse::json(200, R"({"proposed":{"lock_type":"frame_lock"}})"));
    auto e = editor(Json::parse(R"({"id":5,"brand":"Maker","model":"One","lock_type":"liner"})"), u"5"_s);
    // Emptying the model stops the enrichment before anything is sent.
    e->setText(u"model"_s, u""_s);
    e->enrich();
    EXPECT_EQ(e->state().error, kReferenceEnrichNeedsName);
    test::drainEvents();
    EXPECT_TRUE(web.requests().isEmpty());

    e->setText(u"model"_s, u"One"_s);
    // Only one of the three proposals is chosen, so the other two must leave their fields alone.
    reviewAnswer = QStringList{u"blade_steel"_s};
    e->enrich();
    // The review is recorded before the choice is applied, so the wait also requires busy to have
    // fallen.
    ASSERT_TRUE(until([&] { return !reviewed.empty() && !e->state().busy; }));
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(reviewed.size(), 3u);
    EXPECT_EQ(reviewed[0].key, u"blade_steel"_s);
    EXPECT_TRUE(reviewed[0].selected);
    EXPECT_EQ(reviewed[1].key, u"lock_type"_s);
    EXPECT_FALSE(reviewed[1].selected) << "a filled field starts unticked";
    EXPECT_EQ(reviewed[1].current, u"liner"_s);
    EXPECT_EQ(reviewed[2].key, u"opener"_s);
    EXPECT_EQ(e->text(u"blade_steel"_s), u"S30V"_s);
    EXPECT_EQ(e->text(u"lock_type"_s), u"liner"_s) << "only the selected field changes";

    // "frame lock" and the proposed "frame_lock" compare as equal, so nothing is left to review.
    e->setText(u"lock_type"_s, u"frame lock"_s);
    reviewed.clear();
    e->enrich();
    // Editing a field and starting an enrichment both clear the status, so a value here belongs to
    // this run.
    ASSERT_TRUE(until([&] { return e->state().status.has_value(); }));
    EXPECT_EQ(*e->state().status, kReferenceNoNewSpecs) << "underscores and blanks count alike";
    EXPECT_TRUE(reviewed.empty());
    // The credits are refreshed even when the answer brings nothing new.
    EXPECT_EQ(refreshes, 2);
}

TEST_F(ReferenceControllerTest, CancellingTheReviewChangesNothing) {
    web.on("POST", u"/api/vault/enrich"_s,
           ScriptedResponse::json(200, R"({"proposed":{"blade_steel":"S30V"}})"));
    // The id makes the editor start clean. Without it the draft would be dirty from the start, and
    // the last check would say nothing about the cancelled review.
    auto e = editor(Json::parse(R"({"brand":"Maker","model":"One"})"), u"5"_s);
    reviewAnswer.reset();
    e->enrich();
    ASSERT_TRUE(until([&] { return !reviewed.empty() && !e->state().busy; }));
    EXPECT_EQ(e->text(u"blade_steel"_s), u""_s);
    EXPECT_FALSE(e->state().dirty);
}

TEST_F(ReferenceControllerTest, LeavingAnUnsavedDraftAsksFirst) {
    // With no id, the draft counts as unsaved although nothing was typed, so closing has to ask.
    auto e = editor(Json::parse(R"({"brand":"Maker"})"));
    discardAnswer = false;
    e->close();
    ASSERT_TRUE(until([&] { return discardAsked == 1; }));
    // Draining the events lets a close that ignored the answer show itself before the count is
    // checked.
    test::drainEvents();
    EXPECT_EQ(closes, 0);
    discardAnswer = true;
    e->close();
    ASSERT_TRUE(until([&] { return closes == 1; }));
}

} // namespace
} // namespace dadav

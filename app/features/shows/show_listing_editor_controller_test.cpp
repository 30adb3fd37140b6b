// SPDX-License-Identifier: GPL-3.0-or-later
// The listing editor and its show picker without a window: where the editor leaves to, the link and
// name rules, a new show added with its listing (and a retry that adds only the listing), the own
// listing of a removed show, and the picker's wait and stale answers on the manual clock.
#include "features/shows/show_listing_editor_controller.h"

#include "core/errors/errors.h"
#include "core/state/provider_container.h"
#include "features/shows/shows_providers.h"
#include "testing/held_answers.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using Kind = ListingEditorExit::Kind;
using test::runTask;
using test::ScriptedResponse;

// Both paths serve twice: as keys for the scripted answers and, in posts(), as the exact text each
// request's path is compared with.
const QString kListingShows = u"/rest/v1/shows"_s;
const QString kListingRows = u"/rest/v1/exhibitor_listings"_s;

// The exit functions take plain values and return plain values, so no window, container or backend
// is needed. The calls run while the tables are built, and the loops only compare.
TEST(ListingEditorExitTest, TheEditorLeavesForTheRightPage) {
    const std::optional<QString> none;
    // The first three rows pass several usable inputs at once, so the result shows which one wins:
    // removed beats a page beneath, a page beneath beats both ids, and s1 beats s2. An id goes
    // into the path percent-encoded, so "s 2" becomes /shows/s%202, while "../admin" is not used
    // as a path at all.
    const struct {
        const char* what;
        ListingEditorExit exit;
        ListingEditorExit expected;
    } closes[] = {
        {"removed show", listingEditorCloseExit(true, true, u"s1"_s, none), {Kind::Go, u"/shows"_s}},
        {"a page beneath", listingEditorCloseExit(false, true, u"s1"_s, u"s2"_s), {Kind::Pop, {}}},
        {"the listing's show first",
         listingEditorCloseExit(false, false, u"s1"_s, u"s2"_s),
         {Kind::Go, u"/shows/s1"_s}},
        {"the route's show",
         listingEditorCloseExit(false, false, none, u"s 2"_s),
         {Kind::Go, u"/shows/s%202"_s}},
        {"nothing known", listingEditorCloseExit(false, false, none, none), {Kind::Go, u"/shows"_s}},
        {"an id that is no segment",
         listingEditorCloseExit(false, false, none, u"../admin"_s),
         {Kind::Go, u"/shows"_s}},
    };
    // The row's text is printed on a mismatch, and EXPECT lets the remaining rows still run.
    for (const auto& c : closes)
        EXPECT_EQ(c.exit, c.expected) << c.what;

    // After a save or a delete an unusable id gives no exit, where closing falls back to the
    // directory. The "new listing" row passes canPop as true and still expects Replace, because
    // only an edit goes back.
    const struct {
        const char* what;
        std::optional<ListingEditorExit> exit;
        std::optional<ListingEditorExit> expected;
    } afterwards[] = {
        {"saved, removed show", listingEditorSavedExit(true, true, true, u"s1"_s),
         ListingEditorExit{Kind::Go, u"/shows"_s}},
        {"saved edit with a page beneath", listingEditorSavedExit(false, true, true, u"s1"_s),
         ListingEditorExit{Kind::Pop, {}}},
        {"saved edit alone", listingEditorSavedExit(false, true, false, u"s1"_s),
         ListingEditorExit{Kind::Go, u"/shows/s1"_s}},
        {"new listing", listingEditorSavedExit(false, false, true, u"s1"_s),
         ListingEditorExit{Kind::Replace, u"/shows/s1"_s}},
        {"new listing, id with a slash", listingEditorSavedExit(false, false, false, u"a/b"_s), std::nullopt},
        {"deleted, removed show", listingEditorDeletedExit(true, true, u"s1"_s),
         ListingEditorExit{Kind::Go, u"/shows"_s}},
        {"deleted with a page beneath", listingEditorDeletedExit(false, true, u"s1"_s),
         ListingEditorExit{Kind::Pop, {}}},
        {"deleted alone", listingEditorDeletedExit(false, false, u"s1"_s),
         ListingEditorExit{Kind::Go, u"/shows/s1"_s}},
        {"deleted, id ..", listingEditorDeletedExit(false, false, u".."_s), std::nullopt},
    };
    // An empty optional equals only another empty one, so the two nullopt rows would fail on any
    // exit, even the directory.
    for (const auto& c : afterwards)
        EXPECT_EQ(c.exit, c.expected) << c.what;
}

// Three outcomes are told apart: none for blank text, the trimmed link for a good one, and an
// exception for the rest.
TEST(ListingEditorExitTest, OnlyAnHttpOrHttpsLinkWithAHostIsKept) {
    // Two spaces trim to nothing, which means "no link" and is not an error.
    EXPECT_EQ(validatedListingLink(u"  "_s), std::nullopt);
    EXPECT_EQ(validatedListingLink(u" https://forge.example/shop "_s), u"https://forge.example/shop"_s);
    // The scheme is matched whatever its case, and the link comes back with its capitals as typed,
    // not normalised.
    EXPECT_EQ(validatedListingLink(u"HTTP://forge.example"_s), u"HTTP://forge.example"_s);
    // In turn: no scheme, a scheme that is neither http nor https, no host, and a script address.
    for (const QString& bad :
         {u"example.com"_s, u"ftp://forge.example"_s, u"https://"_s, u"javascript:alert(1)"_s}) {
        try {
            (void)validatedListingLink(bad);
            // Reached only when nothing was thrown. It records the failure without stopping, so
            // the other links are still tried.
            ADD_FAILURE() << "kept " << bad.toStdString();
        } catch (const FormatError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), kListingLinkInvalid);
        }
    }
}

// A fresh fixture is built for every test, so the recorded requests start empty and posts() counts
// one test's traffic only.
class ListingEditorTest : public ::testing::Test {
protected:
    // Counts requests sent, whatever the answer: an insert answered with 500 counts like one that
    // succeeded.
    [[nodiscard]] int posts(const QString& path) const {
        int n = 0;
        for (const auto& request : window.backend.server.requests())
            n += request.method == "POST" && request.path == path ? 1 : 0;
        return n;
    }
    [[nodiscard]] ShowDraft draft() const {
        return {.name = u"Gulf Coast Blade Meet"_s,
                .location = u"Mobile, AL"_s,
                .startDate = LocalDate(2026, 8, 20)};
    }

    // Declared before the window, so the zone is set before the window is built and, as members
    // are destroyed in reverse, outlives it.
    test::TimeZoneScope zone{"UTC"};
    test::ScriptedWindow window;
    // The editors get a lambda that reads this through the fixture, so they see its value at the
    // moment they ask. It stays true here, so an exit other than Pop was chosen for another
    // reason.
    bool beneath = true;
};

// Each save mends what the one before was refused for. The first lacks both name and show and
// reports the name, so that check comes first.
TEST_F(ListingEditorTest, TheFormRefusesAMissingNameAShowlessListingAndABadLinkBeforeSending) {
    ShowListingEditor editor(*window.container, std::nullopt, std::nullopt, [this] { return beneath; });
    runTask(editor.save({.displayName = u"  "_s}));
    EXPECT_EQ(editor.error(), kListingNameRequired);
    runTask(editor.save({.displayName = u"Forge Co"_s}));
    EXPECT_EQ(editor.error(), kListingShowMissing);
    editor.select({.show = std::nullopt, .draft = draft()});
    // Choosing a show or a draft clears the earlier refusal.
    EXPECT_EQ(editor.error(), std::nullopt);
    runTask(editor.save({.displayName = u"Forge Co"_s, .link = u"example.com"_s}));
    EXPECT_EQ(editor.error(), kListingLinkInvalid);
    // A refused save must leave busy off, or canSave() would stay false and the member could not
    // correct the text.
    EXPECT_FALSE(editor.busy());
    // Not even the drafted show was sent. If the link were checked after the show is added, a bad
    // link would leave a show without its listing.
    EXPECT_TRUE(window.backend.server.requests().empty());
}

TEST_F(ListingEditorTest, ANewShowIsAddedOnceAndARetryAddsOnlyTheListing) {
    window.backend.server.on(
        "POST", kListingShows,
        ScriptedResponse::json(
            201,
            R"({"id":"n1","name":"Gulf Coast Blade Meet","location":"Mobile, AL","start_date":"2026-08-20"})"));
    // The first listing insert gets this 500 and the next one the 201 registered below, which sets
    // up one failure and one successful retry.
    window.backend.server.onceThen("POST", kListingRows,
                                   ScriptedResponse::json(500, R"({"message":"down"})"));
    window.backend.server.on(
        "POST", kListingRows,
        ScriptedResponse::json(201, R"({"id":"l1","show_id":"n1","user_id":"u","display_name":"Forge Co"})"));
    ShowListingEditor editor(*window.container, std::nullopt, std::nullopt, [this] { return beneath; });
    QSignalSpy left(&editor, &ShowListingEditor::leave);
    editor.select({.show = std::nullopt, .draft = draft()});
    EXPECT_EQ(editor.summary().name, u"Gulf Coast Blade Meet"_s);
    EXPECT_EQ(editor.summary().dates, u"Aug 20, 2026"_s);
    EXPECT_TRUE(editor.summary().canChange);

    const ListingFields fields{
        .displayName = u" Forge Co "_s, .boothNumber = u"A-17"_s, .details = {}, .link = {}};
    runTask(editor.save(fields));
    // Stops the test here, since the next line reads the optional's value.
    ASSERT_TRUE(editor.error().has_value());
    EXPECT_TRUE(editor.error()->contains(u"down"_s)) << editor.error()->toStdString();
    EXPECT_EQ(left.count(), 0);
    // This state is what makes the retry safe: the draft is gone and the show with the backend's
    // id n1 has taken its place, so the second save has nothing left to add but the listing.
    ASSERT_TRUE(editor.chosenShow());
    EXPECT_EQ(editor.chosenShow()->id, u"n1"_s) << "the added show is the chosen one now";
    EXPECT_FALSE(editor.draft());

    runTask(editor.save(fields));
    EXPECT_EQ(posts(kListingShows), 1) << "the show is not added twice";
    // One failed insert and one that worked.
    EXPECT_EQ(posts(kListingRows), 2);
    const Json body = window.backend.server.last().jsonBody();
    EXPECT_EQ(body["show_id"], "n1");
    EXPECT_EQ(body["display_name"], "Forge Co");
    EXPECT_EQ(body["booth_number"], "A-17");
    // The empty link is sent as JSON null, not as an empty string.
    EXPECT_TRUE(body["link_url"].is_null());
    ASSERT_EQ(left.count(), 1);
    // A page is beneath, yet the exit is Replace, so going back will not return to the finished
    // editor. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(left.at(0).at(0).value<ListingEditorExit>(),
              (ListingEditorExit{Kind::Replace, u"/shows/n1"_s}));
}

TEST_F(ListingEditorTest, AnOwnListingOfARemovedShowIsStillSavedAndLeavesForTheDirectory) {
    window.backend.server.on(
        "GET", kListingRows,
        ScriptedResponse::json(200, R"({"id":"l1","show_id":"gone","user_id":"u","display_name":"Forge Co",
                                       "booth_number":"12","blurb":null,"link_url":"https://forge.example"})"));
    // The listing names show "gone" and this lookup finds no row, which is how the editor learns
    // that the show was removed.
    window.backend.server.on("GET", kListingShows, ScriptedResponse::json(200, "[]"));
    window.backend.server.on("PATCH", kListingRows,
                             ScriptedResponse::json(200, R"({"id":"l1","show_id":"gone","user_id":"u"})"));
    ShowListingEditor editor(*window.container, std::nullopt, u"l1"_s, [this] { return beneath; });
    QSignalSpy filled(&editor, &ShowListingEditor::filled);
    QSignalSpy left(&editor, &ShowListingEditor::leave);
    // When editing, canSave() needs a loaded listing, so nothing can be saved over a listing that
    // has not been read.
    EXPECT_FALSE(editor.canSave()) << "not loaded yet";
    runTask(editor.start());
    ASSERT_EQ(filled.count(), 1);
    EXPECT_EQ(filled.at(0).at(0).value<ListingFields>().boothNumber, u"12"_s);
    EXPECT_TRUE(editor.showRemoved());
    EXPECT_TRUE(editor.showsForm());
    EXPECT_EQ(editor.summary().name, u"Removed show"_s);
    EXPECT_FALSE(editor.summary().canChange);
    // The directory wins although a page is beneath.
    EXPECT_EQ(editor.closeExit(), (ListingEditorExit{Kind::Go, u"/shows"_s}));

    runTask(editor.save(
        {.displayName = u"Forge Co"_s, .boothNumber = u" "_s, .details = u" Hunters "_s, .link = {}}));
    const Json body = window.backend.server.last().jsonBody();
    // The whole body is compared, so it also shows that no show or user id is sent. The blank
    // booth and the emptied link become null, which clears the stored "12" and address, and the
    // details travel trimmed as blurb.
    EXPECT_EQ(
        body,
        Json::parse(R"({"display_name":"Forge Co","booth_number":null,"blurb":"Hunters","link_url":null})"));
    ASSERT_EQ(left.count(), 1);
    EXPECT_EQ(left.at(0).at(0).value<ListingEditorExit>(), (ListingEditorExit{Kind::Go, u"/shows"_s}));
}

TEST_F(ListingEditorTest, AListingThatIsNotTheMembersFailsToLoadAndCannotBeSaved) {
    // PGRST116 is PostgREST's code for a request that wanted exactly one row and did not get it.
    window.backend.server.on("GET", kListingRows,
                             ScriptedResponse::json(406, R"({"code":"PGRST116","message":"no rows"})"));
    ShowListingEditor editor(*window.container, std::nullopt, u"l9"_s, [this] { return beneath; });
    runTask(editor.start());
    EXPECT_TRUE(editor.loadFailed());
    EXPECT_TRUE(editor.error().has_value());
    EXPECT_FALSE(editor.canSave());
    // Editing alone is enough to show the form, so a failed load does not drop the member into the
    // show picker.
    EXPECT_TRUE(editor.showsForm());
}

class PickerTest : public ::testing::Test {
protected:
    test::TimeZoneScope zone{"UTC"};
    test::ScriptedWindow window;
    test::ManualClock clock;
    QStringList searchedFor;
    test::HeldAnswers<std::vector<Show>> answers;
    // Declared last because it is built with the clock and its lambda uses the two members above.
    // The lambda notes the text and returns an unfinished answer, so the test decides when a
    // search ends.
    ShowPickerSearch picker{*window.container, clock, [this](QString text) {
                                searchedFor << text;
                                return test::answerOf(answers.hold());
                            }};
};

// The id doubles as the name, which is enough to tell one answer from another.
Show pickerShow(const QString& id) {
    Show show;
    show.id = id;
    show.name = id;
    show.startDate = LocalDate(2026, 6, 5);
    return show;
}

TEST_F(PickerTest, OneSearchAQuarterSecondAfterTheLastChangeAndAStaleAnswerIsDropped) {
    picker.setText(u"b"_s);
    EXPECT_FALSE(picker.searching());
    // 300 ms is past the 250 ms wait, so the silence comes from the text being too short, not from
    // the clock.
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(searchedFor.isEmpty()) << "one character searches nothing";
    EXPECT_FALSE(picker.offersNewShow());

    picker.setText(u" bl "_s);
    EXPECT_TRUE(picker.searching());
    // 249 ms asks nothing and one more makes 250, which pins the exact moment. The text is
    // searched trimmed, as "bl".
    clock.advance(std::chrono::milliseconds(249));
    EXPECT_TRUE(searchedFor.isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(searchedFor, QStringList{u"bl"_s});

    // Typing on while "bl" is asked: its answer no longer counts.
    picker.setText(u"bla"_s);
    answers.complete({pickerShow(u"old"_s)});
    // Lets the waiting search resume and handle its answer before the checks look.
    test::drainEvents();
    EXPECT_TRUE(picker.results().empty());
    // The dropped answer must not end the search either, as the wait for "bla" is still running.
    EXPECT_TRUE(picker.searching());
    clock.advance(std::chrono::milliseconds(250));
    ASSERT_EQ(searchedFor.size(), 2);
    answers.complete({pickerShow(u"new"_s)});
    test::drainEvents();
    ASSERT_EQ(picker.results().size(), 1u);
    EXPECT_EQ(picker.results()[0].id, u"new"_s);
    EXPECT_FALSE(picker.searching());
    EXPECT_FALSE(picker.offersNewShow());
}

TEST_F(PickerTest, AFailedSearchOffersTheNewShowWhoseFormNeedsANameAndAStart) {
    QSignalSpy selected(&picker, &ShowPickerSearch::selected);
    picker.setText(u"Gulf"_s);
    clock.advance(std::chrono::milliseconds(250));
    // A failed search still counts as searched and leaves no results, so the member can go on by
    // adding a show.
    answers.fail(std::make_exception_ptr(std::runtime_error("offline")));
    test::drainEvents();
    EXPECT_TRUE(picker.searched());
    EXPECT_TRUE(picker.offersNewShow());
    picker.describeNewShow();
    EXPECT_FALSE(picker.offersNewShow());

    // A name without a start is refused; below, a start with a blank name is refused too, and
    // neither emits a selection.
    picker.useNewShow(u"Gulf"_s, {}, {});
    EXPECT_EQ(picker.error(), kNewShowIncomplete);
    // The start is kept in the picker, apart from the texts passed to useNewShow(), and survives
    // the refused attempt that follows.
    picker.pickStart(LocalDate(2026, 8, 20));
    picker.useNewShow(u" "_s, {}, {});
    EXPECT_EQ(selected.count(), 0);
    // Only the name is trimmed; location and address go into the draft as typed.
    picker.useNewShow(u" Gulf Coast "_s, u" Mobile "_s, u"gulfcoast.example"_s);
    ASSERT_EQ(selected.count(), 1);
    const auto selection = selected.at(0).at(0).value<ShowPickerSelection>();
    ASSERT_TRUE(selection.draft);
    EXPECT_EQ(selection.draft->name, u"Gulf Coast"_s);
    EXPECT_EQ(selection.draft->location, u" Mobile "_s) << "as typed";
    EXPECT_EQ(selection.draft->url, u"gulfcoast.example"_s);
    EXPECT_EQ(selection.draft->startDate, LocalDate(2026, 8, 20));
}

} // namespace
} // namespace dadav

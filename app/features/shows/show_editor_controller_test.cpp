// SPDX-License-Identifier: GPL-3.0-or-later
// The show editor without a window: what a save refuses on the form, what it sends when adding and
// when staff edit, the second tap, and the load for editing with its retry.
#include "features/shows/show_editor_controller.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/shows/shows_providers.h"
#include "testing/run_task.h"
#include "testing/time_zone_scope.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs the editor's coroutines to their end with `runTask` against scripted replies, then checks
// its state, its signals and the requests that went out. Two servers take part: loading and adding
// use the backend's REST path, staff edits the site's admin path. The staff role comes from a
// provider that a test can switch while its editor lives.
const QString kEditorShows = u"/rest/v1/shows"_s;
// Starts as true; a test takes the role away through the container's notifier.
const StateProvider<bool> editorStaff([](Ref&) { return true; }, {.name = "editorStaff"});

// Watches instead of reading once, so switching `editorStaff` also changes what
// `isShowAdminProvider` answers in the same container.
std::vector<Override> staff() {
    return {overrideWith(isShowAdminProvider, [](Ref& ref) { return ref.watch(editorStaff); })};
}

class ShowEditorTest : public ::testing::Test {
protected:
    // Counts over both servers, so a zero means that no request with this method went out on
    // either path.
    [[nodiscard]] int sent(const QByteArray& method) const {
        int n = 0;
        for (const auto& request : window.backend.server.requests())
            n += request.method == method ? 1 : 0;
        for (const auto& request : window.site.requests())
            n += request.method == method ? 1 : 0;
        return n;
    }

    // Declared before the window, so the zone is set while the window is built and, as members are
    // destroyed in reverse order, until it is gone.
    test::TimeZoneScope zone{"UTC"};
    test::ScriptedWindow window{test::kScriptedMember, staff()};
};

TEST_F(ShowEditorTest, TheFormRefusesWhatCannotBeAShowAndSendsNothing) {
    // Each row breaks one rule and keeps the other fields valid, so the error points to that rule.
    // The three spaces of the blank name are trimmed to nothing.
    const struct {
        const char* what;
        QString name;
        bool start;
        QString website;
        QString error;
    } cases[] = {
        {"blank name", u"   "_s, true, QString(), kShowFormIncomplete},
        {"no start date", u"Blade Show"_s, false, QString(), kShowFormIncomplete},
        {"another scheme", u"Blade Show"_s, true, u"ftp://files.example"_s, kShowWebsiteUnusable},
        {"a script link", u"Blade Show"_s, true, u"javascript:alert(1)"_s, kShowWebsiteUnusable},
    };
    for (const auto& c : cases) {
        // A new editor for each row, so no date or error carries over from the one before.
        ShowEditor editor(*window.container, std::nullopt);
        if (c.start)
            editor.pickStart(LocalDate(2026, 6, 5));
        runTask(editor.save({.name = c.name, .location = {}, .website = c.website}));
        EXPECT_EQ(editor.error(), c.error) << c.what;
        EXPECT_FALSE(editor.saving()) << c.what;
    }
    // Checked once after the loop, so it covers every row.
    EXPECT_TRUE(window.backend.server.requests().empty());
}

TEST_F(ShowEditorTest, AddingInsertsTheDraftOnceAndNamesTheNewShowsPage) {
    window.backend.server.on(
        "POST", kEditorShows,
        ScriptedResponse::json(201, R"({"id":"n1","name":"Blade Show West","start_date":"2026-06-05"})"));
    ShowEditor editor(*window.container, std::nullopt);
    QSignalSpy saved(&editor, &ShowEditor::saved);
    editor.pickStart(LocalDate(2026, 6, 5));
    editor.pickEnd(LocalDate(2026, 6, 5));
    // The second tap lands while the first save is on its way.
    auto first = editor.save(
        {.name = u" Blade Show West "_s, .location = u" Phoenix "_s, .website = u"bladeshowwest.com"_s});
    // A QCoro task starts running when it is called, so the first save has already set `saving`
    // and waits for its reply. This one therefore ends at once; had it been sent, the body below
    // would carry `Other`.
    runTask(editor.save({.name = u"Other"_s, .location = {}, .website = {}}));
    runTask(std::move(first));
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.at(0).at(0).toString(), u"n1"_s);
    EXPECT_EQ(sent("POST"), 1);
    const Json body = window.backend.server.last().jsonBody();
    EXPECT_EQ(body["name"], "Blade Show West");
    EXPECT_EQ(body["location"], "Phoenix");
    EXPECT_EQ(body["start_date"], "2026-06-05");
    EXPECT_EQ(body["end_date"], "2026-06-05") << "an end on the start day is a range of one day";
    EXPECT_EQ(body["url"], "https://bladeshowwest.com");
    EXPECT_EQ(body["created_by"], test::kScriptedMember.toStdString());
    EXPECT_TRUE(editor.saving()) << "the page is replaced; the button stays busy";
    // Exactly one impact: the ignored second tap must not add feedback of its own.
    EXPECT_EQ(window.container->read(hapticsProvider)->feedbacks(),
              std::vector<HapticFeedback>{HapticFeedback::HeavyImpact});
}

// After a failure `saving` has to drop so the button works again, and the picked date has to
// survive for the next try.
TEST_F(ShowEditorTest, AFailedAddKeepsTheFormAndSaysSo) {
    window.backend.server.on("POST", kEditorShows, ScriptedResponse::json(500, R"({"message":"down"})"));
    ShowEditor editor(*window.container, std::nullopt);
    editor.pickStart(LocalDate(2026, 6, 5));
    runTask(editor.save({.name = u"Blade Show"_s, .location = {}, .website = {}}));
    EXPECT_EQ(editor.error(), kShowAddFailed);
    EXPECT_FALSE(editor.saving());
    EXPECT_EQ(editor.dates().start, LocalDate(2026, 6, 5));
}

// One editor goes through three saves in order: before the load, after losing the role, and with
// both in place. Just the last may send a PATCH.
TEST_F(ShowEditorTest, StaffEditTheLoadedShowAndClearedFieldsAreStoredAsNone) {
    window.backend.server.on(
        "GET", kEditorShows,
        ScriptedResponse::json(
            200, R"({"id":"s1","name":"Blade Show","location":"Atlanta","start_date":"2026-06-05",
                                       "end_date":"2026-06-07","url":"https://bladeshow.com"})"));
    window.site.on(
        "PATCH", u"/api/admin/shows/s1"_s,
        ScriptedResponse::json(200, R"({"show":{"id":"s1","name":"Blade Show","start_date":"2026-06-05"}})"));
    ShowEditor editor(*window.container, u"s1"_s);
    QSignalSpy filled(&editor, &ShowEditor::filled);
    QSignalSpy saved(&editor, &ShowEditor::saved);
    // Not loaded yet: nothing to save.
    runTask(editor.save({.name = u"Blade Show"_s, .location = {}, .website = {}}));
    EXPECT_EQ(sent("PATCH"), 0);

    runTask(editor.load());
    ASSERT_TRUE(editor.loaded());
    ASSERT_EQ(filled.count(), 1);
    // The spy keeps signal arguments as QVariant, so the struct has to be unpacked by type.
    const auto fields = filled.at(0).at(0).value<ShowEditorFields>();
    EXPECT_EQ(fields.location, u"Atlanta"_s);
    EXPECT_EQ(fields.website, u"https://bladeshow.com"_s);
    // Dates don't travel with `filled`; they are read from the editor.
    EXPECT_EQ(editor.dates().end, LocalDate(2026, 6, 7));

    // A member who lost the staff role saves nothing.
    window.container->notifier(editorStaff).setState(false);
    runTask(editor.save({.name = u"Blade Show"_s, .location = {}, .website = {}}));
    EXPECT_EQ(sent("PATCH"), 0);
    // Gives the role back, so the save below depends on the cleared fields alone.
    window.container->notifier(editorStaff).setState(true);

    editor.clearEnd();
    runTask(editor.save({.name = u"Blade Show"_s, .location = u"  "_s, .website = u" "_s}));
    ASSERT_EQ(saved.count(), 1);
    const Json body = window.site.last().jsonBody();
    // Cleared fields have to be sent as explicit nulls, since a PATCH commonly leaves a missing
    // field as it was. Text made of spaces counts as cleared too.
    EXPECT_TRUE(body["location"].is_null());
    EXPECT_TRUE(body["url"].is_null());
    EXPECT_TRUE(body["end_date"].is_null());
}

TEST_F(ShowEditorTest, AFailedEditAndAFailedLoadWithItsRetry) {
    // Answers the first GET with a 500; later ones get the reply scripted next. So `load` fails
    // and `reload` succeeds.
    window.backend.server.onceThen("GET", kEditorShows, ScriptedResponse::json(500, R"({"message":"down"})"));
    window.backend.server.on(
        "GET", kEditorShows,
        ScriptedResponse::json(200, R"({"id":"s1","name":"Blade Show","start_date":"2026-06-05"})"));
    window.site.on("PATCH", u"/api/admin/shows/s1"_s,
                   ScriptedResponse::json(403, R"({"error":"forbidden"})"));
    ShowEditor editor(*window.container, u"s1"_s);
    runTask(editor.load());
    EXPECT_FALSE(editor.loaded());
    EXPECT_EQ(editor.error(), kShowEditLoadFailed);
    runTask(editor.reload());
    ASSERT_TRUE(editor.loaded());
    // The retry has to clear the message left by the failed load.
    EXPECT_EQ(editor.error(), std::nullopt);

    runTask(editor.save({.name = u"Blade Show"_s, .location = {}, .website = {}}));
    // The form shows the editor's own text, not the `forbidden` from the 403 reply.
    EXPECT_EQ(editor.error(), kShowEditFailed);
    EXPECT_FALSE(editor.saving());
}

} // namespace
} // namespace dadav

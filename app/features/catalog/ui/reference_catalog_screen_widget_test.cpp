// SPDX-License-Identifier: GPL-3.0-or-later
// The reference catalogue offscreen over a scripted profile and web API: the member's lookup with
// its card, the staff list, the editor with its validation, duplicate and discard question, and
// nothing asked without the admin role.
#include "features/catalog/ui/reference_catalog_screen.h"

#include "features/admin/admin_test_harness.h"
#include "features/catalog/reference_catalog_controller.h"
#include "features/catalog/ui/reference_editor.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// Drives the catalogue screen offscreen, as a member and as staff, and reads the result back from
// visible widgets found by object name. A test scripts the web routes it needs, answers the
// profile with a role and only then calls open, so the screen's first requests already have their
// answers. After that it alternates input with waitFor, because replies arrive through the event
// loop. The requests recorded in w.site show what was sent, while pushed and opened collect the
// paths and addresses the screen hands to its callbacks.
const QString kSearch = u"/api/catalog/search"_s;
const QString kAdmin = u"/api/admin/catalog"_s;

// The first row holds the values the editor tests build on: opener is a list, lock_type is set,
// and blade_grind and weight_g are absent. The second has no variant. The ids are numbers here,
// while a save sends the id as text.
const char* kRows =
    R"({"rows":[{"id":11,"brand":"Northfold","model":"Ridge 3","variant":"Black DLC","category":"knife","last_seen":"v11",)"
    R"("blade_steel":"M390","blade_length_mm":88.9,"lock_type":"frame_lock","opener":["flipper","thumb stud"]},)"
    R"({"id":12,"brand":"Cove Works","model":"Skiff","category":"knife","last_seen":"v12"},)"
    R"({"id":13,"brand":"Marrow","model":"Field Hunter","variant":"Stag","category":"knife","last_seen":"v13"}]})";

class ReferenceCatalogScreenTest : public test::WidgetTest {
protected:
    // The opener records the address and finishes at once with success, so no browser is started.
    // The callbacks capture the fixture, which has to outlive the screen.
    ReferenceCatalogScreen& open(bool staff) {
        auto& screen = show(std::make_unique<ReferenceCatalogScreen>(
            *w.container, staff, [this](const QString& path) { pushed << path; },
            [this](QUrl url) -> QCoro::Task<bool> {
                opened << url;
                co_return true;
            }));
        screen.resize(1280, 800);
        return screen;
    }
    // True when at least one widget of that name is visible. isVisible is also false below a
    // hidden ancestor, so this tells the list from the editor even though both may exist at once.
    // A missing widget counts as not shown.
    [[nodiscard]] bool shows(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* x) { return x->isVisible(); });
    }
    // Returns the first visible label's text, and an empty string when the label is missing or
    // hidden, so comparing with a sentence checks visibility too.
    [[nodiscard]] QString text(const QString& key) const {
        for (QLabel* l : root().findChildren<QLabel*>(key))
            if (l->isVisible())
                return l->text();
        return {};
    }
    // Mouse events of an item view go to its viewport, and visualRect is given in viewport
    // coordinates. The row must already be there, which is why callers wait on rowsShown first.
    void clickRow(int row) {
        auto& list = find<QListView>(u"referenceResults"_s);
        const QRect box = list.visualRect(list.model()->index(row, 0));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box.center());
    }
    // A missing or hidden list counts as 0, the same as a visible list without rows. Tests for an
    // empty result therefore look at the referenceEmpty note instead.
    [[nodiscard]] int rowsShown() const {
        auto* list = root().findChild<QListView*>(u"referenceResults"_s);
        return list && list->isVisible() ? list->model()->rowCount() : 0;
    }

    test::StaffWindow w;
    QStringList pushed;
    QList<QUrl> opened;
};

TEST_F(ReferenceCatalogScreenTest, AMemberLooksUpAReferenceAndReadsItsCard) {
    // The first source is not a web address and the second is. The card's link must skip the
    // first, which the opened address confirms further down.
    w.site.on("GET", kSearch,
              ScriptedResponse::json(
                  200, R"({"results":[{"brand":"Northfold","model":"Ridge 3",)"
                       R"("variant":"Black DLC","blade_steel":"M390","blade_grind":"flat_grind",)"
                       R"("blade_length_mm":88.9,"opener":"flipper, thumb stud",)"
                       R"("sources":[{"url":"ftp://old"},{"url":"https://northfold.example/ridge-3"}]}]})"));
    w.profile.answer(u"member"_s);
    open(false);
    EXPECT_EQ(text(u"referenceEmpty"_s), u"Type at least two characters to search."_s);
    // Before any result the intro, the field and its note stand together at the top, not spread
    // over the page's height.
    ASSERT_TRUE(test::renderGalleryShot(root(), u"reference_catalog_opening"_s));
    // Positions are mapped to the root because the widgets may have different parents, whose own y
    // values could not be compared.
    const auto top = [&](const QString& key) { return find(key).mapTo(&root(), QPoint(0, 0)).y(); };
    EXPECT_LT(top(u"referenceSearch"_s) - top(u"referenceIntro"_s), 120);
    EXPECT_LT(top(u"referenceEmpty"_s) - top(u"referenceSearch"_s), 80);
    // One letter is under the two-character minimum. The clock is still moved on by 300 ms, so a
    // search that had been wrongly scheduled would fire and show up in the request list.
    type(u"referenceSearch"_s, u"r"_s);
    w.backend.clock.advance(300ms);
    test::drainEvents();
    EXPECT_TRUE(w.site.requestsTo(kSearch).isEmpty());
    EXPECT_EQ(text(u"referenceEmpty"_s), u"Type at least two characters to search."_s);
    // This letter joins the first to make "ri", which reaches the minimum. Moving the scripted
    // clock lets the delayed search run without really waiting.
    type(u"referenceSearch"_s, u"i"_s);
    w.backend.clock.advance(300ms);
    ASSERT_TRUE(waitFor([&] { return rowsShown() == 1; }));
    // Two keystrokes gave a single request, since the first one asked nothing.
    EXPECT_EQ(w.site.requestsTo(kSearch).size(), 1);
    EXPECT_FALSE(shows(u"referenceRecent"_s)) << "members have no recent list";
    ASSERT_TRUE(test::renderGalleryShot(root(), u"reference_catalog_member"_s));

    clickRow(0);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceDetails"_s); }));
    EXPECT_FALSE(shows(u"referenceResults"_s));
    EXPECT_EQ(text(u"referenceDetailsTitle"_s), u"Northfold Ridge 3"_s);
    QStringList values;
    // The labels come in the order the card created them, so the comparison checks the field order
    // as well as the values. It also shows the display form: "flat_grind" reads "flat grind" and
    // the number 88.9 reads "88.9".
    for (QLabel* l : root().findChildren<QLabel*>(u"referenceDetailsValue"_s))
        values << l->text();
    EXPECT_EQ(values, QStringList({u"Northfold"_s, u"Ridge 3"_s, u"Black DLC"_s, u"M390"_s, u"flat grind"_s,
                                   u"88.9"_s, u"flipper, thumb stud"_s}))
        << "groups without a value and the source group are left out";
    ASSERT_TRUE(test::renderGalleryShot(root(), u"reference_details"_s));
    click(u"referenceViewSource"_s);
    // The click starts a detached coroutine, so the address may arrive after click has returned.
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.front(), QUrl(u"https://northfold.example/ridge-3"_s));
    click(u"referenceBackToResults"_s);
    ASSERT_TRUE(waitFor([&] { return rowsShown() == 1; }));
    EXPECT_FALSE(shows(u"referenceDetails"_s));
}

TEST_F(ReferenceCatalogScreenTest, AFailedSearchShowsItsSentenceAndRetries) {
    // The 503 answers the first request only. The retry then falls to the standing route below,
    // which succeeds with no results.
    w.site.onceThen("GET", kSearch,
                    ScriptedResponse::json(503, R"({"error":"down","message":"Catalog resting."})"));
    w.site.on("GET", kSearch, ScriptedResponse::json(200, R"({"results":[]})"));
    w.profile.answer(u"member"_s);
    open(false);
    type(u"referenceSearch"_s, u"ridge"_s);
    // Return starts the search at once: the clock is not advanced in this test.
    press(u"referenceSearch"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceRetry"_s); }));
    EXPECT_EQ(text(u"referenceSearchError"_s), u"Catalog resting."_s);
    // The "nothing found" note must stay away while the search has failed, since no answer about
    // matches exists yet.
    EXPECT_FALSE(shows(u"referenceEmpty"_s));
    click(u"referenceRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceEmpty"_s); }));
    EXPECT_EQ(text(u"referenceEmpty"_s), u"No references found. Try another brand, model, or barcode."_s);
    // The last request is the retry, so this shows that it repeats the typed text along with the
    // category.
    EXPECT_EQ(w.site.requestsTo(kSearch).last().decodedQuery(), u"q=ridge&category=knife"_s);
}

TEST_F(ReferenceCatalogScreenTest, WithoutTheAdminRoleTheStaffCatalogShowsTheNoticeAndAsksNothing) {
    w.profile.answer(u"member"_s);
    open(true);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    EXPECT_EQ(text(u"adminAccessRequired"_s), u"Admin access required"_s);
    EXPECT_FALSE(shows(u"referenceSearch"_s));
    // The whole request list is checked instead of one route, so a request to any address would
    // fail the test.
    EXPECT_TRUE(w.site.requests().isEmpty());
}

TEST_F(ReferenceCatalogScreenTest, StaffOpenOnRecentReferencesAndEditOne) {
    w.site.on("GET", kAdmin, ScriptedResponse::json(200, kRows));
    // The reply echoes the sent row with a new last_seen, so the saved row agrees with what was
    // typed.
    w.site.on("POST", kAdmin, [](const test::RecordedRequest& r) {
        Json row = r.jsonBody();
        row["last_seen"] = "v11b";
        return ScriptedResponse::json(200, dumpJson(Json{{"row", row}}));
    });
    w.profile.answer(u"admin"_s);
    open(true);
    ASSERT_TRUE(waitFor([&] { return rowsShown() == 3; }));
    EXPECT_TRUE(shows(u"referenceRecent"_s));
    // Staff start with an empty search text, and its answer is what appears under the recent
    // heading.
    EXPECT_EQ(w.site.requestsTo(kAdmin).front().query, u"q="_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"reference_catalog_staff"_s));

    clickRow(0);
    ASSERT_TRUE(waitFor([&] { return shows(u"ReferenceEditor"_s); }));
    EXPECT_FALSE(shows(u"referenceResults"_s));
    EXPECT_EQ(text(u"referenceEditorTitle"_s), u"Edit knife reference"_s);
    EXPECT_EQ(find<QLineEdit>(u"reference:brand"_s).text(), u"Northfold"_s);
    // The row's opener is a list of two entries, joined with a comma and a space to fit one line
    // edit.
    EXPECT_EQ(find<QLineEdit>(u"reference:opener"_s).text(), u"flipper, thumb stud"_s);
    EXPECT_EQ(find<QLineEdit>(u"reference:blade_length_mm"_s).text(), u"88.9"_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"reference_editor"_s));

    // clear() does not emit textEdited, the signal the editor listens to. The typed space is what
    // carries the change to the controller, and it also shows that a blank brand counts as
    // missing.
    find<QLineEdit>(u"reference:brand"_s).clear();
    type(u"reference:brand"_s, u" "_s);
    // The limit is 9999.99, so 10000 is just above it.
    type(u"reference:weight_g"_s, u"10000"_s);
    click(u"referenceSave"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceError"_s); }));
    // Two fields are wrong. The message at the top names the brand with its label, while each
    // field shows its own message below.
    EXPECT_EQ(text(u"referenceError"_s), u"Brand / maker: Required"_s);
    EXPECT_EQ(text(u"referenceFieldError:brand"_s), u"Required"_s);
    EXPECT_EQ(text(u"referenceFieldError:weight_g"_s), u"Enter a positive value (maximum 9999.99)"_s);
    // Searches and saves share this path, so the one request is the opening search and a save
    // would have made it two.
    EXPECT_TRUE(w.site.requestsTo(kAdmin).size() == 1) << "nothing is sent";
    ASSERT_TRUE(test::renderGalleryShot(root(), u"reference_editor_invalid"_s));

    find<QLineEdit>(u"reference:brand"_s).clear();
    // textEdited carries the whole text of the field, so after clear() the controller ends up with
    // exactly this name.
    type(u"reference:brand"_s, u"Northfold"_s);
    find<QLineEdit>(u"reference:weight_g"_s).clear();
    type(u"reference:weight_g"_s, u"98"_s);
    // Return inside a field saves just like the button.
    press(u"reference:weight_g"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceStatus"_s); }));
    EXPECT_EQ(text(u"referenceStatus"_s), kReferenceSaved);
    EXPECT_FALSE(shows(u"referenceFieldError:brand"_s));
    const Json sent = w.site.requestsTo(kAdmin).last().jsonBody();
    // The number 11 from the row is sent as the text "11". last_seen goes back as it was loaded,
    // "v11", not as the "v11b" of the reply.
    EXPECT_EQ(sent["id"], "11");
    EXPECT_EQ(sent["last_seen"], "v11");
    // The typed text "98" is sent as a JSON number.
    EXPECT_EQ(sent["weight_g"], 98);

    click(u"referenceBack"_s);
    // The list may still show its three rows from before, so the wait is for the new search too.
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(kAdmin).size() == 3 && rowsShown() == 3; }))
        << "saved: leaving asks nothing and searches again";
    // The three are the opening search, the save and the search after leaving. The refused save
    // added none.
    EXPECT_EQ(w.site.requestsTo(kAdmin).size(), 3);
}

TEST_F(ReferenceCatalogScreenTest, ADuplicateOffersTheExistingReferenceAfterTheDiscardQuestion) {
    // One path serves both the list and a single row, told apart by the query: id=42 loads the
    // existing reference, anything else finds nothing.
    w.site.on("GET", kAdmin, [](const test::RecordedRequest& r) {
        if (r.query == u"id=42")
            return ScriptedResponse::json(
                200, R"({"row":{"id":42,"brand":"Marrow","model":"Field Hunter","last_seen":"v42"}})");
        return ScriptedResponse::json(200, R"({"rows":[]})");
    });
    // existing_id in the 409 reply gives the editor the reference it can offer to open.
    w.site.on(
        "POST", kAdmin,
        ScriptedResponse::json(
            409, R"({"error":"duplicate","message":"This reference already exists.","existing_id":"42"})"));
    w.profile.answer(u"admin"_s);
    open(true);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceEmpty"_s); }));
    EXPECT_EQ(text(u"referenceEmpty"_s), u"No references found. Try another brand, model, or barcode."_s);
    click(u"referenceManual"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"ReferenceEditor"_s); }));
    EXPECT_EQ(text(u"referenceEditorTitle"_s), u"New knife reference"_s);
    type(u"reference:brand"_s, u"Marrow"_s);
    type(u"reference:model"_s, u"Field Hunter"_s);
    click(u"referenceSave"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceOpenExisting"_s); }));
    EXPECT_EQ(text(u"referenceError"_s), u"This reference already exists."_s);
    // A duplicate offers the other reference only. Reloading the saved one makes no sense for a
    // reference that was never saved.
    EXPECT_FALSE(shows(u"referenceReload"_s));
    // Opening the other reference would replace the typed brand and model, so the discard question
    // comes first.
    click(u"referenceOpenExisting"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceDiscard"_s); }));
    ASSERT_TRUE(test::renderGalleryShot(root(), u"reference_editor_discard"_s));
    click(u"referenceDiscard"_s);
    // The wait is on the title because the typed brand and the loaded one are both "Marrow". Only
    // the change from "New" to "Edit" shows that row 42 has arrived.
    ASSERT_TRUE(waitFor([&] { return text(u"referenceEditorTitle"_s) == u"Edit knife reference"_s; }));
    EXPECT_EQ(find<QLineEdit>(u"reference:brand"_s).text(), u"Marrow"_s);
    EXPECT_FALSE(shows(u"referenceOpenExisting"_s));
    // A line edit leaves Escape unhandled, so the key travels up to the editor, which closes.
    press(u"reference:brand"_s, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceEmpty"_s); })) << "a loaded row leaves without asking";
}

TEST_F(ReferenceCatalogScreenTest, EnrichReviewsSuggestionsOneByOne) {
    w.site.on("GET", kAdmin, ScriptedResponse::json(200, kRows));
    // The proposals cover three cases against the first row: blade_steel equals the current value,
    // lock_type differs from it, and blade_grind and weight_g fill empty fields.
    w.site.on(
        "POST", u"/api/vault/enrich"_s,
        ScriptedResponse::json(
            200,
            R"({"proposed":{"blade_steel":"M390","blade_grind":"hollow_grind","lock_type":"liner lock","weight_g":98.5}})"));
    w.profile.answer(u"admin"_s);
    open(true);
    ASSERT_TRUE(waitFor([&] { return rowsShown() == 3; }));
    clickRow(0);
    ASSERT_TRUE(waitFor([&] { return shows(u"ReferenceEditor"_s); }));
    click(u"referenceEnrich"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceReviewApply"_s); }));
    // A suggestion for an empty field starts checked. One that would replace a value starts
    // unchecked and names the current value, so nothing is overwritten by simply applying.
    EXPECT_TRUE(find<QAbstractButton>(u"referenceReview:blade_grind"_s).isChecked());
    EXPECT_FALSE(find<QAbstractButton>(u"referenceReview:lock_type"_s).isChecked());
    EXPECT_TRUE(
        find<QAbstractButton>(u"referenceReview:lock_type"_s).text().endsWith(u"Current: frame_lock"_s));
    EXPECT_FALSE(shows(u"referenceReview:blade_steel"_s)) << "an unchanged value is no suggestion";
    ASSERT_TRUE(test::renderGalleryShot(root(), u"reference_enrich_review"_s));
    click(u"referenceReviewApply"_s);
    ASSERT_TRUE(
        waitFor([&] { return find<QLineEdit>(u"reference:blade_grind"_s).text() == u"hollow_grind"_s; }));
    // Left unchecked, the lock type keeps its value. The weight below was not touched in the
    // review either, yet it is filled in, because it started checked.
    EXPECT_EQ(find<QLineEdit>(u"reference:lock_type"_s).text(), u"frame_lock"_s);
    EXPECT_EQ(find<QLineEdit>(u"reference:weight_g"_s).text(), u"98.5"_s);
    click(u"referenceBack"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceKeepEditing"_s); }))
        << "applied suggestions are unsaved";
    click(u"referenceKeepEditing"_s);
    // Pending events run first, so a close still on its way would be caught by the check below.
    test::drainEvents();
    EXPECT_TRUE(shows(u"ReferenceEditor"_s));
}

TEST_F(ReferenceCatalogScreenTest, AnImportWithoutASchemeGetsHttpsAndOpensTheDraft) {
    w.site.on("GET", kAdmin, ScriptedResponse::json(200, R"({"rows":[]})"));
    w.site.on(
        "POST", u"/api/vault/import-url"_s,
        ScriptedResponse::json(
            200, R"({"identified":true,"draft":{"brand":"Cove Works","model":"Skiff","category":"knife"}})"));
    w.profile.answer(u"admin"_s);
    open(true);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceEmpty"_s); }));
    click(u"referenceImport"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"referenceImportUrl"_s); }));
    // The address field takes the focus itself, so staff can type or paste straight away.
    EXPECT_TRUE(find<QLineEdit>(u"referenceImportUrl"_s).hasFocus());
    type(u"referenceImportUrl"_s, u"coveworks.example/skiff"_s);
    press(u"referenceImportUrl"_s, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return shows(u"ReferenceEditor"_s); }));
    // Only the scheme is added in front; the rest of the typed address stays as it was.
    EXPECT_EQ(w.site.requestsTo(u"/api/vault/import-url"_s).front().jsonBody()["url"],
              "https://coveworks.example/skiff");
    // The scripted draft has no source_url, so this value comes from the imported address, already
    // with its scheme.
    EXPECT_EQ(find<QLineEdit>(u"reference:source_url"_s).text(), u"https://coveworks.example/skiff"_s);
    EXPECT_EQ(text(u"referenceEditorTitle"_s), u"New knife reference"_s);
}

} // namespace
} // namespace dadav

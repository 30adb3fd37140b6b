// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/ui/import_screen.h"

#include "core/platform/haptics.h"
#include "features/import/import_test_harness.h"
#include "testing/fake_file_dialogs.h"
#include "testing/gallery.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/test_workbook.h"
#include "testing/widget_test.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::renderGalleryShot;
using test::ScriptedResponse;
using Stage = ImportScreen::Stage;

// Drives the import screen from raw bytes to saved rows against a scripted backend, a fake file
// dialog and recorded haptics. A test registers canned answers, opens the screen, then alternates
// clicks with waits on its stage, its flags or a widget's visibility, because reading, mapping and
// saving finish later than the click that starts them. The fixture's counters and the tests' local
// variables are written by the service callbacks, which is how closing, holding the route and
// refreshing the vault are observed. The shared sheet repeats its first row as its third, so a
// plain review has three proposals of which two will save.
const QByteArray kCsv =
    "Brand,Model,Steel,Price\nAcme,Trail 3.5,M390,120\nBolt,Ridge,S30V,95\nAcme,Trail 3.5,M390,120\n";

// The backend's handlers read the fixture's state when a request arrives, not when they are
// registered, so a test can flip failScans on an open screen and change the answer to the next
// scan.
class ImportScreenTest : public test::WidgetTest {
protected:
    ImportScreenTest() {
        // An empty collection: the duplicate scan counts 0 and reads no page.
        backend.server.on("GET", u"/rest/v1/knives"_s, [this](const test::RecordedRequest&) {
            // The 500 makes the duplicate check itself fail, which is a different case from a
            // check that finds no duplicates.
            if (failScans)
                return ScriptedResponse::json(500, R"({"message":"The collection is unavailable."})");
            ScriptedResponse counted = ScriptedResponse::json(200, "[]");
            counted.headers.append(QPair<QByteArray, QByteArray>("Content-Range", "*/0"));
            return counted;
        });
    }

    // Opens the screen with the first four services set. The remaining callbacks stay empty
    // functions, so a test that needs holdRoute, invalidateVaultList or valueInBackground builds
    // its own Services instead.
    ImportScreen& open(std::optional<QByteArray> bytes = std::nullopt) {
        ImportScreen::Services services{test::importRepositoryOver(backend), dialogs, haptics,
                                        [this] { ++closed; }};
        // The screen is handed over to show, and the test keeps a plain reference to it.
        ImportScreen& screen = show(std::make_unique<ImportScreen>(std::move(services), std::move(bytes)));
        // The gallery shots are rendered from this widget, so a fixed size keeps their layout
        // comparable between runs.
        screen.resize(1280, 800);
        return screen;
    }

    // Waits for the preview and runs the column mapper from it.
    void runMapper(ImportScreen& screen) {
        // A failed ASSERT leaves this helper but not the test that called it, so callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Preview; }));
        // The stage and the widgets are waited for separately: the click needs a button that is on
        // show, not just a stage that has changed.
        ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importRunMapper"_s).isVisible(); }));
        click(u"importRunMapper"_s);
    }

    // Stands in for the column mapper by copying each row's values by header name into one
    // proposal. A header the sheet lacks gives an empty string, so a sheet without a Photo column
    // gets an empty photo_url.
    void answerMapping() {
        backend.server.on("POST", u"/api/import/map"_s, [](const test::RecordedRequest& request) {
            const Json body = request.jsonBody();
            Json proposed = Json::array();
            int index = 0;
            for (const Json& row : body["rows"]) {
                // The numbering starts at 0 and follows the request's order, so the Bolt row of
                // the shared sheet gets _source_row 1.
                proposed.push_back({{"_source_row", index++},
                                    {"brand", row.value("Brand", "")},
                                    {"model", row.value("Model", "")},
                                    {"blade_steel", row.value("Steel", "")},
                                    {"purchase_price", row.value("Price", "")},
                                    {"photo_url", row.value("Photo", "")}});
            }
            // An override for Steel changes the column's field to null in the answer, while the
            // proposals keep their values. The test for remapping sees the override through the
            // renamed combo box.
            const bool dropSteel = body.contains("overrides") && body["overrides"].contains("Steel");
            Json columns = {{{"source", "Brand"}, {"field", "brand"}},
                            {{"source", "Model"}, {"field", "model"}},
                            {{"source", "Steel"},
                             {"field", dropSteel ? Json(nullptr) : Json("blade_steel")},
                             {"reason", "Looks like a steel name."}},
                            {{"source", "Price"}, {"field", "purchase_price"}}};
            // Each inner pair starts with a string, so the JSON library reads the braces as an
            // object with three members and not as an array of arrays.
            const Json reply = {{"proposed", proposed}, {"columns", columns}, {"sourceRowsPreserved", true}};
            return ScriptedResponse::json(200, QByteArray::fromStdString(reply.dump()));
        });
    }

    test::ScriptedBackend backend;
    // Shared with the screen, so that a test can see the dialog the screen opened and answer it.
    std::shared_ptr<test::FakeFileDialogs> dialogs = std::make_shared<test::FakeFileDialogs>();
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>();
    // Counts calls of the close service. A count shows both that closing happened and, while it
    // stays 0, that a question held it back.
    int closed = 0;
    bool failScans = false;
};

// Follows a good file from its bytes to the preview, back to the source choice and out of the
// screen.
TEST_F(ImportScreenTest, DroppedBytesAreReadIntoThePreview) {
    // The reading starts at once, before the screen is first shown (a small file's worker can have
    // finished it by the time the constructor returns).
    ImportScreen reading(ImportScreen::Services{}, kCsv);
    // This screen has no services at all, so construction and the start of a reading must cope
    // with empty ones. Both stages are accepted because the worker may or may not be done by now.
    EXPECT_TRUE(reading.stage() == Stage::Reading || reading.stage() == Stage::Preview);
    ImportScreen& screen = open(kCsv);
    ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Preview; }));
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"importPreviewHeading"_s).isVisible(); }));
    // The header line is not counted: four lines of text give three rows.
    EXPECT_EQ(find<QLabel>(u"importPreviewHeading"_s).text(), u"3 rows detected"_s);
    // One reading gives one medium impact. The first screen has no haptics, so it adds nothing to
    // this list.
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>({HapticFeedback::MediumImpact}));
    EXPECT_TRUE(renderGalleryShot(screen, u"import-preview"_s));

    click(u"importDifferentFile"_s);
    // Checked without a wait, so going back to the source choice has to happen within the click.
    EXPECT_EQ(screen.stage(), Stage::Drop);
    EXPECT_TRUE(renderGalleryShot(screen, u"import-drop"_s));
    click(u"importClose"_s);
    // No save is held here, so closing goes through without the question that a frozen save brings
    // up.
    EXPECT_TRUE(waitFor([&] { return closed == 1; }));
}

// Covers failures from the reader, from an empty result, from the file dialog's path and from the
// link field. After each of them the screen must be back at the source choice with its message.
TEST_F(ImportScreenTest, BadFilesShowTheirMessageAndTheScreenStaysUsable) {
    const QByteArray workbook =
        test::buildWorkbook({.sheetXml = test::inlineSheetXml({{"Brand"}, {"Acme"}})});
    struct Case {
        QByteArray bytes;
        QString error;
    };
    // Cutting 10 bytes damages the ZIP's end record, which is the last 22 bytes of an archive
    // without a comment. That failure comes from inside the reader and carries the prefix, while a
    // sheet with a header and no rows reads well and gets a sentence of its own.
    const std::vector<Case> cases = {
        {workbook.left(workbook.size() - 10),
         u"Could not read that file: Invalid or unsupported Excel ZIP archive."_s},
        {"Brand,Model\n", u"No rows found in that file."_s},
    };
    for (const Case& c : cases) {
        ImportScreen& screen = open(c.bytes);
        // The reading begins in the constructor, so the stage has already left Drop once and
        // arriving there again means that the failure has been handled.
        ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Drop; }));
        EXPECT_EQ(screen.errorText(), c.error);
        ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"importError"_s).isVisible(); }));
        EXPECT_EQ(find<QLabel>(u"importError"_s).text(), c.error);
        EXPECT_TRUE(find<QPushButton>(u"importChoose"_s).isEnabled());
    }
    // Rendered from the root because the loop's screen reference is out of scope here.
    EXPECT_TRUE(renderGalleryShot(root(), u"import-drop-error"_s));

    // A .xlsx that is not a ZIP: the desktop file reader's own sentence, without a prefix.
    ImportScreen& screen = open();
    // Lives to the end of the test, so the file is still there while the screen reads it.
    TempDir dir;
    QFile file(dir.filePath(u"fake.xlsx"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip");
    // Closing writes the buffered bytes out before the screen opens the same path.
    file.close();
    click(u"importChoose"_s);
    ASSERT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
    dialogs->answer({file.fileName()});
    ASSERT_TRUE(waitFor([&] { return screen.errorText().has_value(); }));
    EXPECT_EQ(screen.errorText(), u"Choose a valid .xlsx or .xlsm workbook."_s);
    EXPECT_EQ(screen.stage(), Stage::Drop);

    // An empty link: the link message alone.
    press(u"import-sheet-url"_s, Qt::Key_Return);
    // The error of the step before may still be set, so this waits for the exact text. Waiting for
    // any error would pass at once.
    ASSERT_TRUE(waitFor([&] { return screen.errorText() == importSheetLinkMessage(); }));
    EXPECT_EQ(screen.stage(), Stage::Drop);
}

// Checks how repeated rows come out of the mapping, then changes one column's target and follows
// the second request.
TEST_F(ImportScreenTest, MappingReviewAndRemapping) {
    answerMapping();
    ImportScreen& screen = open(kCsv);
    ASSERT_NO_FATAL_FAILURE(runMapper(screen));
    ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Review; }));
    ASSERT_EQ(screen.proposals().size(), 3u);
    // The first of two equal rows is kept. The later one is flagged and unticked, so the pair
    // saves once.
    EXPECT_FALSE(screen.proposals()[0].duplicate);
    EXPECT_TRUE(screen.proposals()[2].duplicate); // repeats row 1 of the file
    EXPECT_TRUE(screen.proposals()[2].skipped);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"importReviewHeader"_s).isVisible(); }));
    // Three proposals less the one skipped duplicate leave two, and the commit button must show
    // the same count.
    EXPECT_EQ(find<QLabel>(u"importReviewHeader"_s).text(), u"2 of 3 will save \u00B7 add as new"_s);
    EXPECT_EQ(find<QPushButton>(u"importCommit"_s).text(), u"Commit 2 to vault"_s);
    EXPECT_TRUE(renderGalleryShot(screen, u"import-review"_s));

    // Choosing "Don’t import" for a column re-maps with that override and no AI run.
    auto& steel = find<QComboBox>(u"mapping-Steel-blade_steel"_s);
    // Setting the index from code does not emit activated, which a combo box sends for a choice
    // made by the user, so the next line emits it by hand.
    steel.setCurrentIndex(0);
    Q_EMIT steel.activated(0);
    // The first request was the mapper's own run and the second is the remap.
    ASSERT_TRUE(waitFor([&] { return backend.server.requestsTo(u"/api/import/map"_s).size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return !screen.working(); }));
    const Json remap = backend.server.requestsTo(u"/api/import/map"_s).back().jsonBody();
    // The whole object is compared as text, so an override for a column the member did not touch
    // would fail here.
    EXPECT_EQ(remap["overrides"].dump(), R"({"Steel":"__dont_import__"})");
    // The combo box's key holds the column's current field, so finding it under the new key proves
    // that the controls were rebuilt from the answer.
    ASSERT_TRUE(waitFor([&] { return find<QComboBox>(u"mapping-Steel-__dont_import__"_s).isVisible(); }));
}

TEST_F(ImportScreenTest, AMappingFailureReturnsToThePreviewWithTheServersMessage) {
    backend.server.on("POST", u"/api/import/map"_s,
                      ScriptedResponse::json(
                          503, R"({"error":"busy","message":"The mapper is busy. Try again shortly."})"));
    ImportScreen& screen = open(kCsv);
    ASSERT_NO_FATAL_FAILURE(runMapper(screen));
    // Preview was also the stage before the click, so the stage alone would be true too early. The
    // error shows that the request has come back.
    ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Preview && screen.errorText().has_value(); }));
    EXPECT_EQ(screen.errorText(), u"The mapper is busy. Try again shortly."_s);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"importPreviewHeading"_s).isVisible(); }));
    // The rows that were read survive the failure, so the mapper can be run again without choosing
    // the file again.
    EXPECT_EQ(find<QLabel>(u"importPreviewHeading"_s).text(), u"3 rows detected"_s);
}

// Edits the third row, the duplicate, first with a value that is refused and then with one that is
// accepted.
TEST_F(ImportScreenTest, RowEditsAreCheckedThenRescanned) {
    answerMapping();
    ImportScreen& screen = open(kCsv);
    ASSERT_NO_FATAL_FAILURE(runMapper(screen));
    ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Review; }));
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importEdit3"_s).isVisible(); }));
    // The review has already scanned for duplicates, so the later check compares with this count
    // and not with zero.
    const auto scansBefore = backend.server.requestsTo(u"/rest/v1/knives"_s).size();
    click(u"importEdit3"_s);
    ASSERT_TRUE(waitFor([&] { return find<QLineEdit>(u"import-field-model"_s).isVisible(); }));
    EXPECT_EQ(find<QWidget>(u"importEditForm"_s).width(), 640);
    find<QLineEdit>(u"import-field-model"_s).setText(u"Trail 4"_s);
    // A quantity of 0 is the invalid value. The model is changed in the same attempt to show that
    // valid typing is not lost with it.
    find<QLineEdit>(u"import-field-quantity"_s).setText(u"0"_s);
    EXPECT_TRUE(renderGalleryShot(root(), u"import-row-editor"_s));
    click(u"importEditApply"_s);
    // Refused: the editor comes back with the error under the field and the typed values.
    ASSERT_TRUE(waitFor([&] {
        const auto fields = root().findChildren<QLineEdit*>(u"import-field-quantity"_s);
        return fields.size() == 1 && fields.front()->isVisible();
    }));
    EXPECT_EQ(find<QLineEdit>(u"import-field-model"_s).text(), u"Trail 4"_s);
    find<QLineEdit>(u"import-field-quantity"_s).setText(u"2"_s);
    click(u"importEditApply"_s);
    // The new model can show before the rescan ends, so both conditions are needed for the
    // duplicate flag below to be current.
    ASSERT_TRUE(waitFor([&] { return screen.proposals()[2].model() == u"Trail 4"_s && !screen.working(); }));
    // The typed text "2" is stored as a number, unlike mapped values, which stay the strings the
    // mapper sent.
    EXPECT_EQ(screen.proposals()[2].values["quantity"], 2);
    EXPECT_GT(backend.server.requestsTo(u"/rest/v1/knives"_s).size(), scansBefore); // scanned again
    EXPECT_FALSE(screen.proposals()[2].duplicate);                                  // no longer repeats row 1
    EXPECT_TRUE(screen.proposals()[2].skipped); // the rescan keeps the ticks
}

// Two separate things disable the commit here, an unreadable number and a failed duplicate check,
// and each must be cleared by its own button.
TEST_F(ImportScreenTest, InvalidNumbersAndAFailedDuplicateCheckHoldTheCommitUntilMended) {
    answerMapping();
    ImportScreen& screen = open("Brand,Model,Steel,Price\nAcme,Trail,M390,lots\nBolt,Ridge,S30V,95\n");
    ASSERT_NO_FATAL_FAILURE(runMapper(screen));
    ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Review; }));
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importClearInvalid"_s).isVisible(); }));
    EXPECT_FALSE(find<QPushButton>(u"importCommit"_s).isEnabled());
    EXPECT_TRUE(renderGalleryShot(screen, u"import-review-invalid"_s));
    click(u"importClearInvalid"_s);
    ASSERT_TRUE(
        waitFor([&] { return root().findChildren<QPushButton*>(u"importClearInvalid"_s).isEmpty(); }));
    // Clearing turns "lots" into null and leaves the valid "95" of the other row as it was.
    EXPECT_TRUE(screen.proposals()[0].values["purchase_price"].is_null());
    EXPECT_EQ(screen.proposals()[1].values["purchase_price"], "95");
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importCommit"_s).isEnabled(); }));

    // The edit's rescan fails: only a successful retry of the check frees the commit again.
    failScans = true;
    click(u"importEdit1"_s);
    ASSERT_TRUE(waitFor([&] { return find<QLineEdit>(u"import-field-model"_s).isVisible(); }));
    find<QLineEdit>(u"import-field-model"_s).setText(u"Trail 4"_s);
    press(u"import-field-model"_s, Qt::Key_Return); // Enter applies the edits
    ASSERT_TRUE(waitFor([&] { return !screen.working() && screen.errorText().has_value(); }));
    // The edit is kept although the scan after it failed. What is missing is a current duplicate
    // answer, not the member's change.
    EXPECT_EQ(screen.proposals()[0].model(), u"Trail 4"_s);
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importRetryDuplicates"_s).isVisible(); }));
    EXPECT_FALSE(find<QPushButton>(u"importCommit"_s).isEnabled());
    EXPECT_TRUE(renderGalleryShot(screen, u"import-review-duplicate-check-failed"_s));
    failScans = false;
    click(u"importRetryDuplicates"_s);
    ASSERT_TRUE(
        waitFor([&] { return root().findChildren<QPushButton*>(u"importRetryDuplicates"_s).isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importCommit"_s).isEnabled(); }));
    EXPECT_EQ(screen.errorText(), std::nullopt);
}

// A 503 leaves open whether the rows were written, so the same save must be retried unchanged. The
// review is locked and the route held until that retry succeeds.
TEST_F(ImportScreenTest, AFrozenSaveLocksTheReviewAndHoldsTheRouteUntilItIsDone) {
    answerMapping();
    int inserts = 0;
    backend.server.on("POST", u"/rest/v1/knives"_s, [&inserts](const test::RecordedRequest& request) {
        // The first insert fails and later ones succeed, so the count also tells which attempt is
        // being answered.
        if (++inserts == 1)
            return ScriptedResponse::json(503, R"({"message":"Service unavailable"})");
        Json ids = Json::array();
        // The request's own ids are echoed, which confirms the rows as saved. The double braces
        // build an object; single ones would build a two-element array.
        for (const Json& row : request.jsonBody())
            ids.push_back({{"id", row["id"]}});
        return ScriptedResponse::json(201, QByteArray::fromStdString(ids.dump()));
    });
    // Records the calls in order, so the test can tell a hold that lasted from one that was
    // released and taken again.
    std::vector<bool> holds;
    ImportScreen::Services services{test::importRepositoryOver(backend), dialogs, haptics,
                                    [this] { ++closed; }};
    services.holdRoute = [&holds](bool held) { holds.push_back(held); };
    ImportScreen& screen = show(std::make_unique<ImportScreen>(std::move(services), kCsv));
    screen.resize(1280, 800);
    ASSERT_NO_FATAL_FAILURE(runMapper(screen));
    ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Review; }));
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importCommit"_s).isVisible(); }));
    click(u"importCommit"_s);
    ASSERT_TRUE(waitFor([&] { return !screen.saving() && screen.errorText().has_value(); }));
    EXPECT_EQ(screen.stage(), Stage::Review);
    EXPECT_EQ(screen.errorText(),
              u"0 of 2 new rows confirmed saved. Keep this review open and retry the same "
              u"save to finish without adding duplicates."_s);
    // One call so far: the failure has not let go of the route.
    EXPECT_EQ(holds, std::vector<bool>({true}));
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importCommit"_s).text() == u"Retry same save"_s; }));
    EXPECT_TRUE(find<QPushButton>(u"importCommit"_s).isEnabled());
    // Closing asks first; staying keeps the held save and closes nothing.
    click(u"importClose"_s);
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QWidget*>(u"importStay"_s).isEmpty(); }));
    EXPECT_TRUE(renderGalleryShot(screen, u"import-leave-question"_s));
    click(u"importStay"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChildren<QWidget*>(u"importStay"_s).isEmpty(); }));
    EXPECT_EQ(closed, 0);
    // Asking and staying must not touch the hold, so the list is still the single true.
    EXPECT_EQ(holds, std::vector<bool>({true}));
    for (const QString& key :
         {u"importRow1"_s, u"importEdit1"_s, u"importAddDuplicates"_s, u"importOverwrite"_s,
          u"importSkipDuplicates"_s, u"mapping-Steel-blade_steel"_s})
        EXPECT_FALSE(find<QWidget>(key).isEnabled()) << key.toStdString();
    bool locked = false;
    // The notice is looked for by its text among the labels, as no key is used for it here.
    for (const QLabel* label : root().findChildren<QLabel*>())
        locked = locked || label->text() == QString::fromUtf8(import_text::kLockedSave);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(renderGalleryShot(screen, u"import-review-frozen"_s));

    click(u"importCommit"_s);
    ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Done; }));
    EXPECT_EQ(inserts, 2);
    // The release comes with the successful retry, after which closing needs no question.
    EXPECT_EQ(holds, std::vector<bool>({true, false}));
    EXPECT_TRUE(find<QPushButton>(u"importClose"_s).isEnabled());
}

// The counterpart of the frozen save: a refusal that settles the matter unlocks the review, so the
// member can correct the rows.
TEST_F(ImportScreenTest, ADefinitiveRefusalReleasesTheSaveAndTheRoute) {
    answerMapping();
    // 23514 is PostgreSQL's code for a violated check constraint. The rows were turned down for
    // certain, so no retry of the same save is called for.
    backend.server.on("POST", u"/rest/v1/knives"_s,
                      ScriptedResponse::json(400, R"({"code":"23514","message":"check violated"})"));
    std::vector<bool> holds;
    ImportScreen::Services services{test::importRepositoryOver(backend), dialogs, haptics,
                                    [this] { ++closed; }};
    services.holdRoute = [&holds](bool held) { holds.push_back(held); };
    ImportScreen& screen = show(std::make_unique<ImportScreen>(std::move(services), kCsv));
    ASSERT_NO_FATAL_FAILURE(runMapper(screen));
    ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Review; }));
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importCommit"_s).isVisible(); }));
    click(u"importCommit"_s);
    ASSERT_TRUE(waitFor([&] { return !screen.saving() && screen.errorText().has_value(); }));
    // The route is held as soon as the commit starts and released by the refusal, even though
    // nothing was saved.
    EXPECT_EQ(holds, std::vector<bool>({true, false}));
    ASSERT_TRUE(
        waitFor([&] { return find<QPushButton>(u"importCommit"_s).text() == u"Commit 2 to vault"_s; }));
    EXPECT_TRUE(find<QPushButton>(u"importClose"_s).isEnabled());
    EXPECT_TRUE(find<QWidget>(u"importEdit1"_s).isEnabled());
}

// A photo that cannot be attached does not undo the saved row. The screen still reaches Done and
// offers a retry for the photos alone.
TEST_F(ImportScreenTest, CommitThenDoneWithAPhotoRetry) {
    answerMapping();
    backend.server.on("POST", u"/rest/v1/knives"_s, [](const test::RecordedRequest& request) {
        Json ids = Json::array();
        for (const Json& row : request.jsonBody())
            ids.push_back({{"id", row["id"]}});
        return ScriptedResponse::json(201, QByteArray::fromStdString(ids.dump()));
    });
    // The first photo request attaches nothing and the ones after it attach one, which gives a
    // failure followed by a successful retry.
    backend.server.onceThen("POST", u"/api/import/photos"_s,
                            ScriptedResponse::json(200, R"({"photosImported":0})"));
    backend.server.on("POST", u"/api/import/photos"_s,
                      ScriptedResponse::json(200, R"({"photosImported":1})"));
    int invalidated = 0;
    int valued = 0;
    ImportScreen::Services services{test::importRepositoryOver(backend), dialogs, haptics,
                                    [this] { ++closed; }};
    services.invalidateVaultList = [&] { ++invalidated; };
    services.valueInBackground = [&] { ++valued; };
    ImportScreen& screen = show(std::make_unique<ImportScreen>(
        std::move(services), QByteArray("Brand,Model,Photo\nAcme,Trail,https://example.com/a.jpg\n")));
    ASSERT_NO_FATAL_FAILURE(runMapper(screen));
    ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Review; }));
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importCommit"_s).isVisible(); }));
    EXPECT_EQ(find<QPushButton>(u"importCommit"_s).text(), u"Commit 1 to vault"_s);
    click(u"importCommit"_s);
    ASSERT_TRUE(waitFor([&] { return screen.stage() == Stage::Done; }));
    // The vault's list is refreshed once for the commit, and once more below when the retry
    // attaches a photo.
    EXPECT_EQ(invalidated, 1);
    ASSERT_TRUE(screen.importResult().has_value());
    EXPECT_EQ(screen.importResult()->savedCount, 1);
    EXPECT_EQ(screen.importResult()->photosFailed, 1);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"importSaved"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"importSaved"_s).text(), u"Saved 1 piece"_s);
    EXPECT_TRUE(renderGalleryShot(screen, u"import-done-failed-photo"_s));

    click(u"importRetryPhotos"_s);
    // The retry uses the same saving flag as the commit, so the result is read once it has
    // dropped.
    ASSERT_TRUE(waitFor([&] { return !screen.saving() && screen.importResult()->photosAttached == 1; }));
    EXPECT_FALSE(screen.importResult()->hasFailedPhotos);
    EXPECT_EQ(invalidated, 2);
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"importValueInBackground"_s).isVisible(); }));
    click(u"importValueInBackground"_s);
    EXPECT_EQ(valued, 1);
    EXPECT_TRUE(renderGalleryShot(screen, u"import-done"_s));
}

} // namespace
} // namespace dadav

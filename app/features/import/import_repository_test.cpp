// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_repository.h"

#include "features/import/import_fields.h"
#include "features/import/import_test_harness.h"

#include "core/api/api_client.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/errors/errors.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Runs the repository against a scripted backend: each test sets the answers, drives a task to its
// end with runTask, then looks at the rows or at the requests the server recorded. This helper
// turns an exception into its text, so that a refusal can be compared with the message the member
// would read; an empty text means nothing was thrown. Where a refusal has to come before any
// traffic, the recorded requests are counted as well.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class ImportRepositoryTest : public ::testing::Test {
protected:
    // Built without a cache or a write queue, which both default to null.
    ImportRepositoryTest()
        : repository(backend.client, test::importApiOver(backend)) {}

    // The collection as the backend holds it: the count answer and the pages after it.
    void collection(const std::vector<Json>& items) {
        // Tells the scan's two kinds of read apart by their columns: the count selects just the
        // id, a page also the brand. A later call replaces the answer, which lets a test change
        // the collection between two scans.
        backend.server.on("GET", u"/rest/v1/knives"_s, [items](const test::RecordedRequest& request) {
            const QString query = request.decodedQuery();
            if (query.contains(u"select=id,brand"_s)) {
                // The asked range is ignored and the whole list comes back at once, which suits
                // the scan as long as the list fits one page of 200.
                ScriptedResponse page =
                    ScriptedResponse::json(200, QByteArray::fromStdString(Json(items).dump()));
                return page;
            }
            ScriptedResponse counted = ScriptedResponse::json(200, "[]");
            counted.headers.append(QPair<QByteArray, QByteArray>(
                "Content-Range", "*/" + QByteArray::number(static_cast<int>(items.size()))));
            return counted;
        });
    }

    // Returns the rows behind a shared pointer because refreshDuplicates marks them in place.
    ImportProposals rowsOf(const std::vector<Json>& values) {
        auto rows = std::make_shared<std::vector<ProposedKnife>>();
        for (const Json& v : values)
            rows->push_back(ProposedKnife::fromValues(v));
        return rows;
    }

    // Declared before the repository, since members are built in this order and the repository's
    // constructor takes its client from here.
    test::ScriptedBackend backend;
    ImportRepository repository;
};

TEST_F(ImportRepositoryTest, DuplicateKeysIgnoreCaseSpacesAndSeparatorsOnly) {
    // Both sides become "acme::trail35::", and a null variant counts the same as an empty one.
    EXPECT_EQ(importDuplicateKey(u" Acme "_s, u"Trail 3.5"_s, QString()),
              importDuplicateKey(u"ACME"_s, u"trail-35"_s, u""_s));
    EXPECT_EQ(importDuplicateKey(u"A_b/c"_s, u"x"_s, u"V 1"_s), u"abc::x::v1"_s);
    // Other punctuation stays part of the key, so an apostrophe or a plus sign still keeps two
    // names apart.
    EXPECT_NE(importDuplicateKey(u"Acme's"_s, u"x"_s, {}), importDuplicateKey(u"Acmes"_s, u"x"_s, {}));
    EXPECT_NE(importDuplicateKey(u"Acme+"_s, u"x"_s, {}), importDuplicateKey(u"Acme"_s, u"x"_s, {}));
}

TEST_F(ImportRepositoryTest, DuplicateScanMarksMatchesAndRepeats) {
    // k1 differs from the first row just in case and separators, while k2 and k3 share one key and
    // so make a match with two candidates.
    collection({{{"id", "k1"},
                 {"brand", "ACME"},
                 {"model", "trail-35"},
                 {"variant", nullptr},
                 {"updated_at", "t1"},
                 {"category", "pen"}},
                {{"id", "k2"}, {"brand", "Bolt"}, {"model", "X"}, {"updated_at", "t2"}},
                {{"id", "k3"}, {"brand", "bolt"}, {"model", "x"}, {"updated_at", "t3"}}});
    // One row for each outcome: a single match, several matches, a new item, and a repeat of that
    // new item within the list.
    auto rows = rowsOf({{{"brand", "Acme"}, {"model", "Trail 3.5"}},
                        {{"brand", "Bolt"}, {"model", "X"}},
                        {{"brand", "New"}, {"model", "One"}},
                        {{"brand", "new"}, {"model", "one"}}});
    runTask(repository.refreshDuplicates(rows, true));
    // A reference into the shared list, so the checks further down see what the later calls
    // change.
    const auto& r = *rows;
    EXPECT_TRUE(r[0].duplicate);
    EXPECT_EQ(r[0].existingId, u"k1"_s);
    EXPECT_EQ(r[0].existingCategory, u"pen"_s);
    EXPECT_TRUE(r[1].multipleMatches);
    // With two candidates there is no single item to overwrite, so no id is kept.
    EXPECT_EQ(r[1].existingId, std::nullopt);
    EXPECT_FALSE(r[2].duplicate);
    EXPECT_TRUE(r[3].duplicate);
    // Its duplicate is an earlier row of the list and not a stored item, so there is no id either.
    EXPECT_EQ(r[3].existingId, std::nullopt);
    EXPECT_EQ(std::vector<bool>({r[0].skipped, r[1].skipped, r[2].skipped, r[3].skipped}),
              std::vector<bool>({true, true, false, true}));
    EXPECT_EQ(r[0].ownerId, backend.member());

    // Overwrite ticks only single matches; hand-touched rows stay as they are.
    (*rows)[1].selectionTouched = true;
    (*rows)[1].skipped = false;
    // The first row has one stored match and gets ticked, the second keeps the tick set by hand,
    // and the last has nothing to overwrite and stays out.
    applyImportDuplicateMode(*rows, true);
    EXPECT_EQ(std::vector<bool>({r[0].skipped, r[1].skipped, r[3].skipped}),
              std::vector<bool>({false, false, true}));

    // A re-scan keeps the first-seen time stamp of the same item and the ticks.
    collection({{{"id", "k1"}, {"brand", "ACME"}, {"model", "trail-35"}, {"updated_at", "t9"}}});
    // No reset is asked for, so the tick from the overwrite choice has to survive. k1 now says t9,
    // yet t1 stays, because an overwrite has to notice that the item changed after the member
    // first saw it.
    runTask(repository.refreshDuplicates(rows));
    EXPECT_EQ(r[0].existingUpdatedAt, u"t1"_s);
    EXPECT_FALSE(r[0].skipped);
}

TEST_F(ImportRepositoryTest, ClearingInvalidNumbersTouchesOnlyFailingNumbersOfTickedRows) {
    // The first row mixes a failing and a valid number, the second fails but is about to be
    // unticked, and the third has a valid number beside a failing category.
    auto rows = rowsOf({{{"brand", "A"}, {"model", "1"}, {"quantity", "lots"}, {"purchase_price", "12.5"}},
                        {{"brand", "B"}, {"model", "2"}, {"quantity", "lots"}},
                        {{"brand", "C"}, {"model", "3"}, {"quantity", "2"}, {"category", "spoon"}}});
    (*rows)[1].skipped = true;
    clearInvalidImportNumbers(*rows);
    const auto& r = *rows;
    EXPECT_TRUE(r[0].values.at("quantity").is_null());
    // A number that passes its check is left as the text it was, not converted.
    EXPECT_EQ(r[0].values.at("purchase_price"), Json("12.5"));
    // Null passes the number check, so clearing the quantity is enough to make this row ready to
    // save.
    EXPECT_TRUE(importRowErrors(r[0].values).empty());
    EXPECT_EQ(r[1].values.at("quantity"), Json("lots")); // unticked: left for the member
    EXPECT_EQ(r[2].values.at("quantity"), Json("2"));
    EXPECT_EQ(r[2].values.at("category"), Json("spoon")); // not a number: still to be corrected
}

TEST_F(ImportRepositoryTest, DuplicateScanRefusesAndChangesNothing) {
    auto rows = rowsOf({{{"brand", "A"}, {"model", "B"}}});
    (*rows)[0].ownerId = u"someone-else"_s;
    EXPECT_EQ(failure([&] { runTask(repository.refreshDuplicates(rows, true)); }), import_text::kSignBackIn);
    // The owner check comes before the first read, so not even the count was asked for.
    EXPECT_TRUE(backend.server.requests().isEmpty());

    // A count that promises more than the pages hold.
    (*rows)[0].ownerId.reset();
    // Announces three items but serves an empty first page, which has to end the scan with an
    // error instead of asking for the same range again.
    backend.server.on("GET", u"/rest/v1/knives"_s, [](const test::RecordedRequest& request) {
        if (request.decodedQuery().contains(u"select=id,brand"_s))
            return ScriptedResponse::json(200, "[]");
        ScriptedResponse counted = ScriptedResponse::json(200, "[]");
        counted.headers.append(QPair<QByteArray, QByteArray>("Content-Range", "*/3"));
        return counted;
    });
    EXPECT_EQ(failure([&] { runTask(repository.refreshDuplicates(rows, true)); }),
              import_text::kIncompleteRead);
    // Marks and owner are written after the reads have succeeded, so the row still looks
    // untouched.
    EXPECT_FALSE((*rows)[0].duplicate);
    EXPECT_FALSE((*rows)[0].ownerId.has_value());
}

TEST_F(ImportRepositoryTest, MappingTiesProposalsToTheMemberAndScans) {
    // With a count of zero the scan reads no page, so any duplicate found here comes from the list
    // itself.
    collection({});
    backend.server.on("POST", u"/api/import/map"_s,
                      ScriptedResponse::json(200, R"({"sourceRowsPreserved":true,
                          "proposed":[{"_source_row":0,"brand":"A","model":"B","category":"pen"},
                                      {"_source_row":1,"brand":"A","model":"B"}],
                          "columns":[{"source":"Type","field":"category"},{"source":"Brand","field":"brand"}],
                          "headerNotice":"Row 1 held names."})"));
    // The second Type cell is a single space, which does not count as a category given by the
    // sheet.
    const QList<ImportRow> rows = {{{u"Type"_s, u"pen"_s}, {u"Brand"_s, u"A"_s}},
                                   {{u"Type"_s, u" "_s}, {u"Brand"_s, u"A"_s}}};
    const ImportMappingResult result = runTask(repository.mapDetailed(rows));
    ASSERT_EQ(result.proposedItems.size(), 2u);
    EXPECT_EQ(result.ownerId, backend.member());
    // Holds because the reply vouches for its rows and both proposals carry a distinct row number
    // below the two rows sent.
    EXPECT_TRUE(result.rowsPreserved);
    EXPECT_EQ(result.mappingNotice, u"Row 1 held names."_s);
    EXPECT_TRUE(result.proposedItems[0].categoryGiven);
    EXPECT_FALSE(result.proposedItems[1].categoryGiven);
    // Same brand and model as the first proposal; the category plays no part in the duplicate key.
    EXPECT_TRUE(result.proposedItems[1].duplicate); // repeats the first row
    EXPECT_TRUE(result.proposedItems[1].skipped);
    const Json sent = backend.server.requestsTo(u"/api/import/map"_s).front().jsonBody();
    EXPECT_FALSE(sent.contains("overrides"));

    // A re-map sends the baseline; a baseline of another member is refused before any request.
    (void)runTask(repository.mapDetailed(rows, result, std::map<QString, QString>{{u"Type"_s, kDontImport}}));
    const Json remap = backend.server.requestsTo(u"/api/import/map"_s).back().jsonBody();
    EXPECT_EQ(remap["overrides"].dump(), R"({"Type":"__dont_import__"})");
    // The baseline goes back as the first mapping returned it, so the overrides apply to the same
    // proposals.
    EXPECT_EQ(remap["baseProposed"], result.returnedValues);
    ImportMappingResult foreign = result;
    foreign.ownerId = u"someone-else"_s;
    // Counted beforehand, as the two mappings above have already sent requests of their own.
    const auto before = backend.server.requestsTo(u"/api/import/map"_s).size();
    EXPECT_EQ(failure([&] { (void)runTask(repository.mapDetailed(rows, foreign, {})); }),
              import_text::kSignBackIn);
    EXPECT_EQ(backend.server.requestsTo(u"/api/import/map"_s).size(), before);
}

TEST_F(ImportRepositoryTest, AnAccountChangeDuringTheMappingRequestUsesNothingOfTheReply) {
    collection({});
    backend.server.on("POST", u"/auth/v1/logout"_s, ScriptedResponse::json(204, ""));
    ScriptedResponse slow =
        ScriptedResponse::json(200, R"({"sourceRowsPreserved":true,"proposed":[{"_source_row":0}]})");
    // Holds the reply back so that the sign-out can finish while the mapping is still waiting for
    // it.
    slow.delay = std::chrono::milliseconds(100);
    backend.server.on("POST", u"/api/import/map"_s, slow);
    const QList<ImportRow> rows = {{{u"Brand"_s, u"A"_s}}};
    // A QCoro task starts running at the call, so the member is read and the request made before
    // the sign-out. Begun afterwards, it would fail with kSignBackIn instead.
    QCoro::Task<ImportMappingResult> mapping = repository.mapDetailed(rows);
    runTask(backend.client->auth().signOut());
    EXPECT_EQ(failure([&] { (void)runTask(std::move(mapping)); }), import_text::kAccountChanged);
    // Signed out: a new mapping is refused before any request.
    const auto sent = backend.server.requestsTo(u"/api/import/map"_s).size();
    EXPECT_EQ(failure([&] { (void)runTask(repository.mapDetailed(rows)); }), import_text::kSignBackIn);
    EXPECT_EQ(backend.server.requestsTo(u"/api/import/map"_s).size(), sent);
}

TEST_F(ImportRepositoryTest, SharedSheetLinksAndReplies) {
    // Each link breaks one rule: scheme, host, path, user name before the host, length, and
    // emptiness.
    for (const QString& link : QStringList{
             u"http://docs.google.com/spreadsheets/d/x"_s, u"https://evil.example/spreadsheets/d/x"_s,
             u"https://docs.google.com/document/d/x"_s, u"https://me@docs.google.com/spreadsheets/d/x"_s,
             u"https://docs.google.com/spreadsheets/d/"_s + QString(2'049, u'x'), QString()})
        EXPECT_EQ(failure([&] { (void)runTask(repository.googleSheet(link)); }),
                  importSheetLinkMessage().toStdString())
            << link.left(60).toStdString();
    // An object without "csv" is a well-formed answer that still holds no sheet.
    backend.server.onceThen("POST", u"/api/import/sheet"_s, ScriptedResponse::json(200, R"({"title":"x"})"));
    EXPECT_EQ(failure([&] {
                  (void)runTask(repository.googleSheet(u"https://docs.google.com/spreadsheets/d/x"_s));
              }),
              import_text::kSheetResponseInvalid);
    backend.server.on("POST", u"/api/import/sheet"_s,
                      ScriptedResponse::json(200, R"({"csv":"Brand,Model\nA,B\n","title":" "})"));
    // Outer spaces and capitals in the host are accepted.
    const WorkbookImport sheet =
        runTask(repository.googleSheet(u"  https://DOCS.google.com/spreadsheets/d/x  "_s));
    EXPECT_EQ(sheet.rows.size(), 1);
    // The blank title is not shown; the notice names the sheet "Inventory" instead.
    EXPECT_EQ(sheet.notices, QStringList({u"Google Sheet: Inventory."_s}));
    // The link is sent trimmed but otherwise as typed, capitals included.
    EXPECT_EQ(backend.server.last().jsonBody()["url"], "https://DOCS.google.com/spreadsheets/d/x");
}

// A sheet's answer is capped as it arrives: a CSV of 5 MiB is read, one of 16 MiB is refused with
// the sheet's failure text without being held whole.
TEST_F(ImportRepositoryTest, ASharedSheetAnswerPastItsCapIsRefusedWithTheSheetsText) {
    const QString link = u"https://docs.google.com/spreadsheets/d/x"_s;
    QByteArray csv = "Brand,Notes\n";
    const QByteArray row = "Acme," + QByteArray(1000, 'n') + "\n";
    // The header takes 12 bytes and each row 1,006, so 5,211 rows fit and leave 602 bytes for the
    // filler below. The CSV then has exactly 5,242,880 bytes, the largest size that still passes.
    while (csv.size() + row.size() <= 5'242'880)
        csv += row;
    csv += QByteArray(5'242'880 - csv.size(), 'n');
    const Json answer = {{"csv", csv.toStdString()}, {"title", "Big"}};
    backend.server.onceThen("POST", u"/api/import/sheet"_s, ScriptedResponse::json(200, dumpJson(answer)));
    // Over five thousand lines go in, but the parsed sheet keeps 200 rows.
    EXPECT_EQ(runTask(repository.googleSheet(link)).rows.size(), 200);

    // Refused before its end arrives: this one never ends as JSON would.
    const QByteArray huge = R"({"csv":")" + QByteArray(16 * 1024 * 1024, 'n');
    // 16 MiB is well past the answer cap of 10,551,296 bytes, twice the CSV limit plus 64 KiB. The
    // text checked below is the sheet's message, not that of a JSON error.
    backend.server.onceThen("POST", u"/api/import/sheet"_s, ScriptedResponse::json(200, huge));
    EXPECT_EQ(failure([&] { (void)runTask(repository.googleSheet(link)); }),
              import_text::kSheetResponseInvalid);
}

TEST_F(ImportRepositoryTest, BackgroundReadingKeepsFormatErrors) {
    // The bytes start with the ZIP signature and go on as junk, so the reader takes them for a
    // workbook and fails on the worker thread. The message has to come back across it unchanged.
    EXPECT_EQ(
        failure([&] { (void)runTask(readImportSpreadsheetInBackground(QByteArray("PK\x03\x04junk", 8))); }),
        "Invalid or unsupported Excel ZIP archive.");
    // Without that signature the bytes are read as delimited text: one header line and one row.
    EXPECT_EQ(runTask(readImportSpreadsheetInBackground("Brand,Model\nA,B\n")).rows.size(), 1);
}

} // namespace
} // namespace dadav

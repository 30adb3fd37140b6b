// SPDX-License-Identifier: GPL-3.0-or-later
// Against the running local backend.
#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "features/import/delimited_reader.h"
#include "features/import/import_repository.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::DevstackMembers;
using test::runTask;

// Has no owner filter, so it counts what the signed-in client may see. A missing count becomes -1,
// which cannot be mistaken for an empty table.
std::int64_t countKnives(BackendClient& client) {
    auto query = client.from(u"knives"_s).select(u"id"_s).countExact();
    // One row is enough, because the exact count covers all matching rows and not just the
    // returned page.
    query.limit(1);
    return runTask(query.execute()).count.value_or(-1);
}

class ImportE2eTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so without the local backend
    // these tests fail instead of being skipped.
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << DevstackMembers::missingText();
    }
    DevstackMembers members;
};

TEST_F(ImportE2eTest, MapScanAndCommitOnceForTheMemberOnly) {
    // Each test signs in under a name of its own, because the exact counts below would break if
    // tests shared a member's items.
    const auto ava = members.signIn("import-ava");
    ImportRepository repository(ava, test::DevstackMembers::api(ava));
    const QString member = ava->auth().currentSession()->user.id;
    // Written differently from the sheet's "Acme" and "Trail 3.5" on purpose: the scan has to
    // match despite letter case and punctuation.
    Json existing = {{"brand", "ACME"}, {"model", "trail-35"}, {"user_id", member.toStdString()}};
    (void)runTask(ava->from(u"knives"_s).insert(existing).execute());
    // Must hold before going on, as it proves that the member started with no items.
    ASSERT_EQ(countKnives(*ava), 1);

    const QList<ImportRow> rows = {{{u"Brand"_s, u"Acme"_s}, {u"Model"_s, u"Trail 3.5"_s}},
                                   {{u"Brand"_s, u"New"_s}, {u"Model"_s, u"One"_s}}};
    ImportMappingResult mapped = runTask(repository.mapDetailed(rows));
    // An assertion and not an expectation, since the lines below index both items.
    ASSERT_EQ(mapped.proposedItems.size(), 2u);
    EXPECT_TRUE(mapped.rowsPreserved);
    EXPECT_TRUE(mapped.proposedItems[0].duplicate);
    // The id of the matched item is what a later overwrite would aim at.
    EXPECT_TRUE(mapped.proposedItems[0].existingId.has_value());
    EXPECT_FALSE(mapped.proposedItems[1].duplicate);

    // Commit works on a shared list and writes ids into it, so the mapped rows are copied into one
    // that this test can read afterwards.
    auto review = std::make_shared<std::vector<ProposedKnife>>(mapped.proposedItems);
    const ImportResult saved = runTask(repository.commit(review, {}, false));
    // Row 0 is a duplicate and overwriting is off, so only row 1 is saved: one existing item plus
    // one new makes two.
    EXPECT_EQ(saved.savedCount, 1);
    EXPECT_EQ(countKnives(*ava), 2);
    EXPECT_EQ(QUuid::fromString(*(*review)[1].importId).version(), QUuid::Random);
    // The same save again adds nothing.
    (void)runTask(repository.commit(review, {}, false));
    EXPECT_EQ(countKnives(*ava), 2);

    // Another member's scan never sees Ava's items.
    const auto ben = members.signIn("import-ben");
    ImportRepository bens(ben, test::DevstackMembers::api(ben));
    const ImportMappingResult bensMapping = runTask(bens.mapDetailed(rows));
    // Ben maps the same sheet, but the matching item belongs to Ava, so nothing is flagged.
    EXPECT_FALSE(bensMapping.proposedItems[0].duplicate);
    EXPECT_EQ(countKnives(*ben), 0);
}

TEST_F(ImportE2eTest, ALostInsertAnswerSavesEachRowOnceAndCheckRefusalsAreDefinitive) {
    const auto ava = members.signIn("import-lost");
    ImportRepository repository(ava, test::DevstackMembers::api(ava));
    const QList<ImportRow> rows = {{{u"Brand"_s, u"Acme"_s}, {u"Model"_s, u"One"_s}},
                                   {{u"Brand"_s, u"Bolt"_s}, {u"Model"_s, u"Two"_s}}};
    auto review =
        std::make_shared<std::vector<ProposedKnife>>(runTask(repository.mapDetailed(rows)).proposedItems);
    // Stored, and then the connection closes without the answer.
    members.loseNextAnswer(*ava, "POST", u"/rest/v1/knives"_s);
    // The commit has to look its ids up to learn that the insert landed; the warning, the saved
    // count and the table's count together show one copy of each row.
    const ImportResult saved = runTask(repository.commit(review, {}, false));
    EXPECT_EQ(saved.warning, u"Your rows were saved by the earlier request. No duplicate rows were added."_s);
    EXPECT_EQ(saved.savedCount, 2);
    EXPECT_EQ(countKnives(*ava), 2);

    // The table's check constraints answer their SQLSTATE, which the commit treats as definitive.
    Json payload = {{"brand", "X"},
                    {"model", "Y"},
                    {"quantity", 0},
                    {"user_id", ava->auth().currentSession()->user.id.toStdString()}};
    // Inserts through the client and not the repository, because importFieldError would refuse a
    // quantity of 0 before any request was sent.
    try {
        (void)runTask(ava->from(u"knives"_s).insert(payload).execute());
        // Reached only if the insert succeeded. FAIL records the failure and returns without
        // throwing, so the catch below cannot swallow it.
        FAIL() << "the check constraint let a quantity of 0 through";
    } catch (const PostgrestException& error) {
        // The same code that the scripted commit tests use for their refusals, checked here
        // against the real table.
        EXPECT_EQ(error.code(), u"23514"_s);
    }
}

TEST_F(ImportE2eTest, EmptyCellsSaveEveryRowOnceWithTheTablesDefaults) {
    const auto ava = members.signIn("import-ragged");
    ImportRepository repository(ava, test::DevstackMembers::api(ava));
    // Each blank cell sits in a different place: notes for Leek, steel for Praxis and price for
    // Mini. Rows with different gaps still have to go into one save.
    const WorkbookImport sheet = readImportSpreadsheet("Name,Brand,Steel,Price,Notes\n"
                                                       "Leek,Kershaw,14C28N,55,\n"
                                                       "Bugout,Benchmade,S30V,150,Light\n"
                                                       "Praxis,Civivi,,60,No steel given\n"
                                                       "Mini,Spyderco,VG-10,,Gift\n");
    auto review = std::make_shared<std::vector<ProposedKnife>>(
        runTask(repository.mapDetailed(sheet.rows)).proposedItems);
    // No row may be dropped for having a blank cell.
    ASSERT_EQ(review->size(), 4u);

    // The batch lands but its answer is lost: the retry inside the save finds every id.
    members.loseNextAnswer(*ava, "POST", u"/rest/v1/knives"_s);
    const ImportResult saved = runTask(repository.commit(review, {}, false));
    EXPECT_EQ(saved.savedCount, 4);
    EXPECT_EQ(saved.warning, u"Your rows were saved by the earlier request. No duplicate rows were added."_s);
    (void)runTask(repository.commit(review, {}, false));
    // Counted after the repeated commit, so both the lost answer and the second save are covered.
    EXPECT_EQ(countKnives(*ava), 4);

    auto query = ava->from(u"knives"_s).select(u"model,blade_steel,notes,purchase_price,purchase_currency"_s);
    // Sorted by model so the whole answer can be compared as one array.
    query.order(u"model"_s, {.ascending = true});
    // Blank cells do not all read back alike: missing steel is an empty string, while missing
    // notes and price are null. The sheet has no currency column, yet each row reads back USD.
    EXPECT_EQ(runTask(query.execute()).data, Json::parse(R"([
        {"model":"Bugout","blade_steel":"S30V","notes":"Light","purchase_price":150,"purchase_currency":"USD"},
        {"model":"Leek","blade_steel":"14C28N","notes":null,"purchase_price":55,"purchase_currency":"USD"},
        {"model":"Mini","blade_steel":"VG-10","notes":"Gift","purchase_price":null,"purchase_currency":"USD"},
        {"model":"Praxis","blade_steel":"","notes":"No steel given","purchase_price":60,"purchase_currency":"USD"}
    ])"));
}

TEST_F(ImportE2eTest, FixtureSheetsOnly) {
    const auto ava = members.signIn("import-sheet");
    ImportRepository repository(ava, test::DevstackMembers::api(ava));
    // The address names a fixture sheet known to the local backend.
    const WorkbookImport sheet =
        runTask(repository.googleSheet(u"https://docs.google.com/spreadsheets/d/fixture-inventory/edit"_s));
    EXPECT_EQ(sheet.rows.size(), 2);
    // The sheet's title is reported as the last notice, after any others from reading it.
    EXPECT_EQ(sheet.notices.last(), u"Google Sheet: Fixture inventory."_s);
    // An unknown sheet must surface as an API error and not as an empty import.
    EXPECT_THROW((void)runTask(repository.googleSheet(u"https://docs.google.com/spreadsheets/d/unknown"_s)),
                 ApiException);
}

} // namespace
} // namespace dadav

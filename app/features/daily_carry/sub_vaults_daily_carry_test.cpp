// SPDX-License-Identifier: GPL-3.0-or-later
// Sub-vaults and the daily carry over a scripted backend.
#include "features/daily_carry/daily_carry_repository.h"
#include "features/labels/sub_vaults_repository.h"
#include "features/vault/vault_repository.h"

#include "core/backend/auth_client.h"
#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "features/vault/vault_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/time_zone_scope.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// Replies are scripted by method and path alone. The query isn't part of the match, so the tests
// check it separately through decodedQuery().
const QString kSubVaults = QStringLiteral("/rest/v1/sub_vaults");
const QString kCarry = QStringLiteral("/rest/v1/daily_carry");

Json rowFrom(const char* text) {
    return parseJson(std::string_view(text));
}

// Runs the test body in one local time zone and puts the previous one back.
class CollectionSideTest : public ::testing::Test {
protected:
    CollectionSideTest() { harness.setOfflineAccess(true); }

    QString member() const { return harness.member(); }
    void seed(const QStringList& keys) {
        for (const QString& key : keys)
            runTask(harness.cache().writeJson(member(), key, Json::array()));
    }
    // Keeps the order of the keys passed in, so a result can be compared directly with that list
    // or with a slice of it. A key whose entry is missing is left out just like a fresh one, which
    // is why the tests seed before they write.
    QStringList staleAmong(const QStringList& keys) {
        QStringList out;
        for (const QString& key : keys) {
            const auto entry = runTask(harness.cache().readJson(member(), key));
            if (entry && entry->fetchedAt == Timestamp::unixEpoch())
                out << key;
        }
        return out;
    }

    // Comes first because the harness is built from its client and the repositories from both;
    // fields are initialised in declaration order.
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    SubVaultsRepository subVaults{backend.client, harness.sharedCache()};
    // Runs on the backend's clock, so the day and the updated_at it sends can be worked out by a
    // test from the same clock.
    DailyCarryRepository carry{backend.client, harness.sharedCache(), backend.clock};
};

// --- sub-vaults ---------------------------------------------------------------------------------

TEST_F(CollectionSideTest, SubVaultsComeByPositionThenNameAndSkipElementsThatAreNotRows) {
    backend.server.on("GET", kSubVaults, ScriptedResponse::json(200, R"([
        {"id":"a","user_id":"u","name":"Safe","position":2,"created_at":"2026-01-01T00:00:00Z"},
        "not a row",
        {"id":"b","user_id":"u","name":"Drawer","position":null,"created_at":"2026-01-02T00:00:00Z"}])"));
    const auto list = runTask(subVaults.list(true));
    // The order is asked of the server: highest position first, rows without a position last, and
    // equal positions by name, descending. The scripted reply already stands in that order, with
    // Safe at 2 before Drawer at null.
    EXPECT_EQ(backend.server.last().decodedQuery(),
              QStringLiteral("select=id,user_id,name,position,created_at"
                             "&order=position.desc.nullslast,name.desc.nullslast"));
    EXPECT_EQ(list, (std::vector<SubVault>{{QStringLiteral("a"), QStringLiteral("Safe")},
                                           {QStringLiteral("b"), QStringLiteral("Drawer")}}));
}

TEST_F(CollectionSideTest, ASubVaultRowThatBreaksATypeFailsTheWholeList) {
    // An element that is no object is skipped, as the test before shows, but an object with a
    // missing or mistyped field fails the list. A null position is accepted, while the text "2" is
    // not.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"no created_at", R"({"id":"a","user_id":"u","name":"Safe"})"},
        {"position as text", R"({"id":"a","user_id":"u","name":"Safe","position":"2","created_at":"x"})"},
        {"null name", R"({"id":"a","user_id":"u","name":null,"created_at":"x"})"},
        {"numeric id", R"({"id":7,"user_id":"u","name":"Safe","created_at":"x"})"},
        {"no user_id", R"({"id":"a","name":"Safe","created_at":"x"})"},
    };
    // Put before the broken row each time. A reader that dropped bad rows would return this one
    // without throwing, and the test would catch it.
    const QByteArray good = R"({"id":"g","user_id":"u","name":"Good","created_at":"x"})";
    for (const auto& [what, row] : rows) {
        backend.server.on("GET", kSubVaults, ScriptedResponse::json(200, "[" + good + "," + row + "]"));
        EXPECT_THROW((void)runTask(subVaults.list(true)), JsonFormatError) << what;
    }
    backend.server.on("GET", kSubVaults, ScriptedResponse::json(200, R"({"id":"g"})"));
    EXPECT_THROW((void)runTask(subVaults.list(true)), JsonFormatError) << "a map is no list";
}

TEST_F(CollectionSideTest, SubVaultWritesTrimTheNameAndMarkWhatTheyChange) {
    const QStringList keys{SubVaultsRepository::kCacheKey, VaultRepository::kActiveListKey,
                           VaultRepository::kSoldListKey};
    seed(keys);
    backend.server.on("POST", kSubVaults, ScriptedResponse::json(201, ""));
    runTask(subVaults.create(QStringLiteral("  Safe  ")));
    // Compares the whole body, so a field added to the insert fails here as well as a name left
    // untrimmed.
    EXPECT_EQ(backend.server.last().jsonBody(),
              (Json{{"user_id", member().toStdString()}, {"name", "Safe"}}));
    EXPECT_EQ(staleAmong(keys), QStringList{SubVaultsRepository::kCacheKey});

    // Writing the entries again makes them fresh, so the mark left by the create can't pass for
    // one made by the rename.
    seed(keys);
    backend.server.on("PATCH", kSubVaults, ScriptedResponse::json(204, ""));
    // Spaces and the tab go from the ends only; the space inside "Top drawer" stays.
    runTask(subVaults.rename(QStringLiteral("sv1"), QStringLiteral(" Top drawer\t")));
    EXPECT_EQ(backend.server.last().decodedQuery(), QStringLiteral("id=eq.sv1"));
    EXPECT_EQ(backend.server.last().jsonBody(), (Json{{"name", "Top drawer"}}));
    EXPECT_EQ(staleAmong(keys), QStringList{SubVaultsRepository::kCacheKey});

    // The collection lists carry each item's sub-vault.
    seed(keys);
    // The failing delete runs first over freshly seeded entries: marks are made only after the
    // server has accepted the write. The second delete then uses the same entries, so all three
    // marks must come from it.
    backend.server.on("DELETE", kSubVaults, ScriptedResponse::json(500, R"({"code":"XX000"})"));
    EXPECT_THROW(runTask(subVaults.remove(QStringLiteral("sv1"))), PostgrestException);
    EXPECT_TRUE(staleAmong(keys).isEmpty());
    backend.server.on("DELETE", kSubVaults, ScriptedResponse::json(204, ""));
    runTask(subVaults.remove(QStringLiteral("sv1")));
    EXPECT_EQ(backend.server.last().decodedQuery(), QStringLiteral("id=eq.sv1"));
    EXPECT_EQ(staleAmong(keys), keys);
}

// --- the date key and the record ----------------------------------------------------------------

TEST(LocalDateKey, PadsTheYearAndFollowsTheLocalCalendarNotUtc) {
    {
        const test::TimeZoneScope zone("UTC");
        // Noon UTC stays on the same day, which leaves the padding as the point of this case: the
        // year 987 must give four digits, 0987.
        EXPECT_EQ(localDateKey(Timestamp::parse(std::string_view("0987-03-05T12:00:00Z"))),
                  QStringLiteral("0987-03-05"));
    }
    {
        const test::TimeZoneScope zone("America/Chicago");
        // Chicago is six hours behind UTC on this date, so 03:30 on the 6th is 21:30 on the 5th
        // there, and the key names the earlier day.
        EXPECT_EQ(localDateKey(Timestamp::parse(std::string_view("2026-03-06T03:30:00Z"))),
                  QStringLiteral("2026-03-05"));
    }
    {
        const test::TimeZoneScope zone("Asia/Tokyo");
        // Tokyo is nine hours ahead, so 20:00 UTC on the 5th is 05:00 on the 6th there. Together
        // with Chicago this covers a shift in either direction.
        EXPECT_EQ(localDateKey(Timestamp::parse(std::string_view("2026-03-05T20:00:00Z"))),
                  QStringLiteral("2026-03-06"));
    }
}

TEST(DailyCarryRecord, ReadsListsAsTextsAndAbsentOrNullFieldsAsTheirDefaults) {
    // The number 7 among the item ids is read as the text "7"; list elements are converted where a
    // scalar field of the wrong type would throw.
    const DailyCarry full = DailyCarry::fromJson(rowFrom(R"({"carry_date":"2026-03-05","item_ids":["k1",7],
        "categories":["pen"],"excluded_label_ids":["l-1"],"is_public":true,"caption":"Hi"})"));
    EXPECT_EQ(full, (DailyCarry{QStringLiteral("2026-03-05"),
                                {QStringLiteral("k1"), QStringLiteral("7")},
                                {QStringLiteral("pen")},
                                {QStringLiteral("l-1")},
                                true,
                                QStringLiteral("Hi")}));

    // item_ids, excluded_label_ids and caption are absent, while is_public and categories are
    // null. Both forms end the same way: empty lists, not public, no caption.
    const DailyCarry bare =
        DailyCarry::fromJson(rowFrom(R"({"carry_date":"2026-03-05","is_public":null,"categories":null})"));
    EXPECT_EQ(bare, (DailyCarry{QStringLiteral("2026-03-05"), {}, {}, {}, false, std::nullopt}));

    // The first text lacks carry_date, the one field without a default. The others hold a wrong
    // type: text for a list, text for the flag, and a number for the caption.
    for (const char* broken :
         {R"({"item_ids":[]})", R"({"carry_date":"d","item_ids":"k1"})",
          R"({"carry_date":"d","is_public":"yes"})", R"({"carry_date":"d","caption":3})"})
        EXPECT_THROW((void)DailyCarry::fromJson(rowFrom(broken)), JsonFormatError) << broken;
}

// --- the carry repository -----------------------------------------------------------------------

TEST_F(CollectionSideTest, SavingTodaysCarryUpsertsTheWholeDayAndMarksBothCarrySnapshots) {
    const QString today = localDateKey(backend.clock.nowUtc());
    // The order matters to the last check, which takes the first two keys as the ones to be
    // marked. The active list is there as a control that must stay fresh.
    const QStringList keys{DailyCarryRepository::kTodayKeyPrefix + today, DailyCarryRepository::kLatestKey,
                           VaultRepository::kActiveListKey};
    backend.server.on("POST", kCarry, ScriptedResponse::json(201, ""));
    // Each caption is paired with what must be sent. Only the ends are trimmed, so the double
    // space inside the first one stays; a blank caption and a missing one both become null.
    const std::vector<std::pair<std::optional<QString>, Json>> captions = {
        {QStringLiteral("  at the  lake "), "at the  lake"},
        {QStringLiteral(" \t "), nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto& [caption, stored] : captions) {
        seed(keys);
        runTask(carry.setTodaysCarry({QStringLiteral("k1"), QStringLiteral("k2")}, {QStringLiteral("knife")},
                                     {QStringLiteral("l-1")}, caption, true));
        const auto& request = backend.server.last();
        // The POST is an upsert. on_conflict names the member and the day as the key, and
        // merge-duplicates makes PostgREST update the row already there, so a second save on one
        // day replaces the first instead of failing.
        EXPECT_EQ(request.decodedQuery(), QStringLiteral("on_conflict=user_id,carry_date"));
        EXPECT_EQ(request.header("Prefer"), "resolution=merge-duplicates,return=minimal");
        // The caption is sent even when it is null. A merge changes only the columns in the body,
        // so leaving it out would keep the caption of an earlier save.
        EXPECT_EQ(request.jsonBody(), (Json{{"user_id", member().toStdString()},
                                            {"carry_date", today.toStdString()},
                                            {"item_ids", Json::array({"k1", "k2"})},
                                            {"categories", Json::array({"knife"})},
                                            {"excluded_label_ids", Json::array({"l-1"})},
                                            {"is_public", true},
                                            {"caption", stored},
                                            {"updated_at", backend.clock.nowUtc().toIso()}}));
        EXPECT_EQ(staleAmong(keys), keys.mid(0, 2));
    }
}

TEST_F(CollectionSideTest, SharingSendsOnlyTheFlagAndTheCaptionAndAFailedWriteMarksNothing) {
    const QString today = localDateKey(backend.clock.nowUtc());
    const QStringList keys{DailyCarryRepository::kTodayKeyPrefix + today, DailyCarryRepository::kLatestKey};
    seed(keys);
    backend.server.on("POST", kCarry, ScriptedResponse::json(403, R"({"code":"42501"})"));
    // The refused write must leave both entries fresh, since the stored row hasn't changed.
    EXPECT_THROW(runTask(carry.setSharing(QStringLiteral("x"), true)), PostgrestException);
    EXPECT_TRUE(staleAmong(keys).isEmpty());

    backend.server.on("POST", kCarry, ScriptedResponse::json(201, ""));
    runTask(carry.setSharing(QStringLiteral("  Out today "), false));
    EXPECT_EQ(backend.server.last().decodedQuery(), QStringLiteral("on_conflict=user_id,carry_date"));
    // The item ids, categories and excluded labels are left out on purpose: the merge keeps the
    // columns a body doesn't name, so sharing can't empty the day's picks.
    EXPECT_EQ(backend.server.last().jsonBody(), (Json{{"user_id", member().toStdString()},
                                                      {"carry_date", today.toStdString()},
                                                      {"is_public", false},
                                                      {"caption", "Out today"},
                                                      {"updated_at", backend.clock.nowUtc().toIso()}}));
    EXPECT_EQ(staleAmong(keys), keys);
}

TEST_F(CollectionSideTest, TheCarryReadsAskForTheMembersNewestRowAndTodaysRow) {
    const QString today = localDateKey(backend.clock.nowUtc());
    // Only the date is given, as the other fields have defaults. It need not be today's, because
    // latestCarry() takes the newest row whatever its day.
    backend.server.on("GET", kCarry, ScriptedResponse::json(200, R"([{"carry_date":"2025-12-30"}])"));
    const auto latest = runTask(carry.latestCarry(true));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->carryDate, QStringLiteral("2025-12-30"));
    // Newest means the first row by descending carry_date, cut to one by the limit. No day appears
    // in the filter, unlike in the query for today's carry below.
    EXPECT_EQ(backend.server.last().decodedQuery(),
              QStringLiteral("select=carry_date,item_ids,categories,excluded_label_ids,is_public,caption"
                             "&user_id=eq.%1&order=carry_date.desc.nullslast&limit=1")
                  .arg(member()));

    backend.server.on("GET", kCarry, ScriptedResponse::json(200, "[]"));
    // An empty array is a normal answer meaning no carry for that day, so the result is empty and
    // nothing is thrown.
    EXPECT_FALSE(runTask(carry.todaysCarry(true)));
    EXPECT_EQ(backend.server.last().decodedQuery(),
              QStringLiteral("select=carry_date,item_ids,categories,excluded_label_ids,is_public,caption"
                             "&user_id=eq.%1&carry_date=eq.%2")
                  .arg(member(), today));
    EXPECT_FALSE(runTask(carry.latestCarry(true)));
}

TEST_F(CollectionSideTest, OfflineTodaysCarryIsTheLatestSnapshotOnlyWhenItIsOfToday) {
    const QString today = localDateKey(backend.clock.nowUtc());
    // fails means that the read throws; answers is looked at only when it doesn't, and then tells
    // whether a carry came back.
    struct Case {
        const char* what;
        bool offlineAccess;
        bool force;
        std::optional<QString> latestDate; // the latest snapshot's day; none: no snapshot
        bool fails;
        bool answers;
    };
    // With Offline access on and no force, a failed request never surfaces: today's snapshot is
    // the answer, and an older or missing one gives an empty result. A forced read, or Offline
    // access off, lets the failure through even though today's snapshot was written.
    const std::vector<Case> cases = {
        {"latest is today's", true, false, today, false, true},
        {"latest is older", true, false, QStringLiteral("2000-01-01"), false, false},
        {"no latest snapshot", true, false, std::nullopt, false, false},
        {"forced", true, true, today, true, false},
        {"offline access off", false, false, today, true, false},
    };
    for (const auto& c : cases) {
        // Removes the snapshot of the case before; otherwise "no latest snapshot" would find the
        // older one still there.
        runTask(harness.cache().clearUser(member(), true));
        // On while the snapshot is written, whatever the case asks for. The case's own value is
        // set afterwards, just before the read.
        harness.setOfflineAccess(true);
        if (c.latestDate)
            runTask(harness.cache().writeJson(
                member(), DailyCarryRepository::kLatestKey,
                Json{{"carry_date", c.latestDate->toStdString()}, {"item_ids", Json::array({"k1"})}}));
        harness.setOfflineAccess(c.offlineAccess);
        harness.failRequests(true);
        if (c.fails) {
            EXPECT_ANY_THROW((void)runTask(carry.todaysCarry(c.force))) << c.what;
        } else {
            const auto got = runTask(carry.todaysCarry(c.force));
            EXPECT_EQ(got.has_value(), c.answers) << c.what;
            if (got) {
                EXPECT_EQ(got->itemIds, QStringList{QStringLiteral("k1")}) << c.what;
            }
        }
        // Undone at the end of each round, so the next case sets up its cache with requests
        // working.
        harness.failRequests(false);
    }
}

TEST(CarrySignedOut, CarryReadsAndWritesFailWhileTheSubVaultListIsEmpty) {
    test::ScriptedBackend backend;
    runTask(backend.client->auth().signOut());
    // Cleared after the sign-out, so that whatever it sent isn't counted by the last check, which
    // expects no request at all.
    backend.server.clearRequests();
    const auto& client = backend.client;
    test::VaultHarness harness(client);
    DailyCarryRepository carry(client, harness.sharedCache(), backend.clock);
    SubVaultsRepository subVaults(client, harness.sharedCache());
    // Signed out, the carry throws a StateError for reads and writes alike, so a caller can tell
    // it from a day without a carry. The sub-vault list below answers empty instead.
    EXPECT_THROW((void)runTask(carry.todaysCarry()), StateError);
    EXPECT_THROW((void)runTask(carry.latestCarry()), StateError);
    EXPECT_THROW(runTask(carry.setTodaysCarry({}, {}, {}, std::nullopt, false)), StateError);
    EXPECT_THROW(runTask(carry.setSharing(std::nullopt, true)), StateError);
    EXPECT_TRUE(runTask(subVaults.list()).empty());
    // Shows that the calls above were settled locally, before anything was sent.
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

} // namespace
} // namespace dadav

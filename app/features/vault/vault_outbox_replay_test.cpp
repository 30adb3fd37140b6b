// SPDX-License-Identifier: GPL-3.0-or-later
// Replay of queued writes against a scripted backend: the lost-answer insert, what a flush leaves
// in the caches, the notices, and the outbox providers (the queue, the flush on its own).
#include "features/vault/vault_providers.h"
#include "features/vault/vault_rows.h"
#include "features/vault/vault_test_harness.h"

#include "core/api/api_providers.h"
#include "core/backend/auth_client.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/prefs/preferences.h"
#include "testing/fake_connectivity.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/window_container.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace dadav {
namespace {

using test::awaited;
using test::drainEvents;
using test::processEventsUntil;
using test::RecordedRequest;
using test::runTask;
using test::ScriptedBackend;
using test::ScriptedResponse;
using test::VaultHarness;

using test::kKnives;
// Drives the flush through the repository against a scripted HTTP backend and checks four things:
// what was sent, what stays queued, what the caches hold and which notices were raised. One group
// uses a harness that calls flushOutbox directly; the other builds a provider container and lets
// connectivity changes and a manual clock start the flush. Backend answers are scripted before the
// flush, and counters are read beforehand where a test checks a difference. The payload and
// stored-row builders describe one insert from both sides, so equality between them is what the
// replay has to recognise.
const QString kItem = QStringLiteral("0b6f7c1e-3f5a-4d2b-9c8e-1a2b3c4d5e6f");
const QString kOtherItem = QStringLiteral("7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6");

QByteArray bytesOf(const Json& json) {
    return QByteArray::fromStdString(json.dump());
}

ScriptedResponse statusAnswer(int status, const Json& body) {
    return ScriptedResponse::json(status, bytesOf(body));
}

ScriptedResponse dbError(const char* code, const char* message) {
    // Status and body shape are the same for each refusal; only the code and the message differ.
    // The tests thereby show that 23505 leads to a lookup, 40001 with a loan_conflict message to a
    // loan block and 23514 to a rejection.
    return statusAnswer(409,
                        Json{{"code", code}, {"message", message}, {"details", nullptr}, {"hint", nullptr}});
}

// How many inserts reached the server's item table.
int postsOf(const test::ScriptedHttpServer& server) {
    int posts = 0;
    for (const RecordedRequest& request : server.requestsTo(kKnives))
        posts += request.method == "POST" ? 1 : 0;
    return posts;
}

// The insert payload as the device queued it.
Json payloadFor(const QString& id, const QString& member) {
    // Covers each kind of value the replay comparison treats in its own way: a null, a float, an
    // integer, an ordered list, a nested object, and the columns it ignores.
    return Json{{"id", id.toStdString()},
                {"user_id", member.toStdString()},
                {"brand", "Spyderco"},
                {"model", "Para 3"},
                {"serial_number", nullptr},
                {"blade_length_mm", 3.0},
                {"quantity", 1},
                {"notes", "Gift from Sam"},
                {"tags", Json::array({"edc", "gift"})},
                {"specs", Json{{"steel", "S45VN"}, {"lock", "compression"}}},
                {"created_at", "2026-12-15T09:00:00.000Z"},
                {"updated_at", "2026-12-15T09:00:00.000Z"}};
}

// The same row as the backend stored it: its own timestamps, numbers as it writes them, and a
// column the payload left null filled in by a default.
Json storedRowFor(const QString& id, const QString& member) {
    Json row = payloadFor(id, member);
    row["serial_number"] = "SN-0042";
    // The number types are swapped in both directions, 3.0 to 3 and 1 to 1.0, so a comparison by
    // JSON type would fail on either column.
    row["blade_length_mm"] = 3;
    row["quantity"] = 1.0;
    row["created_at"] = "2026-12-15T09:00:01.123456+00:00";
    row["updated_at"] = "2026-12-15T09:00:01.123456+00:00";
    // A column the payload never names, which the comparison has to tolerate.
    row["is_archived"] = false;
    return row;
}

bool isListQuery(const RecordedRequest& request) {
    // Both the duplicate-key lookup and the list query are GETs on the same table; only the list
    // query filters on this column, so its name tells them apart.
    return request.query.contains(QStringLiteral("is_archived"));
}

// Shared set-up for tests that call the repository's flush directly. Each test gets a fresh
// backend and harness with a member signed in, and the helpers run their coroutines to the end
// before returning.
class VaultOutboxSyncTest : public ::testing::Test {
protected:
    QString member() const { return harness.member(); }

    void enqueueInsert(const QString& id, Json payload) {
        runTask(harness.outbox().enqueue(member(), VaultMutationOp::Insert, id, std::move(payload),
                                         std::nullopt));
    }
    void enqueueInsert(const QString& id) { enqueueInsert(id, payloadFor(id, member())); }

    void cacheRow(const QString& key, Json data) {
        // Stores the row even when Offline access is off, and without a notification, so preparing
        // a test does not move the cacheChanges counter.
        const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
        (void)runTask(harness.cache().writeJson(member(), key, std::move(data), options));
    }

    VaultOutboxFlushResult flush(bool refreshList = true) {
        // A default context belongs to no running gate job, so the flush has to enter the gate
        // itself.
        const GateContext outside;
        return runTask(harness.repo().flushOutbox(refreshList, outside));
    }

    // The duplicate-key lookup answers `lookup`; the list query answers `list`.
    void scriptLookups(Json lookup, Json list = Json::array()) {
        backend.server.on("GET", kKnives, [lookup, list](const RecordedRequest& request) {
            return statusAnswer(200, isListQuery(request) ? list : lookup);
        });
    }

    int requestsMatching(const QByteArray& method, bool (*which)(const RecordedRequest&) = nullptr) const {
        int count = 0;
        for (const auto& request : backend.server.requestsTo(kKnives)) {
            // Without a predicate each request of the method counts; with one, such as
            // isListQuery, only those it accepts.
            if (request.method == method && (!which || which(request)))
                ++count;
        }
        return count;
    }

    // Declared before the harness, which is built from its client; members are destroyed in
    // reverse, so the harness goes first.
    ScriptedBackend backend;
    VaultHarness harness{backend.client};
};

// Plays the lost answer in two flushes. The first insert is stored but its answer vanishes, so the
// write stays queued; the second is refused as a duplicate, the lookup finds the stored row, and
// the write counts as flushed.
TEST_F(VaultOutboxSyncTest, AnInsertWhoseAnswerWasLostIsReplayedAsTheSameStoredRow) {
    harness.setOfflineAccess(true);
    // Differs from the stored row on purpose, so the cache checks can tell which of the two the
    // item entry holds.
    const Json optimistic =
        Json{{"id", kItem.toStdString()}, {"brand", "Spyderco"}, {"knife_labels", Json::array()}};
    cacheRow(vault_rows::knifeCacheKey(kItem), optimistic);
    enqueueInsert(kItem);

    const Json stored = storedRowFor(kItem, member());
    // The first send reaches the backend, which stores the row; only the answer goes missing.
    backend.server.onceThen("POST", kKnives, statusAnswer(201, stored));
    backend.server.on("POST", kKnives,
                      dbError("23505", "duplicate key value violates unique constraint \"knives_pkey\""));
    scriptLookups(Json::array({stored}));
    harness.loseNextAnswer("POST", kKnives);

    const VaultOutboxFlushResult lost = flush(false);
    EXPECT_TRUE(lost.flushed.empty());
    EXPECT_TRUE(lost.hasPending);
    EXPECT_EQ(lost.failureCode, QStringLiteral("network_unavailable"));
    ASSERT_EQ(harness.queued().size(), 1U);
    // The first flush received no row, so it has nothing to cache and the optimistic entry must
    // survive.
    EXPECT_EQ(harness.cached(vault_rows::knifeCacheKey(kItem)), optimistic);

    // Taken between the two flushes, so that the later check counts only the changes the replay
    // announced.
    const int changesBefore = harness.cacheChanges;
    const VaultOutboxFlushResult replayed = flush(false);
    ASSERT_EQ(replayed.flushed.size(), 1U);
    EXPECT_EQ(replayed.flushed[0].id, kItem);
    EXPECT_FALSE(replayed.hasPending);
    EXPECT_TRUE(replayed.rejected.empty());
    EXPECT_TRUE(harness.queued().empty());
    // The row with the server's own timestamps replaces the optimistic one, and one change
    // notification follows the flush.
    EXPECT_EQ(harness.cached(vault_rows::knifeCacheKey(kItem)), stored);
    EXPECT_EQ(harness.cacheChanges, changesBefore + 1);
    EXPECT_EQ(harness.syncRejectionNotices, 0);
    // Both flushes are published, the failed one included, because the member stays signed in
    // throughout.
    ASSERT_EQ(harness.published.size(), 2U);
    EXPECT_EQ(harness.published.back().flushed.size(), 1U);

    // The replay sent the same payload again and then looked the row up for this member only.
    const auto posts = backend.server.requestsTo(kKnives);
    ASSERT_EQ(requestsMatching("POST"), 2);
    // The list holds requests of every method in order: the first insert, the replayed insert,
    // then the lookup. Index 1 is therefore the replay.
    EXPECT_EQ(Json::parse(posts[1].body.toStdString()), payloadFor(kItem, member()));
    // With refreshList false no list query follows the flush, so the last request is still the
    // lookup.
    const RecordedRequest& lookup = backend.server.last();
    EXPECT_EQ(lookup.method, "GET");
    EXPECT_TRUE(lookup.query.contains(QStringLiteral("id=eq.") + kItem)) << lookup.query.toStdString();
    EXPECT_TRUE(lookup.query.contains(QStringLiteral("user_id=eq.") + member()))
        << lookup.query.toStdString();
}

// Captures this module's debug lines.
QStringList* capturedLines = nullptr;
// Qt takes a plain function pointer as message handler, which cannot capture, so the lines reach
// the test through the global pointer. A null pointer or another category drops the message.
void captureLine(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (capturedLines && context.category && std::string_view(context.category) == "dadav.vault.sync")
        capturedLines->append(message);
}

// Each case queues the same insert, has the backend refuse it as a duplicate and varies only the
// row the lookup returns. A match must empty the queue quietly; a mismatch must keep the write as
// rejected.
TEST(VaultOutboxReplay, AStoredRowCountsAsTheReplayedInsertOnlyWhenEveryPayloadValueMatches) {
    struct Case {
        const char* name;
        std::function<void(Json& stored)> change;
        bool same;
    };
    const std::vector<Case> cases = {
        {"server timestamps, defaults for null values and 3 for 3.0", [](Json&) {}, true},
        {"a column the payload does not name", [](Json& s) { s["current_value"] = 120; }, true},
        {"notes edited elsewhere", [](Json& s) { s["notes"] = "Gift from Alex"; }, false},
        {"a number with another value", [](Json& s) { s["blade_length_mm"] = 3.1; }, false},
        {"a number stored as text", [](Json& s) { s["quantity"] = "1"; }, false},
        {"list elements in another order",
         [](Json& s) {
             // The same two elements swapped: lists are compared index by index, so the order
             // counts.
             s["tags"] = Json::array({"gift", "edc"});
         },
         false},
        {"a map with one more key", [](Json& s) { s["specs"]["finish"] = "satin"; }, false},
        {"a map value changed", [](Json& s) { s["specs"]["lock"] = "liner"; }, false},
        {"a payload column missing", [](Json& s) { s.erase("model"); }, false},
        {"another item's id", [](Json& s) { s["id"] = kOtherItem.toStdString(); }, false},
        {"no row at all", [](Json& s) { s = nullptr; }, false},
    };

    // The line about preserved changes is logged at debug level, so the category has to be enabled
    // before it can be captured.
    QLoggingCategory::setFilterRules(QStringLiteral("dadav.vault.sync.debug=true"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend backend;
        VaultHarness harness(backend.client);
        const QString member = harness.member();
        // Each case has its own harness and so its own queue; a write kept by one case cannot be
        // sent again in the next.
        runTask(harness.outbox().enqueue(member, VaultMutationOp::Insert, kItem, payloadFor(kItem, member),
                                         std::nullopt));
        Json stored = storedRowFor(kItem, member);
        c.change(stored);
        backend.server.on("POST", kKnives, dbError("23505", "duplicate key value"));
        // A null stands for a lookup without a hit and is served as an empty array, as the REST
        // interface answers when no row matches the filters.
        backend.server.on("GET", kKnives,
                          statusAnswer(200, stored.is_null() ? Json::array() : Json::array({stored})));

        QStringList lines;
        capturedLines = &lines;
        const auto previousHandler = qInstallMessageHandler(captureLine);
        const GateContext outside;
        const VaultOutboxFlushResult result = runTask(harness.repo().flushOutbox(false, outside));
        // The previous handler returns and the pointer is cleared before lines goes out of scope;
        // a later message would otherwise be appended to a destroyed list.
        qInstallMessageHandler(previousHandler);
        capturedLines = nullptr;

        if (c.same) {
            EXPECT_EQ(result.flushed.size(), 1U);
            EXPECT_TRUE(harness.queued().empty());
            EXPECT_EQ(harness.syncRejectionNotices, 0);
            // A recognised replay is an ordinary success and must leave no trace in the log.
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        // Kept for review, the stored row untouched, one notice and one log line.
        EXPECT_TRUE(result.flushed.empty());
        ASSERT_EQ(result.rejected.size(), 1U);
        // The mismatch is reported as an edit conflict for this item: its id is listed, the
        // failure code is piece_changed, and the write itself stays in the queue.
        EXPECT_EQ(result.conflictIds, std::vector<QString>{kItem});
        EXPECT_EQ(result.failureCode, QStringLiteral("piece_changed"));
        EXPECT_EQ(harness.queued().size(), 1U);
        EXPECT_EQ(harness.syncRejectionNotices, 1);
        EXPECT_EQ(lines,
                  QStringList{QStringLiteral(
                      "Preserved 1 rejected offline vault change(s); remaining changes continued syncing.")});
        // Settling a conflict must not change the backend's row, so no request of an updating kind
        // may have gone out.
        for (const auto& request : backend.server.requests())
            EXPECT_FALSE(request.method == "PATCH" || request.method == "PUT") << request.path.toStdString();
    }
    QLoggingCategory::setFilterRules(QString());
}

// Starts a flush from a job that already holds the gate and hands that job's context on. The
// three-second limit turns a deadlock into a failed test instead of a hang.
TEST_F(VaultOutboxSyncTest, AFlushStartedInsideAGateJobRunsWithinThatJob) {
    enqueueInsert(kItem);
    backend.server.on("POST", kKnives, statusAnswer(201, storedRowFor(kItem, member())));
    auto job = [this](GateContext context) -> QCoro::Task<VaultOutboxFlushResult> {
        co_return co_await harness.repo().flushOutbox(false, context);
    };
    // Waiting behind its own job would never finish.
    const VaultOutboxFlushResult result = runTask(harness.gate().run(job), std::chrono::seconds(3));
    EXPECT_EQ(result.flushed.size(), 1U);
    // The nested flush must not leave a job of its own behind once the outer one has ended.
    EXPECT_TRUE(harness.gate().isIdle());
}

// Queues a write whose payload names another user ahead of one that belongs to the member. The
// account check in send fails before the first request, and that failure stops the whole flush
// instead of rejecting a single write.
TEST_F(VaultOutboxSyncTest, AnInsertQueuedByAnotherAccountEndsTheFlushWithEveryWriteKept) {
    Json foreign = payloadFor(kItem, member());
    foreign["user_id"] = "22222222-2222-4222-8222-222222222222";
    enqueueInsert(kItem, foreign);
    enqueueInsert(kOtherItem);
    // The backend would accept the second write, so the count of zero inserts below shows that the
    // flush stopped, not that the server refused.
    backend.server.on("POST", kKnives, statusAnswer(201, storedRowFor(kOtherItem, member())));

    const VaultOutboxFlushResult result = flush();
    EXPECT_TRUE(result.flushed.empty());
    EXPECT_TRUE(result.rejected.empty());
    EXPECT_TRUE(result.hasPending);
    EXPECT_EQ(result.failureMessage, VaultReviewAccountException().message());
    // Nothing was sent: the foreign write is never sent, and no later write overtakes it.
    EXPECT_EQ(requestsMatching("POST"), 0);
    EXPECT_EQ(harness.queued().size(), 2U);
    // An account mismatch keeps the writes pending but is no rejection, so the member gets no
    // rejection notice.
    EXPECT_EQ(harness.syncRejectionNotices, 0);
}

// Signs out while the insert is under way. The owner check after the answer then fails, so the row
// is neither counted as sent nor cached, and publishing is skipped because the flushing member is
// gone.
TEST_F(VaultOutboxSyncTest, AMemberChangeDuringASendKeepsTheWriteAndPublishesNothing) {
    // Saved before the sign-out, since the harness has no member to name afterwards and the queue
    // is looked up by this id.
    const QString flushing = member();
    enqueueInsert(kItem);
    ScriptedResponse slow = statusAnswer(201, storedRowFor(kItem, flushing));
    // The delay keeps the answer back long enough for the sign-out to finish first.
    slow.delay = std::chrono::milliseconds(300);
    backend.server.on("POST", kKnives, slow);
    backend.server.on("POST", QStringLiteral("/auth/v1/logout"), ScriptedResponse::json(204, {}));

    const GateContext outside;
    auto inFlight = harness.repo().flushOutbox(true, outside);
    // Signing out before the insert reached the server would test the check ahead of the send
    // instead of the one after the answer.
    ASSERT_TRUE(processEventsUntil([&] { return requestsMatching("POST") == 1; }, std::chrono::seconds(5)));
    runTask(backend.client->auth().signOut());
    const VaultOutboxFlushResult result = runTask(std::move(inFlight));

    // The backend stored the row, but the answer arrived for nobody: the write waits for its member.
    EXPECT_TRUE(result.flushed.empty());
    EXPECT_TRUE(result.hasPending);
    EXPECT_EQ(result.failureMessage, VaultReviewAccountException().message());
    EXPECT_EQ(runTask(harness.outbox().read(flushing)).size(), 1U);
    // The failure goes to the caller of the flush, but the publish hook is not called for a member
    // who is no longer signed in.
    EXPECT_TRUE(harness.published.empty());
}

TEST_F(VaultOutboxSyncTest, TheLoanNoticeIsRaisedOncePerStretchOfLoanBlockedWrites) {
    bool loaned = true;
    // The handler holds the flag by reference, so the test can end and restart the loan without
    // scripting the backend again.
    backend.server.on("POST", kKnives, [&loaned, this](const RecordedRequest& request) {
        if (loaned)
            return dbError("40001", "loan_conflict: the item is out on loan");
        // The stored row is built for the id in the request, so one handler serves both items.
        const Json sent = Json::parse(request.body.toStdString());
        return statusAnswer(201,
                            storedRowFor(QString::fromStdString(sent.at("id").get<std::string>()), member()));
    });
    enqueueInsert(kItem);

    // Each of the three flushes is blocked and reports the conflict in its result, yet only the
    // first may raise the notice.
    for (int i = 0; i < 3; ++i) {
        const VaultOutboxFlushResult result = flush(false);
        ASSERT_EQ(result.loanConflicts.size(), 1U);
        EXPECT_TRUE(result.rejected.empty());
    }
    EXPECT_EQ(harness.loanBlockedNotices, 1);
    // The member stays marked while the blocked write is queued; this mark is what keeps the
    // second and third flush quiet.
    EXPECT_TRUE(harness.repo().replay().loanNoticeMembers().contains(member()));
    EXPECT_EQ(harness.queued().size(), 1U);

    // The loan ends, the write goes through and the outbox is empty: the next block is news again.
    loaned = false;
    EXPECT_EQ(flush(false).flushed.size(), 1U);
    EXPECT_FALSE(harness.repo().replay().loanNoticeMembers().contains(member()));
    loaned = true;
    // A different item is blocked this time, but the notice is tracked by member, not by item. It
    // counts as new only because the outbox was empty in between.
    enqueueInsert(kOtherItem);
    EXPECT_EQ(flush(false).loanConflicts.size(), 1U);
    EXPECT_EQ(harness.loanBlockedNotices, 2);
}

// Leaves Offline access off, puts a list and an item entry in the cache and lets the flush send
// the only queued write. Both entries must be gone afterwards, including the row the flush itself
// had just cached.
TEST_F(VaultOutboxSyncTest, WithOfflineAccessOffAFlushThatEmptiesTheOutboxClearsTheMembersSnapshots) {
    cacheRow(VaultRepository::kActiveListKey, Json::array({Json{{"id", kItem.toStdString()}}}));
    cacheRow(vault_rows::knifeCacheKey(kItem), Json{{"id", kItem.toStdString()}});
    enqueueInsert(kItem);
    backend.server.on("POST", kKnives, statusAnswer(201, storedRowFor(kItem, member())));
    // A list fetch would succeed with this answer, so the missing list query below comes from the
    // clearing branch taking precedence over refreshList.
    scriptLookups(Json::array(), Json::array({storedRowFor(kItem, member())}));

    const VaultOutboxFlushResult result = flush(true);
    EXPECT_EQ(result.flushed.size(), 1U);
    EXPECT_TRUE(harness.cached(VaultRepository::kActiveListKey).is_null());
    EXPECT_TRUE(harness.cached(vault_rows::knifeCacheKey(kItem)).is_null());
    // The clearing must spare the directory that holds the outbox file.
    EXPECT_TRUE(std::filesystem::is_directory(harness.outbox().file(member()).parent_path()));
    EXPECT_EQ(requestsMatching("GET", isListQuery), 0);

    // The queue still works afterwards.
    enqueueInsert(kOtherItem);
    EXPECT_EQ(harness.queued().size(), 1U);
}

// Checks the three conditions for fetching the list with Offline access on: the caller asks for
// it, something was flushed and nothing is left queued. In the third case the refused write stays
// in the queue, so the request to refresh is passed over.
TEST_F(VaultOutboxSyncTest, AfterACleanFlushTheListIsFetchedAgainOnlyWhenAskedFor) {
    struct Case {
        const char* name;
        bool refreshList;
        bool alsoRejected; // a second write is refused and stays queued
        bool listFetched;
    };
    const std::vector<Case> cases = {
        {"clean flush, refresh asked", true, false, true},
        {"clean flush, no refresh asked", false, false, false},
        {"a write kept for review", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend backend;
        VaultHarness harness(backend.client);
        const QString member = harness.member();
        harness.setOfflineAccess(true);
        const Json stored = storedRowFor(kItem, member);
        Json another = storedRowFor(kOtherItem, member);
        // The payload for this item says Spyderco, so finding Benchmade in its entry shows that
        // the row came from the fetched list.
        another["brand"] = "Benchmade";
        const Json list = Json::array({another, stored});
        // Accepts only the first item. The other is refused with 23514, PostgreSQL's
        // check_violation, which sending again cannot cure, so the write is set aside as rejected
        // while the first one still counts as flushed.
        backend.server.on("POST", kKnives, [stored](const RecordedRequest& request) {
            if (Json::parse(request.body.toStdString()).at("id") == kItem.toStdString())
                return statusAnswer(201, stored);
            return dbError("23514", "new row violates check constraint \"knives_year_of_make_check\"");
        });
        backend.server.on("GET", kKnives, statusAnswer(200, list));
        runTask(harness.outbox().enqueue(member, VaultMutationOp::Insert, kItem, payloadFor(kItem, member),
                                         std::nullopt));
        if (c.alsoRejected)
            runTask(harness.outbox().enqueue(member, VaultMutationOp::Insert, kOtherItem,
                                             payloadFor(kOtherItem, member), std::nullopt));

        const int changesBefore = harness.cacheChanges;
        const GateContext outside;
        const VaultOutboxFlushResult result = runTask(harness.repo().flushOutbox(c.refreshList, outside));
        EXPECT_EQ(result.flushed.size(), 1U);
        EXPECT_EQ(result.rejected.size(), c.alsoRejected ? 1U : 0U);

        int listQueries = 0;
        for (const auto& request : backend.server.requestsTo(kKnives)) {
            if (request.method != "GET" || !isListQuery(request))
                continue;
            // The fetch has to be the active list: unsold, not archived, favourites first and with
            // the labels embedded.
            ++listQueries;
            EXPECT_TRUE(request.query.contains(QStringLiteral("sold_at=is.null")))
                << request.query.toStdString();
            EXPECT_TRUE(request.query.contains(QStringLiteral("is_archived=eq.false")));
            EXPECT_TRUE(request.query.contains(QStringLiteral("order=is_favorite.desc")));
            EXPECT_TRUE(request.query.contains(QStringLiteral("knife_labels")));
        }
        EXPECT_EQ(listQueries, c.listFetched ? 1 : 0);
        // At least one change is announced in every case. The exact count is checked only where no
        // list is fetched, since the fetch does its own notifying.
        EXPECT_GT(harness.cacheChanges, changesBefore);
        if (c.listFetched) {
            EXPECT_EQ(harness.cached(VaultRepository::kActiveListKey), list);
            // The per-item entries are seeded from the fetched list.
            EXPECT_EQ(harness.cached(vault_rows::knifeCacheKey(kOtherItem)), another);
        } else {
            EXPECT_TRUE(harness.cached(VaultRepository::kActiveListKey).is_null());
            EXPECT_EQ(harness.cacheChanges, changesBefore + 1);
        }
        // The sent row is cached in all three cases, whether or not the list was fetched and
        // whether or not another write was refused.
        EXPECT_EQ(harness.cached(vault_rows::knifeCacheKey(kItem)), stored);
    }
}

// Signs out with a write still queued. The flush must return before the gate, the outbox or the
// backend is touched.
TEST_F(VaultOutboxSyncTest, SignedOutAFlushAnswersTheEmptyResultWithoutEnteringTheGate) {
    enqueueInsert(kItem);
    backend.server.on("POST", QStringLiteral("/auth/v1/logout"), ScriptedResponse::json(204, {}));
    runTask(backend.client->auth().signOut());
    ASSERT_TRUE(harness.member().isEmpty());
    // Drops the sign-out request itself, so that the later check for an empty request list sees
    // only what the flush did.
    backend.server.clearRequests();

    // An unchanged last ticket shows that no job entered the gate, not merely that none is still
    // running.
    const std::uint64_t ticketsBefore = harness.gate().lastTicket();
    const VaultOutboxFlushResult result = flush();
    EXPECT_TRUE(result.flushed.empty() && result.rejected.empty() && result.loanConflicts.empty());
    EXPECT_FALSE(result.hasPending);
    EXPECT_FALSE(result.failureMessage || result.failureCode);
    EXPECT_EQ(harness.gate().lastTicket(), ticketsBefore);
    EXPECT_TRUE(backend.server.requests().isEmpty());
    EXPECT_TRUE(harness.published.empty());
}

// --- the outbox providers ----------------------------------------------------------------------

std::vector<VaultMutation> outboxOf(ProviderContainer& container) {
    // Waits for the provider's future and rethrows its error, so a caller can expect either a
    // queue or an exception.
    return runTask(awaited(container.future(vaultOutboxProvider)));
}

// Runs the outbox providers in a real container with a replaceable connectivity source. It starts
// without a network, so nothing is flushed until a test changes the connectivity.
class VaultOutboxSyncProviderTest : public ::testing::Test {
protected:
    VaultOutboxSyncProviderTest() {
        // Offline access is switched on for this member before the container is built, so its
        // providers see the setting from their first read.
        preferences->setBool(offlineAccessPreferenceKeyFor(member), true);
        container =
            test::windowContainer(backend, dir)
                .preferences(preferences)
                .with(overrideWithValue(apiClientProvider, std::shared_ptr<ApiClient>()))
                .with(overrideWithValue(connectivityProvider, std::shared_ptr<Connectivity>(connectivity)))
                .container();
    }

    ScriptedBackend backend;
    // Read from the backend's session, so it has to be declared after the backend; the constructor
    // then uses it for the preference key.
    QString member = backend.client->auth().currentSession()->user.id;
    TempDir dir;
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<test::FakeConnectivity> connectivity =
        std::make_shared<test::FakeConnectivity>(QStringList{QStringLiteral("none")});
    // Declared last and so destroyed first, before the backend, directory and fakes its providers
    // were given.
    std::unique_ptr<ProviderContainer> container;
};

// Follows one provider through its states: empty, holding a write after an enqueue, failing on a
// damaged file, and empty again after sign-out.
TEST_F(VaultOutboxSyncProviderTest, TheOutboxIsTheSignedInMembersQueueAndEmptyWhenSignedOut) {
    auto watching = container->listen(vaultOutboxProvider, [](const auto&, const auto&) {});
    EXPECT_TRUE(outboxOf(*container).empty());
    const auto outbox = container->read(vaultOutboxStoreProvider);
    runTask(outbox->enqueue(member, VaultMutationOp::Update, QStringLiteral("k1"), Json{{"name", "Leek"}},
                            std::nullopt));
    drainEvents();
    // One enqueue moves the revision by exactly one, and the next read of the outbox provider
    // shows the new write without an explicit invalidation.
    EXPECT_EQ(container->read(vaultOutboxRevisionProvider), 1);
    const auto queued = outboxOf(*container);
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(queued[0].id, QStringLiteral("k1"));

    // A queue file that cannot be trusted is an error value, not an empty queue.
    {
        std::ofstream broken(outbox->file(member), std::ios::trunc);
        broken << "{broken";
    }
    // The file was changed behind the store's back, so the provider has to be told to read it
    // again.
    container->invalidate(vaultOutboxProvider);
    EXPECT_THROW((void)outboxOf(*container), VaultOutboxReadException);

    // Signing out empties it, and a container that starts signed out has none.
    backend.server.on("POST", QStringLiteral("/auth/v1/logout"), ScriptedResponse::json(204, ""));
    runTask(backend.client->auth().signOut());
    drainEvents();
    EXPECT_TRUE(outboxOf(*container).empty());
    // Uses the client that has just signed out, so this container has no member from the start and
    // the outbox provider must cope without one.
    ProviderContainer signedOut({overrideWithValue(supabaseProvider, backend.client),
                                 overrideWithValue(appSupportDirProvider, dir.path())});
    EXPECT_TRUE(outboxOf(signedOut).empty());
}

// Starts offline with one queued insert, then reports a network. Listening to the sync provider is
// all the test does; the flush must start by itself and publish its result.
TEST_F(VaultOutboxSyncProviderTest, GoingOnlineWithQueuedWritesFlushesThemWithoutAnyUserAction) {
    auto outbox = container->read(vaultOutboxStoreProvider);
    runTask(outbox->enqueue(member, VaultMutationOp::Insert, kItem, payloadFor(kItem, member), std::nullopt));
    backend.server.on("POST", kKnives, statusAnswer(201, storedRowFor(kItem, member)));
    backend.server.on("GET", kKnives, statusAnswer(200, Json::array({storedRowFor(kItem, member)})));

    // Wait for the first connectivity check: until it answers, the device counts as online.
    auto onlineState = container->listen(isOnlineProvider, [](const auto&, bool) {});
    ASSERT_TRUE(
        processEventsUntil([&] { return !container->read(isOnlineProvider); }, std::chrono::seconds(5)));

    std::vector<bool> values;
    auto listening =
        container->listen(vaultOutboxSyncProvider, [&values](const auto&, const AsyncValue<bool>& next) {
            // Loading states are skipped, so the list holds one entry for each completed run.
            if (next.isData())
                values.push_back(next.value());
        });
    ASSERT_TRUE(processEventsUntil([&] { return !values.empty(); }, std::chrono::seconds(5)));
    // The offline run completes with false and sends nothing; the run after the network report
    // adds the second value, true.
    EXPECT_EQ(values, std::vector<bool>{false});
    EXPECT_TRUE(backend.server.requests().isEmpty());

    connectivity->report({QStringLiteral("wifi")});
    ASSERT_TRUE(processEventsUntil([&] { return values.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_TRUE(values.back());
    EXPECT_TRUE(runTask(outbox->read(member)).empty());
    const auto published = container->read(vaultOutboxSyncResultProvider);
    ASSERT_TRUE(published);
    // The result arrives through the provider as well, since the test never holds the flush's
    // return value.
    EXPECT_EQ(published->flushed.size(), 1U);
    EXPECT_FALSE(published->hasPending);
}

// Covers a device that has a network but a backend that stays silent. The failed send marks it as
// offline, and a probe on the manual clock has to find the backend again and restart the sync.
TEST_F(VaultOutboxSyncProviderTest, AWriteQueuedWhileTheBackendGaveNoAnswerGoesOutByItselfOnceItAnswers) {
    connectivity->setResults({QStringLiteral("wifi")});
    backend.server.setAnswering(false);
    auto outbox = container->read(vaultOutboxStoreProvider);
    runTask(outbox->enqueue(member, VaultMutationOp::Insert, kItem, payloadFor(kItem, member), std::nullopt));
    auto onlineState = container->listen(isOnlineProvider, [](const auto&, bool) {});
    auto listening = container->listen(vaultOutboxSyncProvider, [](const auto&, const auto&) {});

    // The network is up, but the flush gets no answer: the device counts as offline, the write waits.
    ASSERT_TRUE(
        processEventsUntil([&] { return !container->read(isOnlineProvider); }, std::chrono::seconds(5)));
    EXPECT_GE(postsOf(backend.server), 1); // the network layer may try a closed connection twice
    EXPECT_EQ(runTask(outbox->read(member)).size(), 1U);

    // The backend is back. Nothing but the clock moves: the probe finds it, the sync runs again.
    backend.server.setAnswering(true);
    backend.server.on("POST", kKnives, statusAnswer(201, storedRowFor(kItem, member)));
    backend.server.on("GET", kKnives, statusAnswer(200, Json::array({storedRowFor(kItem, member)})));
    // The probe is due two seconds after the failure. At 1900 ms the device must still count as
    // offline; the further 100 ms reach 2000 ms and let the probe run.
    backend.clock.advance(std::chrono::milliseconds(1900));
    drainEvents();
    EXPECT_FALSE(container->read(isOnlineProvider));
    backend.clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const auto published = container->read(vaultOutboxSyncResultProvider);
            return published && published->flushed.size() == 1;
        },
        std::chrono::seconds(5)));
    EXPECT_TRUE(container->read(isOnlineProvider));
    EXPECT_TRUE(runTask(outbox->read(member)).empty());
}

// The backend refuses twice with 503 and then accepts. The network stays up throughout, so the
// retries can come only from the provider's own timer.
TEST_F(VaultOutboxSyncProviderTest, AFlushStoppedByATransientRefusalTriesAgainAfterADoublingWait) {
    connectivity->setResults({QStringLiteral("wifi")});
    auto outbox = container->read(vaultOutboxStoreProvider);
    runTask(outbox->enqueue(member, VaultMutationOp::Insert, kItem, payloadFor(kItem, member), std::nullopt));
    const ScriptedResponse busy = statusAnswer(503, Json{{"message", "Service Unavailable"}});
    // The two one-time answers are used up in order, one per send, so the third insert reaches the
    // standing 201.
    backend.server.onceThen("POST", kKnives, busy);
    backend.server.onceThen("POST", kKnives, busy);
    backend.server.on("POST", kKnives, statusAnswer(201, storedRowFor(kItem, member)));
    backend.server.on("GET", kKnives, statusAnswer(200, Json::array({storedRowFor(kItem, member)})));

    int runs = 0;
    auto listening =
        container->listen(vaultOutboxSyncProvider, [&runs](const auto&, const AsyncValue<bool>& next) {
            runs += next.isData() ? 1 : 0;
        });
    const auto sends = [&] { return postsOf(backend.server); };
    ASSERT_TRUE(processEventsUntil([&] { return runs == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(sends(), 1);
    EXPECT_TRUE(container->read(isOnlineProvider)) << "a refusal is an answer";

    // Each wait ends at its time on the clock, twice as long as the one before; no member action.
    for (const auto& [wait, sent] :
         {std::pair{std::chrono::seconds(2), 2}, std::pair{std::chrono::seconds(4), 3}}) {
        // Stops 100 ms short of the wait and then completes it. For the first pair that is 1.9 s
        // with still one send, then 2.0 s with the second; for the next pair 3.9 s with two, then
        // 4.0 s with the third, which is accepted.
        backend.clock.advance(wait - std::chrono::milliseconds(100));
        drainEvents();
        EXPECT_EQ(sends(), sent - 1) << "not before " << wait.count() << " s";
        backend.clock.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(processEventsUntil([&] { return runs == sent; }, std::chrono::seconds(5)));
        EXPECT_EQ(sends(), sent);
    }
    EXPECT_TRUE(runTask(outbox->read(member)).empty());

    // Nothing waits any more: the clock brings no further sends.
    backend.clock.advance(std::chrono::seconds(120));
    drainEvents();
    EXPECT_EQ(sends(), 3);
    EXPECT_EQ(runs, 3);
}

// Puts an unreadable outbox file in place before the first sync. The failure must come out as an
// ordinary result that the interface can show, not as an error state of the provider.
TEST_F(VaultOutboxSyncProviderTest, AFlushThatFailsAsAWholeIsPublishedAsAFailureResult) {
    auto outbox = container->read(vaultOutboxStoreProvider);
    const auto file = outbox->file(member);
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // provider reads the file.
    std::ofstream(file) << "{ not an outbox";
    connectivity->setResults({QStringLiteral("wifi")});

    std::optional<AsyncValue<bool>> last;
    auto listening = container->listen(vaultOutboxSyncProvider,
                                       [&last](const auto&, const AsyncValue<bool>& next) { last = next; });
    ASSERT_TRUE(processEventsUntil([&] { return last && !last->isLoading(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(last->isData()) << "the provider completes without an error";
    // True although nothing was sent: the value does not report success, and the published result
    // carries the failure.
    EXPECT_TRUE(last->value());

    const auto published = container->read(vaultOutboxSyncResultProvider);
    ASSERT_TRUE(published);
    // With the queue unreadable its writes cannot be listed, but they count as still pending so
    // that they do not appear to be synced.
    EXPECT_TRUE(published->hasPending);
    EXPECT_TRUE(published->flushed.empty() && published->rejected.empty() &&
                published->loanConflicts.empty());
    EXPECT_EQ(published->failureCode, QStringLiteral("local_outbox_unreadable"));
    EXPECT_EQ(published->failureMessage,
              QStringLiteral("Saved changes could not be read. They are still stored on this device."));
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

} // namespace
} // namespace dadav

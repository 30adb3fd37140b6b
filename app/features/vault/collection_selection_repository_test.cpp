// SPDX-License-Identifier: GPL-3.0-or-later
// Labels and permanent deletes over a selection, against a scripted backend: chunks, repeated ids,
// a partial delete, another member signing in between chunks, and the stale marks after it all.
#include "features/vault/collection_selection_repository.h"

#include "core/backend/backend_client.h"
#include "core/errors/errors.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs labels and deletePermanently against a scripted backend that answers piece requests with
// the ids they name. The checks rest on the requests the server recorded, read back as chunk
// sizes, and on the fetch times left in the cache. The fixture's repository shares its cache and
// outbox with the harness, so a test can seed snapshots or queue an edit. The sign-out test builds
// its own backend, harness and repository for each round.
const QString kMember = test::kScriptedMember;

QStringList ids(int n, int from = 1) {
    QStringList out;
    for (int i = from; i < from + n; ++i)
        out << u"k%1"_s.arg(i);
    return out;
}

// The ids of an "id=in.(...)" (or "knife_id=in.(...)") filter.
QStringList inFilter(const test::RecordedRequest& request, const QString& column) {
    // The column has to stand at the start of the query or after an ampersand, so asking for id
    // does not match inside knife_id=in.(...).
    const QRegularExpression pattern(u"(?:^|&)"_s + column + u"=in\\.\\(([^)]*)\\)"_s);
    const auto match = pattern.match(request.decodedQuery());
    if (!match.hasMatch())
        return {};
    QStringList out;
    for (QString id : match.captured(1).split(u',')) {
        id.remove(u'"');
        out << id;
    }
    return out;
}

// One row per distinct id the filter names, minus the ids in `gone`.
test::ScriptedResponse rowsFor(const test::RecordedRequest& request, const QString& column,
                               const QSet<QString>& gone = {}) {
    Json rows = Json::array();
    const QStringList named = inFilter(request, column);
    // The set folds repeats and has no fixed order: callers may rely on how many rows come back,
    // not on their sequence.
    for (const QString& id : QSet<QString>(named.begin(), named.end())) {
        if (!gone.contains(id))
            rows.push_back(Json{{"id", id.toStdString()}});
    }
    return test::ScriptedResponse::json(200, QByteArray::fromStdString(rows.dump()));
}

class CollectionSelectionRepositoryTest : public ::testing::Test {
protected:
    CollectionSelectionRepositoryTest() {
        backend.server.on("GET", u"/rest/v1/labels"_s, test::ScriptedResponse::json(200, R"({"id":"L1"})"));
        backend.server.on("GET", u"/rest/v1/knives"_s,
                          [](const test::RecordedRequest& r) { return rowsFor(r, u"id"_s); });
        backend.server.on("POST", u"/rest/v1/knife_labels"_s, test::ScriptedResponse::json(201, "[]"));
    }

    // Sizes come in the order the requests were recorded. A POST is measured by its body array, so
    // `column` is unused there and callers pass {}. Other methods are measured by their filter,
    // repeats included.
    std::vector<int> chunkSizes(const QByteArray& method, const QString& path, const QString& column) const {
        std::vector<int> sizes;
        for (const auto& r : backend.server.requests())
            if (r.method == method && r.path == path)
                sizes.push_back(
                    static_cast<int>(method == "POST" ? r.jsonBody().size() : inFilter(r, column).size()));
        return sizes;
    }

    void seedSnapshots(const QString& name) {
        harness.setOfflineAccess(true);
        ASSERT_TRUE(test::runTask(harness.cache().writeJson(kMember, u"vault:"_s + name, Json::array())));
        ASSERT_TRUE(
            test::runTask(harness.cache().writeJson(kMember, u"portfolio:"_s + name, Json::object())));
        // Without this check, a snapshot that was stale from the start would let the later stale
        // assertions pass for nothing.
        ASSERT_FALSE(stale(harness, u"vault:"_s + name));
    }
    // A snapshot marked stale keeps its data with the oldest fetch time.
    static bool stale(test::VaultHarness& on, const QString& key) {
        // A missing entry gives false too, so a true answer also proves the snapshot is still
        // there.
        const auto entry = test::runTask(on.cache().readJson(kMember, key));
        return entry && entry->fetchedAt.micros() == 0;
    }

    test::ScriptedBackend backend;
    // Declaration order matters: the harness needs the backend's client and the repository needs
    // both. The constructor body runs after all three are built.
    test::VaultHarness harness{backend.client};
    CollectionSelectionRepository repo{backend.client, harness.sharedCache(), harness.sharedOutbox()};
};

TEST_F(CollectionSelectionRepositoryTest, LabelsGoInChunksOfAHundredAndARepeatCountsOnce) {
    QStringList selection = ids(250);
    selection.insert(10, u"k3"_s); // named twice, in the first chunk
    selection.removeLast();        // 250 entries, 249 pieces
    test::runTask(repo.labels(kMember, selection, u"L1"_s, true));
    // Chunks are cut from the entries as given, repeat included; 249 distinct ids would make 100,
    // 100 and 49. The first lookup gets 99 rows for its 100 entries, and the call has to accept
    // that.
    EXPECT_EQ(chunkSizes("POST", u"/rest/v1/knife_labels"_s, {}), (std::vector<int>{100, 100, 50}));
    EXPECT_EQ(chunkSizes("GET", u"/rest/v1/knives"_s, u"id"_s), (std::vector<int>{100, 100, 50}));

    backend.server.on("DELETE", u"/rest/v1/knife_labels"_s, test::ScriptedResponse::json(204, ""));
    backend.server.clearRequests();
    test::runTask(repo.labels(kMember, ids(120), u"L1"_s, false));
    EXPECT_EQ(chunkSizes("DELETE", u"/rest/v1/knife_labels"_s, u"knife_id"_s), (std::vector<int>{100, 20}));
}

TEST_F(CollectionSelectionRepositoryTest, APartialDeleteKeepsTheFirstChunkAndMarksSnapshotsStale) {
    seedSnapshots(u"list"_s);
    // k113 falls in the second chunk (k101 to k120), so the first is confirmed whole and the
    // second returns 19 rows of 20: 119 in all.
    backend.server.on("DELETE", u"/rest/v1/knives"_s,
                      [](const test::RecordedRequest& r) { return rowsFor(r, u"id"_s, {u"k113"_s}); });
    try {
        (void)test::runTask(repo.deletePermanently(kMember, ids(120)));
        ADD_FAILURE() << "no failure";
    } catch (const StateError& e) {
        EXPECT_EQ(QString::fromStdString(e.what()),
                  u"Only 119 pieces were confirmed deleted. Refresh before trying again."_s);
    }
    EXPECT_EQ(chunkSizes("DELETE", u"/rest/v1/knives"_s, u"id"_s), (std::vector<int>{100, 20}));
    EXPECT_TRUE(stale(harness, u"vault:list"_s));
    EXPECT_TRUE(stale(harness, u"portfolio:list"_s));

    // Refused at the start (a queued offline edit): the snapshots are marked stale all the same.
    seedSnapshots(u"again"_s);
    // The queued edit is for k200, the piece the next delete names. The snapshots have a new name
    // because the list ones are already stale.
    test::runTask(harness.outbox().enqueue(kMember, VaultMutationOp::Update, u"k200"_s, Json{{"notes", "x"}},
                                           std::nullopt));
    EXPECT_THROW((void)test::runTask(repo.deletePermanently(kMember, {u"k200"_s})), StateError);
    EXPECT_TRUE(stale(harness, u"vault:again"_s));
    EXPECT_TRUE(stale(harness, u"portfolio:again"_s));
    (void)test::runTask(harness.outbox().remove(kMember, u"k200"_s));

    // A complete one answers the count; a repeat is one piece.
    QStringList twice = ids(50);
    twice << u"k1"_s;
    EXPECT_EQ(test::runTask(repo.deletePermanently(kMember, twice)), 50);
}

TEST_F(CollectionSelectionRepositoryTest, AnotherMemberBetweenChunksStopsBeforeTheNextWrite) {
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting);
        // A new backend for each round gives a signed-in client again and an empty request record.
        test::ScriptedBackend other;
        test::VaultHarness otherHarness{other.client};
        CollectionSelectionRepository otherRepo{other.client, otherHarness.sharedCache(),
                                                otherHarness.sharedOutbox()};
        otherHarness.setOfflineAccess(true);
        ASSERT_TRUE(test::runTask(otherHarness.cache().writeJson(kMember, u"vault:list"_s, Json::array())));
        other.server.on("GET", u"/rest/v1/labels"_s, test::ScriptedResponse::json(200, R"({"id":"L1"})"));
        other.server.on("POST", u"/auth/v1/logout"_s, test::ScriptedResponse::json(204, ""));
        // The first chunk's answer comes late; the member signs out meanwhile.
        const QByteArray method = deleting ? "DELETE" : "GET";
        // Deleting sends DELETE to this path, while labelling first looks the pieces up with GET,
        // so either way this answers the first chunk.
        other.server.on(method, u"/rest/v1/knives"_s, [](const test::RecordedRequest& r) {
            auto late = rowsFor(r, u"id"_s);
            // The delay leaves time for the sign-out to finish before the first chunk's rows
            // arrive.
            late.delay = std::chrono::milliseconds(300);
            return late;
        });
        other.server.on("POST", u"/rest/v1/knife_labels"_s, test::ScriptedResponse::json(201, "[]"));
        // Empty while the task runs, true after the account exception, false after a normal end.
        // Another exception leaves it empty, and the wait for a value runs out.
        auto failed = std::make_shared<std::optional<bool>>();
        // This lambda must not capture: captures would die with the temporary lambda, while
        // parameters live in the coroutine's frame. The inner lambda drops the delete's count so
        // that both branches of the conditional are a Task<void>.
        [](QCoro::Task<void> task, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
                *out = false;
            } catch (const VaultReviewAccountException&) {
                *out = true;
            }
        }(deleting ? [](QCoro::Task<std::int64_t> t) -> QCoro::Task<void> { (void)co_await std::move(t); }(
                                                         otherRepo.deletePermanently(kMember, ids(150)))
                   : otherRepo.labels(kMember, ids(150), u"L1"_s, true),
                                                                             failed);
        // Signing out before the request is recorded would test a refusal at the start, not a
        // change between chunks.
        ASSERT_TRUE(test::processEventsUntil(
            [&] {
                for (const auto& r : other.server.requests())
                    if (r.path == u"/rest/v1/knives"_s)
                        return true;
                return false;
            },
            std::chrono::seconds(5)));
        test::runTask(other.client->auth().signOut());
        ASSERT_TRUE(test::processEventsUntil([&] { return failed->has_value(); }, std::chrono::seconds(5)));
        EXPECT_TRUE(**failed);
        int knifeCalls = 0;
        int linkWrites = 0;
        for (const auto& r : other.server.requests()) {
            knifeCalls += r.path == u"/rest/v1/knives"_s;
            linkWrites += r.path == u"/rest/v1/knife_labels"_s;
        }
        // 150 ids need two chunks, so a single call shows that the work stopped after the first.
        EXPECT_EQ(knifeCalls, 1) << "no second chunk";
        EXPECT_EQ(linkWrites, 0) << "the guard runs again before the write";
        // Signed out now, so the marks have nothing to mark: the member's folder is left as it was.
        (void)otherHarness;
    }
}

} // namespace
} // namespace dadav

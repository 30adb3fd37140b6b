// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/maintenance_repository.h"

#include "core/api/api_exception.h"
#include "core/api/api_providers.h"
#include "core/backend/backend_errors.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"
#include "features/maintenance/maintenance_providers.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dadav {
namespace {

using test::runTask;
using test::ScriptedResponse;

// These paths are used twice: to script a server's reply and to check where a request went. The
// first three belong to the backend, kApi to the web API, so each must be scripted on its own
// server.
const QString kReminders = QStringLiteral("/rest/v1/maintenance_reminders");
const QString kLog = QStringLiteral("/rest/v1/maintenance_log");
const QString kDeleteEntry = QStringLiteral("/rest/v1/rpc/maintenance_delete_entry");
const QString kApi = QStringLiteral("/api/reminders");
// The two items that seed() and staleKeys() go through. Their last character becomes the digit in
// the staleKeys() initials, so it has to differ between them.
const QString kK1 = QStringLiteral("k1");
const QString kK2 = QStringLiteral("k2");

// Runs the repository against two scripted HTTP servers: the backend for table queries and the
// procedure, the site for the web API. The repository and the cache come from one container, so a
// test can seed entries the repository will see and inspect those it wrote or marked. Entries are
// filed under the member id, which is why it is taken from the same session.
class MaintenanceRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        member = backend.client->auth().currentSession()->user.id;
        // The web API is pointed at its own server, so requests to it are counted apart from those
        // to the backend.
        container = test::offlineWindowContainer(backend, dir).apiSiteUrl(site.url().toString()).container();
        repo = container->read(maintenanceRepositoryProvider);
        cache = container->read(offlineCacheStoreProvider);
    }
    // A repository on the backend's manual clock (2026-01-01T12:00:00Z).
    MaintenanceRepository onClock() {
        // The class cannot be copied, so the new object is returned directly and built in the
        // caller's variable. It shares the backend, API client and cache with `repo`; the clock is
        // passed in so that date filters can be compared with fixed text.
        return MaintenanceRepository(backend.client, container->read(apiClientProvider), cache,
                                     backend.clock);
    }
    // Fresh entries for both keys of k1 and k2.
    void seed() {
        // Writing an entry again also clears an earlier stale mark, so a loop over cases can call
        // this before each one and start with four fresh entries.
        for (const QString& id : {kK1, kK2}) {
            (void)runTask(cache->writeJson(member, MaintenanceRepository::remindersKey(id), Json::array()));
            (void)runTask(cache->writeJson(member, MaintenanceRepository::logKey(id), Json::array()));
        }
    }
    // Which of the seeded keys are stale, as "r1 l1 r2 l2" initials.
    QString staleKeys() {
        // A key without an entry is left out just like a fresh one, so the result means something
        // only after seed(). The order is fixed, reminders before log and k1 before k2: a write
        // that touches both keys of k1 gives "r1 l1".
        QStringList out;
        for (const QString& id : {kK1, kK2}) {
            const auto reminders = runTask(cache->readJson(member, MaintenanceRepository::remindersKey(id)));
            // A stale entry is still there with its data; the mark is a fetch time set to the Unix
            // epoch.
            if (reminders && reminders->fetchedAt == Timestamp::unixEpoch())
                out << u"r"_s + id.right(1);
            const auto log = runTask(cache->readJson(member, MaintenanceRepository::logKey(id)));
            if (log && log->fetchedAt == Timestamp::unixEpoch())
                out << u"l"_s + id.right(1);
        }
        return out.join(u' ');
    }
    // A missing entry gives a JSON null, which differs from the empty array stored for an item
    // that has nothing. Tests rely on that difference.
    Json stored(const QString& key) {
        const auto entry = runTask(cache->readJson(member, key));
        return entry ? entry->data : Json();
    }

    // Members are destroyed in reverse order, so the cache, repository and container go before the
    // servers and the directory the container was set up with. Keep that order when adding
    // members.
    test::ScriptedBackend backend;
    test::ScriptedHttpServer site;
    TempDir dir;
    QString member;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<MaintenanceRepository> repo;
    std::shared_ptr<OfflineCacheStore> cache;
};

TEST_F(MaintenanceRepositoryTest, APrefetchWritesBothEntriesOfEveryItemQuietly) {
    backend.server.on("GET", kReminders, ScriptedResponse::json(200, R"([
        {"id":"r1","knife_id":"k1","action_type":"oil","interval_days":30,"next_due":"2026-02-01","enabled":true}])"));
    // The second row belongs to an item that was not asked for, so the size check on the log of k1
    // below shows that rows are sorted by `knife_id`.
    backend.server.on("GET", kLog, ScriptedResponse::json(200, R"([
        {"id":"l1","knife_id":"k1","action_date":"2026-01-01"},{"id":"lx","knife_id":"other"}])"));
    // Read before the prefetch, so that the comparison further down shows that writing four
    // entries announced nothing.
    const int revision = container->read(offlineCacheRevisionProvider);

    runTask(repo->prefetchForKnives({QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k1")}));

    ASSERT_EQ(backend.server.requests().size(), 2U);
    // k1 was passed twice but stands once in the filter, and the ids keep the order in which they
    // were first given.
    EXPECT_EQ(backend.server.requests()[0].decodedQuery(),
              QStringLiteral("select=id,knife_id,action_type,interval_days,next_due,enabled"
                             "&knife_id=in.(\"k1\",\"k2\")&order=next_due.asc.nullslast"));
    EXPECT_EQ(backend.server.requests()[1].decodedQuery(),
              QStringLiteral("select=*&knife_id=in.(\"k1\",\"k2\")"
                             "&order=action_date.desc.nullslast,created_at.desc.nullslast"));
    const Json reminders = stored(MaintenanceRepository::remindersKey(QStringLiteral("k1")));
    ASSERT_EQ(reminders.size(), 1U);
    // The prefetch selects `knife_id` only to tell the items apart. It is dropped before storing,
    // which gives the entry the same columns as a per-item read.
    EXPECT_FALSE(reminders[0].contains("knife_id"));
    EXPECT_EQ(stored(MaintenanceRepository::logKey(QStringLiteral("k1"))).size(), 1U);
    // An item without any still gets its (empty) entries, so offline it reads as "none".
    EXPECT_EQ(stored(MaintenanceRepository::remindersKey(QStringLiteral("k2"))), Json::array());
    EXPECT_EQ(stored(MaintenanceRepository::logKey(QStringLiteral("k2"))), Json::array());
    EXPECT_EQ(container->read(offlineCacheRevisionProvider), revision);

    // Offline now: the reads answer from the entries.
    backend.server.on("GET", kReminders, ScriptedResponse::json(503, R"({"message":"down"})"));
    // The 503 reply carries no rows, so the values checked below can only come from the prefetched
    // entry.
    const auto read = runTask(repo->reminders(QStringLiteral("k1")));
    ASSERT_EQ(read.size(), 1U);
    EXPECT_EQ(read[0].actionType, QStringLiteral("oil"));
    EXPECT_EQ(read[0].intervalDays, 30);
    EXPECT_EQ(read[0].nextDue, QStringLiteral("2026-02-01"));
}

TEST_F(MaintenanceRepositoryTest, AFailingQueryFailsThePrefetchAndAForcedRead) {
    backend.server.on("GET", kReminders, ScriptedResponse::json(200, "[]"));
    backend.server.on("GET", kLog, ScriptedResponse::json(503, R"({"message":"down"})"));
    EXPECT_ANY_THROW(runTask(repo->prefetchForKnives({QStringLiteral("k1")})));
    // The reminders query succeeded, yet no entry was written because the log query of the same
    // chunk failed. Null rather than an empty array matters here: an empty array would later read
    // as "no reminders".
    EXPECT_TRUE(stored(MaintenanceRepository::remindersKey(QStringLiteral("k1"))).is_null());
    // The forced read has to ask the backend, so the failure reaches the caller instead of an
    // empty log.
    EXPECT_ANY_THROW(runTask(repo->log(QStringLiteral("k1"), true)));
}

TEST_F(MaintenanceRepositoryTest, PrefetchAsksInChunksOf100AndWritesEveryIdOnce) {
    backend.server.on("GET", kReminders, ScriptedResponse::json(200, "[]"));
    backend.server.on("GET", kLog, ScriptedResponse::json(200, "[]"));
    // No ids means no chunk, so nothing is sent, not even a query with an empty filter.
    runTask(repo->prefetchForKnives({}));
    EXPECT_TRUE(backend.server.requests().empty());

    std::vector<QString> ids;
    for (int i = 0; i < 250; ++i)
        ids.push_back(u"id-"_s + QString::number(i));
    // A repeat from the first chunk, 251 ids in all but 250 different ones. Were it not dropped,
    // the last chunk would hold 51 ids instead of 50.
    ids.push_back(u"id-7"_s);
    runTask(repo->prefetchForKnives(ids));

    const auto requests = backend.server.requests();
    // Three chunks of 100, 100 and 50 ids, with two queries each.
    ASSERT_EQ(requests.size(), 6U);
    const int expected[] = {100, 100, 50};
    // The chunks go out one after another, reminders before log: chunk 2 is requests 4 and 5.
    // Counting the opening quote together with the prefix finds each id in the filter once.
    for (int chunk = 0; chunk < 3; ++chunk) {
        EXPECT_EQ(requests[2 * chunk].path, kReminders);
        EXPECT_EQ(requests[2 * chunk + 1].path, kLog);
        for (int part = 0; part < 2; ++part)
            EXPECT_EQ(requests[2 * chunk + part].decodedQuery().count(u"\"id-"_s), expected[chunk]) << chunk;
    }
    // The first and the last id stand for the first and the last chunk, so entries are shown to be
    // written for both ends of the list.
    for (const QString& id : {u"id-0"_s, u"id-249"_s}) {
        EXPECT_EQ(stored(MaintenanceRepository::remindersKey(id)), Json::array());
        EXPECT_EQ(stored(MaintenanceRepository::logKey(id)), Json::array());
    }
}

TEST_F(MaintenanceRepositoryTest, PerItemReadsAskForTheirColumnsAndOrder) {
    backend.server.on("GET", kReminders, ScriptedResponse::json(200, R"([
        {"id":"r1","action_type":"oil","interval_days":30,"next_due":"2026-02-01","enabled":true}, 5])"));
    backend.server.on("GET", kLog, ScriptedResponse::json(200, R"([{"id":"l1","knife_id":"k 1&x"}, "x"])"));
    // A space and an ampersand, which would split the query into another parameter if the id were
    // not percent-encoded.
    const QString id = u"k 1&x"_s;

    const auto reminders = runTask(repo->reminders(id));
    const auto log = runTask(repo->log(id));

    ASSERT_EQ(backend.server.requests().size(), 2U);
    EXPECT_EQ(
        backend.server.requests()[0].decodedQuery(),
        u"select=id,action_type,interval_days,next_due,enabled&knife_id=eq.k 1&x&order=next_due.asc.nullslast"_s);
    // The decoded query looks the same whether or not the ampersand was encoded, so the raw query
    // is checked as well.
    EXPECT_FALSE(backend.server.requests()[0].query.contains(u'&' + u"x"_s)); // the id stays one value
    EXPECT_EQ(backend.server.requests()[1].decodedQuery(),
              u"select=*&knife_id=eq.k 1&x&order=action_date.desc.nullslast,created_at.desc.nullslast"_s);
    ASSERT_EQ(reminders.size(), 1U); // what is not a map is passed by
    EXPECT_EQ(reminders[0].id, u"r1"_s);
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].at("id"), "l1");

    backend.server.on("GET", kReminders, ScriptedResponse::json(200, R"([{"action_type":"oil"}])"));
    // A row that is a map but lacks its fields fails the whole read, unlike the non-map values
    // passed by above. k9 has not been read before, so no stored entry can answer in its place.
    EXPECT_THROW((void)runTask(repo->reminders(u"k9"_s)), JsonFormatError);
}

TEST_F(MaintenanceRepositoryTest, ActivityRunsTwoBoundedQueriesForTheMember) {
    backend.server.on("GET", kReminders,
                      ScriptedResponse::json(200, R"([{"id":"r1","knives":{"brand":"A","model":"B"}}])"));
    backend.server.on("GET", kLog, ScriptedResponse::json(200, R"([{"id":"l1"}])"));
    // The manual clock stands at 2026-01-01, which gives the `next_due=lte.2026-01-01` filter
    // expected below.
    MaintenanceRepository repository = onClock();

    const Json activity = runTask(repository.activity());

    EXPECT_EQ(activity.dump(),
              R"({"due":[{"id":"r1","knives":{"brand":"A","model":"B"}}],"log":[{"id":"l1"}]})");
    // The two queries run together, so they are looked up by path and not by their position among
    // the requests.
    const auto due = backend.server.requestsTo(kReminders);
    const auto log = backend.server.requestsTo(kLog);
    ASSERT_EQ(due.size(), 1U);
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(
        due[0].decodedQuery(),
        u"select=id,knife_id,action_type,interval_days,next_due,enabled,knives(brand,model)&user_id=eq."_s +
            member + u"&enabled=eq.true&next_due=lte.2026-01-01&order=next_due.desc.nullslast&limit=50"_s);
    EXPECT_EQ(log[0].decodedQuery(),
              u"select=id,knife_id,action_type,action_date,notes,cost,knives(brand,model)&user_id=eq."_s +
                  member + u"&order=action_date.desc.nullslast&limit=200"_s);

    // Only the log query fails now; the reminders reply from above still stands, so a half result
    // would be possible but must not be returned.
    backend.server.on("GET", kLog, ScriptedResponse::json(500, R"({"message":"boom"})"));
    EXPECT_THROW((void)runTask(repository.activity()), PostgrestException);
}

// A table of writes, each with the one request it must send and the seeded entries it must leave
// stale. Bodies are compared as dumped text, so the order of the keys counts too.
TEST_F(MaintenanceRepositoryTest, EachWriteSendsItsRequestAndMarksItsKeysStale) {
    backend.server.on("POST", kLog, ScriptedResponse::json(201, ""));
    backend.server.on("POST", kDeleteEntry, ScriptedResponse::json(200, "null"));
    site.on("POST", kApi, ScriptedResponse::json(200, R"({"ok":true,"created":3.9})"));
    site.on("PATCH", kApi, ScriptedResponse::json(200, R"({"ok":true})"));
    site.on("DELETE", kApi, ScriptedResponse::json(200, R"({"ok":true})"));
    const std::string m = member.toStdString();
    const struct {
        const char* name;
        // A function rather than a task, so that the write is called only after the entries are
        // seeded and the request lists cleared.
        std::function<QCoro::Task<void>()> write;
        QByteArray method;
        QString path;
        std::string body;
        const char* stale;
    } cases[] = {
        {"logAction", [&] { return repo->logAction(kK1, u"sharpening"_s); }, "POST", kLog,
         R"({"knife_id":"k1","user_id":")" + m +
             R"(","action_type":"sharpening","notes":null,"cost":null,"performed_by":null})",
         "r1 l1"},
        {"logEntries",
         [&] {
             // The entries try to name another owner and another item, and both are replaced. The
             // second has no cost and gets a null one, because PostgREST wants the same keys in
             // all rows of one insert.
             return repo->logEntries(kK1,
                                     {Json{{"user_id", "someone"}, {"action_type", "clean"}, {"cost", 2.5}},
                                      Json{{"knife_id", "theirs"}, {"action_type", "oil"}}});
         },
         "POST", kLog,
         R"([{"action_type":"clean","cost":2.5,"knife_id":"k1","user_id":")" + m +
             R"("},{"action_type":"oil","cost":null,"knife_id":"k1","user_id":")" + m + R"("}])",
         "r1 l1"},
        {"addReminder", [&] { return repo->addReminder(kK1, u"oil"_s, 90); }, "POST", kApi,
         R"({"knife_id":"k1","action_type":"oil","interval_days":90})", "r1"},
        {"setInterval", [&] { return repo->setInterval(u"r7"_s, 30); }, "PATCH", kApi,
         R"({"id":"r7","interval_days":30})", "r1 r2"},
        {"setEnabled", [&] { return repo->setEnabled(u"r7"_s, false); }, "PATCH", kApi,
         R"({"id":"r7","enabled":false})", "r1 r2"},
        {"remove", [&] { return repo->remove(u"r7"_s); }, "DELETE", kApi, R"({"id":"r7"})", "r1 r2"},
        {"deleteEntry", [&] { return repo->deleteEntry(kK1, u"e1"_s); }, "POST", kDeleteEntry,
         R"({"p_id":"e1"})", "l1"},
    };
    for (const auto& c : cases) {
        seed();
        backend.server.clearRequests();
        site.clearRequests();
        runTask(c.write());
        // The path tells which server should have got the request: those under /api go to the
        // site, the others to the backend.
        const auto& sent = c.path.startsWith(u"/api"_s) ? site.requests() : backend.server.requests();
        ASSERT_EQ(sent.size(), 1U) << c.name;
        EXPECT_EQ(sent[0].method, c.method) << c.name;
        EXPECT_EQ(sent[0].path, c.path) << c.name;
        EXPECT_EQ(sent[0].jsonBody().dump(), c.body) << c.name;
        EXPECT_EQ(staleKeys(), QString::fromUtf8(c.stale)) << c.name;
    }
}

// The count may come as a fraction, which is cut off and not rounded: 3.9 gives 3. A missing or
// null count gives 0 and is no error, and the reminders of the item are marked stale even then.
TEST_F(MaintenanceRepositoryTest, ApplyRecommendedAnswersTheWholeCreatedCount) {
    const struct {
        const char* reply;
        int created;
    } cases[] = {{R"({"created":3.9})", 3},
                 {R"({"created":2})", 2},
                 {R"({"ok":true})", 0},
                 {R"({"created":null})", 0}};
    for (const auto& c : cases) {
        seed();
        site.on("POST", kApi, ScriptedResponse::json(200, c.reply));
        EXPECT_EQ(runTask(repo->applyRecommended(kK1)), c.created) << c.reply;
        // Same method and path as adding one reminder; `auto` takes the place of the action and
        // the interval.
        EXPECT_EQ(site.last().jsonBody().dump(), R"({"knife_id":"k1","auto":true})");
        EXPECT_EQ(staleKeys(), u"r1"_s);
    }
}

// The entries are seeded once and checked once at the end, so a mark left by any of the failing
// writes would show up there.
TEST_F(MaintenanceRepositoryTest, FailuresPassThroughAndMarkNothing) {
    seed();
    site.on("PATCH", kApi,
            ScriptedResponse::json(400, R"({"error":"invalid","message":"Enter 1–3650 days."})"));
    try {
        // The interval of 0 is not refused before sending: the error that arrives carries the
        // status and the text of the scripted reply. A try block is used because both are checked.
        runTask(repo->setInterval(u"r7"_s, 0));
        ADD_FAILURE() << "accepted";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.message(), u"Enter 1–3650 days."_s);
    }
    // This one reply serves the next two calls, as both post to the same path.
    site.on("POST", kApi, ScriptedResponse::json(404, R"({"error":"not_found","message":"Not found."})"));
    EXPECT_THROW(runTask(repo->addReminder(kK1, u"oil"_s, 30)), ApiException);
    EXPECT_THROW((void)runTask(repo->applyRecommended(kK1)), ApiException);
    // Failures of the backend arrive as PostgrestException, those of the web API as ApiException,
    // so callers have to handle both types.
    backend.server.on("POST", kLog, ScriptedResponse::json(403, R"({"code":"42501","message":"denied"})"));
    EXPECT_THROW(runTask(repo->logAction(kK1, u"oil"_s)), PostgrestException);
    backend.server.on("POST", kDeleteEntry,
                      ScriptedResponse::json(400, R"({"code":"P0001","message":"no"})"));
    EXPECT_THROW(runTask(repo->deleteEntry(kK1, u"e1"_s)), PostgrestException);
    // A null QString equals an empty one, which is what joining no initials gives.
    EXPECT_EQ(staleKeys(), QString());
}

// Does not use the fixture, whose SetUp needs a current session to take the member id from.
TEST(MaintenanceRepositorySignedOut, ReadsAreEmptyAndWritesFail) {
    test::ScriptedWindow w{QString()};
    const auto repo = w.container->read(maintenanceRepositoryProvider);
    // The site would accept these writes, so the exceptions expected further down do not come from
    // a scripted error reply.
    w.site.on("POST", kApi, ScriptedResponse::json(200, R"({"created":1})"));
    w.site.on("PATCH", kApi, ScriptedResponse::json(200, "{}"));
    w.site.on("DELETE", kApi, ScriptedResponse::json(200, "{}"));

    EXPECT_TRUE(runTask(repo->reminders(kK1)).empty());
    EXPECT_TRUE(runTask(repo->log(kK1)).empty());
    EXPECT_EQ(runTask(repo->activity()).dump(), R"({"due":[],"log":[]})");
    // Unlike the reads above, the prefetch throws when signed out: it has entries to write, and
    // those are filed under a member.
    EXPECT_THROW(runTask(repo->prefetchForKnives({kK1})), StateError);
    EXPECT_THROW(runTask(repo->logAction(kK1, u"oil"_s)), StateError);
    EXPECT_THROW(runTask(repo->logEntries(kK1, {Json::object()})), StateError);
    // Covers the calls up to here: the reads return and the others throw before any request
    // reaches the backend. The calls below are not part of this check.
    EXPECT_TRUE(w.backend.server.requests().empty());

    // For the remaining writes only the failure is fixed, not the type of the exception.
    EXPECT_ANY_THROW(runTask(repo->addReminder(kK1, u"oil"_s, 30)));
    EXPECT_ANY_THROW(runTask(repo->setInterval(u"r"_s, 30)));
    EXPECT_ANY_THROW(runTask(repo->setEnabled(u"r"_s, true)));
    EXPECT_ANY_THROW(runTask(repo->remove(u"r"_s)));
    EXPECT_ANY_THROW((void)runTask(repo->applyRecommended(kK1)));
    EXPECT_ANY_THROW(runTask(repo->deleteEntry(kK1, u"e"_s)));
}

} // namespace
} // namespace dadav

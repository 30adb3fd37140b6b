// SPDX-License-Identifier: GPL-3.0-or-later
// Labels over a scripted backend: the exact queries, the duplicate paths and which snapshots go stale.
#include "features/labels/labels_repository.h"
#include "features/vault/vault_repository.h"

#include "core/backend/auth_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"
#include "features/labels/labels_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::awaited;
using test::runTask;
using test::ScriptedResponse;

// Runs the labels repository against a scripted backend and a snapshot cache that hold nothing but
// what a test puts there. A test scripts the reply for a verb and path, makes one repository call,
// then checks the returned value, the query sent and the snapshots left stale. The fixture first
// stores a fresh entry under six cache keys, and that shared state is what the staleness checks
// read. A write is expected to mark snapshots after the backend has accepted it, so the refused
// calls are checked for an empty stale list.
const QString kLabels = QStringLiteral("/rest/v1/labels");
const QString kLinks = QStringLiteral("/rest/v1/knife_labels");

// The code goes into the JSON text as it is, so it must need no escaping. For example,
// refusal(409, "23505") answers with status 409 and {"code":"23505","message":"refused"}.
ScriptedResponse refusal(int status, const char* code) {
    return ScriptedResponse::json(status, QByteArray(R"({"code":")") + code + R"(","message":"refused"})");
}

class LabelsRepositoryTest : public ::testing::Test {
protected:
    // Stores an empty list under each key a label write might touch, plus the sub-vault list,
    // which no label write here should touch. Offline access is switched on first because the
    // seeding test shows that repository writes to the cache are dropped while it is off.
    LabelsRepositoryTest() {
        harness.setOfflineAccess(true);
        for (const QString& key :
             {LabelsRepository::kCatalogKey, LabelsRepository::knifeLabelsCacheKey(QStringLiteral("k1")),
              LabelsRepository::knifeLabelsCacheKey(QStringLiteral("k2")), VaultRepository::kActiveListKey,
              VaultRepository::kSoldListKey, QStringLiteral("vault:sub-vaults")})
            runTask(harness.cache().writeJson(member(), key, Json::array()));
        // Counting starts after the set-up, so a later check of this counter covers just the calls
        // made by the test itself.
        harness.cacheChanges = 0;
    }

    QString member() const { return harness.member(); }
    // A stale entry keeps its place in the cache and is told apart by a fetch time at the Unix
    // epoch. A key with no entry counts as not stale, which is why the constructor has to store
    // one before a test can say anything about it.
    bool stale(const QString& key) {
        const auto entry = runTask(harness.cache().readJson(member(), key));
        return entry && entry->fetchedAt == Timestamp::unixEpoch();
    }
    // The keys of the fixture that are now stale.
    QStringList staleKeys() {
        // Keys come out in the order of the list below, whatever order the repository marked them
        // in, and the tests compare ordered lists. A key added here must also be added in the
        // constructor, or its missing entry reads as not stale.
        QStringList out;
        for (const QString& key :
             {LabelsRepository::kCatalogKey, LabelsRepository::knifeLabelsCacheKey(QStringLiteral("k1")),
              LabelsRepository::knifeLabelsCacheKey(QStringLiteral("k2")), VaultRepository::kActiveListKey,
              VaultRepository::kSoldListKey, QStringLiteral("vault:sub-vaults")}) {
            if (stale(key))
                out << key;
        }
        return out;
    }

    // The declaration order matters: the harness is built from this backend's client, and the
    // repository from that client and the harness's cache, so the three must stay in this
    // sequence.
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    LabelsRepository repo{backend.client, harness.sharedCache()};
};

// Stands outside the fixture, which works with a signed-in member. Both reads force a refresh, so
// the missing query can't be put down to a snapshot that was fresh enough to serve.
TEST(LabelsSignedOut, BothReadsAnswerEmptyListsWithoutAnyQuery) {
    test::ScriptedBackend backend;
    runTask(backend.client->auth().signOut());
    // Drops whatever signing out may have sent, so that the final check sees requests made by the
    // reads alone.
    backend.server.clearRequests();
    const auto& client = backend.client;
    test::VaultHarness harness(client);
    LabelsRepository repo(client, harness.sharedCache());
    EXPECT_TRUE(runTask(repo.catalog(true)).empty());
    EXPECT_TRUE(runTask(repo.forKnife(QStringLiteral("k1"), true)).empty());
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

// The second row has just an id: its name becomes empty and its colour "slate". "Zed" stays ahead
// of the nameless row because the repository does not sort the catalog again after the query has
// ordered it.
TEST_F(LabelsRepositoryTest, TheCatalogKeepsTheBackendsOrderAndFillsTheDefaults) {
    backend.server.on("GET", kLabels,
                      ScriptedResponse::json(200, R"([{"id":"b","name":"Zed","color":"red"},{"id":"a"}])"));
    const auto labels = runTask(repo.catalog(true));
    EXPECT_EQ(backend.server.last().decodedQuery(),
              QStringLiteral("select=id,name,color&order=name.desc.nullslast"));
    ASSERT_EQ(labels.size(), 2U);
    EXPECT_EQ(labels[0], (KnifeLabel{QStringLiteral("b"), QStringLiteral("Zed"), QStringLiteral("red")}));
    EXPECT_EQ(labels[1], (KnifeLabel{QStringLiteral("a"), QString(), QStringLiteral("slate")}));

    // One element that is not an object fails the whole read, even though the row before it is
    // usable. Forcing the refresh matters, since the first read may have left a good snapshot
    // behind.
    backend.server.on("GET", kLabels, ScriptedResponse::json(200, R"([{"id":"a"},3])"));
    EXPECT_THROW(runTask(repo.catalog(true)), JsonFormatError);
}

// The query asks for no order, so sorting is the repository's work: the rows arrive as beta,
// Alpha, gamma and leave as Alpha, beta, gamma. The link whose label is null is dropped, turning
// four rows into three labels.
TEST_F(LabelsRepositoryTest, AnItemsLabelsComeByLowerCasedNameAndLinksWithoutALabelAreSkipped) {
    backend.server.on("GET", kLinks, ScriptedResponse::json(200, R"([
        {"labels":{"id":"1","name":"beta"}},
        {"labels":null},
        {"labels":{"id":"2","name":"Alpha","color":"teal"}},
        {"labels":{"id":"3","name":"gamma"}}])"));
    const auto labels = runTask(repo.forKnife(QStringLiteral("k1"), true));
    EXPECT_EQ(backend.server.last().decodedQuery(),
              QStringLiteral("select=labels(id,name,color)&knife_id=eq.k1"));
    QStringList names;
    for (const auto& label : labels)
        names << label.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
    EXPECT_EQ(labels[0].color, QStringLiteral("teal"));

    // A null label is tolerated, but a row that is not an object is a format error, so the two
    // cases must not be merged into one skip.
    backend.server.on("GET", kLinks, ScriptedResponse::json(200, R"([{"labels":{"id":"1"}},"x"])"));
    EXPECT_THROW(runTask(repo.forKnife(QStringLiteral("k1"), true)), JsonFormatError);
}

// A new label is not linked to an item yet, so the per-item snapshots and the collection lists
// remain correct and must stay fresh.
TEST_F(LabelsRepositoryTest, CreateInsertsTheMembersRowAndMarksOnlyTheCatalog) {
    backend.server.on("POST", kLabels,
                      ScriptedResponse::json(201, R"({"id":"l-9","name":"Red","color":"red"})"));
    const auto label = runTask(repo.create(QStringLiteral("Red"), QStringLiteral("red")));
    EXPECT_EQ(label, (KnifeLabel{QStringLiteral("l-9"), QStringLiteral("Red"), QStringLiteral("red")}));
    const auto& request = backend.server.last();
    EXPECT_EQ(request.decodedQuery(), QStringLiteral("select=id,name,color"));
    // The row names its owner in the body, taken from the session, since the caller passes just
    // the name and colour.
    EXPECT_EQ(request.jsonBody(),
              (Json{{"user_id", member().toStdString()}, {"name", "Red"}, {"color", "red"}}));
    // This media type makes the backend answer with one object instead of a list, and the Prefer
    // header below makes it return the inserted row, which is where the new id comes from.
    EXPECT_EQ(request.header("Accept"), "application/vnd.pgrst.object+json");
    EXPECT_EQ(request.header("Prefer"), "return=representation");
    EXPECT_EQ(staleKeys(), QStringList{LabelsRepository::kCatalogKey});
}

// Code 23505 is PostgreSQL's unique violation. On it, create looks the name up and accepts the row
// found if its name equals the wanted one apart from letter case. "Blue" accepts "blue" with its
// stored colour "teal", not the "red" asked for. "Bluer", or no row, brings back the original
// 23505, while a lookup that fails itself, or finds two rows, reports its own code.
TEST_F(LabelsRepositoryTest, ADuplicateCreateAnswersTheLabelOfThatNameOrTheDuplicateError) {
    struct Case {
        const char* what;
        QString name;
        ScriptedResponse lookup;
        std::optional<KnifeLabel> answer; // else the error code below
        const char* code;
    };
    const std::vector<Case> cases = {
        {"letter case", QStringLiteral("Blue"),
         ScriptedResponse::json(200, R"([{"id":"l-1","name":"blue","color":"teal"}])"),
         KnifeLabel{QStringLiteral("l-1"), QStringLiteral("blue"), QStringLiteral("teal")}, ""},
        {"wildcards", QStringLiteral(R"(50%_Off\)"),
         ScriptedResponse::json(200, R"([{"id":"l-2","name":"50%_off\\","color":"slate"}])"),
         KnifeLabel{QStringLiteral("l-2"), QStringLiteral(R"(50%_off\)"), QStringLiteral("slate")}, ""},
        {"another name", QStringLiteral("Blue"),
         ScriptedResponse::json(200, R"([{"id":"l-3","name":"Bluer"}])"), std::nullopt, "23505"},
        {"no row", QStringLiteral("Blue"), ScriptedResponse::json(200, "[]"), std::nullopt, "23505"},
        {"several rows", QStringLiteral("Blue"), ScriptedResponse::json(200, R"([{"id":"a"},{"id":"b"}])"),
         std::nullopt, "PGRST116"},
        {"lookup refused", QStringLiteral("Blue"), refusal(500, "XX000"), std::nullopt, "XX000"},
    };
    // The insert is refused the same way throughout the table, so the outcome of a case depends on
    // its name and lookup reply.
    backend.server.on("POST", kLabels, refusal(409, "23505"));
    for (const auto& c : cases) {
        backend.server.on("GET", kLabels, c.lookup);
        backend.server.clearRequests();
        if (c.answer) {
            EXPECT_EQ(runTask(repo.create(c.name, QStringLiteral("red"))), *c.answer) << c.what;
        } else {
            try {
                (void)runTask(repo.create(c.name, QStringLiteral("red")));
                // A non-fatal failure is recorded here so that the loop still runs the remaining
                // cases.
                ADD_FAILURE() << c.what << ": no failure";
            } catch (const PostgrestException& e) {
                EXPECT_EQ(e.code(), QString::fromUtf8(c.code)) << c.what;
            }
        }
        // Nothing was written in either outcome, so even a successful answer leaves the catalog
        // snapshot fresh.
        EXPECT_TRUE(staleKeys().isEmpty()) << c.what;
    }
    // The lookup matches the name literally: every backslash, "%" and "_" is escaped.
    EXPECT_EQ(backend.server.requestsTo(kLabels).last().decodedQuery(),
              QStringLiteral("select=id,name,color&name=ilike.Blue"));
    backend.server.on("GET", kLabels, ScriptedResponse::json(200, "[]"));
    backend.server.clearRequests();
    EXPECT_THROW((void)runTask(repo.create(QStringLiteral(R"(50%_Off\)"), QStringLiteral("red"))),
                 PostgrestException);
    EXPECT_EQ(backend.server.last().decodedQuery(),
              QStringLiteral(R"(select=id,name,color&name=ilike.50\%\_Off\\)"));
}

// Code 42501 is PostgreSQL's insufficient privilege. A lookup could not help there and might hide
// the refusal behind an existing label, so just a unique violation may lead to one.
TEST_F(LabelsRepositoryTest, AnyOtherCreateFailureIsPassedOnWithoutALookup) {
    backend.server.on("POST", kLabels, refusal(403, "42501"));
    try {
        (void)runTask(repo.create(QStringLiteral("Red"), QStringLiteral("red")));
        FAIL() << "no failure";
    } catch (const PostgrestException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("42501"));
    }
    // One request means the insert alone; a lookup goes to the same path and would make it two.
    EXPECT_TRUE(backend.server.requestsTo(kLabels).size() == 1);
    EXPECT_TRUE(staleKeys().isEmpty());
}

// The name and colour are embedded in the per-item snapshots and the collection lists, so a change
// to one label can outdate five of the six keys. The sub-vault list carries no labels and stays
// fresh.
TEST_F(LabelsRepositoryTest, UpdateIsTheMembersOwnRowAndMarksEveryLabelSnapshot) {
    backend.server.on("PATCH", kLabels,
                      ScriptedResponse::json(200, R"({"id":"l-1","name":"Blue","color":"teal"})"));
    const auto label =
        runTask(repo.update(QStringLiteral("l-1"), QStringLiteral("teal"), QStringLiteral("Blue")));
    EXPECT_EQ(label, (KnifeLabel{QStringLiteral("l-1"), QStringLiteral("Blue"), QStringLiteral("teal")}));
    const auto& request = backend.server.last();
    // The filter names both the id and the owner, so an id that belongs to another member matches
    // no row.
    EXPECT_EQ(request.decodedQuery(),
              QStringLiteral("id=eq.l-1&user_id=eq.%1&select=id,name,color").arg(member()));
    EXPECT_EQ(request.jsonBody(), (Json{{"name", "Blue"}, {"color", "teal"}}));
    EXPECT_EQ(staleKeys(), (QStringList{LabelsRepository::kCatalogKey,
                                        LabelsRepository::knifeLabelsCacheKey(QStringLiteral("k1")),
                                        LabelsRepository::knifeLabelsCacheKey(QStringLiteral("k2")),
                                        VaultRepository::kActiveListKey, VaultRepository::kSoldListKey}));
}

// A unique violation is turned into LabelNameTaken, which a screen can tell from other failures.
// PGRST116, the reply when a single object was asked for and the filter did not match exactly one
// row, keeps its type and code. Neither path may mark a snapshot.
TEST_F(LabelsRepositoryTest, ARenameOntoATakenNameThrowsLabelNameTakenAndOtherFailuresPassUnchanged) {
    backend.server.on("PATCH", kLabels, refusal(409, "23505"));
    EXPECT_THROW(
        (void)runTask(repo.update(QStringLiteral("l-1"), QStringLiteral("teal"), QStringLiteral("Blue"))),
        LabelNameTaken);
    backend.server.on("PATCH", kLabels, refusal(406, "PGRST116"));
    try {
        (void)runTask(repo.update(QStringLiteral("l-1"), QStringLiteral("teal"), QStringLiteral("Blue")));
        FAIL() << "no failure";
    } catch (const PostgrestException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("PGRST116"));
    }
    EXPECT_TRUE(staleKeys().isEmpty());
}

// The count is the number of rows the backend returns, which is why the delete selects the id. An
// empty list gives 0 and is not an error; it also leaves the cache alone and announces no change,
// sparing needless reloads.
TEST_F(LabelsRepositoryTest, DeleteCountsTheRowsAndMarksOnlyWhenOneWent) {
    backend.server.on("DELETE", kLabels, ScriptedResponse::json(200, "[]"));
    EXPECT_EQ(runTask(repo.deleteLabel(QStringLiteral("l-1"))), 0);
    EXPECT_EQ(backend.server.last().decodedQuery(),
              QStringLiteral("id=eq.l-1&user_id=eq.%1&select=id").arg(member()));
    EXPECT_TRUE(staleKeys().isEmpty());
    EXPECT_EQ(harness.cacheChanges, 0);

    backend.server.on("DELETE", kLabels, ScriptedResponse::json(200, R"([{"id":"l-1"}])"));
    EXPECT_EQ(runTask(repo.deleteLabel(QStringLiteral("l-1"))), 1);
    // These are the same five keys that an update marks, for the same reason: the label was
    // embedded in them.
    EXPECT_EQ(staleKeys().size(), 5);
}

// The conflict columns and the ignore-duplicates preference let the backend skip a pair that
// already exists and still report success. The second link therefore needs no error handling of
// its own, unlike a duplicate create.
TEST_F(LabelsRepositoryTest, AssignIgnoresADuplicateLinkAndBothLinkWritesMarkTheItemAndTheLists) {
    backend.server.on("POST", kLinks, ScriptedResponse::json(500, R"({"code":"XX000"})"));
    EXPECT_THROW(runTask(repo.assign(QStringLiteral("k1"), QStringLiteral("l-1"))), PostgrestException);
    EXPECT_TRUE(staleKeys().isEmpty()) << "nothing is marked before the write succeeded";

    // The reply has an empty body because the request asks for a minimal return, so assign must
    // succeed without parsing a row.
    backend.server.on("POST", kLinks, ScriptedResponse::json(201, ""));
    runTask(repo.assign(QStringLiteral("k1"), QStringLiteral("l-1")));
    const auto& request = backend.server.last();
    EXPECT_EQ(request.decodedQuery(), QStringLiteral("on_conflict=knife_id,label_id"));
    EXPECT_EQ(request.header("Prefer"), "resolution=ignore-duplicates,return=minimal");
    EXPECT_EQ(request.jsonBody(),
              (Json{{"knife_id", "k1"}, {"label_id", "l-1"}, {"user_id", member().toStdString()}}));
    // A link changes what one item shows, not the label itself: the catalog and the snapshot of k2
    // stay fresh, while both collection lists go stale because the item may be in either.
    const QStringList itemKeys{LabelsRepository::knifeLabelsCacheKey(QStringLiteral("k1")),
                               VaultRepository::kActiveListKey, VaultRepository::kSoldListKey};
    EXPECT_EQ(staleKeys(), itemKeys);

    // Storing the entries again makes them fresh, so the stale keys found after the removal come
    // from the removal and not from the earlier assign.
    for (const QString& key : itemKeys)
        runTask(harness.cache().writeJson(member(), key, Json::array()));
    backend.server.on("DELETE", kLinks, ScriptedResponse::json(204, ""));
    runTask(repo.remove(QStringLiteral("k1"), QStringLiteral("l-1")));
    EXPECT_EQ(backend.server.last().decodedQuery(), QStringLiteral("knife_id=eq.k1&label_id=eq.l-1"));
    EXPECT_EQ(staleKeys(), itemKeys);
}

// Uses items s1 and s2, which the fixture has not stored, so a missing entry proves that nothing
// was written. The labels go in with Zed before Alpha and are expected back in that order: seeding
// keeps the embedded order and leaves sorting to the reader.
TEST_F(LabelsRepositoryTest, SeedingWritesEachItemsEmbeddedLabelsQuietlyAndNothingWithOfflineAccessOff) {
    Knife bare;
    bare.id = QStringLiteral("s1");
    Knife tagged;
    tagged.id = QStringLiteral("s2");
    tagged.labels = {KnifeLabel{QStringLiteral("l-2"), QStringLiteral("Zed"), QStringLiteral("red")},
                     KnifeLabel{QStringLiteral("l-1"), QStringLiteral("Alpha"), QStringLiteral("slate")}};
    const QString bareKey = LabelsRepository::knifeLabelsCacheKey(QStringLiteral("s1"));
    const QString taggedKey = LabelsRepository::knifeLabelsCacheKey(QStringLiteral("s2"));

    harness.setOfflineAccess(false);
    runTask(repo.seedFromVault({bare, tagged}));
    // Access is restored before the lookup, so the missing entry is due to the skipped write and
    // not to a cache that is switched off while reading.
    harness.setOfflineAccess(true);
    EXPECT_FALSE(runTask(harness.cache().readJson(member(), bareKey)));

    runTask(repo.seedFromVault({bare, tagged}));
    // An item without labels gets an empty list instead of no entry, so "has no labels" stays
    // distinct from "not known yet".
    EXPECT_EQ(harness.cached(bareKey), Json::array());
    // Each label is wrapped in a "labels" object, the shape the links query returns, so forKnife
    // can read a seeded snapshot and a fetched one alike.
    EXPECT_EQ(harness.cached(taggedKey), parseJson(std::string_view(R"([
        {"labels":{"id":"l-2","name":"Zed","color":"red"}},
        {"labels":{"id":"l-1","name":"Alpha","color":"slate"}}])")));
    // Seeding announces no change. The label providers reload on such an announcement, so one here
    // would set off reloads after each seeding.
    EXPECT_EQ(harness.cacheChanges, 0);
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

// The scripted replies change between the two rounds, but a provider that does not watch the cache
// revision would go on giving its first result. The catalog must go from one label to two, and the
// labels of k1 from one to none.
TEST_F(LabelsRepositoryTest, TheLabelProvidersReloadWhenTheSnapshotCacheAnnouncesAChange) {
    harness.setOfflineAccess(false); // every read reaches the backend
    ProviderContainer container({overrideWithValue(supabaseProvider, backend.client),
                                 overrideWithValue(offlineCacheStoreProvider, harness.sharedCache())});
    auto catalogListener = container.listen(labelCatalogProvider, [](const auto&, const auto&) {});
    auto knifeListener =
        container.listen(knifeLabelsProvider(QStringLiteral("k1")), [](const auto&, const auto&) {});
    backend.server.on("GET", kLabels, ScriptedResponse::json(200, R"([{"id":"a"}])"));
    backend.server.on("GET", kLinks, ScriptedResponse::json(200, R"([{"labels":{"id":"a"}}])"));
    EXPECT_EQ(runTask(awaited(container.future(labelCatalogProvider))).size(), 1U);
    EXPECT_EQ(runTask(awaited(container.future(knifeLabelsProvider(QStringLiteral("k1"))))).size(), 1U);
    EXPECT_TRUE(
        backend.server.requestsTo(kLinks).last().decodedQuery().endsWith(QStringLiteral("knife_id=eq.k1")));

    backend.server.on("GET", kLabels, ScriptedResponse::json(200, R"([{"id":"a"},{"id":"b"}])"));
    backend.server.on("GET", kLinks, ScriptedResponse::json(200, "[]"));
    // Raises the revision by hand, standing in for a cache write, so the test covers just the link
    // from the announcement to the reload.
    container.notifier(offlineCacheRevisionProvider).setState(1);
    // Lets the pending events run before the futures are read again, so that the reads below meet
    // the reloaded state.
    test::drainEvents();
    EXPECT_EQ(runTask(awaited(container.future(labelCatalogProvider))).size(), 2U);
    EXPECT_TRUE(runTask(awaited(container.future(knifeLabelsProvider(QStringLiteral("k1"))))).empty());
}

} // namespace
} // namespace dadav

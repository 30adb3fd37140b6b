// SPDX-License-Identifier: GPL-3.0-or-later
// The intake save against the running local backend: online, offline, with the insert's answer
// lost after the row was stored, a retry of a stored row, a refusal by a check constraint; photo
// identification with its credits; label codes of another member.
#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/async/clock.h"
#include "core/backend/backend_client.h"
#include "core/http/http_client.h"
#include "core/http/http_request.h"
#include "core/prefs/preferences.h"
#include "features/identify/identify_repository.h"
#include "features/intake/intake_repository.h"
#include "features/vault/vault_outbox_store.h"
#include "features/vault/vault_repository.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

// Runs the intake queue against a live backend as a signed-in member and checks both the queue's
// entries and the rows, credits and outbox behind them. SetUp signs in, builds the vault harness
// and the identify repository on that client, then creates the queue and waits until it has
// restored. The queue's callbacks hold a raw pointer to the harness, so the harness must outlive
// it. Preferences live outside the queue, which lets restart() swap in a new queue that reads
// prepared entries. A typical test adds a code or photo, waits until the entry leaves `looking`,
// commits it by id and then queries the backend.
class IntakeE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The failure returns from SetUp at once and the test body is skipped, but TearDown still
        // runs, with `repo` unset.
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signIn("intake");
        harness = std::make_unique<test::VaultHarness>(client);
        harness->setOfflineAccess(true);
        auto api = test::DevstackMembers::api(client);
        identify = std::make_shared<IdentifyRepository>(api, client);
        repo = make();
        runTask(awaitRestore());
    }

    // A queue over the backend, reading what `prefs` holds.
    std::shared_ptr<IntakeRepository> make() {
        IntakeServices s;
        useIdentifyRepository(s, identify);
        s.reportUpcObservation = [this](std::optional<QString> brand, std::optional<QString> category,
                                        std::optional<QString> code, std::optional<QString> model,
                                        std::optional<QString> variant) {
            return identify->reportUpcObservation(brand, category, code, model, variant);
        };
        usePreferences(s, prefs);
        // The callbacks capture this pointer, not the fixture's unique_ptr, so the harness must
        // not be replaced while a queue made here is in use.
        test::VaultHarness* h = harness.get();
        s.currentAccountId = [h]() -> std::optional<QString> {
            // An empty member id is passed on as no account, so the queue never sees an owner
            // whose id is an empty text.
            const QString member = h->member();
            return member.isEmpty() ? std::nullopt : std::optional(member);
        };
        s.outboxContains = [h](QString owner, QString id) { return h->outbox().contains(owner, id); };
        s.insertItem = [h](Knife item) { return h->repo().insert(std::move(item)); };
        s.findOwnedItem = [h](QString id, QString owner) { return h->repo().findOwnedServerItem(id, owner); };
        s.markCollectionStale = [h] { return h->repo().markCollectionStale(); };
        // Credits and the vault list are not shown here, so these two callbacks do nothing; tests
        // read the balance with credits().
        s.refreshCredits = [] {};
        s.invalidateVaultList = [] {};
        return IntakeRepository::create(std::move(s), harness->member());
    }

    // Replaces the queue with one restored from `stored` entries, as after a restart.
    void restart(const std::vector<IntakeEntry>& stored) {
        // The old queue's writes have to finish first: one landing after setString below would
        // replace the prepared entries.
        runTask(writesDrained());
        repo->dispose();
        test::drainEvents();
        // Must come before make(), as the new queue restores from this key. The encoder leaves out
        // committed entries, so a test that wants such an entry back has to change its status
        // first.
        prefs->setString(intakeQueueKey(harness->member()), encodeIntakeQueue(stored));
        repo = make();
        runTask(awaitRestore());
    }

    // The member's next `method` call to `path` runs and is then answered `late` milliseconds
    // later, or never (none: the connection closes).
    void armTiming(const char* method, const QString& path, std::optional<int> late) {
        // The fault holds either a delay or a closed connection, never both.
        Json fault{{"method", method}, {"path", path.toStdString()}};
        if (late)
            fault["delayMs"] = *late;
        else
            fault["close"] = true;
        // The fault path is absolute, so resolving it replaces any path the backend address has
        // and keeps its scheme, host and port.
        HttpRequest arm = HttpRequest::post(
            QUrl(qEnvironmentVariable("DADAV_BACKEND_URL")).resolved(QUrl(u"/__dev/fault"_s)), fault);
        // The request carries the member's own token, so a session must exist when this is called.
        arm.headers.set("Authorization", "Bearer " + client->auth().currentSession()->accessToken.toUtf8());
        (void)runTask(client->http().sendForJson(std::move(arm)));
    }

    // Reads the balance from the member's profile row on each call, so the tests compare what the
    // backend holds and not a cached number. A null balance counts as 0.
    double credits() {
        auto query = client->from(u"profiles"_s).select(u"credit_balance"_s).eq(u"id"_s, harness->member());
        query.single();
        const Json row = runTask(query.execute()).data;
        return row.at("credit_balance").is_null() ? 0 : row.at("credit_balance").get<double>();
    }

    // Waits until the entry's lookup has ended.
    const IntakeEntry& settled(std::size_t index) {
        // The lambda reads the entry anew on each round, because a change makes a new record. A
        // timeout is only a recorded failure, so the entry returned may still be `looking`.
        // Callers that go on to change the queue copy the result.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return repo->entries().at(index).status != IntakeStatus::looking; }));
        return repo->entries().at(index);
    }

    // The queue is disposed and the remaining events are run while the harness and the client
    // still exist; the fixture's members are destroyed only after this.
    void TearDown() override {
        if (repo)
            repo->dispose();
        test::drainEvents();
    }

    // These two wrap the queue's awaitables as tasks for runTask. They go through `repo`, which
    // must be set and must not be replaced until they end.
    QCoro::Task<void> awaitRestore() { co_await repo->restored(); }
    QCoro::Task<void> writesDrained() { co_await repo->writesDrained(); }

    // For codes whose lookup must end in `ready`. The new entry is expected at the back of the
    // queue, and the id returned stays valid through later status changes, so tests pass it to
    // commit and retry.
    QString addReady(const QString& code) {
        EXPECT_TRUE(repo->addBarcode(code));
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return repo->entries().back().status != IntakeStatus::looking; }));
        EXPECT_EQ(repo->entries().back().status, IntakeStatus::ready);
        return repo->entries().back().id;
    }

    // Without single() the answer is an array, so its size is the number of rows: 0 when nothing
    // was stored under the id.
    int rowsWithId(const QString& id) {
        auto query = harness->backend().from(u"knives"_s).select(u"id"_s).eq(u"id"_s, id);
        return static_cast<int>(runTask(query.execute()).data.size());
    }

    // Destroyed in reverse order of declaration, so `repo` goes before the harness its callbacks
    // point into.
    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<test::VaultHarness> harness;
    std::shared_ptr<IdentifyRepository> identify;
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<IntakeRepository> repo;
};

TEST_F(IntakeE2eTest, OnlineTheEntryIsStoredUnderItsReservedId) {
    const QString id = addReady(u"4006381333931"_s);
    const std::optional<QString> knifeId = runTask(repo->commit(id));
    ASSERT_TRUE(knifeId);
    EXPECT_EQ(repo->entries()[0].status, IntakeStatus::committed);
    EXPECT_EQ(rowsWithId(*knifeId), 1);
    // An empty outbox shows that the row came from the direct insert and not from a save queued
    // for later.
    EXPECT_TRUE(harness->queued().empty());
    // The seeded draft came from the backend's barcode table, and the confirmed code was observed once.
    EXPECT_EQ(repo->entries()[0].draft["model"], "Bugout");
    Json observed;
    // The observation may arrive after commit has returned, so the table is polled until it has a
    // row.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto query = client->from(u"catalog_upc_observations"_s).select(u"code,brand,model"_s);
        observed = runTask(query.execute()).data;
        return !observed.empty();
    }));
    EXPECT_EQ(observed, Json::parse(R"([{"code":"4006381333931","brand":"Benchmade","model":"Bugout"}])"));
}

TEST_F(IntakeE2eTest, AnUnknownCodeGetsTheFallbackDraft) {
    EXPECT_TRUE(repo->addBarcode(u"999999"_s));
    EXPECT_TRUE(QTest::qWaitFor([this] { return repo->entries()[0].status != IntakeStatus::looking; }));
    // The fallback draft has a variant and notes but neither brand nor model, so isReady is false
    // for it and the member has to fill it in.
    EXPECT_EQ(repo->entries()[0].status, IntakeStatus::needsDetails);
    EXPECT_EQ(repo->entries()[0].draft,
              Json::parse(R"({"variant":"999999","notes":"Scanned code 999999 — add details."})"));
}

TEST_F(IntakeE2eTest, ALostInsertAnswerEndsInOneRow) {
    const QString id = addReady(u"c81gp"_s);
    // Stored, and then the connection closes without the answer.
    armTiming("POST", u"/rest/v1/knives"_s, std::nullopt);
    const std::optional<QString> knifeId = runTask(repo->commit(id));
    ASSERT_TRUE(knifeId);
    EXPECT_EQ(repo->entries()[0].status, IntakeStatus::committed);
    // Sends whatever the commit may have left in the outbox. Even if the item goes out again, it
    // must not add a second row under the same id.
    const GateContext outside;
    (void)runTask(harness->repo().flushOutbox(false, outside));
    EXPECT_EQ(rowsWithId(*knifeId), 1);
}

TEST_F(IntakeE2eTest, OfflineTheOutboxHoldsTheEntrysItemId) {
    // Set before the code is added, so the lookup also runs offline; addReady still expects a
    // draft that is ready.
    harness->setOnline(false);
    const QString id = addReady(u"0123456789012"_s);
    const std::optional<QString> knifeId = runTask(repo->commit(id));
    ASSERT_TRUE(knifeId);
    EXPECT_EQ(repo->entries()[0].status, IntakeStatus::committed);
    EXPECT_EQ(repo->entries()[0].knifeId, knifeId);
    const auto queued = harness->queued();
    // Fatal on failure, because the next line reads the first element.
    ASSERT_EQ(queued.size(), 1u);
    // The queued item and the entry share one id, so a later flush stores the row under the id the
    // entry already shows.
    EXPECT_EQ(queued[0].id, *knifeId);
}

TEST_F(IntakeE2eTest, ARetryWhenTheRowExistsConfirmsItWithoutASecondRow) {
    const QString id = addReady(u"4006381333931"_s);
    const std::optional<QString> knifeId = runTask(repo->commit(id));
    ASSERT_TRUE(knifeId);
    // The app closed after the insert and before it was confirmed: the stored entry still has
    // its save data.
    IntakeEntry stored = repo->entries()[0];
    // A committed entry would be left out by the encoder. With `ready` and the save data still
    // present, restoreEntry takes it for an interrupted save and marks it failed, which the
    // assertion after the restart checks.
    stored.status = IntakeStatus::ready;
    stored.error.reset();
    restart({stored});
    ASSERT_EQ(repo->entries()[0].status, IntakeStatus::failed);
    repo->retry(id);
    EXPECT_TRUE(QTest::qWaitFor([this] { return repo->entries()[0].status == IntakeStatus::committed; }));
    // The same id as the first commit and a single row show that the retry found the stored row
    // instead of inserting another.
    EXPECT_EQ(repo->entries()[0].knifeId, knifeId);
    EXPECT_EQ(rowsWithId(*knifeId), 1);
}

TEST_F(IntakeE2eTest, ACheckConstraintRefusalResetsTheEntryToTheEditor) {
    IntakeEntry stored;
    stored.id = u"6a1d3c1e-8f9b-4c2d-9e7a-1b2c3d4e5f60"_s;
    stored.status = IntakeStatus::ready;
    stored.code = u"4006381333931"_s;
    // Brand and model are present, so the draft counts as ready and the save reaches the database;
    // the negative weight is what gets refused there. No save data is stored, so the restart
    // leaves the status `ready`.
    stored.draft = Json::parse(R"({"brand":"Benchmade","model":"Bugout","weight_g":-5})");
    restart({stored});
    EXPECT_EQ(runTask(repo->commit(stored.id)), std::nullopt);
    const IntakeEntry& entry = repo->entries()[0];
    EXPECT_EQ(entry.status, IntakeStatus::needsDetails);
    EXPECT_EQ(entry.error,
              u"The server rejected this save and confirmed nothing was added. Open the item editor to "
              u"correct the draft; identification will not run again."_s);
    // With no item id, no save data and an error that lacks the legacy prefix, saveLocked() is
    // false and the draft can be edited again.
    EXPECT_FALSE(entry.knifeId);
    EXPECT_FALSE(entry.savePayload);
    EXPECT_TRUE(harness->queued().empty());
    // Searches by brand, because the entry no longer holds an item id to look for.
    auto query = client->from(u"knives"_s).select(u"id"_s).eq(u"brand"_s, u"Benchmade"_s);
    EXPECT_TRUE(runTask(query.execute()).data.empty());
}

TEST_F(IntakeE2eTest, PhotoIdentificationCostsOneCreditAndRefundsWhatItCannotMatch) {
    test::DevstackMembers::setCredits(*client, 1, std::nullopt);
    // The bytes are plain text that the local backend recognizes as this item; the other text used
    // below matches nothing.
    ASSERT_TRUE(repo->addPhoto("DADAV identify fixture: Benchmade Bugout"));
    const IntakeEntry known = settled(0);
    EXPECT_EQ(known.status, IntakeStatus::ready);
    EXPECT_EQ(known.draft["model"], "Bugout");
    ASSERT_TRUE(known.photoUrl);
    EXPECT_TRUE(known.photoUrl->contains(u"/knife-covers/"_s + harness->member() + u'/'));
    // One credit was set and one spent, so 1 - 1 = 0, and the next photo is refused for lack of
    // credits.
    EXPECT_EQ(credits(), 0);

    ASSERT_TRUE(repo->addPhoto("a photo of something else"));
    EXPECT_EQ(settled(1).status, IntakeStatus::failed);
    EXPECT_EQ(repo->entries()[1].error, u"You're out of credits."_s);

    test::DevstackMembers::setCredits(*client, 1, std::nullopt);
    // Retries the same entry, now with one credit. The photo matches nothing, so the balance must
    // still be 1 afterwards.
    repo->retry(repo->entries()[1].id);
    EXPECT_EQ(settled(1).status, IntakeStatus::needsDetails);
    EXPECT_EQ(repo->entries()[1].error,
              u"This photo doesn't match an item we know. No credits were charged."_s);
    EXPECT_EQ(credits(), 1);

    // "incorrect" gives the credit of the matched photo back once.
    IdentifyResult result;
    result.identified = true;
    result.draft = known.draft;
    const QString url = *known.photoUrl;
    EXPECT_TRUE(runTask(identify->reportIdentificationFeedback(false, u"Spyderco"_s, u"Para 3"_s,
                                                               harness->member(), url, result)));
    // The second report for the same photo gives nothing back: the balance goes from 1 to 2 with
    // the first report and stays there.
    EXPECT_FALSE(
        runTask(identify->reportIdentificationFeedback(false, {}, {}, harness->member(), url, result)));
    EXPECT_EQ(credits(), 2);
}

TEST_F(IntakeE2eTest, AnIdentificationAnsweredLateStillLandsAndOneClosedUnansweredFailsTheEntry) {
    test::DevstackMembers::setCredits(*client, 2, std::nullopt);
    // The answer comes 400 ms late, well within the wait in settled(), and must still reach the
    // entry.
    armTiming("POST", u"/api/vault/identify"_s, 400);
    ASSERT_TRUE(repo->addPhoto("DADAV identify fixture: Benchmade Bugout"));
    EXPECT_EQ(settled(0).status, IntakeStatus::ready);

    // The backend charged and identified, but the answer never came: the entry says so and keeps
    // its photo address, so that a retry does not upload again.
    armTiming("POST", u"/api/vault/identify"_s, std::nullopt);
    ASSERT_TRUE(repo->addPhoto("DADAV identify fixture: Benchmade Bugout"));
    const IntakeEntry lost = settled(1);
    EXPECT_EQ(lost.status, IntakeStatus::failed);
    EXPECT_TRUE(lost.error && !lost.error->isEmpty());
    EXPECT_TRUE(lost.photoUrl);
    // Both identifications were charged, 2 - 1 - 1 = 0, although the second answer never arrived.
    EXPECT_EQ(credits(), 0);
}

TEST_F(IntakeE2eTest, IdentificationTakesOnlyThisBackendsCoversInTheCallersFolder) {
    test::DevstackMembers::setCredits(*client, 5, std::nullopt);
    const QString own = runTask(identify->uploadPhoto("DADAV identify fixture: Benchmade Bugout"));
    const QString folder = u"/knife-covers/"_s + harness->member() + u'/';
    // Each address differs from the valid one in a single point: another member's folder, another
    // host, an added query, a subfolder. The replacements work on copies, so `own` stays usable
    // for the check at the end.
    const QString elsewhere[] = {
        QString(own).replace(folder, u"/knife-covers/00000000-0000-4000-8000-000000000000/"_s),
        QString(own).replace(u"127.0.0.1"_s, u"example.com"_s),
        own + u"?x=1"_s,
        QString(own).replace(folder, folder + u"sub/"_s),
    };
    for (const QString& url : elsewhere) {
        SCOPED_TRACE(url.toStdString());
        try {
            (void)runTask(identify->identify(url, harness->member()));
            // Not fatal, so the remaining addresses are still tried; the trace above names the one
            // that failed.
            ADD_FAILURE() << "identified an address outside the member's folder";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.status(), 400);
        }
    }
    // The four refusals cost nothing. The unchanged address then succeeds and takes one credit, 5
    // to 4, which shows that the alterations caused the refusals.
    EXPECT_EQ(credits(), 5);
    EXPECT_TRUE(runTask(identify->identify(own, harness->member())).identified);
    EXPECT_EQ(credits(), 4);
}

TEST_F(IntakeE2eTest, AnotherMembersLabelCodeOpensNothing) {
    const auto other = members.signIn("intake-other");
    auto theirs = other->from(u"knives"_s);
    // No label code is sent; the one the backend gave the row is read back from the insert.
    theirs.insert(Json{{"brand", "Theirs"}}).select(u"label_code"_s).single();
    const QString theirCode = toQString(runTask(theirs.execute()).data.at("label_code").get<std::string>());
    auto mine = client->from(u"knives"_s);
    mine.insert(Json{{"brand", "Mine"}}).select(u"id,label_code"_s).single();
    const Json row = runTask(mine.execute()).data;
    const QString myCode = toQString(row.at("label_code").get<std::string>());

    EXPECT_EQ(runTask(harness->repo().idForLabelCode(theirCode)), std::nullopt);
    // The member's own code still resolves when typed in capitals with spaces around it.
    EXPECT_EQ(runTask(harness->repo().idForLabelCode(u" "_s + myCode.toUpper() + u" "_s)),
              toQString(row.at("id").get<std::string>()));
}

} // namespace
} // namespace dadav

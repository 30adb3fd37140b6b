// SPDX-License-Identifier: GPL-3.0-or-later
// The exactly-once save on a fake collection that can store and lose the answer, refuse with a
// chosen code, or switch the account.
#include "features/intake/intake_repository.h"

#include "core/backend/backend_errors.h"
#include "features/intake/intake_test_queue.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Runs commit, retry and commitReady on a real IntakeRepository whose services are lambdas over
// the fixture's fields: prefs is the local storage, rows the server, and mode picks how an insert
// ends. make builds a repository over these fields and addReady brings an entry to ready. A test
// that must act in the middle of an insert fills holdInsert, drains events until the commit waits
// on it, and completes it later. Calling make again over the same prefs plays an app restart.
const QString kOwner = u"22222222-2222-4222-8222-222222222222"_s;
const QString kOwnerKey = u"intake_queue_v1:"_s + kOwner;
// Repeats the text from the save code, with its closing space, because the failure's own message
// follows directly.
const QString kNotConfirmed =
    u"Save not confirmed. Retry save checks the same item ID without another identification charge. "_s;

// storeThenLoseAnswer adds the row and then throws, so only a lookup can reveal it. refuse throws
// with refusalCode and adds nothing. switchAccount adds the row and answers normally, but under
// another account.
enum class InsertMode { store, storeThenLoseAnswer, refuse, switchAccount };

class IntakeSaveTest : public ::testing::Test {
protected:
    test::ManualClock clock;
    QHash<QString, QString> prefs;
    // Makes the write answer false instead of throwing; writeSnapshot turns that into its error.
    bool refuseWrites = false;
    QHash<QString, Knife> rows; // the server's items by id
    // Item IDs that outboxContains reports as still waiting to be sent.
    QSet<QString> outbox;
    InsertMode mode = InsertMode::store;
    QString refusalCode = u"23514"_s;
    int inserts = 0;
    std::optional<QString> account = kOwner;
    QStringList observations;
    // The stored queue text as each insert found it, which shows whether the record was written
    // first.
    QStringList snapshotsAtInsert;
    // While this holds a value, an insert waits on it before acting on mode.
    std::optional<Completer<void>> holdInsert;
    // Declared last and so destroyed first, while the clock and the maps used by the lambdas still
    // exist.
    std::vector<std::shared_ptr<IntakeRepository>> made;

    // Writes still on their way finish while the doubles they call are alive.
    void TearDown() override {
        for (const auto& repo : made)
            repo->dispose();
        test::drainEvents();
    }

    // Draining events lets the new repository finish restoring from prefs before a test looks at
    // its entries.
    std::shared_ptr<IntakeRepository> make() {
        IntakeServices s;
        s.clock = &clock;
        s.lookupBarcode = [](QString) -> QCoro::Task<Json> {
            co_return Json::parse(R"({"brand":"B","model":"M"})");
        };
        s.readPreference = [this](QString key) -> QCoro::Task<std::optional<QString>> {
            co_return prefs.contains(key) ? std::optional(prefs.value(key)) : std::nullopt;
        };
        s.writePreference = [this](QString key, QString text) -> QCoro::Task<bool> {
            if (refuseWrites)
                co_return false;
            prefs.insert(key, text);
            co_return true;
        };
        s.currentAccountId = [this] { return account; };
        s.outboxContains = [this](QString, QString knifeId) -> QCoro::Task<bool> {
            co_return outbox.contains(knifeId);
        };
        s.insertItem = [this](Knife item) -> QCoro::Task<Knife> {
            ++inserts;
            // Taken before any hold, so a later queue write cannot make a missing record look
            // stored.
            snapshotsAtInsert << prefs.value(kOwnerKey);
            if (holdInsert)
                co_await holdInsert->future();
            switch (mode) {
            case InsertMode::refuse:
                throw PostgrestException(u"refused"_s, refusalCode);
            case InsertMode::storeThenLoseAnswer:
                rows.insert(item.id, item);
                throw std::runtime_error("connection reset");
            case InsertMode::switchAccount:
                rows.insert(item.id, item);
                account = u"someone-else"_s;
                co_return item;
            case InsertMode::store:
                break;
            }
            rows.insert(item.id, item);
            co_return item;
        };
        // Reads the same rows that inserts fill, so a row stored without an answer can be found.
        s.findOwnedItem = test::ownedItemIn(rows);
        s.markCollectionStale = []() -> QCoro::Task<void> { co_return; };
        s.reportUpcObservation = [this](std::optional<QString>, std::optional<QString>,
                                        std::optional<QString> code, std::optional<QString>,
                                        std::optional<QString>) -> QCoro::Task<void> {
            observations << code.value_or(QString());
            co_return;
        };
        auto repo = IntakeRepository::create(std::move(s), kOwner);
        made.push_back(repo);
        test::drainEvents();
        return repo;
    }

    // A ready barcode entry, looked up already.
    QString addReady(IntakeRepository& repo, const QString& code, std::optional<double> price = 25) {
        EXPECT_TRUE(repo.addBarcode(code));
        test::drainEvents();
        const QString id = repo.entries().back().id;
        repo.setPrice(id, price);
        EXPECT_EQ(repo.entries().back().status, IntakeStatus::ready);
        return id;
    }

    // For tests with a single entry; the check fails if a leftover was restored from prefs.
    static const IntakeEntry& only(const IntakeRepository& repo) {
        EXPECT_EQ(repo.entries().size(), 1u);
        return repo.entries().front();
    }
};

TEST_F(IntakeSaveTest, AFirstSaveStoresItsRecordBeforeInsertingAndConfirmsOnce) {
    auto repo = make();
    const QString id = addReady(*repo, u"4006381333931"_s, 12.3456);
    const std::optional<QString> knifeId = test::runTask(repo->commit(id));
    ASSERT_TRUE(knifeId);
    EXPECT_EQ(inserts, 1);
    // The stored queue already named the item id, its frozen map and owner when the insert ran.
    const Json atInsert = parseJson(snapshotsAtInsert.front().toUtf8());
    EXPECT_EQ(toQString(atInsert[0]["knife_id"].get<std::string>()), *knifeId);
    EXPECT_EQ(toQString(atInsert[0]["save_owner_id"].get<std::string>()), kOwner);
    // The price 12.3456 was frozen as 12.35, so the stored record already has the rounded value
    // that is sent.
    EXPECT_EQ(atInsert[0]["save_payload"]["purchase_price"], 12.35);
    EXPECT_EQ(rows.value(*knifeId).userId, kOwner);
    EXPECT_EQ(only(*repo).status, IntakeStatus::committed);
    EXPECT_EQ(only(*repo).knifeId, knifeId);
    // The observation runs detached from the commit and may finish after it, hence the drain
    // before looking.
    test::drainEvents();
    EXPECT_EQ(observations, QStringList{u"4006381333931"_s});

    // Gone 8 seconds after the confirmation, and never stored as committed.
    clock.advance(8s - 1ms);
    // At 7999 ms the entry is still listed; the next millisecond reaches the 8 seconds and removes
    // it.
    EXPECT_EQ(repo->entries().size(), 1u);
    clock.advance(1ms);
    test::drainEvents();
    EXPECT_TRUE(repo->entries().empty());
}

// The insert adds the row and throws, insertSaved finds it under the reserved ID, and confirmSaved
// finishes the save. The count of one shows that no second insert was sent.
TEST_F(IntakeSaveTest, ALostAnswerIsReconciledWithoutASecondInsert) {
    auto repo = make();
    mode = InsertMode::storeThenLoseAnswer;
    const QString id = addReady(*repo, u"c81 gp"_s);
    const auto knifeId = test::runTask(repo->commit(id));
    ASSERT_TRUE(knifeId);
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(only(*repo).status, IntakeStatus::committed);
    test::drainEvents();
    EXPECT_TRUE(observations.isEmpty()); // a part number is no retail code
}

// Only the check constraint with nothing queued returns the entry to a plain draft. The same code
// with a queued write, and the other codes, leave the save open: the entry is failed and keeps its
// ID and payload for a retry.
TEST_F(IntakeSaveTest, ADefinitiveRefusalResetsAFirstAttemptOnly) {
    const struct {
        const char* name;
        QString code;
        bool queuedOffline;
        IntakeStatus after;
        bool keepsSaveData;
    } cases[] = {
        {"check constraint", u"23514"_s, false, IntakeStatus::needsDetails, false},
        {"check constraint, write queued", u"23514"_s, true, IntakeStatus::failed, true},
        {"duplicate key", u"23505"_s, false, IntakeStatus::failed, true},
        {"serialisation", u"40001"_s, false, IntakeStatus::failed, true},
        {"connection class", u"08006"_s, false, IntakeStatus::failed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.clear();
        outbox.clear();
        auto repo = make();
        mode = InsertMode::refuse;
        refusalCode = c.code;
        const QString id = addReady(*repo, u"123456"_s);
        // The item ID is created inside commit, so the insert is held until the test can read that
        // ID and put it in the outbox.
        holdInsert.emplace();
        auto saving = repo->commit(id);
        test::drainEvents();
        if (c.queuedOffline)
            outbox.insert(*repo->entries()[0].knifeId);
        holdInsert->complete();
        EXPECT_EQ(test::runTask(std::move(saving)), std::nullopt);
        holdInsert.reset();
        const IntakeEntry& e = only(*repo);
        EXPECT_EQ(e.status, c.after);
        EXPECT_EQ(e.savePayload.has_value(), c.keepsSaveData);
        EXPECT_EQ(e.knifeId.has_value(), c.keepsSaveData);
        if (!c.keepsSaveData) {
            EXPECT_EQ(e.error,
                      u"The server rejected this save and confirmed nothing was added. Open the item "
                      u"editor to correct the draft; identification will not run again."_s);
        } else {
            EXPECT_TRUE(e.error->startsWith(kNotConfirmed));
        }
        // Storage has to agree with memory: null after a reset, which insertSaved writes out, and
        // otherwise the payload stored before the insert.
        EXPECT_EQ(parseJson(prefs.value(kOwnerKey).toUtf8())[0]["save_payload"].is_null(), !c.keepsSaveData);
        repo->dispose();
    }
}

// The first repository leaves behind a stored record and a row on the server. Each case then
// restores that record against a different server state and retries, expecting the ID to stay the
// same.
TEST_F(IntakeSaveTest, ARetryAfterRestartLooksForTheReservedItemFirst) {
    // The app closed after the record was stored: the first queue saved and stored its record.
    auto first = make();
    holdInsert.emplace();
    mode = InsertMode::storeThenLoseAnswer;
    const QString id = addReady(*first, u"123456"_s);
    auto abandoned = first->commit(id);
    test::drainEvents();
    const QString knifeId = *first->entries()[0].knifeId;
    // Disposed while the insert is held, so when it completes the owner check throws and the entry
    // is not confirmed. The queue text in prefs keeps the unfinished record that a restart would
    // find.
    first->dispose();
    holdInsert->complete();
    (void)test::runTask(std::move(abandoned));
    holdInsert.reset();
    ASSERT_TRUE(rows.contains(knifeId));

    const struct {
        const char* name;
        bool rowStored;
        bool rowEdited;
        IntakeStatus after;
        int inserts;
    } cases[] = {
        {"stored: confirmed", true, false, IntakeStatus::committed, 0},
        {"not stored: inserted under the same id", false, false, IntakeStatus::committed, 1},
        {"edited elsewhere: not overwritten", true, true, IntakeStatus::failed, 0},
    };
    // Row and queue text are kept aside because each case changes both and must start from the
    // same state.
    const Knife stored = rows.value(knifeId);
    const QString text = prefs.value(kOwnerKey);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.insert(kOwnerKey, text);
        rows.clear();
        if (c.rowStored) {
            Knife row = stored;
            // A different model makes the row fail the comparison in reconcileSave.
            if (c.rowEdited)
                row.model = u"Changed"_s;
            rows.insert(knifeId, row);
        }
        // Drops the count from the abandoned save and earlier cases, so the expected number covers
        // this retry alone.
        inserts = 0;
        mode = InsertMode::store;
        auto repo = make();
        // A restored entry with a frozen payload comes back as failed, a state from which commit
        // resumes the save.
        ASSERT_EQ(only(*repo).status, IntakeStatus::failed);
        repo->retry(id);
        test::drainEvents();
        EXPECT_EQ(only(*repo).status, c.after);
        EXPECT_EQ(inserts, c.inserts);
        EXPECT_EQ(only(*repo).knifeId, knifeId);
        if (c.rowEdited) {
            EXPECT_EQ(only(*repo).error, kNotConfirmed +
                                             u"The original item exists with different data. Open that "
                                             u"item to review it; this retry will not overwrite it."_s);
        }
        repo->dispose();
    }
}

// The first commit puts the ID in m_saving before the second one looks, so the second returns
// nullopt while the first is still waiting for its insert.
TEST_F(IntakeSaveTest, TwoCommitsAtOnceSaveOnce) {
    auto repo = make();
    const QString id = addReady(*repo, u"123456"_s);
    holdInsert.emplace();
    auto firstSave = repo->commit(id);
    auto secondSave = repo->commit(id);
    test::drainEvents();
    holdInsert->complete();
    EXPECT_TRUE(test::runTask(std::move(firstSave)));
    EXPECT_EQ(test::runTask(std::move(secondSave)), std::nullopt);
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(rows.size(), 1);
}

// The dividing point is whether commit has reserved an ID. Before it, the entry asks for details
// with a bare message; after it, the entry is failed, and its message opens with the not-confirmed
// text.
TEST_F(IntakeSaveTest, FailuresBeforeAndAfterTheRecordEndDifferently) {
    {
        SCOPED_TRACE("out of bounds: nothing recorded");
        auto repo = make();
        // This price is beyond the allowed bounds, so building the payload throws before an ID is
        // reserved.
        const QString id = addReady(*repo, u"123456"_s, 12000000000.0);
        EXPECT_EQ(test::runTask(repo->commit(id)), std::nullopt);
        EXPECT_EQ(only(*repo).status, IntakeStatus::needsDetails);
        EXPECT_EQ(only(*repo).error, u"Correct purchase_price in the item editor before saving."_s);
        EXPECT_FALSE(only(*repo).savePayload);
        repo->dispose();
    }
    {
        SCOPED_TRACE("refused snapshot: never inserted");
        // Without this the next repository would restore the previous block's entry, and only
        // would see two.
        prefs.clear();
        auto repo = make();
        const QString id = addReady(*repo, u"123456"_s);
        // Set after addReady, so it is the snapshot inside commit that gets refused.
        refuseWrites = true;
        EXPECT_EQ(test::runTask(repo->commit(id)), std::nullopt);
        refuseWrites = false;
        // The snapshot is awaited ahead of the insert, so its failure means nothing was sent.
        EXPECT_EQ(inserts, 0);
        EXPECT_EQ(only(*repo).status, IntakeStatus::failed);
        EXPECT_EQ(only(*repo).error, kNotConfirmed +
                                         u"The save review could not be stored on this computer. Free "
                                         u"disk space and try again."_s);
        repo->dispose();
    }
    {
        SCOPED_TRACE("account changed during the insert");
        prefs.clear();
        auto repo = make();
        const QString id = addReady(*repo, u"4006381333931"_s);
        // The insert succeeds, yet the owner check right after it throws, and so does the one
        // before the lookup. The entry stays unconfirmed although the row exists, and no barcode
        // observation goes out under the other account.
        mode = InsertMode::switchAccount;
        EXPECT_EQ(test::runTask(repo->commit(id)), std::nullopt);
        EXPECT_EQ(only(*repo).status, IntakeStatus::failed);
        EXPECT_EQ(only(*repo).error, kNotConfirmed +
                                         u"Account changed. Reopen rapid intake in the original account "
                                         u"before retrying this save."_s);
        test::drainEvents();
        EXPECT_TRUE(observations.isEmpty());
    }
}

// Counted from the first confirmation, the second comes at 5 s. At 12 s both entries are still
// there, though the first is past its own 8 s, and at 13 s both leave together.
TEST_F(IntakeSaveTest, AddedEntriesLeaveEightSecondsAfterTheLatestConfirmation) {
    auto repo = make();
    const QString first = addReady(*repo, u"111111"_s);
    const QString second = addReady(*repo, u"222222"_s);
    EXPECT_TRUE(test::runTask(repo->commit(first)));
    clock.advance(5s);
    EXPECT_TRUE(test::runTask(repo->commit(second)));
    clock.advance(7s);
    test::drainEvents();
    EXPECT_EQ(repo->entries().size(), 2u); // the first timer was replaced
    clock.advance(1s);
    test::drainEvents();
    EXPECT_TRUE(repo->entries().empty());
}

TEST_F(IntakeSaveTest, ACopyOfAnAddedEntryIsANewPieceWithoutSaveData) {
    auto repo = make();
    mode = InsertMode::storeThenLoseAnswer; // confirmed through the reconcile, with its note
    rows.clear();
    const QString id = addReady(*repo, u"123456"_s);
    ASSERT_TRUE(test::runTask(repo->commit(id)));
    ASSERT_EQ(repo->entries()[0].status, IntakeStatus::committed);
    repo->duplicate(id);
    ASSERT_EQ(repo->entries().size(), 2u);
    const IntakeEntry& copy = repo->entries()[1];
    EXPECT_NE(copy.id, id);
    EXPECT_EQ(copy.status, IntakeStatus::ready);
    EXPECT_EQ(copy.error, std::nullopt);
    EXPECT_EQ(copy.knifeId, std::nullopt);
    // With the original's payload and ID, a commit of the copy would resume the old save and
    // confirm the existing item instead of adding another.
    EXPECT_FALSE(copy.savePayload || copy.saveOwnerId || copy.saveFields);
    EXPECT_EQ(copy.draft, repo->entries()[0].draft);
    EXPECT_EQ(copy.purchasePrice, 25);
}

TEST_F(IntakeSaveTest, CommitReadySavesInOrderAndReportsEachStep) {
    auto repo = make();
    addReady(*repo, u"111111"_s);
    // The price is out of bounds, so the middle save fails; the third must still run and progress
    // must still count this step.
    addReady(*repo, u"222222"_s, 12000000000.0);
    addReady(*repo, u"333333"_s);
    std::vector<std::pair<int, int>> steps;
    const auto ids =
        test::runTask(repo->commitReady([&steps](int done, int total) { steps.emplace_back(done, total); }));
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    // The clock has not moved, so the first committed entry is still listed and the failed one
    // keeps index 1.
    EXPECT_EQ(repo->entries()[1].status, IntakeStatus::needsDetails);
}

} // namespace
} // namespace dadav

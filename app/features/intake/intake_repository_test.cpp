// SPDX-License-Identifier: GPL-3.0-or-later
// The intake queue driven without a window: lookups, the store and the clock are test doubles whose
// answers the tests hand in one at a time.
#include "features/intake/intake_repository.h"

#include "core/api/api_exception.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Drives the intake queue from the outside and checks its list, its stored text and the calls it
// makes. The fixture's services park each lookup, upload and identification in a vector with a
// completer, so nothing finishes until a test completes that element and drains the event loop. A
// hash stands in for the preferences, and counters record write attempts and credit refreshes.
// Queue writes end on their own chain, so tests wait for it with awaitWrites before they look at
// the stored text.
const QString kMember = u"11111111-1111-4111-8111-111111111111"_s;
const QString kKey = u"intake_queue_v1:"_s + kMember;

// Turns the shared future into a task, which is what runTask is given here. The future is taken by
// value so that the coroutine frame owns it until the await ends.
QCoro::Task<void> awaited(SharedFuture<void> future) {
    co_await future;
}

void awaitWrites(const IntakeRepository& repo) {
    test::runTask(awaited(repo.writesDrained()));
}

// A call that reached a double: what it was asked for, and the completer with which the test later
// answers or fails it.
template <typename T>
struct Held {
    QString argument;
    Completer<T> answer;
};

class IntakeQueueTest : public ::testing::Test {
protected:
    test::ManualClock clock;
    std::vector<Held<Json>> barcodes;
    std::vector<Held<QString>> uploads;
    std::vector<Held<IdentifyResult>> identifications;
    // When set, the restore waits on this completer and the store is not consulted. It must be set
    // before make(), because create() already starts the read.
    std::optional<Completer<std::optional<QString>>> heldRead;
    QHash<QString, QString> store;
    QStringList readKeys;
    // Counts attempts, so a write refused through failWrites is included.
    int writes = 0;
    bool failWrites = false;
    int creditRefreshes = 0;

    IntakeServices services() {
        IntakeServices s;
        s.clock = &clock;
        // The future is taken right after the push, before the coroutine can suspend, so back() is
        // still this call's own element even though later calls append more.
        s.lookupBarcode = [this](QString code) -> QCoro::Task<Json> {
            barcodes.push_back({code, {}});
            co_return co_await barcodes.back().answer.future();
        };
        s.uploadPhoto = [this](QByteArray bytes, std::optional<QString> member) -> QCoro::Task<QString> {
            EXPECT_EQ(member, kMember);
            uploads.push_back({QString::fromLatin1(bytes), {}});
            co_return co_await uploads.back().answer.future();
        };
        s.identify = [this](QString url, std::optional<QString> member) -> QCoro::Task<IdentifyResult> {
            EXPECT_EQ(member, kMember);
            identifications.push_back({url, {}});
            co_return co_await identifications.back().answer.future();
        };
        s.refreshCredits = [this] { ++creditRefreshes; };
        s.readPreference = [this](QString key) -> QCoro::Task<std::optional<QString>> {
            readKeys << key;
            if (heldRead)
                co_return co_await heldRead->future();
            co_return store.contains(key) ? std::optional<QString>(store.value(key)) : std::nullopt;
        };
        // A refused write answers false and leaves the old text in place, which is how a test
        // tells a lost write from a stored one.
        s.writePreference = [this](QString key, QString text) -> QCoro::Task<bool> {
            ++writes;
            if (failWrites)
                co_return false;
            store.insert(key, text);
            co_return true;
        };
        return s;
    }

    // Drains the event loop once, so an unheld restore gets to run before the test touches the
    // queue.
    std::shared_ptr<IntakeRepository> make(std::optional<QString> member = kMember) {
        auto repo = IntakeRepository::create(services(), std::move(member));
        test::drainEvents();
        return repo;
    }

    // The completer is not used after the drain: finishing a lookup can start the next one, which
    // grows the vector that the reference points into.
    static void answer(Completer<Json>& c, const char* json) {
        c.complete(Json::parse(json));
        test::drainEvents();
    }

    static std::vector<IntakeStatus> statuses(const IntakeRepository& repo) {
        std::vector<IntakeStatus> out;
        for (const IntakeEntry& e : repo.entries())
            out.push_back(e.status);
        return out;
    }

    std::vector<QString> storedIds() {
        std::vector<QString> ids;
        for (const Json& e : parseJson(store.value(kKey).toUtf8()))
            ids.push_back(toQString(e["id"].get<std::string>()));
        return ids;
    }
};

TEST_F(IntakeQueueTest, CodesWaitOutTheCooldownAndLookUpThreeAtATimeInOrder) {
    auto repo = make();
    EXPECT_FALSE(repo->addBarcode(u"#!"_s));
    EXPECT_TRUE(repo->addBarcode(u"4006381333931"_s));
    // Spaces and a hyphen do not make it a different code, so it falls under the cooldown of the
    // line before.
    EXPECT_FALSE(repo->addBarcode(u" 4006-381333931 "_s));
    clock.advance(2s);
    EXPECT_FALSE(repo->addBarcode(u"4006381333931"_s)); // refused: the window did not move
    // Now 3 s after the accepted scan but 1 s after the refused one. Had the refusal restarted the
    // window, the next add would be refused too.
    clock.advance(1s);
    // The wall clock set back does not block a code: the window is on monotonic time.
    clock.setNow(clock.nowUtc() - std::chrono::hours(1));
    EXPECT_TRUE(repo->addBarcode(u"4006381333931"_s));
    // Accepted without any wait, because the cooldown holds back a repeated code and not a
    // different one.
    EXPECT_TRUE(repo->addBarcode(u"c81gp"_s));
    EXPECT_TRUE(repo->addBarcode(u"123456"_s));
    test::drainEvents();
    ASSERT_EQ(repo->entries().size(), 4u);
    // Four entries but three lookups: the fourth code waits for a free slot.
    ASSERT_EQ(barcodes.size(), 3u);
    EXPECT_EQ(barcodes[2].argument, u"C81GP"_s);

    // The second lookup ends first; its slot goes to the waiting code although the first is still
    // open.
    answer(barcodes[1].answer, R"({"brand":"Spyderco","model":"Para 3"})");
    ASSERT_EQ(barcodes.size(), 4u);
    EXPECT_EQ(barcodes[3].argument, u"123456"_s);
    // The answer merely echoes the code, with no brand or model, so the entry ends as needsDetails
    // and not as ready.
    answer(barcodes[0].answer,
           R"({"variant":"4006381333931","notes":"Scanned code 4006381333931 — add details."})");
    // A plain runtime_error is neither an API, state nor format failure, so the entry shows the
    // fallback text and not "boom".
    barcodes[2].answer.fail(std::make_exception_ptr(std::runtime_error("boom")));
    test::drainEvents();
    EXPECT_EQ(statuses(*repo), (std::vector{IntakeStatus::needsDetails, IntakeStatus::ready,
                                            IntakeStatus::failed, IntakeStatus::looking}));
    EXPECT_EQ(repo->entries()[1].draft["model"], "Para 3");
    EXPECT_EQ(repo->entries()[2].error, u"Lookup failed — try again."_s);

    // Retry looks the code up again.
    repo->retry(repo->entries()[2].id);
    EXPECT_EQ(repo->entries()[2].status, IntakeStatus::looking);
    EXPECT_EQ(repo->entries()[2].error, std::nullopt);
    test::drainEvents();
    ASSERT_EQ(barcodes.size(), 5u);
    EXPECT_EQ(barcodes[4].argument, u"C81GP"_s);
}

// Each write re-encodes only the entries that changed; the stored text must still be the whole list.
TEST_F(IntakeQueueTest, TheStoredQueueIsTheWholeListAfterEveryKindOfChange) {
    IntakeEntry kept;
    kept.id = u"kept"_s;
    kept.code = u"111111"_s;
    kept.status = IntakeStatus::ready;
    kept.draft = Json{{"brand", "Benchmade"}, {"model", "Bugout"}};
    // Holding the read lets both codes arrive before the restore, when nothing may be written yet.
    heldRead.emplace();
    auto repo = make();
    EXPECT_TRUE(repo->addBarcode(u"222222"_s));
    EXPECT_TRUE(repo->addBarcode(u"333333"_s));
    heldRead->complete(encodeIntakeQueue({kept}));
    test::drainEvents();
    awaitWrites(*repo);
    // The changes made while the store was read share the one write after it.
    EXPECT_EQ(writes, 1);
    // Compares the text put together from cached entries with a full encoding of the current list,
    // so a cached piece that was not dropped on a change shows up as a difference.
    const auto storedIsWhole = [&] {
        awaitWrites(*repo);
        return store.value(kKey) == encodeIntakeQueue(repo->entries());
    };
    EXPECT_TRUE(storedIsWhole());
    repo->setPrice(u"kept"_s, 12.5);
    EXPECT_TRUE(storedIsWhole());
    // The first held lookup belongs to 222222; the restored entry is already ready and asks for
    // none.
    answer(barcodes[0].answer, R"({"brand":"Spyderco","model":"Para 3"})");
    EXPECT_TRUE(storedIsWhole());
    repo->duplicate(u"kept"_s);
    EXPECT_TRUE(storedIsWhole());
    repo->remove(repo->entries()[1].id);
    EXPECT_TRUE(storedIsWhole());
    barcodes[1].answer.fail(std::make_exception_ptr(std::runtime_error("boom")));
    test::drainEvents();
    EXPECT_TRUE(storedIsWhole());
    repo->setPrice(u"kept"_s, std::nullopt);
    ASSERT_TRUE(storedIsWhole());
    // One restored entry plus two codes plus one copy, less the removed one, makes three.
    EXPECT_EQ(storedIds().size(), 3u);
    EXPECT_EQ(decodeIntakeQueue(store.value(kKey))[0].purchasePrice, std::nullopt);
}

TEST_F(IntakeQueueTest, AnEntryRemovedDuringItsLookupStaysRemoved) {
    auto repo = make();
    repo->addBarcode(u"123456"_s);
    test::drainEvents();
    repo->remove(repo->entries()[0].id);
    // The answer arrives for an id that is no longer in the list; it must neither bring the entry
    // back nor reach the store.
    answer(barcodes[0].answer, R"({"brand":"B","model":"M"})");
    EXPECT_TRUE(repo->entries().empty());
    awaitWrites(*repo);
    EXPECT_TRUE(storedIds().empty());
}

TEST_F(IntakeQueueTest, PhotosUploadOnceIdentifyAndRefreshCredits) {
    auto repo = make();
    // An empty picture is refused and adds no entry.
    EXPECT_FALSE(repo->addPhoto({}));
    ASSERT_TRUE(repo->addPhoto("JPEG"));
    test::drainEvents();
    // A copy of the id, since the list may be rebuilt by the steps that follow.
    const QString id = repo->entries()[0].id;
    EXPECT_EQ(repo->localPhoto(id), QByteArray("JPEG"));
    ASSERT_EQ(uploads.size(), 1u);
    uploads[0].answer.complete(u"https://img/1.jpg"_s);
    test::drainEvents();
    EXPECT_EQ(repo->entries()[0].photoUrl, u"https://img/1.jpg"_s);
    ASSERT_EQ(identifications.size(), 1u);
    // The upload has succeeded and only the identification fails, so the entry keeps its photo
    // address for the retry. The shown text comes from the failure's kind and not from its message
    // "Out.".
    identifications[0].answer.fail(std::make_exception_ptr(ApiException(402, u"no_credits"_s, u"Out."_s)));
    test::drainEvents();
    EXPECT_EQ(repo->entries()[0].status, IntakeStatus::failed);
    EXPECT_EQ(repo->entries()[0].error, u"You're out of credits."_s);
    // Credits are refreshed after a failed identification as well as after an answered one; the
    // second attempt below brings the count to 2.
    EXPECT_EQ(creditRefreshes, 1);

    // The retry identifies the stored address again; nothing is uploaded twice.
    repo->retry(id);
    test::drainEvents();
    EXPECT_EQ(uploads.size(), 1u);
    ASSERT_EQ(identifications.size(), 2u);
    EXPECT_EQ(identifications[1].argument, u"https://img/1.jpg"_s);
    // A result without a match is not a failure: the entry goes to needsDetails, with the reason
    // as its note and the photo as the draft's cover image.
    IdentifyResult notFound;
    notFound.reason = u"Too blurry."_s;
    identifications[1].answer.complete(notFound);
    test::drainEvents();
    EXPECT_EQ(repo->entries()[0].status, IntakeStatus::needsDetails);
    EXPECT_EQ(repo->entries()[0].error, u"Too blurry. No credits were charged."_s);
    EXPECT_EQ(repo->entries()[0].draft["cover_image_url"], "https://img/1.jpg");
    EXPECT_EQ(creditRefreshes, 2);

    // A copy of it keeps the photo and the note, under a new id.
    repo->duplicate(id);
    ASSERT_EQ(repo->entries().size(), 2u);
    const IntakeEntry& copy = repo->entries()[1];
    EXPECT_NE(copy.id, id);
    EXPECT_EQ(copy.status, IntakeStatus::needsDetails);
    EXPECT_EQ(copy.error, repo->entries()[0].error);
    EXPECT_EQ(repo->localPhoto(copy.id), QByteArray("JPEG"));
    // The pattern of a random (version 4) UUID: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s)
                    .match(copy.id)
                    .hasMatch());
}

TEST_F(IntakeQueueTest, SaveLockedEntriesKeepTheirPriceAndAreNotCopied) {
    IntakeEntry locked;
    locked.id = u"locked"_s;
    locked.status = IntakeStatus::ready;
    locked.draft = Json::parse(R"({"brand":"B","model":"M"})");
    // A stored payload marks a save that had begun. Its write map is frozen, so a later change of
    // price would leave the entry different from what may already have been inserted.
    locked.savePayload = Json::parse(R"({"brand":"B"})");
    locked.purchasePrice = 10;
    store.insert(kKey, encodeIntakeQueue({locked}));
    auto repo = make();
    ASSERT_EQ(repo->entries().size(), 1u);
    EXPECT_EQ(repo->entries()[0].status, IntakeStatus::failed); // the save was cut short
    repo->setPrice(u"locked"_s, 20);
    repo->duplicate(u"locked"_s);
    repo->retry(u"locked"_s);
    ASSERT_EQ(repo->entries().size(), 1u);
    EXPECT_EQ(repo->entries()[0].purchasePrice, 10);
    // The retry did not turn into a barcode lookup either.
    EXPECT_TRUE(barcodes.empty());
}

TEST_F(IntakeQueueTest, RestoreMergesBeforeAnyWriteAndResumesFreeLookups) {
    IntakeEntry scanning;
    scanning.id = u"scan"_s;
    scanning.code = u"123456"_s;
    IntakeEntry identifying;
    identifying.id = u"photo"_s;
    identifying.source = IntakeSource::photo;
    // An uploaded photo without a result: identifying it again costs a credit, so the restore
    // leaves that to the member. The barcode entry above is free and resumes by itself.
    identifying.photoUrl = u"https://img/2.jpg"_s;
    heldRead.emplace();
    auto repo = make();
    EXPECT_EQ(readKeys, QStringList{kKey});

    // Captured while the store is read: kept, after the restored entries, and nothing written yet.
    repo->addBarcode(u"654321"_s);
    test::drainEvents();
    // A write at this point would replace the stored list with the one captured code and lose the
    // two entries still being read.
    EXPECT_EQ(writes, 0);
    heldRead->complete(encodeIntakeQueue({scanning, identifying}));
    test::drainEvents();
    awaitWrites(*repo);

    ASSERT_EQ(repo->entries().size(), 3u);
    EXPECT_EQ(repo->entries()[0].id, u"scan"_s);
    EXPECT_EQ(repo->entries()[1].id, u"photo"_s);
    EXPECT_EQ(repo->entries()[1].status, IntakeStatus::failed);
    EXPECT_EQ(repo->entries()[1].error,
              u"Identification was interrupted when the app closed — retry costs 1 credit."_s);
    EXPECT_EQ(repo->entries()[2].code, u"654321"_s);
    // The captured code was looked up while the read was held, so it comes first here although its
    // entry stands last in the list.
    ASSERT_EQ(barcodes.size(), 2u);
    EXPECT_EQ(barcodes[1].argument, u"123456"_s); // looked up again, for free
    EXPECT_EQ(storedIds(), (std::vector{u"scan"_s, u"photo"_s, repo->entries()[2].id}));
    EXPECT_TRUE(identifications.empty());
}

TEST_F(IntakeQueueTest, AnUnreadableStoreStartsEmptyAndAFailedWriteChangesNothing) {
    // Valid JSON, but an object where a list is expected. The queue starts empty and must still
    // accept entries.
    store.insert(kKey, u"{\"not\":\"a list\"}"_s);
    auto repo = make();
    EXPECT_TRUE(repo->entries().empty());
    failWrites = true;
    repo->addBarcode(u"123456"_s);
    awaitWrites(*repo);
    EXPECT_EQ(repo->entries().size(), 1u);
    EXPECT_EQ(store.value(kKey), u"{\"not\":\"a list\"}"_s);
    failWrites = false;
    // The finished lookup changes the entry and so causes a new write. As that write carries the
    // whole list, it also makes up for the one that failed.
    answer(barcodes[0].answer, R"({"brand":"B","model":"M"})");
    awaitWrites(*repo);
    EXPECT_EQ(storedIds().size(), 1u);
}

TEST_F(IntakeQueueTest, SignedOutNothingIsReadOrStored) {
    auto repo = make(std::nullopt);
    // The queue still works in memory without a member; it just has no key to read from or write
    // to.
    EXPECT_TRUE(repo->addBarcode(u"123456"_s));
    test::drainEvents();
    EXPECT_TRUE(readKeys.isEmpty());
    EXPECT_EQ(writes, 0);
}

TEST_F(IntakeQueueTest, AfterDisposeLateResultsAndQueuedJobsAreDropped) {
    auto repo = make();
    // One code more than the lookup limit, so that a job is still waiting when the queue is
    // disposed.
    for (const char* code : {"111111", "222222", "333333", "444444"})
        repo->addBarcode(QString::fromLatin1(code));
    test::drainEvents();
    ASSERT_EQ(barcodes.size(), 3u);
    // This has to be a copy: entries() returns a reference to the live list, which would always
    // equal itself.
    const auto before = repo->entries();
    const int writesBefore = writes;
    repo->dispose();
    // Completing a lookup would normally fill in its entry and start the fourth. After dispose()
    // it does neither, and no write follows.
    answer(barcodes[0].answer, R"({"brand":"B","model":"M"})");
    EXPECT_EQ(barcodes.size(), 3u); // the fourth never starts
    EXPECT_EQ(repo->entries(), before);
    EXPECT_FALSE(repo->addBarcode(u"555555"_s));
    test::drainEvents();
    EXPECT_EQ(writes, writesBefore);
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_cache_store.h"

#include "core/io/atomic_file.h"
#include "core/json/json_padded.h"
#include "core/offline/offline_paths.h"
#include "core/prefs/preferences.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace dadav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::drainEvents;
using test::runTask;

// Drives the cache store through its coroutine calls against a real temporary folder, a clock
// moved by hand and hooks that read the fixture's own fields. The race tests start a task, hold
// its fetch at a gate or leave it queued, run a competing write, mark, clear or sign-out, and then
// let the first one finish. Results are mostly checked in the files themselves, so that a wrong
// answer from the store's own reads can't hide a wrong write. The later tests do the same for
// seeding and batch writes, where several operations overlap on one member.
const QString kMember = QStringLiteral("member-1");
// The hand-written entry texts further down spell this key out, and an entry is sound when the key
// inside it matches the one it is read under. Change them together, or the sound cases turn into
// foreign ones.
const QString kList = QStringLiteral("vault:list:archived=0:sold=0");

// The file must exist, because the result of the read is dereferenced unchecked.
Json readFileJson(const fs::path& file) {
    return parseJson(*readWholeFile(file));
}

// Goes round the store, so no epoch moves and no hook is asked. The parent folders are created
// first; given the member folder's own path, it therefore leaves a plain file where that folder
// belongs. The stream is a temporary, closed at the end of its statement, so the text is on hand
// for the next read.
void writeRaw(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::vector<std::string> fileNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that can't be opened gives an empty list instead of an
    // exception, which lets callers ask about a member folder that was never created.
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified, and callers compare the names with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A fetch the test answers by hand, counting its calls.
struct ScriptedFetch {
    int calls = 0;
    // Each call waits here. Completing it before the fetch starts makes the fetch run straight
    // through, as the failing miss in the file system error test does.
    Completer<void> gate;
    Json value;
    bool fail = false;

    // The function refers back to this object, so the object has to outlive each fetch started
    // from it.
    OfflineCacheStore::Fetch fn() {
        return [this]() -> QCoro::Task<Json> {
            // Counted before the wait, so that a test can see the fetch has started while the gate
            // is still shut.
            ++calls;
            co_await gate.future();
            // Read after the gate, like the value, so a test may set either one until it opens the
            // gate.
            if (fail)
                throw std::runtime_error("backend unreachable");
            co_return value;
        };
    }
};

// Holds its own copy of the value but only a pointer to the counter: the counter must live until a
// background refresh using this fetch has ended. A null pointer means nobody counts.
OfflineCacheStore::Fetch answer(Json value, int* calls = nullptr) {
    return [value, calls]() -> QCoro::Task<Json> {
        if (calls)
            ++*calls;
        co_return value;
    };
}

class OfflineCacheStoreTest : public ::testing::Test {
protected:
    // The hooks look at the fixture's fields each time they are called, so a test can sign the
    // member out or switch Offline access off while an operation is under way. An empty signedIn
    // matches no member.
    OfflineCacheStoreTest()
        : store(dir.path(),
                {.isCurrentUser = [this](const QString& m) { return signedIn && m == *signedIn; },
                 .isOfflineAccessEnabled = [this](const QString&) { return offlineOn; },
                 .notifyChanged = [this] { ++revision; }},
                clock) {}

    // The body of a destructor runs before the members go, so work still queued finishes while the
    // store, the clock and the folder exist.
    ~OfflineCacheStoreTest() override { drainEvents(); }

    Json get(const QString& key, OfflineCacheStore::Fetch fetch, bool force = false) {
        return runTask(store.getOrFetchJson(key, kMember, std::move(fetch), force));
    }
    // The result tells whether the stored data changed, not whether a file was written: writing
    // the same data again gives false although the file is renewed.
    bool write(const QString& key, Json data, OfflineWriteOptions options = {}) {
        return runTask(store.writeJson(kMember, key, std::move(data), std::move(options)));
    }
    fs::path entry(const QString& key) const { return store.entryFile(kMember, key); }
    Json storedData(const QString& key) const { return readFileJson(entry(key))["data"]; }
    // Looks at the member folder's top level and not into the outbox. A missing folder counts as
    // having none, so tests that expect entries check those separately.
    bool noTemporaryFiles() const {
        for (const auto& name : fileNames(store.memberFolder(kMember)))
            if (name.ends_with(".tmp"))
                return false;
        return true;
    }

    TempDir dir;
    test::ManualClock clock;
    std::optional<QString> signedIn = kMember;
    bool offlineOn = true;
    // Counts the change notifications. Tests compare it with a value taken just before the step in
    // question.
    int revision = 0;
    // Declared last because it is built from the folder and the clock, and is destroyed before the
    // fields its hooks read.
    OfflineCacheStore store;
};

TEST_F(OfflineCacheStoreTest, EntryFilesLiveUnderBase64UrlNamesAndKeepTheirLayout) {
    EXPECT_EQ(encodeOfflineName(QStringLiteral("a?b>")), "YT9iPg"); // "/"-free alphabet, no padding
    // In UTF-8 the text is C3 BC 7E 7E. Its fourth group of six bits is 62, which plain base64
    // writes as "+" and the URL alphabet as "-"; the last byte gives "fg", with the "==" padding
    // left out.
    EXPECT_EQ(encodeOfflineName(QStringLiteral("ü~~")), "w7x-fg");
    ASSERT_TRUE(write(kList, Json::array({Json{{"id", "k1"}, {"price", 3.0}}})));
    const fs::path file =
        dir.path() / "dadav_offline_v1" / encodeOfflineName(kMember) / (encodeOfflineName(kList) + ".json");
    ASSERT_EQ(entry(kList), file);
    // Compared as text and not as a document, which pins the order of the fields, the six-digit
    // fraction of the time and the price staying 3.0.
    EXPECT_EQ(
        readWholeFile(file)->toStdString(),
        R"({"version":1,"key":"vault:list:archived=0:sold=0","fetched_at":"2026-01-01T12:00:00.000000Z",)"
        R"("data":[{"id":"k1","price":3.0}]})");
    // An empty id would encode to an empty name, and the path would then be the folder that holds
    // the members' folders. Deleting that member's data would reach the others, so the id is
    // refused.
    EXPECT_THROW((void)store.memberFolder(QString()), std::invalid_argument);
}

TEST_F(OfflineCacheStoreTest, WithOfflineAccessOffEveryReadFetchesAndNothingIsStored) {
    offlineOn = false;
    int calls = 0;
    EXPECT_EQ(get(kList, answer(Json::array({1}), &calls)), Json::array({1}));
    EXPECT_EQ(get(kList, answer(Json::array({2}), &calls)), Json::array({2}));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(write(kList, Json::array()));
    // A refused write does not even create the root folder.
    EXPECT_FALSE(fs::exists(dir.path() / "dadav_offline_v1"));
    // The option lifts the Offline access check for this one write. It returns true because there
    // was no entry before.
    EXPECT_TRUE(write(kList, Json::array(), {.allowWhenDisabled = true}));
}

TEST_F(OfflineCacheStoreTest, AMissFetchesAndStoresThenTheCopyAnswers) {
    int calls = 0;
    EXPECT_EQ(get(kList, answer(Json::array({1}), &calls)), Json::array({1}));
    EXPECT_EQ(get(kList, answer(Json::array({2}), &calls)), Json::array({1}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(revision, 0); // a miss stores quietly
}

TEST_F(OfflineCacheStoreTest, FreshUnderSixtySecondsAndOneBackgroundRefreshForManyReadersAtSixty) {
    ASSERT_TRUE(write(kList, Json::array({"old"})));
    ScriptedFetch fetch;
    fetch.value = Json::array({"new"});
    // One tenth of a second short of the limit. The next step adds the missing 100 ms, so the age
    // is exactly 60 seconds, which already counts as stale.
    clock.advance(59'900ms);
    EXPECT_EQ(get(kList, fetch.fn()), Json::array({"old"}));
    EXPECT_EQ(fetch.calls, 0);
    EXPECT_FALSE(store.isRefreshing(kMember, kList));

    clock.advance(100ms);
    // A QCoro task starts running when it is created, so the five reads overlap before any of them
    // is awaited.
    std::vector<QCoro::Task<Json>> readers;
    for (int i = 0; i < 5; ++i)
        readers.push_back(store.getOrFetchJson(kList, kMember, fetch.fn()));
    for (auto& reader : readers)
        EXPECT_EQ(runTask(std::move(reader)), Json::array({"old"})); // answered without waiting
    // The gate is still shut here: the readers got their answers without the fetch, and the five
    // of them share one refresh.
    EXPECT_EQ(fetch.calls, 1);
    EXPECT_TRUE(store.isRefreshing(kMember, kList));

    const int before = revision;
    fetch.gate.complete();
    ASSERT_TRUE(test::processEventsUntil([&] { return !store.isRefreshing(kMember, kList); }, 2s));
    // One rise for the refresh, however many readers asked for it.
    EXPECT_EQ(revision, before + 1);
    EXPECT_EQ(get(kList, fetch.fn()), Json::array({"new"}));
    // The refreshed entry carries the current clock time, so this read finds it fresh and starts
    // no further fetch.
    EXPECT_EQ(fetch.calls, 1);
}

TEST_F(OfflineCacheStoreTest, ABackgroundRefreshFailureKeepsTheCopy) {
    ASSERT_TRUE(write(kList, Json::array({"old"})));
    clock.advance(61s);
    ScriptedFetch fetch;
    fetch.fail = true;
    EXPECT_EQ(get(kList, fetch.fn()), Json::array({"old"}));
    // The fetch now throws inside the background refresh. No reader is waiting for it, so the
    // error must end there and still clear the refreshing state, or the wait below would time out.
    fetch.gate.complete();
    ASSERT_TRUE(test::processEventsUntil([&] { return !store.isRefreshing(kMember, kList); }, 2s));
    EXPECT_EQ(storedData(kList), Json::array({"old"}));
}

// A window's store can go while a refresh it started still waits for the backend: the refresh then
// ends where it is, asking the gone store's hooks nothing and writing nothing.
TEST_F(OfflineCacheStoreTest, ARefreshThatOutlivesItsStoreEndsWithoutIt) {
    ASSERT_TRUE(write(kList, Json::array({"old"})));
    clock.advance(60s);
    int checks = 0;
    // A second store over the same folder, held by pointer so that it can be destroyed in the
    // middle of its refresh. It reads the entry the fixture's store has just written.
    auto gone = std::make_unique<OfflineCacheStore>(
        dir.path(),
        OfflineCacheHooks{.isCurrentUser = [&checks](const QString& m) { return ++checks, m == kMember; },
                          .isOfflineAccessEnabled = [](const QString&) { return true; },
                          .notifyChanged = [] {}},
        clock);
    ScriptedFetch fetch;
    fetch.value = Json::array({"late"});
    EXPECT_EQ(runTask(gone->getOrFetchJson(kList, kMember, fetch.fn())), Json::array({"old"}));
    ASSERT_TRUE(gone->isRefreshing(kMember, kList));
    gone.reset();
    // Taken after the store is gone, so that a question asked during its destruction is not
    // mistaken for one from the late refresh.
    const int checksWhileItStood = checks;

    fetch.gate.complete();
    // There is no store left to ask whether the refresh has ended, so the event loop is run dry
    // instead.
    drainEvents();
    EXPECT_EQ(checks, checksWhileItStood);
    EXPECT_EQ(storedData(kList), Json::array({"old"}));
}

TEST_F(OfflineCacheStoreTest, CorruptOrForeignFilesAreDeletedAndFetchedAgain) {
    // Each text breaks one condition: it doesn't parse, is not an object, has another version,
    // names a key that differs in its last digit, lacks the fetch time, or has one that can't be
    // parsed.
    const std::vector<std::string> cases = {
        "not json",
        R"([1,2])",
        R"({"version":2,"key":"vault:list:archived=0:sold=0","fetched_at":"2026-01-01T12:00:00Z","data":[]})",
        R"({"version":1,"key":"vault:list:archived=0:sold=1","fetched_at":"2026-01-01T12:00:00Z","data":[]})",
        R"({"version":1,"key":"vault:list:archived=0:sold=0","data":[]})",
        R"({"version":1,"key":"vault:list:archived=0:sold=0","fetched_at":"yesterday","data":[]})",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        writeRaw(entry(kList), text);
        EXPECT_FALSE(runTask(store.readJson(kMember, kList)).has_value());
        EXPECT_FALSE(fs::exists(entry(kList)));
        int calls = 0;
        // The read above deleted the file, so it is put back to show that getOrFetchJson also
        // treats it as a miss.
        writeRaw(entry(kList), text);
        EXPECT_EQ(get(kList, answer(Json::array({"fresh"}), &calls)), Json::array({"fresh"}));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(storedData(kList), Json::array({"fresh"}));
        fs::remove(entry(kList));
    }
}

// A data reader that keeps the text it was given, read as a document to compare.
std::any dataAsJson(std::string_view data) {
    // Makes its own copy of the text, which lasts only for the reader's call. The value is stored
    // as a Json, the exact type that the casts in the tests must name.
    return parseJson(QByteArray(data.data(), qsizetype(data.size())));
}

TEST_F(OfflineCacheStoreTest, ReadingAnEntrysDataAsTextAgreesWithReadingTheDocument) {
    // The fields without their braces, so that a case can put the data, extra fields or broken
    // text behind them.
    const std::string head =
        R"("version":1,"key":"vault:list:archived=0:sold=0","fetched_at":"2026-01-01T12:00:00Z")";
    // The cases carry no expected values: readJson on the same bytes is the reference. Some are
    // sound up to the end of the data and break after it, such as the " x" behind the closing
    // brace, so a reader may have been given good data and its value must still be thrown away.
    const std::vector<std::string> cases = {
        "{" + head + R"(,"data":[{"id":"k1","price":3.0},null]})",
        "{" + head + R"(,"data":{"a":[1,{"b":"\u00fc"}]}})",
        "{" + head + R"(,"data":"text"})",
        "{" + head + R"(,"data":12 } )" + "\n",
        "{" + head + "}", // no data: null
        R"({"data":[1],"fetched_at":"2026-01-01T12:00:00Z","key":"vault:list:archived=0:sold=0","version":1})",
        R"({"version":1.0,"key":"vault:list:archived=0:sold=0","fetched_at":"2026-01-01T12:00:00Z","data":[2]})",
        "{" + head + R"(,"data":[3],"extra":true})",
        "{" + head + R"(,"data":[4],"data":[5]})",
        " {\n " + head + ",\n \"data\" : [ 6 , 7 ]\n }\n",
        // Corrupt or foreign: none, and the file goes.
        "{" + head + R"(,"data":[1,2})",
        "{" + head + R"(,"data":[1,2]} x)",
        "{" + head + R"(,"data":[1,]})",
        "{" + head + R"(,"data":[1]})" + "\xff",
        R"({"version":2,"key":"vault:list:archived=0:sold=0","fetched_at":"2026-01-01T12:00:00Z","data":[]})",
        R"({"version":1,"key":"vault:list:archived=0:sold=1","fetched_at":"2026-01-01T12:00:00Z","data":[]})",
        R"({"version":1,"key":"vault:list:archived=0:sold=0","fetched_at":"yesterday","data":[]})",
        "",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        writeRaw(entry(kList), text);
        const std::optional<OfflineCacheRead> read = runTask(store.readWith(kMember, kList, dataAsJson));
        // Noted before the file is written again, since the first read deletes a corrupt entry and
        // the second read needs the same bytes.
        const bool kept = fs::exists(entry(kList));
        writeRaw(entry(kList), text);
        const std::optional<OfflineCacheEntry> expected = runTask(store.readJson(kMember, kList));
        ASSERT_EQ(read.has_value(), expected.has_value());
        EXPECT_EQ(kept, expected.has_value());
        if (expected) {
            EXPECT_EQ(std::any_cast<Json>(read->value), expected->data);
            EXPECT_EQ(read->fetchedAt, expected->fetchedAt);
        }
        fs::remove(entry(kList));
    }
}

// Whether the data's text was handed out where it lies in a buffer declared padded, and its document.
std::any dataWhereItLies(std::string_view data) {
    // The cast in the test names std::pair<bool, Json>, and std::any matches exact types only, so
    // the comparison has to stay a bool.
    return std::pair(PaddedJsonText::readableFrom(data) != 0,
                     parseJson(QByteArray(data.data(), qsizetype(data.size()))));
}

TEST_F(OfflineCacheStoreTest, EntriesLargerAndSmallerThanTheReadBeforeAreReadInPlace) {
    // One member's reads share their worker's buffer: it grows, and a later, shorter entry shows none
    // of an earlier one's bytes.
    for (const int items : {3, 40'000, 1, 90'000, 0}) {
        SCOPED_TRACE(items);
        Json data = Json::array();
        // Strings and numbers take turns, so the entries differ in content as well as length; zero
        // items leaves the two characters "[]".
        for (int i = 0; i < items; ++i)
            data.push_back(i % 2 ? Json(i) : Json("item " + std::to_string(i)));
        ASSERT_TRUE(write(kList, data));
        const std::optional<OfflineCacheRead> read = runTask(store.readWith(kMember, kList, dataWhereItLies));
        ASSERT_TRUE(read.has_value());
        const auto [inPlace, document] = std::any_cast<std::pair<bool, Json>>(read->value);
        EXPECT_TRUE(inPlace);
        EXPECT_EQ(document, data);
    }
    // The counter-check: text outside such a buffer gives zero, so the nonzero answers above do
    // say something about where the data lay.
    EXPECT_EQ(PaddedJsonText::readableFrom("[]"), 0u);
}

TEST_F(OfflineCacheStoreTest, WhatTheDataReaderRefusesInASoundEntryReachesTheCaller) {
    ASSERT_TRUE(write(kList, Json::array({1})));
    // Stands for a reader that finds well-formed data of the wrong shape. That is an error for the
    // caller, not a corrupt file, so the entry has to survive it.
    const auto refuse = [](std::string_view) -> std::any { throw JsonFormatError("price", "wrong type"); };
    EXPECT_THROW((void)runTask(store.readWith(kMember, kList, refuse)), JsonFormatError);
    EXPECT_TRUE(fs::exists(entry(kList)));
    // A corrupt entry reads as none whatever the reader says of it.
    writeRaw(entry(kList),
             R"({"version":1,"key":"vault:list:archived=0:sold=0","fetched_at":"x","data":[1})");
    // Both the fetch time and the data are broken here. The result must be none and not the
    // reader's exception, whether or not the reader was called before the damage was found.
    EXPECT_FALSE(runTask(store.readWith(kMember, kList, refuse)).has_value());
    EXPECT_FALSE(fs::exists(entry(kList)));
}

TEST_F(OfflineCacheStoreTest, GetOrFetchWithAnswersTheReadEntryAndRefreshesItAtSixtySeconds) {
    int calls = 0;
    // The variant tells where the answer came from: a miss gives the fetched Json, while a stored
    // entry gives the std::any made by the reader.
    auto first =
        runTask(store.getOrFetchWith(kList, kMember, answer(Json::array({1}), &calls), false, dataAsJson));
    ASSERT_TRUE(std::holds_alternative<Json>(first));
    EXPECT_EQ(std::get<Json>(first), Json::array({1}));
    EXPECT_EQ(storedData(kList), Json::array({1}));

    auto second =
        runTask(store.getOrFetchWith(kList, kMember, answer(Json::array({2}), &calls), false, dataAsJson));
    ASSERT_TRUE(std::holds_alternative<std::any>(second));
    EXPECT_EQ(std::any_cast<Json>(std::get<std::any>(second)), Json::array({1}));
    EXPECT_EQ(calls, 1);

    clock.advance(61s);
    auto stale =
        runTask(store.getOrFetchWith(kList, kMember, answer(Json::array({3}), &calls), false, dataAsJson));
    EXPECT_EQ(std::any_cast<Json>(std::get<std::any>(stale)), Json::array({1}));
    // The stale answer comes back before its refresh is done, so the call count and the file are
    // checked only after the refresh has ended.
    ASSERT_TRUE(test::processEventsUntil([&] { return !store.isRefreshing(kMember, kList); }, 2s));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(storedData(kList), Json::array({3}));

    auto forced =
        runTask(store.getOrFetchWith(kList, kMember, answer(Json::array({4}), &calls), true, dataAsJson));
    EXPECT_EQ(std::get<Json>(forced), Json::array({4}));
    offlineOn = false;
    auto off =
        runTask(store.getOrFetchWith(kList, kMember, answer(Json::array({5}), &calls), false, dataAsJson));
    EXPECT_EQ(std::get<Json>(off), Json::array({5}));
    // With Offline access off the fetched 5 goes to the caller alone; the copy from the forced
    // fetch stays on disk untouched.
    EXPECT_EQ(storedData(kList), Json::array({4}));
}

TEST_F(OfflineCacheStoreTest, ADirectWriteBeatsAForcedFetchInFlight) {
    ASSERT_TRUE(write(kList, Json::array({"first"})));
    ScriptedFetch fetch;
    fetch.value = Json::array({"fetched"});
    auto forced = store.getOrFetchJson(kList, kMember, fetch.fn(), true);
    // The entry is read on the file worker first; the fetch starts once that read is back.
    ASSERT_TRUE(test::processEventsUntil([&] { return fetch.calls == 1; }, 2s));
    // Written while the fetch is held at its gate. The fetched value belongs to an earlier state
    // of the key, so its later store must be dropped.
    ASSERT_TRUE(write(kList, Json::array({"direct"})));
    fetch.gate.complete();
    EXPECT_EQ(runTask(std::move(forced)), Json::array({"fetched"})); // the caller still gets its value
    EXPECT_EQ(storedData(kList), Json::array({"direct"}));
    EXPECT_TRUE(noTemporaryFiles());
}

TEST_F(OfflineCacheStoreTest, ADirectWriteBeatsABackgroundRefreshInFlight) {
    ASSERT_TRUE(write(kList, Json::array({"old"})));
    clock.advance(60s);
    ScriptedFetch fetch;
    fetch.value = Json::array({"refreshed"});
    (void)get(kList, fetch.fn());
    ASSERT_TRUE(write(kList, Json::array({"direct"})));
    // Taken after the direct write, whose own notification would otherwise be counted as the
    // refresh's.
    const int before = revision;
    fetch.gate.complete();
    ASSERT_TRUE(test::processEventsUntil([&] { return !store.isRefreshing(kMember, kList); }, 2s));
    EXPECT_EQ(storedData(kList), Json::array({"direct"}));
    EXPECT_EQ(revision, before + 1); // screens re-read what won
}

TEST_F(OfflineCacheStoreTest, ClearUserDuringARefreshLeavesNoFile) {
    ASSERT_TRUE(write(kList, Json::array({"old"})));
    clock.advance(60s);
    ScriptedFetch refresh;
    refresh.value = Json::array({"late"});
    (void)get(kList, refresh.fn());
    // A miss on a second key, so that a background refresh and a fetch with a waiting caller are
    // both in flight when the member is cleared.
    ScriptedFetch miss;
    miss.value = Json::array({"late"});
    auto missRead = store.getOrFetchJson(QStringLiteral("vault:portfolio-summary"), kMember, miss.fn());
    runTask(store.clearUser(kMember, false));
    EXPECT_FALSE(fs::exists(store.memberFolder(kMember)));
    refresh.gate.complete();
    miss.gate.complete();
    EXPECT_EQ(runTask(std::move(missRead)), Json::array({"late"}));
    ASSERT_TRUE(test::processEventsUntil([&] { return !store.isRefreshing(kMember, kList); }, 2s));
    drainEvents();
    // Checked again after both fetches have ended, because a late write would have created the
    // folder anew.
    EXPECT_FALSE(fs::exists(store.memberFolder(kMember)));
}

TEST_F(OfflineCacheStoreTest, ARefreshForAMemberWhoSignedOutWritesNothing) {
    ASSERT_TRUE(write(kList, Json::array({"old"})));
    clock.advance(60s);
    ScriptedFetch fetch;
    fetch.value = Json::array({"theirs"});
    (void)get(kList, fetch.fn());
    // The refresh started for the first member and ends while another one is signed in. It may
    // neither write nor notify, unlike a refresh that merely lost to a newer write.
    signedIn = QStringLiteral("member-2");
    const int before = revision;
    fetch.gate.complete();
    ASSERT_TRUE(test::processEventsUntil([&] { return !store.isRefreshing(kMember, kList); }, 2s));
    EXPECT_EQ(storedData(kList), Json::array({"old"}));
    EXPECT_EQ(revision, before);
}

TEST_F(OfflineCacheStoreTest, RetainKeysUnderAStaleGuardDeletesNothing) {
    ASSERT_TRUE(write(kList, Json::array()));
    const SnapshotGuard guard{kMember, store.userMutationEpoch(kMember)};
    // Moves the member's mutation epoch although this key has no file, and that alone makes the
    // guard stale.
    runTask(store.invalidate(kMember, QStringLiteral("vault:knife:gone")));
    runTask(store.retainKeys(kMember, {}, guard));
    EXPECT_TRUE(fs::exists(entry(kList)));
    // The same empty set, which means keep no entry, under a current guard. Now the entry goes, so
    // it was the stale guard that protected it above.
    runTask(store.retainKeys(kMember, {}, SnapshotGuard{kMember, store.userMutationEpoch(kMember)}));
    EXPECT_FALSE(fs::exists(entry(kList)));
}

TEST_F(OfflineCacheStoreTest, AWriteRefusedJustBeforeTheRenameLeavesNothingBehind) {
    ASSERT_TRUE(write(kList, Json::array({"kept"})));
    // The member signs out while the bytes are being flushed: the check before the rename refuses.
    int checks = 0;
    // The hook says yes the first time and no from the second time on. The first question comes
    // before the file work, the second just before the rename.
    OfflineCacheStore racing(dir.path(),
                             {.isCurrentUser = [&](const QString&) { return ++checks < 2; },
                              .isOfflineAccessEnabled = [](const QString&) { return true; },
                              .notifyChanged = [] {}},
                             clock);
    EXPECT_FALSE(runTask(racing.writeJson(kMember, kList, Json::array({"lost"}))));
    // Pins the number of questions. One more or one fewer would move the refusal to a different
    // step, and the test would no longer cover the last moment before the rename.
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(storedData(kList), Json::array({"kept"}));
    EXPECT_TRUE(noTemporaryFiles());
}

TEST_F(OfflineCacheStoreTest, WritesForAnotherMemberAreRefused) {
    signedIn = QStringLiteral("someone-else");
    EXPECT_FALSE(write(kList, Json::array()));
    // Nobody signed in is refused in the same way as a different member.
    signedIn.reset();
    EXPECT_FALSE(write(kList, Json::array()));
    EXPECT_FALSE(fs::exists(dir.path() / "dadav_offline_v1"));
}

TEST_F(OfflineCacheStoreTest, IdenticalWritesRewriteTheFileButDoNotRaiseTheRevision) {
    EXPECT_TRUE(write(kList, Json::array({1, 2.5})));
    EXPECT_EQ(revision, 1);
    clock.advance(5s);
    // The data is the same, so the answer is false and the revision stays. The file is still
    // rewritten with the time five seconds later, which makes the copy count as fresh again.
    EXPECT_FALSE(write(kList, Json::array({1, 2.5})));
    EXPECT_EQ(revision, 1);
    EXPECT_EQ(readFileJson(entry(kList))["fetched_at"], "2026-01-01T12:00:05.000000Z");
    EXPECT_TRUE(write(kList, Json::array({1, 2}))); // 2 is not 2.5
    EXPECT_EQ(revision, 2);
}

TEST_F(OfflineCacheStoreTest, ClearUserKeepsOnlyTheOutboxWhenAsked) {
    ASSERT_TRUE(write(kList, Json::array()));
    const fs::path outbox = offlineOutboxFolder(dir.path(), kMember) / "queue_v1.json";
    writeRaw(outbox, R"({"version":1,"entries":[]})");
    // A file in a subfolder that is no cache entry, to show that keeping the outbox spares nothing
    // else.
    writeRaw(store.memberFolder(kMember) / "stray" / "x.bin", "x");
    const int before = revision;
    runTask(store.clearUser(kMember, true));
    EXPECT_EQ(fileNames(store.memberFolder(kMember)), std::vector<std::string>{"outbox"});
    EXPECT_EQ(readWholeFile(outbox)->toStdString(), R"({"version":1,"entries":[]})");
    // One clear raises the revision twice.
    EXPECT_EQ(revision, before + 2);
    runTask(store.clearUser(kMember, false));
    EXPECT_FALSE(fs::exists(store.memberFolder(kMember)));
}

TEST_F(OfflineCacheStoreTest, MarkPrefixStaleMarksEveryMatchingEntryWithOneFinalNotification) {
    const QString knife = QStringLiteral("vault:knife:k1");
    const QString wish = QStringLiteral("wishlist:lists");
    ASSERT_TRUE(write(kList, Json::array({"list"})));
    ASSERT_TRUE(write(knife, Json{{"id", "k1"}}));
    ASSERT_TRUE(write(wish, Json::array()));
    const int before = revision;
    const auto epoch = store.userMutationEpoch(kMember);
    runTask(store.markPrefixStale(kMember, QStringLiteral("vault:")));
    EXPECT_EQ(revision, before + 2);
    // Two of the three entries match the prefix, so the epoch rises by 1 + 2 = 3, while the
    // revision rose by two whatever the number of keys.
    EXPECT_EQ(store.userMutationEpoch(kMember), epoch + 3); // the scan and one per marked key
    // Marking stale sets the fetch time to 1970 and leaves the data alone, so the entry is older
    // than any limit but can still be shown.
    EXPECT_EQ(readFileJson(entry(kList))["fetched_at"], "1970-01-01T00:00:00.000000Z");
    EXPECT_EQ(readFileJson(entry(knife))["fetched_at"], "1970-01-01T00:00:00.000000Z");
    EXPECT_EQ(readFileJson(entry(wish))["fetched_at"], "2026-01-01T12:00:00.000000Z");
    EXPECT_EQ(storedData(knife), (Json{{"id", "k1"}}));
    EXPECT_TRUE(noTemporaryFiles());

    // A marked entry still answers at once and refreshes behind the answer.
    int calls = 0;
    EXPECT_EQ(get(kList, answer(Json::array({"again"}), &calls)), Json::array({"list"}));
    drainEvents();
    EXPECT_EQ(calls, 1);

    const QString other = QStringLiteral("member-2");
    signedIn = other;
    const int quiet = revision;
    runTask(store.markPrefixStale(other, QStringLiteral("vault:")));
    EXPECT_EQ(revision, quiet + 1); // no folder: only the first notification
}

TEST_F(OfflineCacheStoreTest, AMarkDuringARefreshDropsTheRefreshedValue) {
    ASSERT_TRUE(write(kList, Json::array({"old"})));
    clock.advance(60s);
    ScriptedFetch fetch;
    fetch.value = Json::array({"refreshed"});
    (void)get(kList, fetch.fn());
    // The value being fetched may date from before the change that caused the mark, so storing it
    // would hide that change behind a fresh time.
    runTask(store.markStale(kMember, kList));
    fetch.gate.complete();
    ASSERT_TRUE(test::processEventsUntil([&] { return !store.isRefreshing(kMember, kList); }, 2s));
    EXPECT_EQ(storedData(kList), Json::array({"old"}));
    // The mark outlives the dropped refresh, so the next read will refresh again.
    EXPECT_EQ(readFileJson(entry(kList))["fetched_at"], "1970-01-01T00:00:00.000000Z");
}

TEST_F(OfflineCacheStoreTest, InvalidateAndRetainKeysDeleteEntriesAndCancelWritesInFlight) {
    const QString knife = QStringLiteral("vault:knife:k1");
    ASSERT_TRUE(write(kList, Json::array()));
    ASSERT_TRUE(write(knife, Json::object()));
    writeRaw(offlineOutboxFolder(dir.path(), kMember) / "queue_v1.json", R"({"version":1,"entries":[]})");
    // Content that can't be read as an entry. It names no key to keep, so retainKeys removes it
    // too.
    writeRaw(store.memberFolder(kMember) / "junk.json", "{{");

    ScriptedFetch fetch;
    fetch.value = Json::array({"late"});
    auto forced = store.getOrFetchJson(kList, kMember, fetch.fn(), true);
    runTask(store.retainKeys(kMember, {}));
    EXPECT_EQ(fileNames(store.memberFolder(kMember)), std::vector<std::string>{"outbox"});
    fetch.gate.complete();
    (void)runTask(std::move(forced));
    // The fetch began before the keys were removed, so its value must not bring the file back.
    EXPECT_FALSE(fs::exists(entry(kList)));

    ASSERT_TRUE(write(knife, Json::object()));
    const int before = revision;
    runTask(store.invalidate(kMember, knife));
    EXPECT_FALSE(fs::exists(entry(knife)));
    EXPECT_EQ(revision, before + 2);
}

TEST_F(OfflineCacheStoreTest, WriteIfOlderThanSeedsOnlyOverOlderEntries) {
    const QString knife = QStringLiteral("vault:knife:k1");
    // The list time is 12:00:00 and so is the first entry's. Ten seconds later the same list time
    // is refused, since equal is not older; the current time, 12:00:10, is accepted.
    const Timestamp listTime = clock.nowUtc();
    EXPECT_TRUE(runTask(store.writeJsonIfOlderThan(kMember, knife, Json{{"v", 1}}, listTime)));
    clock.advance(10s);
    EXPECT_FALSE(runTask(store.writeJsonIfOlderThan(kMember, knife, Json{{"v", 2}}, listTime)));
    EXPECT_TRUE(runTask(store.writeJsonIfOlderThan(kMember, knife, Json{{"v", 3}}, clock.nowUtc())));
    EXPECT_EQ(storedData(knife), (Json{{"v", 3}}));
    EXPECT_EQ(revision, 0);
    const auto never = [](const std::optional<OfflineCacheEntry>&) { return std::optional<bool>(false); };
    // A time one hour ahead would replace the entry, but the function's answer goes before the
    // comparison.
    EXPECT_FALSE(
        runTask(store.writeJsonIfOlderThan(kMember, knife, Json{{"v", 4}}, clock.nowUtc() + 1h, never)));
    const auto always = [](const std::optional<OfflineCacheEntry>&) { return std::optional<bool>(true); };
    // The reverse: the entry is ten seconds newer than the list time and would be kept, yet the
    // function has it replaced.
    EXPECT_TRUE(runTask(store.writeJsonIfOlderThan(kMember, knife, Json{{"v", 5}}, listTime, always)));
}

// Holds references to the store and to the signed-in member across its waits, so both must outlive
// the task. The results are those of its three writes, in order.
QCoro::Task<std::vector<bool>> guardedJob(OfflineCacheStore& store, std::optional<QString>& signedIn,
                                          SnapshotGuard guard) {
    const QString knife = QStringLiteral("vault:knife:k1");
    const QString other = QStringLiteral("member-2");
    // Literals stay out of the co_await expressions: GCC 12 cannot keep a char array alive there.
    const Json v1{{"v", 1}}, v2{{"v", 2}}, v3{{"v", 3}};
    std::vector<bool> results;
    results.push_back(co_await store.writeJson(kMember, knife, v1, {.guard = guard}));
    // Marks a key other than the one being written. The guard is about the member's mutations as a
    // whole, so the second write is lost all the same.
    co_await store.markStale(kMember, kList);
    results.push_back(co_await store.writeJson(kMember, knife, v2, {.guard = guard}));
    // Another member's writes are not this guard's concern.
    signedIn = other;
    results.push_back(co_await store.writeJson(other, knife, v3, {.guard = guard}));
    signedIn = kMember;
    co_return results;
}

TEST_F(OfflineCacheStoreTest, AGuardedJobLosesItsWritesOnceAMutationStarts) {
    const QString knife = QStringLiteral("vault:knife:k1");
    auto job = store.runSnapshotGuarded(kMember, store.userMutationEpoch(kMember), [&](SnapshotGuard guard) {
        return guardedJob(store, signedIn, guard);
    });
    EXPECT_EQ(runTask(std::move(job)), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(storedData(knife), (Json{{"v", 1}}));
    EXPECT_TRUE(write(knife, Json{{"v", 4}})); // unguarded writes go on
}

TEST_F(OfflineCacheStoreTest, FileSystemErrorsOfAMissWriteReachOnlyAForcedCaller) {
    // A plain file where the member folder should be makes every write fail.
    writeRaw(store.memberFolder(kMember), "in the way");
    // A reader who merely missed still gets the fetched value when it can't be stored. A forced
    // caller, like a direct write, gets the file system error instead.
    EXPECT_EQ(get(kList, answer(Json::array({1}))), Json::array({1}));
    EXPECT_THROW(get(kList, answer(Json::array({1})), true), FileSystemError);
    EXPECT_THROW(write(kList, Json::array()), FileSystemError);
    ScriptedFetch failing;
    failing.fail = true;
    // Opened before the fetch starts, so that it fails without anyone having to answer it.
    failing.gate.complete();
    // Takes the obstacle away, so that the error below comes from the fetch and not from the file.
    // The last check then shows that a failed fetch creates no folder.
    fs::remove(store.memberFolder(kMember));
    EXPECT_THROW(get(kList, failing.fn()), std::runtime_error);
    EXPECT_FALSE(fs::exists(store.memberFolder(kMember)));
}

TEST_F(OfflineCacheStoreTest, SizeCountsEveryFileOfTheMemberFolder) {
    EXPECT_EQ(runTask(store.userSizeBytes(kMember)), 0);
    ASSERT_TRUE(write(kList, Json::array()));
    writeRaw(offlineOutboxFolder(dir.path(), kMember) / "queue_v1.json", "12345");
    // The 5 is the length of "12345" in the outbox folder: the size goes into subfolders and is
    // not limited to cache entries.
    EXPECT_EQ(runTask(store.userSizeBytes(kMember)), std::int64_t(fs::file_size(entry(kList))) + 5);
}

TEST(OfflineAccessCheck, ReadsTheMembersFlagFromPreferences) {
    InMemoryPreferences prefs;
    const auto check = offlineAccessCheckFrom(prefs);
    EXPECT_EQ(offlineAccessPreferenceKeyFor(QStringLiteral("m1")),
              QStringLiteral("offline_access_enabled_v1:m1"));
    EXPECT_FALSE(check(QStringLiteral("m1")));
    // Set after the check was made, so the check has to look into the preferences when it is
    // called and not keep an earlier answer.
    prefs.setBool(QStringLiteral("offline_access_enabled_v1:m1"), true);
    EXPECT_TRUE(check(QStringLiteral("m1")));
    EXPECT_FALSE(check(QStringLiteral("m2")));
}

} // namespace
} // namespace dadav

namespace dadav {
namespace {

// Seeds "item:<id>" from the rows of kList; a row replaces an entry whose "v" is lower.
OfflineSeedRule seedRuleByVersion() {
    // Both functions use nothing but their arguments, because they run on the file worker. A row
    // without a string "id" is passed by before its "v" is looked at; a row with one must have an
    // integer "v".
    return OfflineSeedRule{
        .keyOf = [](const Json& row) -> std::optional<QString> {
            const Json* id = json::member(row, "id");
            return id && id->is_string()
                       ? std::optional<QString>(QStringLiteral("item:") +
                                                QString::fromStdString(id->get<std::string>()))
                       : std::nullopt;
        },
        .shouldReplace = [](const Json& row, const std::optional<OfflineCacheEntry>& present,
                            Timestamp) -> std::optional<bool> {
            if (!present)
                return true;
            // Strictly greater, so a row of the same version leaves the entry as it is.
            return row.at("v").get<int>() > present->data.at("v").get<int>();
        },
    };
}

Json seedRow(const char* id, int v) {
    return Json{{"id", id}, {"v", v}};
}

TEST_F(OfflineCacheStoreTest, ASeedWritesOneEntryPerNewerRowAndSkipsTheRest) {
    ASSERT_TRUE(write(QStringLiteral("item:b"), seedRow("b", 5)));
    ASSERT_TRUE(
        write(kList, Json::array({seedRow("a", 1), seedRow("b", 2), seedRow("c", 3), Json{{"x", 1}}})));
    const int before = revision;
    // The rows "a" and "c" have no entry yet. Row "b" has version 2 against the stored 5, and the
    // last row has no id, which leaves two changes.
    EXPECT_EQ(runTask(store.seedEntriesFromList(kMember, kList, seedRuleByVersion())), 2);
    EXPECT_EQ(storedData(QStringLiteral("item:a")), seedRow("a", 1));
    EXPECT_EQ(storedData(QStringLiteral("item:b")), seedRow("b", 5)); // the newer entry stays
    EXPECT_EQ(storedData(QStringLiteral("item:c")), seedRow("c", 3));
    EXPECT_EQ(revision, before); // seeding tells no screen
    EXPECT_TRUE(noTemporaryFiles());

    // Again with nothing changed: nothing written; an entry removed meanwhile comes back.
    fs::remove(entry(QStringLiteral("item:c")));
    EXPECT_EQ(runTask(store.seedEntriesFromList(kMember, kList, seedRuleByVersion())), 1);
    EXPECT_EQ(storedData(QStringLiteral("item:c")), seedRow("c", 3));
    // An entry rewritten since (an older version) is read again and replaced.
    ASSERT_TRUE(write(QStringLiteral("item:a"), seedRow("a", 0)));
    EXPECT_EQ(runTask(store.seedEntriesFromList(kMember, kList, seedRuleByVersion())), 1);
    EXPECT_EQ(storedData(QStringLiteral("item:a")), seedRow("a", 1));
}

TEST_F(OfflineCacheStoreTest, ASeedWritesNothingFromAStaleListOrForAnotherMember) {
    ASSERT_TRUE(write(kList, Json::array({seedRow("a", 1)})));
    runTask(store.markStale(kMember, kList));
    EXPECT_EQ(runTask(store.seedEntriesFromList(kMember, kList, seedRuleByVersion())), 0);
    EXPECT_FALSE(fs::exists(entry(QStringLiteral("item:a"))));

    // Writing the list anew gives it a current fetch time, so the refusal that follows is due to
    // the signed-in member and not to the stale mark.
    ASSERT_TRUE(write(kList, Json::array({seedRow("a", 2)})));
    signedIn = QStringLiteral("member-2");
    EXPECT_EQ(runTask(store.seedEntriesFromList(kMember, kList, seedRuleByVersion())), 0);
    EXPECT_FALSE(fs::exists(entry(QStringLiteral("item:a"))));
}

TEST_F(OfflineCacheStoreTest, AWriteOrClearDuringASeedWins) {
    ASSERT_TRUE(write(kList, Json::array({seedRow("a", 1), seedRow("b", 1)})));
    auto seeding = store.seedEntriesFromList(kMember, kList, seedRuleByVersion());
    // Started before the event loop gets to finish the seed, so the write overlaps it. Its version
    // 0 is lower than the row's 1 and still wins, since the later operation counts and not the
    // version.
    auto direct = store.writeJson(kMember, QStringLiteral("item:a"), seedRow("a", 0));
    EXPECT_EQ(runTask(std::move(seeding)), 1); // only "b": "a" moved while the batch was staged
    EXPECT_TRUE(runTask(std::move(direct)));
    EXPECT_EQ(storedData(QStringLiteral("item:a")), seedRow("a", 0));
    EXPECT_EQ(storedData(QStringLiteral("item:b")), seedRow("b", 1));

    ASSERT_TRUE(write(kList, Json::array({seedRow("c", 1)})));
    auto seedingAgain = store.seedEntriesFromList(kMember, kList, seedRuleByVersion());
    auto clearing = store.clearUser(kMember, true);
    EXPECT_EQ(runTask(std::move(seedingAgain)), 0);
    runTask(std::move(clearing));
    EXPECT_FALSE(fs::exists(entry(QStringLiteral("item:c"))));
    // The folder may be gone or not after this clear; the check fails only when it exists and
    // holds a temporary file.
    EXPECT_FALSE(fs::exists(store.memberFolder(kMember)) && !noTemporaryFiles());
}

std::vector<OfflineBatchEntry> batchOf(std::initializer_list<std::pair<const char*, int>> rows) {
    std::vector<OfflineBatchEntry> entries;
    for (const auto& [id, v] : rows)
        entries.push_back({QStringLiteral("item:") + QString::fromLatin1(id), seedRow(id, v)});
    return entries;
}

TEST_F(OfflineCacheStoreTest, ABatchWriteStoresEveryEntryAsAWriteWouldAndTheLastOfAKey) {
    ASSERT_TRUE(write(QStringLiteral("item:b"), seedRow("b", 9)));
    const int before = revision;
    runTask(store.writeEntries(kMember, batchOf({{"a", 1}, {"b", 2}, {"a", 3}})));
    EXPECT_EQ(storedData(QStringLiteral("item:a")), seedRow("a", 3));
    EXPECT_EQ(storedData(QStringLiteral("item:b")), seedRow("b", 2)); // replaced, whatever was there
    const Json file = readFileJson(entry(QStringLiteral("item:a")));
    EXPECT_EQ(file["version"], 1);
    EXPECT_EQ(file["key"], "item:a");
    // Compared as a time, so this check does not depend on how the text is formatted.
    EXPECT_EQ(Timestamp::parse(file["fetched_at"].get<std::string>()), clock.nowUtc());
    EXPECT_EQ(revision, before);
    EXPECT_TRUE(noTemporaryFiles());

    // A batch larger than one part: every entry lands, and a key given in two parts keeps the last.
    std::vector<OfflineBatchEntry> large;
    // With 2000 entries to a batch this makes three parts, of 2000, 2000 and 500. The keys repeat
    // after 4400, so "many:5" comes at 5 in the first part and again at 4405 in the third, while
    // "many:4399" is given once.
    for (int i = 0; i < 4500; ++i)
        large.push_back({QStringLiteral("many:") + QString::number(i % 4400), Json{{"i", i}}});
    runTask(store.writeEntries(kMember, std::move(large)));
    EXPECT_EQ(storedData(QStringLiteral("many:5")), (Json{{"i", 4405}}));
    EXPECT_EQ(storedData(QStringLiteral("many:4399")), (Json{{"i", 4399}}));
    EXPECT_TRUE(noTemporaryFiles());

    // Nothing lands with Offline access off, for a member who is not signed in, or under a stale guard.
    const auto stale = SnapshotGuard{kMember, store.userMutationEpoch(kMember) - 1};
    struct Case {
        bool offline;
        std::optional<QString> who;
        std::optional<SnapshotGuard> guard;
    };
    // Each case fails a single condition and meets the other two, so one that is no longer checked
    // would show by its file.
    for (const Case& c : {Case{false, kMember, std::nullopt},
                          Case{true, QStringLiteral("member-2"), std::nullopt}, Case{true, kMember, stale}}) {
        offlineOn = c.offline;
        signedIn = c.who;
        runTask(store.writeEntries(kMember, batchOf({{"c", 1}}), c.guard));
        EXPECT_FALSE(fs::exists(entry(QStringLiteral("item:c"))));
    }
}

TEST_F(OfflineCacheStoreTest, AWriteMarkOrClearDuringABatchWriteWins) {
    // The three entries are still being written when the direct write to "item:a" starts. That
    // write keeps its key, and the rest of the batch lands as usual.
    auto batch = store.writeEntries(kMember, batchOf({{"a", 1}, {"b", 1}, {"c", 1}}));
    auto direct = store.writeJson(kMember, QStringLiteral("item:a"), seedRow("a", 0));
    runTask(std::move(batch));
    EXPECT_TRUE(runTask(std::move(direct)));
    EXPECT_EQ(storedData(QStringLiteral("item:a")), seedRow("a", 0));
    EXPECT_EQ(storedData(QStringLiteral("item:b")), seedRow("b", 1));

    // At this point "b" and "c" are stored with version 1. The mark and the removal both start
    // after the batch, so neither key may end up with version 2.
    auto again = store.writeEntries(kMember, batchOf({{"b", 2}, {"c", 2}}));
    auto marking = store.markStale(kMember, QStringLiteral("item:b"));
    auto removing = store.invalidate(kMember, QStringLiteral("item:c"));
    runTask(std::move(again));
    runTask(std::move(marking));
    runTask(std::move(removing));
    EXPECT_EQ(storedData(QStringLiteral("item:b")), seedRow("b", 1)); // marked stale, not replaced
    EXPECT_EQ(readFileJson(entry(QStringLiteral("item:b")))["fetched_at"], Timestamp::unixEpoch().toIso());
    EXPECT_FALSE(fs::exists(entry(QStringLiteral("item:c"))));

    // A clear has to win over a batch for a key that had no entry before, too: "item:d" must not
    // appear once both are done.
    auto cleared = store.writeEntries(kMember, batchOf({{"d", 1}}));
    auto clearing = store.clearUser(kMember, true);
    runTask(std::move(cleared));
    runTask(std::move(clearing));
    EXPECT_FALSE(fs::exists(entry(QStringLiteral("item:d"))));
    EXPECT_FALSE(fs::exists(store.memberFolder(kMember)) && !noTemporaryFiles());
}

TEST(SnapshotRowIsNewer, ComparesUpdatedAtAndFallsBackToFetchTimes) {
    const auto row = [](const char* updatedAt) { return Json{{"id", "a"}, {"updated_at", updatedAt}}; };
    const Json plain = row("2026-01-01T00:00:00Z");
    // The list lies between the two fetch times used for the entries, a month after one and a
    // month before the other.
    const Timestamp listTime = Timestamp::parse(std::string_view("2026-06-01T00:00:00Z"));
    const Timestamp before = Timestamp::parse(std::string_view("2026-05-01T00:00:00Z"));
    const Timestamp after = Timestamp::parse(std::string_view("2026-07-01T00:00:00Z"));
    struct Case {
        const char* name;
        Json listRow;
        std::optional<OfflineCacheEntry> existing;
        bool expected;
    };
    // Where both rows have a usable "updated_at", the fetch time is chosen to point the other way.
    // The newer list row meets an entry fetched after the list, and the kept entries were fetched
    // before it, so a comparison by fetch time alone would fail these cases.
    const std::vector<Case> cases = {
        {"no entry", plain, std::nullopt, true},
        {"entry not an object", plain, OfflineCacheEntry{Json::array(), after}, true},
        {"list row newer", row("2026-02-01T00:00:00Z"), OfflineCacheEntry{plain, after}, true},
        {"entry newer kept", plain, OfflineCacheEntry{row("2026-02-01T00:00:00Z"), before}, false},
        {"same time kept, however old the entry", plain, OfflineCacheEntry{plain, before}, false},
        {"unparsable, entry older", row("soon"), OfflineCacheEntry{plain, before}, true},
        {"unparsable, entry younger", row("soon"), OfflineCacheEntry{plain, after}, false},
        {"none, entry older", Json{{"id", "a"}}, OfflineCacheEntry{plain, before}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snapshotRowIsNewer(c.listRow, c.existing, listTime), c.expected) << c.name;
}

} // namespace
} // namespace dadav

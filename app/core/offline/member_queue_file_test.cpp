// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/member_queue_file.h"

#include "core/io/atomic_file.h"
#include "core/offline/offline_paths.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

namespace fs = std::filesystem;

// Checks the queue file on a real temporary folder: the exact text written, the strictness of
// reading, the refusal of links and the walk over all members. Files are planted or inspected
// directly beside the queue's own calls, so a test can compare what is on disk with what the queue
// reports. Two members are used to show that their files do not mix.
const QString kA = QStringLiteral("member-a");
const QString kB = QStringLiteral("member-b");

// A file's bytes as text, through the same reader and writer the queue uses.
std::string fileText(const fs::path& file) {
    // A missing file gives empty text instead of an error.
    return readWholeFile(file).value_or(QByteArray()).toStdString();
}
void writeText(const fs::path& file, const std::string& text) {
    writeFileAtomically(file, QByteArray::fromStdString(text));
}

class MemberQueueFileTest : public ::testing::Test {
protected:
    // Every member file that forEachMember handed over, as its entries' JSON text.
    std::vector<std::string> visited() {
        // An exception from the walk passes through, so tests can expect it from this helper too.
        std::vector<std::string> seen;
        queue.forEachMember(
            [&](const std::vector<Json>& entries) { seen.push_back(dumpJsonText(Json(entries))); });
        return seen;
    }

    TempDir dir;
    MemberQueueFile queue{dir.path(), "queue_v1.json"};
};

TEST_F(MemberQueueFileTest, EntriesKeepTheirOrderAndFormInTheMembersOutboxFolder) {
    EXPECT_TRUE(queue.read(kA).empty()); // no file yet
    EXPECT_FALSE(queue.remove(kA));
    // "k1" before "k0" would reveal any sorting, and 3.0 would reveal a price rewritten as the
    // integer 3.
    queue.write(kA, {Json{{"id", "k1"}, {"price", 3.0}}, Json{{"id", "k0"}}});
    EXPECT_EQ(queue.file(kA), offlineOutboxFolder(dir.path(), kA) / "queue_v1.json");
    EXPECT_EQ(fileText(queue.file(kA)), R"({"version":1,"entries":[{"id":"k1","price":3.0},{"id":"k0"}]})");
    EXPECT_FALSE(fs::exists(queue.file(kA).string() + ".tmp"));
    const auto back = queue.read(kA);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(dumpJsonText(back[0]), R"({"id":"k1","price":3.0})");
    EXPECT_TRUE(queue.read(kB).empty()); // every member has a file of their own

    EXPECT_TRUE(queue.remove(kA));
    EXPECT_FALSE(fs::exists(queue.file(kA)));
}

TEST_F(MemberQueueFileTest, AnythingButTheQueuesOwnFormIsUntrustedAndLeftAsItIs) {
    // Each case breaks a different rule: not JSON, not an object, no version, version as text,
    // another version, no entries, entries not a list.
    const std::vector<std::string> cases = {
        "not json",
        R"([])",
        R"({"entries":[]})",
        R"({"version":"1","entries":[]})",
        R"({"version":2,"entries":[]})",
        R"({"version":1})",
        R"({"version":1,"entries":{}})",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        writeText(queue.file(kA), text);
        EXPECT_THROW((void)queue.read(kA), UntrustedQueueFileError);
        // The walk over all members must refuse the same file, and the comparison after it shows
        // that neither refusal rewrote it.
        EXPECT_THROW(visited(), UntrustedQueueFileError);
        EXPECT_EQ(fileText(queue.file(kA)), text);
    }
    // What an entry holds is not the file's business.
    writeText(queue.file(kA), R"({"version":1,"entries":[7,"x"]})");
    EXPECT_EQ(queue.read(kA).size(), 2u);
}

TEST_F(MemberQueueFileTest, ALinkAtTheFileOrItsFolderIsNeverFollowed) {
    const fs::path elsewhere = dir.path() / "elsewhere.json";
    writeText(elsewhere, R"({"version":1,"entries":[]})");
    fs::create_directories(queue.file(kA).parent_path());
    // The link leads to a well-formed queue, so only the link itself can be the reason for the
    // refusal.
    fs::create_symlink(elsewhere, queue.file(kA));
    EXPECT_THROW((void)queue.read(kA), UntrustedQueueFileError);
    EXPECT_THROW(queue.write(kA, {}), FileSystemError);
    EXPECT_EQ(fileText(elsewhere), R"({"version":1,"entries":[]})");

    fs::create_directories(dir.path() / "other");
    // Two levels up from the file is the member's folder. Only that is created, which leaves the
    // outbox folder's name free for the link.
    fs::create_directories(queue.file(kB).parent_path().parent_path());
    fs::create_directory_symlink(dir.path() / "other", queue.file(kB).parent_path());
    EXPECT_THROW((void)queue.read(kB), UntrustedQueueFileError);
    EXPECT_THROW(queue.write(kB, {}), FileSystemError);
    // Nothing may have been written through the link, not even a temporary file.
    EXPECT_TRUE(fs::is_empty(dir.path() / "other"));
}

TEST_F(MemberQueueFileTest, EveryMembersFileIsVisitedAndALinkedMemberFolderIsRefused) {
    EXPECT_TRUE(visited().empty()); // no offline data at all
    queue.write(kA, {Json{{"id", "k1"}}});
    fs::create_directories(offlineMemberFolder(dir.path(), kB)); // a member without a queue
    writeText(offlineCacheRoot(dir.path()) / "stray.txt", "ignored");
    auto seen = visited();
    // Directory order is unspecified, so the result is sorted; "[]" comes first because "]" sorts
    // before "{". It stands for the member without a queue.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"[]", R"([{"id":"k1"}])"}));

    // The link leads to a real folder and is refused all the same.
    fs::create_directory_symlink(dir.path(), offlineCacheRoot(dir.path()) / "linked");
    EXPECT_THROW(visited(), UntrustedQueueFileError);
}

} // namespace
} // namespace dadav

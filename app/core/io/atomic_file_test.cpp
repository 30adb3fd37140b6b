// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/io/atomic_file.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dadav {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "nested" / "file.json";
    writeFileAtomically(target, "old");
    writeFileAtomically(target, "new content");
    EXPECT_EQ(readWholeFile(target), QByteArray("new content"));
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(readWholeFile(dir.path() / "missing"), std::nullopt);
}

TEST(AtomicFile, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
    TempDir dir;
    const fs::path target = dir.path() / "file.json";
    writeFileAtomically(target, "old");
    // A folder standing at the target makes the rename fail after the temporary file was written.
    const fs::path blocked = dir.path() / "blocked";
    fs::create_directories(blocked / "inside");
    EXPECT_THROW(writeFileAtomically(blocked, "x"), FileSystemError);
    EXPECT_FALSE(fs::exists(dir.path() / "blocked.tmp"));
    EXPECT_EQ(readWholeFile(target), QByteArray("old"));
}

TEST(AtomicFile, RefusesASymbolicLinkWhenAsked) {
    TempDir dir;
    const fs::path real = dir.path() / "real";
    writeFileAtomically(real, "kept");
    const fs::path link = dir.path() / "link";
    fs::create_symlink(real, link);
    EXPECT_THROW(writeFileAtomically(link, "x", {.refuseSymlink = true}), FileSystemError);
    EXPECT_EQ(readWholeFile(real), QByteArray("kept"));
}

} // namespace
} // namespace dadav

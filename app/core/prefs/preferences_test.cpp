// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/prefs/preferences.h"

#include "core/io/atomic_file.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

namespace fs = std::filesystem;

TEST(Preferences, SurviveAReloadWithTheirTypesAndLeaveNoTemporaryFile) {
    TempDir dir;
    const fs::path file = dir.path() / "support" / "preferences.json";
    {
        JsonFilePreferences prefs(file);
        prefs.setBool(QStringLiteral("biometric_lock"), true);
        prefs.setInt(QStringLiteral("dadav.count"), 42);
        prefs.setDouble(QStringLiteral("dadav.ratio"), 3.0);
        prefs.setString(QStringLiteral("dadav.vault.sort"), QStringLiteral("name"));
        prefs.setStringList(QStringLiteral("dadav.cols"), {QStringLiteral("a"), QStringLiteral("b")});
        prefs.setString(QStringLiteral("gone"), QStringLiteral("x"));
        prefs.remove(QStringLiteral("gone"));
    }
    JsonFilePreferences reloaded(file);
    EXPECT_EQ(reloaded.getBool(QStringLiteral("biometric_lock")), true);
    EXPECT_EQ(reloaded.getInt(QStringLiteral("dadav.count")), 42);
    EXPECT_EQ(reloaded.getDouble(QStringLiteral("dadav.ratio")), 3.0);
    // A stored real is not a whole number, and a text is not a bool.
    EXPECT_EQ(reloaded.getInt(QStringLiteral("dadav.ratio")), std::nullopt);
    EXPECT_EQ(reloaded.getBool(QStringLiteral("dadav.vault.sort")), std::nullopt);
    EXPECT_EQ(reloaded.getString(QStringLiteral("dadav.vault.sort")), QStringLiteral("name"));
    EXPECT_EQ(reloaded.getStringList(QStringLiteral("dadav.cols")),
              QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(reloaded.contains(QStringLiteral("gone")));
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    EXPECT_NE(readWholeFile(file)->indexOf("3.0"), -1);
}

TEST(Preferences, AReadTellsAValueOfAnotherTypeFromAnAbsentKey) {
    InMemoryPreferences prefs;
    prefs.setString(QStringLiteral("text"), QStringLiteral("5163"));
    prefs.setStringList(QStringLiteral("list"), {QStringLiteral("price")});
    prefs.setInt(QStringLiteral("number"), 5163);
    EXPECT_EQ(prefs.readString(QStringLiteral("text")), QStringLiteral("5163"));
    EXPECT_EQ(prefs.readString(QStringLiteral("absent")), std::nullopt);
    EXPECT_EQ(prefs.readStringList(QStringLiteral("list")), QStringList{QStringLiteral("price")});
    EXPECT_EQ(prefs.readStringList(QStringLiteral("absent")), std::nullopt);
    EXPECT_THROW((void)prefs.readString(QStringLiteral("number")), PreferencesTypeError);
    EXPECT_THROW((void)prefs.readString(QStringLiteral("list")), PreferencesTypeError);
    EXPECT_THROW((void)prefs.readStringList(QStringLiteral("text")), PreferencesTypeError);
    // The getters keep answering nothing for either.
    EXPECT_EQ(prefs.getString(QStringLiteral("number")), std::nullopt);
}

TEST(Preferences, AFailedWriteIsReportedAndChangesNothing) {
    TempDir dir;
    const fs::path file = dir.path() / "preferences.json";
    JsonFilePreferences prefs(file);
    prefs.setString(QStringLiteral("k"), QStringLiteral("before"));
    // A folder in place of the file makes the rename over it fail.
    fs::remove(file);
    fs::create_directories(file / "blocker");
    EXPECT_THROW(prefs.setString(QStringLiteral("k"), QStringLiteral("after")), PreferencesWriteError);
    EXPECT_EQ(prefs.getString(QStringLiteral("k")), QStringLiteral("before"));
    EXPECT_FALSE(fs::exists(dir.path() / "preferences.json.tmp"));

    InMemoryPreferences memory;
    memory.setFailWrites(true);
    EXPECT_THROW(memory.setBool(QStringLiteral("k"), true), PreferencesWriteError);
    EXPECT_FALSE(memory.contains(QStringLiteral("k")));
}

TEST(Preferences, AnUnreadableFileIsSetAsideNotOverwritten) {
    TempDir dir;
    const fs::path file = dir.path() / "preferences.json";
    writeFileAtomically(file, "{not json");
    JsonFilePreferences prefs(file);
    EXPECT_TRUE(prefs.keys().isEmpty());
    prefs.setBool(QStringLiteral("k"), true);
    EXPECT_EQ(readWholeFile(fs::path(file.string() + ".corrupt")), QByteArray("{not json"));
}

TEST(Preferences, HostileFilesAreSetAsideAndStartUpGoesOn) {
    const QByteArray cases[] = {
        "{\"zoom\": 1e400}",
        "{\"count\": " + QByteArray(401, '9') + "}",
        "{\"deep\": " + QByteArray(12000, '[') + QByteArray(12000, ']') + "}",
        "[\"not\", \"an object\"]",
        "{\"k\": \"\xff\"}",
    };
    for (const QByteArray& bytes : cases) {
        TempDir dir;
        const fs::path file = dir.path() / "preferences.json";
        writeFileAtomically(file, bytes);
        std::optional<JsonFilePreferences> prefs;
        ASSERT_NO_THROW(prefs.emplace(file)) << bytes.left(30).toStdString();
        EXPECT_TRUE(prefs->keys().isEmpty());
        prefs->setBool(QStringLiteral("k"), true);
        EXPECT_EQ(readWholeFile(fs::path(file.string() + ".corrupt")), bytes);
        EXPECT_EQ(JsonFilePreferences(file).getBool(QStringLiteral("k")), true);
    }
}

TEST(Preferences, AWholeNumberPastTheIntRangeReadsAsAbsent) {
    TempDir dir;
    const fs::path file = dir.path() / "preferences.json";
    writeFileAtomically(file, "{\"big\": 18446744073709551615, \"small\": -5}");
    JsonFilePreferences prefs(file);
    EXPECT_EQ(prefs.getInt(QStringLiteral("big")), std::nullopt);
    EXPECT_EQ(prefs.getInt(QStringLiteral("small")), -5);
    EXPECT_EQ(prefs.getDouble(QStringLiteral("big")), 18446744073709551615.0);
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/keychain_session_store.h"

#include "core/prefs/preferences.h"
#include "testing/run_task.h"

#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

const QString kKey = QStringLiteral("sb-127-auth-token");
const QByteArray kSecret = R"({"access_token":"eyJhbGciOiJIUzI1NiJ9.secret","refresh_token":"r-1"})";

// Run inside scripts/with-private-keyring: a throw-away secret store on a private D-Bus session.
TEST(KeychainSessionStore, KeepsTheSecretInTheSecretStoreAndOnlyAMarkerInPreferences) {
    if (!qEnvironmentVariableIsSet("DADAV_PRIVATE_KEYRING"))
        GTEST_FAIL() << "run inside scripts/with-private-keyring, never against your own keyring";
    InMemoryPreferences prefs;
    const QString service =
        QStringLiteral("dadav-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        KeychainSessionStore store(prefs, service);
        runTask(store.write(kKey, kSecret));
        EXPECT_FALSE(store.isMemoryOnly());
    }
    EXPECT_EQ(prefs.getString(kKey), KeychainSessionStore::kMarker);
    for (const QString& key : prefs.keys())
        EXPECT_FALSE(prefs.getString(key).value_or(QString()).contains(QStringLiteral("secret")) &&
                     prefs.getString(key) != KeychainSessionStore::kMarker);

    KeychainSessionStore reopened(prefs, service);
    EXPECT_EQ(runTask(reopened.read(kKey)), kSecret);
    runTask(reopened.remove(kKey));
    EXPECT_FALSE(prefs.contains(kKey));
    EXPECT_EQ(runTask(reopened.read(kKey)), std::nullopt);
}

// The secret store works on a thread of its own; whoever asked goes on on the thread that asked.
TEST(KeychainSessionStore, ResumesEveryOperationOnTheThreadThatAsked) {
    if (!qEnvironmentVariableIsSet("DADAV_PRIVATE_KEYRING"))
        GTEST_FAIL() << "run inside scripts/with-private-keyring, never against your own keyring";
    InMemoryPreferences prefs;
    KeychainSessionStore store(prefs, QStringLiteral("dadav-test-") +
                                          QUuid::createUuid().toString(QUuid::WithoutBraces));
    std::vector<QThread*> resumedOn;
    std::optional<QByteArray> read;
    runTask([&]() -> QCoro::Task<void> {
        co_await store.write(kKey, kSecret);
        resumedOn.push_back(QThread::currentThread());
        read = co_await store.read(kKey);
        resumedOn.push_back(QThread::currentThread());
        co_await store.remove(kKey);
        resumedOn.push_back(QThread::currentThread());
    }());
    EXPECT_EQ(read, kSecret);
    EXPECT_EQ(resumedOn, std::vector<QThread*>(3, QThread::currentThread()));
}

// Run with no D-Bus session at all: nothing answers, so the session lives in memory only.
TEST(NoSecretStore, KeepsTheSessionInMemoryOnlyAndLeavesNoMarker) {
    InMemoryPreferences prefs;
    KeychainSessionStore store(prefs, QStringLiteral("dadav-test-none"));
    runTask(store.write(kKey, kSecret), std::chrono::seconds(60));
    EXPECT_TRUE(store.isMemoryOnly());
    EXPECT_FALSE(prefs.contains(kKey));
    EXPECT_EQ(runTask(store.read(kKey)), kSecret);
    KeychainSessionStore nextStart(prefs, QStringLiteral("dadav-test-none"));
    EXPECT_EQ(runTask(nextStart.read(kKey), std::chrono::seconds(60)), std::nullopt);
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// A second start against a backend restarted under a new signing secret: the session kept from the
// first start is refused, ends on this device, and what the member queued offline waits for them.
#include "features/vault/vault_rows.h"
#include "features/vault/vault_test_harness.h"

#include "core/backend/session_store.h"
#include "data/knife.h"
#include "testing/devstack_members.h"
#include "testing/restarted_devstack.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::runTask;

TEST(VaultSessionE2eTest, ARefusedKeptSessionEndsAndTheQueueWaitsForTheSameMember) {
    test::DevstackMembers members;
    if (!members.available())
        GTEST_FAIL() << test::DevstackMembers::missingText();
    const QString email = test::DevstackMembers::newEmail("restart");
    InMemorySessionStore store;
    {
        // The first start: signed in, the session kept in the store.
        BackendClient first(members.config(), store);
        runTask(first.auth().initialize());
        members.signInOn(first, email);
    }
    test::RestartedDevstack restarted;
    ASSERT_TRUE(restarted.failure().isEmpty()) << restarted.failure().toStdString();
    ASSERT_EQ(restarted.config().sessionKey(), members.config().sessionKey());

    auto second = std::make_shared<BackendClient>(restarted.config(), store);
    runTask(second->auth().initialize());
    ASSERT_TRUE(second->auth().currentSession()) << "a kept session that has not expired is put in place";
    const QString member = second->auth().currentSession()->user.id;
    test::VaultHarness harness(second);
    harness.setOfflineAccess(true);
    harness.setOnline(false);
    Knife knife;
    knife.brand = QStringLiteral("Opinel");
    knife.model = QStringLiteral("No. 8");
    const GateContext outside;
    const QString id = runTask(harness.repo().insert(knife, outside)).id;
    ASSERT_EQ(harness.queued().size(), 1U);

    // Online again: the backend refuses the token and knows no refresh token of the first start.
    harness.setOnline(true);
    const VaultOutboxFlushResult refused = runTask(harness.repo().flushOutbox(false, outside));
    EXPECT_TRUE(refused.flushed.empty());
    EXPECT_FALSE(second->auth().currentSession());
    EXPECT_FALSE(store.value(restarted.config().sessionKey())) << "the next start begins signed out";
    EXPECT_EQ(runTask(harness.outbox().read(member)).size(), 1U);

    // The same member signs in again: the queued insert goes out as it was.
    members.signInOn(*second, email);
    ASSERT_EQ(second->auth().currentSession()->user.id, member);
    const VaultOutboxFlushResult sent = runTask(harness.repo().flushOutbox(false, outside));
    ASSERT_EQ(sent.flushed.size(), 1U) << sent.failureCode.value_or(QString()).toStdString();
    EXPECT_TRUE(harness.queued().empty());
    EXPECT_EQ(test::storedKnifeRow(*second, id).value("brand", ""), "Opinel");
}

} // namespace
} // namespace dadav

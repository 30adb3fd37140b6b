// SPDX-License-Identifier: GPL-3.0-or-later
// The care reminders and log against the local backend: the prefetch reads both tables for the
// member's items, and a log row may only point at the member's own item.
#include "features/maintenance/maintenance_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using test::runTask;

class MaintenanceE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << test::DevstackMembers::missingText();
        client = members.signInAs(test::DevstackMembers::newEmail("maintenance"));
        harness = std::make_unique<test::VaultHarness>(client);
        member = harness->member();
    }
    Knife insert(const char* brand) {
        Knife knife;
        knife.brand = QString::fromUtf8(brand);
        knife.model = QStringLiteral("Test");
        return runTask(harness->repo().insert(knife, GateContext()));
    }

    test::DevstackMembers members;
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<test::VaultHarness> harness;
    QString member;
};

TEST_F(MaintenanceE2eTest, ThePrefetchReadsTheRemindersAndLogOfTheMembersItems) {
    const Knife knife = insert("Cared");
    const std::string id = knife.id.toStdString();
    runTask(
        client->from(QStringLiteral("maintenance_reminders"))
            .insert(Json{
                {"knife_id", id}, {"action_type", "oil"}, {"interval_days", 30}, {"next_due", "2026-03-01"}})
            .execute());
    runTask(client->from(QStringLiteral("maintenance_log"))
                .insert(Json::array(
                    {Json{{"knife_id", id}, {"action_type", "oil"}, {"action_date", "2026-01-01"}},
                     Json{{"knife_id", id}, {"action_type", "strop"}, {"action_date", "2026-02-01"}}}))
                .execute());
    harness->setOfflineAccess(member, true);
    MaintenanceRepository repo(client, nullptr, harness->sharedCache());

    runTask(repo.prefetchForKnives({knife.id}));

    const auto reminders = runTask(repo.reminders(knife.id));
    ASSERT_EQ(reminders.size(), 1U);
    EXPECT_EQ(reminders[0].intervalDays, 30);
    EXPECT_EQ(reminders[0].nextDue, QStringLiteral("2026-03-01"));
    const auto log = runTask(repo.log(knife.id));
    ASSERT_EQ(log.size(), 2U);
    EXPECT_EQ(log[0].at("action_type"), "strop"); // newest first
}

TEST_F(MaintenanceE2eTest, ALogRowForAnotherMembersItemIsRefused) {
    const Knife knife = insert("Theirs");
    auto other = members.signInAs(test::DevstackMembers::newEmail("maintenance-other"));
    try {
        runTask(other->from(QStringLiteral("maintenance_log"))
                    .insert(Json{{"knife_id", knife.id.toStdString()}, {"action_type", "oil"}})
                    .execute());
        ADD_FAILURE() << "accepted";
    } catch (const PostgrestException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("42501"));
    }
}

} // namespace
} // namespace dadav

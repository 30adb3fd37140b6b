// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test equipment: one member of the local backend with a VaultHarness over their client, and the
// repository calls the end-to-end tests make most, each run to its end.

#include "core/offline/offline_refresh_gate.h"
#include "features/vault/vault_test_harness.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace dadav::test {

class VaultE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!members.available())
            GTEST_FAIL() << DevstackMembers::missingText();
        client = members.signInAs(email);
        harness = std::make_unique<VaultHarness>(client);
        member = harness->member();
    }

    VaultRepository& repo() { return harness->repo(); }

    Knife insert(const char* brand) {
        Knife knife;
        knife.brand = QString::fromUtf8(brand);
        knife.model = QStringLiteral("Test");
        return runTask(repo().insert(knife, outside));
    }
    std::optional<Knife> update(const QString& id, const Json& changes,
                                const std::optional<QString>& version = std::nullopt) {
        return runTask(repo().update(id, changes, version, outside));
    }
    // Writes a cache entry for the member whatever the Offline access setting, without a notice.
    void seed(const QString& key, const Json& data) {
        const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
        runTask(harness->cache().writeJson(member, key, data, options));
    }

    DevstackMembers members;
    // An address of our own, so that a second client can sign the same member in.
    const QString email = DevstackMembers::newEmail("vault");
    std::shared_ptr<BackendClient> client;
    std::unique_ptr<VaultHarness> harness;
    QString member;
    const GateContext outside;
};

} // namespace dadav::test

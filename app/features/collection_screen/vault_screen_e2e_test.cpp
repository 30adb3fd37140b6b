// SPDX-License-Identifier: GPL-3.0-or-later
// The collection table's row save against the local backend: a save guarded by the row's version,
// and the conflict when the row changed since the table read it.
#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/state/provider_container.h"
#include "features/collection_screen/vault_screen_controller.h"
#include "features/vault/vault_e2e_fixture.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"

namespace dadav {
namespace {

class VaultScreenE2eTest : public test::VaultE2eTest {
protected:
    void SetUp() override {
        test::VaultE2eTest::SetUp();
        container = std::make_unique<ProviderContainer>(test::vaultScreenOverTheBackend(member, repo()));
        controller = std::make_unique<VaultScreenController>(*container, std::nullopt, nullptr);
    }
    void TearDown() override {
        controller.reset();
        container.reset();
        test::drainEvents();
    }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<VaultScreenController> controller;
};

TEST_F(VaultScreenE2eTest, ARowSaveWritesOnlyOverTheVersionItBeganFrom) {
    const Knife read = insert("Hinderer");
    const std::optional<Knife> saved =
        test::runTask(controller->saveTableRow(read, Json{{"notes", "first save"}}));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->notes, QStringLiteral("first save"));
    EXPECT_NE(saved->updatedAt, read.updatedAt);

    // A second draft that began from the first version meets the newer row.
    EXPECT_THROW(test::runTask(controller->saveTableRow(read, Json{{"notes", "stale draft"}})),
                 VaultEditConflictException);
    EXPECT_EQ(test::storedKnifeRow(*client, read.id)["notes"], "first save");
    EXPECT_TRUE(harness->queued().empty());

    // Saved from the newer version, it goes through.
    EXPECT_TRUE(test::runTask(controller->saveTableRow(*saved, Json{{"notes", "second save"}})));
    EXPECT_EQ(test::storedKnifeRow(*client, read.id)["notes"], "second save");
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// The carry sharing form without a window, over a scripted backend: a dirty form keeps typed text
// against incoming records, the switch saves at once and rolls back on failure, a blank caption is
// saved as none, offline saves nothing.
#include "features/daily_carry/carry_sharing_controller.h"

#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "features/vault/vault_test_harness.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Drives the sharing controller through the real daily carry repository against a scripted server,
// so the checks can look at the JSON that was posted. Connectivity comes from a state the tests
// can flip, and both carry providers are overridden to yield no record. Tasks run to their end
// through runTask, except in the failing save, where the test has to move the scripted clock
// itself.
const QString kCarryPath = u"/rest/v1/daily_carry"_s;
// isOnlineProvider watches this state in the container below, so setState(false) takes the
// controller offline in the middle of a test.
const StateProvider<bool> csOnline([](Ref&) { return true; }, {.name = "csOnline"});

// Each member is built from the ones above it: the harness from the backend, the container from
// both, the controller from the container. Keep that order, because destruction runs through it
// backwards.
class CarrySharingTest : public ::testing::Test {
protected:
    CarrySharingTest() {
        backend.server.on("POST", kCarryPath, ScriptedResponse::json(201, "[]"));
        backend.server.on("GET", kCarryPath, ScriptedResponse::json(200, "[]"));
    }
    // The destructor body runs before the members are destroyed, so pending events are handled
    // while the container and controller still exist.
    ~CarrySharingTest() override { test::drainEvents(); }
    // Returns the body of the last POST, unwrapped when the row was sent inside an array. With no
    // POST it is a null value, on which at() throws, so tests assert the number of writes first.
    [[nodiscard]] Json lastWrite() const {
        Json body;
        for (const auto& r : backend.server.requestsTo(kCarryPath))
            if (r.method == "POST")
                body = r.jsonBody();
        return body.is_array() ? body.at(0) : body;
    }
    // Counts POST requests alone, since reads go to the same path.
    [[nodiscard]] int writes() const {
        int n = 0;
        for (const auto& r : backend.server.requestsTo(kCarryPath))
            n += r.method == "POST" ? 1 : 0;
        return n;
    }

    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    QStringList failures;
    ProviderContainer container{{
        test::overrideSignedInMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }),
        overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(csOnline); }),
        overrideWithValue(
            dailyCarryRepositoryProvider,
            std::make_shared<DailyCarryRepository>(backend.client, harness.sharedCache(), backend.clock)),
        overrideWith(todaysCarryProvider,
                     [](Ref&) -> QCoro::Task<std::optional<DailyCarry>> { co_return std::nullopt; }),
        overrideWith(latestDailyCarryProvider,
                     [](Ref&) -> QCoro::Task<std::optional<DailyCarry>> { co_return std::nullopt; }),
    }};
    CarrySharingController sharing{container, [this](const QString& t) { failures << t; }};
};

TEST_F(CarrySharingTest, ADirtyFormKeepsTypedTextAgainstIncomingRecords) {
    sharing.sync(DailyCarry{.carryDate = u"2026-12-15"_s, .isPublic = true, .caption = u"Old"_s});
    EXPECT_TRUE(sharing.share());
    EXPECT_EQ(sharing.caption(), u"Old"_s);
    sharing.setCaption(u"Typing"_s);
    // The date is the same but flag and caption differ, so the fingerprint would let this record
    // in; the dirty flag alone keeps it out.
    sharing.sync(DailyCarry{.carryDate = u"2026-12-15"_s, .isPublic = false, .caption = u"Other device"_s});
    EXPECT_EQ(sharing.caption(), u"Typing"_s);
    EXPECT_TRUE(sharing.share());
}

TEST_F(CarrySharingTest, TheSwitchSavesAtOnceAndABlankCaptionIsNone) {
    sharing.setEditing(true);
    // Three spaces trim to nothing in the repository, which then writes a JSON null.
    sharing.setCaption(u"   "_s);
    test::runTask(sharing.setShare(true));
    ASSERT_EQ(writes(), 1);
    EXPECT_EQ(lastWrite().at("is_public"), true);
    EXPECT_TRUE(lastWrite().at("caption").is_null());
    EXPECT_TRUE(sharing.share());
    EXPECT_FALSE(sharing.dirty());
    EXPECT_TRUE(sharing.editing()); // the switch keeps the form open
    // The default argument collapses the form, unlike the save made by the switch.
    EXPECT_TRUE(test::runTask(sharing.save()));
    EXPECT_FALSE(sharing.editing());
}

TEST_F(CarrySharingTest, AFailedSwitchSaveRollsBackAndSaysWhy) {
    backend.server.on("POST", kCarryPath,
                      ScriptedResponse::json(500, R"({"code":"XX000","message":"carry down"})"));
    auto task = sharing.setShare(true);
    // The controller awaits the error haptic before it reports the failure, so the task can't
    // finish until the scripted clock has moved.
    while (!task.isReady()) {
        backend.clock.advance(std::chrono::milliseconds(50)); // the error haptic's pause
        test::drainEvents(1);
    }
    EXPECT_FALSE(sharing.share());
    // The rollback restores the switch but leaves the dirty flag set.
    EXPECT_TRUE(sharing.dirty());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith(kCarrySharingFailed + u": "_s)) << failures[0].toStdString();
}

TEST_F(CarrySharingTest, OfflineSavesNothing) {
    container.notifier(csOnline).setState(false);
    sharing.setCaption(u"x"_s);
    // The controller refuses before it reaches the repository, so there is neither a request nor a
    // failure sentence.
    EXPECT_FALSE(test::runTask(sharing.save()));
    EXPECT_EQ(writes(), 0);
    EXPECT_TRUE(failures.isEmpty());
}

} // namespace
} // namespace dadav

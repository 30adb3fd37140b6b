// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/sign_out_sweep.h"

#include "core/offline/offline_user_data.h"
#include "features/vault/vault_providers.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace dadav {
namespace {

// What sign-out calls to empty a member's queued writes reaches the vault's outbox for that member,
// and a refused removal reaches sign-out.
TEST(SignOutSweepTest, EmptiesTheVaultsQueueAndPassesItsFailureOn) {
    struct Case {
        const char* name;
        bool fails;
    };
    for (const Case& c : {Case{"emptied", false}, Case{"refused", true}}) {
        SCOPED_TRACE(c.name);
        test::ScriptedBackend backend;
        TempDir dir;
        std::vector<QString> cleared;
        // Stands in for the vault's own sweep. It records the member before it may throw, so the
        // final check on `cleared` holds in both cases. `fails` is copied in, while `cleared` is a
        // reference and has to outlive the task.
        const ClearMemberOutbox vault = [&cleared, fails = c.fails](QString member) -> QCoro::Task<void> {
            cleared.push_back(member);
            if (fails)
                throw std::runtime_error("outbox locked");
            // Makes the lambda a coroutine, so the throw above is held in the task and comes out
            // when the task is awaited, not at the call.
            co_return;
        };
        // The real sweep is bound next to the fake vault provider it watches, so the member passes
        // through the code under test.
        auto container = test::windowContainer(backend, dir)
                             .with(signOutSweepOverride())
                             .with(overrideWithValue(vaultClearMemberOutboxProvider, vault))
                             .container();
        // Started outside EXPECT_THROW: the failure is expected from running the task, as sign-out
        // would meet it.
        auto sweep = container->read(clearMemberOutboxProvider)(QStringLiteral("m1"));
        if (c.fails)
            EXPECT_THROW(test::runTask(std::move(sweep)), std::runtime_error);
        else
            test::runTask(std::move(sweep));
        // One entry in both cases: the vault is asked once, and a refusal is not retried.
        EXPECT_EQ(cleared, std::vector<QString>{QStringLiteral("m1")});
    }
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/notifications/push_service.h"

#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "features/notifications/notifications_providers.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

#include <optional>

namespace dadav {
namespace {

using test::runTask;

// Checks that PushService turns down the offer and the enable request whatever the two stored
// flags say, and that it is disposed with the window's container. The first test builds the
// service directly over in-memory preferences; the second gets it through pushServiceProvider.
TEST(PushService, NeverOffersToEnablePushAndRemembersTheOffer) {
    struct Case {
        const char* name;
        std::optional<bool> asked;
        std::optional<bool> enabled;
    };
    const Case cases[] = {
        {"fresh install", std::nullopt, std::nullopt},
        {"offered before", true, std::nullopt},
        {"enabled before", std::nullopt, true},
        {"both stored as false", false, false},
    };
    // Each case gets its own preferences, so a flag from one can't decide the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto preferences = std::make_shared<InMemoryPreferences>();
        // An empty optional leaves the key unwritten, which is not the same as a stored false; the
        // last case covers that one.
        if (c.asked)
            preferences->setBool(PushService::kPromptAskedKey, *c.asked);
        if (c.enabled)
            preferences->setBool(PushService::kEnabledKey, *c.enabled);
        PushService push(preferences);
        EXPECT_FALSE(runTask(push.shouldOfferEnablePrompt()));
        EXPECT_FALSE(runTask(push.enable()));
    }

    auto preferences = std::make_shared<InMemoryPreferences>();
    PushService push(preferences);
    push.markEnablePromptShown();
    // The key is spelled out instead of taken from the constant, so changing the stored name fails
    // here.
    EXPECT_EQ(preferences->getBool(QStringLiteral("push_prompt_asked")), true);
    EXPECT_FALSE(preferences->contains(QStringLiteral("push_enabled"))) << "never written on this edition";
}

TEST(PushService, LivesAndGoesWithTheWindowsProvider) {
    TempDir dir;
    test::ScriptedBackend backend;
    const auto container = test::windowContainer(backend, dir).container();
    const std::shared_ptr<PushService> push = container->read(pushServiceProvider);
    EXPECT_EQ(container->read(pushServiceProvider), push) << "one service per window";
    EXPECT_EQ(push->generation(), 0);
    // `push` keeps the service alive past the container, so its generation can still be read.
    container->dispose();
    EXPECT_EQ(push->generation(), 1) << "work begun before can tell it is stale";
}

} // namespace
} // namespace dadav

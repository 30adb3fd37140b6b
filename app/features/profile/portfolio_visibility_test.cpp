// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/portfolio_visibility.h"

#include "core/platform/app_environment_providers.h"
#include "core/prefs/preferences.h"
#include "features/profile/profile_providers.h"
#include "testing/run_task.h"
#include "testing/window_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using test::ScriptedResponse;
using namespace std::chrono_literals;

const QString kProfileRows = QStringLiteral("/rest/v1/profiles");

TEST(ShowPortfolioValue, TheDeviceCopyShowsAtOnceAndFollowsTheRowWhenItArrives) {
    test::ScriptedWindow w;
    w.container->read(preferencesProvider)->setBool(kShowPortfolioValueKey, false);
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"id":"m","show_portfolio_value":true})");
    slow.delay = 200ms;
    w.backend.server.on("GET", kProfileRows, slow);

    EXPECT_FALSE(w.container->read(showPortfolioValueProvider)) << "the stored choice before the row";
    const ProviderListener follower =
        w.container->listen(showPortfolioValueProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(test::processEventsUntil([&] { return w.container->read(showPortfolioValueProvider); }, 5s));
    EXPECT_EQ(w.container->read(preferencesProvider)->getBool(kShowPortfolioValueKey), true);
}

TEST(ShowPortfolioValue, ARefusedChangePutsTheFlagAndTheDeviceCopyBack) {
    test::ScriptedWindow w;
    w.backend.server.on("GET", kProfileRows,
                        ScriptedResponse::json(200, R"({"id":"m","show_portfolio_value":true})"));
    w.backend.server.on("PATCH", kProfileRows, ScriptedResponse::json(500, R"({"message":"down"})"));
    const ProviderListener follower =
        w.container->listen(showPortfolioValueProvider, [](const auto&, const auto&) {});
    (void)test::runTask(test::awaited(w.container->future(meProvider)));
    test::drainEvents();
    ASSERT_TRUE(w.container->read(showPortfolioValueProvider));

    EXPECT_ANY_THROW(test::runTask(w.container->notifier(showPortfolioValueProvider).set(false)));
    EXPECT_TRUE(w.container->read(showPortfolioValueProvider));
    EXPECT_EQ(w.container->read(preferencesProvider)->getBool(kShowPortfolioValueKey), true);
}

} // namespace
} // namespace dadav

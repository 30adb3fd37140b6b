// SPDX-License-Identifier: GPL-3.0-or-later
// App presence against the running local backend: the web API records the member's platform.
#include "core/presence/app_presence.h"

#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(AppPresenceE2e, TheWebApiRecordsTheSignedInMember) {
    test::DevstackMembers members;
    if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
        GTEST_FAIL() << test::DevstackMembers::missingText();
    const auto client = members.signIn("presence");
    const auto container =
        WindowOverrides().backend(client).apiSiteUrl(qEnvironmentVariable("DADAV_API_BASE")).container();

    const auto presence = container->read(appPresenceProvider);
    EXPECT_TRUE(test::runTask(presence->ensureRegistered()));
    // Recorded again when asked to, as the giveaway entry does after "app_required".
    EXPECT_TRUE(test::runTask(presence->ensureRegistered(true)));
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/presence/app_presence.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(AppPresencePlatform, IsWindowsOnThisEdition) {
    EXPECT_EQ(appPresencePlatform(), QStringLiteral("windows"));
}

} // namespace
} // namespace dadav

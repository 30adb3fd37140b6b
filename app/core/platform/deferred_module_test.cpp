// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/deferred_module.h"

#include <gtest/gtest.h>

#include <string>

namespace dadav {
namespace {

// The callers turn the error into their own (a printing or camera failure), so a missing module
// must throw it, naming the module, on every request rather than once.
TEST(DeferredModuleTest, AMissingModuleIsAnErrorThatNamesItEachTime) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)deferredModuleEntry("dadav_no_such_module", "dadavEntry");
            FAIL() << "a missing module resolved";
        } catch (const DeferredModuleError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("dadav_no_such_module"), std::string::npos) << text;
            EXPECT_NE(text.find("/data/dadav_no_such_module.so"), std::string::npos) << text;
        }
    }
}

} // namespace
} // namespace dadav

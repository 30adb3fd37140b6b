// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/deferred_module.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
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

// What a module's entry answers it failed of reaches the caller as the exception it stood for.
TEST(DeferredModuleTest, AnEntrysFailureIsThrownAsWhatItSays) {
    EXPECT_NO_THROW(throwModuleFailure(nullptr));
    EXPECT_THROW(throwModuleFailure("out of memory"), std::bad_alloc);
    try {
        throwModuleFailure("the QR writer failed");
        FAIL() << "a failure was not thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the QR writer failed");
    }
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errors/ui_error_log.h"

#include "testing/log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dadav {
namespace {

TEST(UiErrorLogTest, WritesTheAreaAndTheErrorThenOneLinePerFrame) {
    test::LogCapture log(QStringLiteral("dadav.ui"));
    logUiError(QStringLiteral("Remove friend failed"), std::make_exception_ptr(std::runtime_error("boom")));
    logUiError(QStringLiteral("Load failed"), QStringLiteral("no rows"),
               QStringLiteral("#0 loadRows\n#1 render\n"));
    logUiError(QStringLiteral("Odd failure"), std::make_exception_ptr(42));
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("Remove friend failed: boom"),
                           QStringLiteral("Load failed: no rows"), QStringLiteral("    #0 loadRows"),
                           QStringLiteral("    #1 render"), QStringLiteral("Odd failure: Unknown error")}));
}

TEST(UiErrorLogTest, DescribesAnythingThatIsNotAnExceptionWithTheCallersFallback) {
    const auto thrown = std::make_exception_ptr(std::runtime_error("boom"));
    const auto odd = std::make_exception_ptr(42);
    EXPECT_EQ(describeUiError(thrown, QStringLiteral("unknown error")), QStringLiteral("boom"));
    EXPECT_EQ(describeUiError(odd, QStringLiteral("unknown error")), QStringLiteral("unknown error"));
    EXPECT_EQ(describeUiError(nullptr), QStringLiteral("Unknown error")) << "no error at all is not a crash";
}

} // namespace
} // namespace dadav

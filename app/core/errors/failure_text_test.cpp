// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/errors/failure_text.h"

#include "core/api/api_exception.h"
#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "core/json/json.h"

#include <QException>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace dadav {
namespace {

struct FailureTextCase {
    const char* name;
    std::function<void()> raise;
    QString expected;
};

TEST(FailureTextTest, EachKindOfFailureShowsInItsOwnForm) {
    const std::vector<FailureTextCase> cases{
        {"web API",
         [] {
             throw ApiException(402, QStringLiteral("request_failed"),
                                QStringLiteral("Request failed (402)."));
         },
         QStringLiteral("ApiException(402 request_failed): Request failed (402).")},
        {"account guard", [] { throw ApiAccountGuardException::accountChanged(); },
         QStringLiteral("ApiException(401 account_changed): Your account changed. Reopen this action before "
                        "trying again.")},
        {"state", [] { throw StateError("Admin access required"); },
         QStringLiteral("Bad state: Admin access required")},
        {"format", [] { throw FormatError("Hardness lookup timed out"); },
         QStringLiteral("Format error: Hardness lookup timed out")},
        {"a module's format kind", [] { throw JsonFormatError("credit", "expected an object"); },
         QStringLiteral("Format error: ") +
             QString::fromUtf8(JsonFormatError("credit", "expected an object").what())},
        {"table refusal",
         [] { throw PostgrestException(QStringLiteral("duplicate key"), QStringLiteral("23505")); },
         QStringLiteral("duplicate key (23505)")},
        {"sign-in refusal", [] { throw AuthException(QStringLiteral("Token has expired"), 401); },
         QStringLiteral("Token has expired")},
        {"anything else", [] { throw std::runtime_error("boom"); }, QStringLiteral("boom")},
        {"a worker job's failure",
         [] { throw QUnhandledException(std::make_exception_ptr(StateError("Snapshot stale"))); },
         QStringLiteral("Bad state: Snapshot stale")},
        {"a worker wrapper that lost what it carried", [] { throw QUnhandledException(); },
         QStringLiteral("QUnhandledException without a message")},
        {"a failure with no text of its own", [] { throw std::exception(); },
         QStringLiteral("std::exception without a message")},
        {"an empty text", [] { throw std::runtime_error(""); },
         QStringLiteral("std::runtime_error without a message")},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            FAIL() << c.name << " did not throw";
        } catch (const std::exception& e) {
            EXPECT_EQ(failureText(e), c.expected) << c.name;
            EXPECT_EQ(failureText(std::current_exception()), c.expected) << c.name;
        }
    }
}

TEST(FailureTextTest, ACaughtNonExceptionIsUnknown) {
    EXPECT_EQ(failureText(std::make_exception_ptr(42)), QStringLiteral("Unknown error"));
    EXPECT_EQ(failureText(std::exception_ptr()), QStringLiteral("Unknown error"));
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_images.h"

#include "core/async/timeout.h"
#include "core/http/http_errors.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(OfflineImagesTest, OnlyALackOfConnectionCountsAsATransportFailure) {
    struct Case {
        const char* what;
        std::exception_ptr error;
        bool transport;
    };
    const std::vector<Case> cases = {
        {"receive time-out",
         std::make_exception_ptr(HttpTimeoutException(HttpTimeoutException::Phase::Receive)), true},
        {"connect time-out",
         std::make_exception_ptr(HttpTimeoutException(HttpTimeoutException::Phase::Connect)), true},
        {"a time limit", std::make_exception_ptr(TimeoutError()), true},
        {"no answer", std::make_exception_ptr(HttpSocketException(1, QStringLiteral("refused"))), true},
        {"refused with a status", std::make_exception_ptr(HttpStatusException(403, {}, QUrl())), false},
        {"cancelled", std::make_exception_ptr(HttpCancelledException(QStringLiteral("Image view closed"))),
         false},
        {"a bad answer", std::make_exception_ptr(std::runtime_error("not an image")), false},
        {"nothing", nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(privatePhotoTransportFailure(c.error), c.transport) << c.what;
}

} // namespace
} // namespace dadav

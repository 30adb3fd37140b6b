// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/async/latest_value_stream.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

TEST(LatestValueStream, ANewListenerFirstGetsTheLatestValueThenEveryLaterOne) {
    LatestValueStream<int> stream;
    std::vector<int> early;
    auto a = stream.listen([&](const int& v) { early.push_back(v); });
    EXPECT_TRUE(early.empty()); // nothing published yet
    stream.publish(1);
    stream.publish(2);
    std::vector<int> late;
    auto b = stream.listen([&](const int& v) { late.push_back(v); });
    stream.publish(3);
    EXPECT_EQ(early, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(late, (std::vector<int>{2, 3}));
}

TEST(LatestValueStream, AListenerCancelledDuringAPublishIsNotCalledAgain) {
    LatestValueStream<int> stream;
    LatestValueStream<int>::Subscription second;
    int secondCalls = 0;
    auto first = stream.listen([&](const int&) { second.cancel(); });
    second = stream.listen([&](const int&) { ++secondCalls; });
    stream.publish(7);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(stream.listenerCount(), 1U);
    first = {};
    EXPECT_EQ(stream.listenerCount(), 0U);
}

} // namespace
} // namespace dadav

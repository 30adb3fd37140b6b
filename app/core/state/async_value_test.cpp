// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/state/async_value.h"
#include "core/state/value_stream.h"

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

namespace dadav {
namespace {

std::exception_ptr failure(const char* what) {
    return std::make_exception_ptr(std::runtime_error(what));
}

TEST(AsyncValue, KindsAndWhatEachHolds) {
    const auto loading = AsyncValue<int>::loading();
    EXPECT_TRUE(loading.isLoading());
    EXPECT_FALSE(loading.isRefreshing());
    EXPECT_EQ(loading.valueOrNull(), nullptr);
    EXPECT_THROW((void)loading.value(), AsyncValueNotReady);

    const auto data = AsyncValue<int>::data(7);
    EXPECT_TRUE(data.isData());
    EXPECT_EQ(data.value(), 7);

    const auto error = AsyncValue<int>::error(failure("offline"));
    EXPECT_TRUE(error.isError());
    EXPECT_FALSE(error.hasValue());
    EXPECT_THROW((void)error.value(), std::runtime_error);
}

TEST(AsyncValue, AReloadKeepsTheValueAndAFailedReloadStillOffersIt) {
    const auto refreshing = AsyncValue<int>::data(7).asReloading();
    EXPECT_TRUE(refreshing.isLoading());
    EXPECT_TRUE(refreshing.isRefreshing());
    ASSERT_NE(refreshing.valueOrNull(), nullptr);
    EXPECT_EQ(*refreshing.valueOrNull(), 7);

    const auto failed = AsyncValue<int>::error(failure("offline")).withPreviousValue(refreshing);
    EXPECT_TRUE(failed.isError());
    ASSERT_NE(failed.valueOrNull(), nullptr);
    EXPECT_EQ(*failed.valueOrNull(), 7);
    // The error state still reports the failure, not the old value.
    EXPECT_THROW((void)failed.value(), std::runtime_error);

    // A refresh after an error keeps the error visible until the new result arrives.
    EXPECT_TRUE(failed.asReloading().isRefreshing());
    EXPECT_TRUE(failed.asReloading().hasError());
}

TEST(ValueStream, ANewSubscriberFirstReceivesTheLatestValue) {
    ValueStreamSource<int> source;
    std::vector<int> early;
    auto first = source.stream().subscribe([&](const int& v) { early.push_back(v); });
    source.add(1);
    source.add(2);
    std::vector<int> late;
    auto second = source.stream().subscribe([&](const int& v) { late.push_back(v); });
    source.add(3);
    EXPECT_EQ(early, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(late, (std::vector<int>{2, 3}));

    second.close();
    source.add(4);
    EXPECT_EQ(late, (std::vector<int>{2, 3}));
}

TEST(ValueStream, FollowsAQtSignalWhileHeld) {
    auto sender = std::make_unique<QObject>();
    std::vector<QString> seen;
    {
        const auto stream =
            streamFromSignal<QString>(sender.get(), &QObject::objectNameChanged, QStringLiteral("start"));
        auto subscription = stream.subscribe([&](const QString& v) { seen.push_back(v); });
        sender->setObjectName(QStringLiteral("next"));
    }
    // Stream and subscription are gone: the connection is too.
    sender->setObjectName(QStringLiteral("unseen"));
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("start"), QStringLiteral("next")}));
}

} // namespace
} // namespace dadav

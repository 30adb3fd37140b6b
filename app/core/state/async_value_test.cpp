// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/state/async_value.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(AsyncValue, FirstErrorIsTheEarliestFailureInTheOrderGiven) {
    const auto first = failure("first");
    const auto second = failure("second");
    const auto loaded = AsyncValue<int>::data(1);
    const auto loading = AsyncValue<std::string>::loading();
    EXPECT_EQ(firstError(loaded, loading), nullptr);
    EXPECT_EQ(firstError(loaded, AsyncValue<std::string>::error(second), AsyncValue<int>::error(first)),
              second);
    // A failed reload still counts: its value is old, its error current.
    EXPECT_EQ(firstError(AsyncValue<int>::error(first).withPreviousValue(loaded), loading), first);
}

} // namespace
} // namespace dadav

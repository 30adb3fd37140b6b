// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/state/provider.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using testing::drainEvents;
using testing::runTask;

inline const StateProvider<int> counterProvider([](Ref&) { return 1; }, {.name = "counterProvider"});
inline const Provider<int> doubledProvider([](Ref& ref) { return ref.watch(counterProvider) * 2; },
                                           {.name = "doubledProvider"});

TEST(ProviderContainer, Smoke) {
    ProviderContainer container;
    EXPECT_EQ(container.read(doubledProvider), 2);
    container.notifier(counterProvider).setState(5);
    EXPECT_EQ(container.read(doubledProvider), 10);
    drainEvents();
}

} // namespace
} // namespace dadav

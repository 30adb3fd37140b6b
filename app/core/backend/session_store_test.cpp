// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/session_store.h"

#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace std::chrono_literals;
using test::runTask;

const QString kKey = QStringLiteral("sb-127-auth-token");

class SessionStoreWaiting : public ::testing::Test {
protected:
    SessionStoreWaiting() {
        subscription = store.waitingStream().subscribe([this](bool waiting) { seen.push_back(waiting); });
    }

    test::ManualClock clock;
    InMemorySessionStore store{clock};
    std::vector<bool> seen;
    ValueStream<bool>::Subscription subscription;
};

TEST_F(SessionStoreWaiting, AnOperationThatAnswersAtOnceNeverCountsAsWaiting) {
    runTask(store.write(kKey, "v"));
    EXPECT_EQ(runTask(store.read(kKey)), QByteArray("v"));
    runTask(store.remove(kKey));
    EXPECT_EQ(clock.pendingSleeps(), 0U);
    clock.advance(SessionStore::kWaitingAfter * 2);
    EXPECT_EQ(seen, std::vector<bool>{false});
}

TEST_F(SessionStoreWaiting, AHeldOperationCountsAfterTheShortMomentUntilTheLastOneEnds) {
    store.holdOperations();
    auto write = store.write(kKey, "v");
    auto read = store.read(kKey);
    clock.advance(SessionStore::kWaitingAfter - 1ms);
    EXPECT_EQ(seen, std::vector<bool>{false});
    clock.advance(1ms);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));

    store.releaseOperations();
    runTask(std::move(write));
    EXPECT_EQ(runTask(std::move(read)), QByteArray("v"));
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

TEST_F(SessionStoreWaiting, ALateTimerOfAnEarlierOperationDoesNotCountForTheNextOne) {
    store.holdOperations();
    auto first = store.read(kKey);
    clock.advance(SessionStore::kWaitingAfter / 2);
    store.releaseOperations();
    (void)runTask(std::move(first));

    store.holdOperations();
    auto second = store.read(kKey);
    // The first operation's moment is over now, the second's is not.
    clock.advance(SessionStore::kWaitingAfter / 2);
    EXPECT_EQ(seen, std::vector<bool>{false});
    clock.advance(SessionStore::kWaitingAfter / 2);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    store.releaseOperations();
    (void)runTask(std::move(second));
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

} // namespace
} // namespace dadav

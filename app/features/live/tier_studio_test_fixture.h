// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The studio controller's tests share this: a controller over the fake repository, on the manual
// clock, with its polls' jitter pinned to `random` and the bounds asked for kept in `bounds`.
#include "features/live/tier_studio_controller.h"
#include "features/live/tier_test_harness.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace dadav::test {

// An operation of the studio as a task with a result, for startTask.
inline QCoro::Task<bool> finished(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

class TierStudioTest : public ::testing::Test {
protected:
    void start() {
        TierStudioController::Options options;
        options.clock = &clock;
        options.random = [this](int bound) {
            bounds.push_back(bound);
            return random;
        };
        options.siteBase = QStringLiteral("https://site.example/");
        studio = std::make_unique<TierStudioController>(repo, options);
        runTask(studio->load());
        settle();
    }
    void settle() { drainEvents(); }
    void advance(std::chrono::milliseconds by) {
        clock.advance(std::chrono::duration_cast<Clock::Duration>(by));
        settle();
    }
    [[nodiscard]] FakeTierChannel& channel() { return *repo->channels.back(); }
    [[nodiscard]] const TierListRow& board() { return *studio->active(); }
    QString itemsOf(const TierListRow& b) {
        QStringList out;
        for (const TierItem& i : b.items)
            out << i.id + u':' + (i.tier ? QString::number(*i.tier) : QStringLiteral("t")) + u':' +
                       QString::number(i.order);
        return out.join(u' ');
    }

    std::shared_ptr<FakeTierRepository> repo = std::make_shared<FakeTierRepository>();
    ManualClock clock;
    int random = 2500;
    std::vector<int> bounds;
    std::unique_ptr<TierStudioController> studio;
};

} // namespace dadav::test

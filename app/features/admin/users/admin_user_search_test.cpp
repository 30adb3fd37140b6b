// SPDX-License-Identifier: GPL-3.0-or-later
// The member search on a manual clock with answers the test holds: the debounce, the generation,
// paging with and without a total, and "Retry" reusing the last query.
#include "features/admin/users/admin_user_search.h"

#include "core/errors/errors.h"
#include "testing/held_answers.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Drives AdminUserSearch with two things under the test's control: time, which moves by
// clock.advance(), and answers, which stay pending until answer() or held.fail() finishes them.
// Each request the search makes is noted in asked as query and offset. This helper builds the rows
// of one answer, with ids u0, u1 and so on, and puts the optional total on each row, where the
// search reads it from the first. Events must be drained before a request or its result is
// checked.
std::vector<AdminUserRow> page(int count, std::optional<int> total = std::nullopt) {
    std::vector<AdminUserRow> rows;
    for (int i = 0; i < count; ++i) {
        Json row{{"id", "u" + std::to_string(i)}};
        if (total)
            row["total_count"] = *total;
        rows.emplace_back(row);
    }
    return rows;
}

class AdminUserSearchTest : public ::testing::Test {
protected:
    AdminUserSearchTest()
        : search(
              [this](QString query, int offset) -> QCoro::Task<std::vector<AdminUserRow>> {
                  asked.emplace_back(query, offset);
                  const SharedFuture<std::vector<AdminUserRow>> answer = held.hold();
                  co_return co_await answer;
              },
              clock, [this] { ++failures; }) {}

    // Finishes the request that has waited longest, so with two pending the first call answers the
    // older one.
    void answer(std::vector<AdminUserRow> rows) {
        ASSERT_TRUE(held.complete(std::move(rows)));
        test::drainEvents();
    }

    test::ManualClock clock;
    test::HeldAnswers<std::vector<AdminUserRow>> held;
    std::vector<std::pair<QString, int>> asked;
    int failures = 0;
    // Declared last because it keeps a reference to clock and its callbacks use the other fields;
    // it is destroyed before them.
    AdminUserSearch search;
};

TEST_F(AdminUserSearchTest, TypingSearchesOnce400MsAfterTheLastKeystroke) {
    search.textChanged(u"a"_s);
    EXPECT_TRUE(search.state().loading) << "the spinner shows from the first keystroke";
    clock.advance(399ms);
    search.textChanged(u"av"_s);
    clock.advance(399ms);
    search.textChanged(u"ava"_s);
    // 1197 ms have now passed since the first keystroke, but only 399 ms since the last. The first
    // two debounces have run out and found a newer timer number.
    clock.advance(399ms);
    test::drainEvents();
    EXPECT_TRUE(asked.empty());
    clock.advance(1ms);
    test::drainEvents();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::pair(u"ava"_s, 0));
}

TEST_F(AdminUserSearchTest, AnOlderAnswerAndItsEndOfLoadingAreDropped) {
    search.search(u"av"_s);
    // Draining between the two searches gets the first request out before the second starts, so
    // both are really pending.
    test::drainEvents();
    search.search(u"ava"_s);
    test::drainEvents();
    // These three rows belong to "av", whose generation is outdated, so neither the rows nor the
    // end of loading may reach the state.
    answer(page(3));
    EXPECT_TRUE(search.state().rows.empty());
    EXPECT_TRUE(search.state().loading) << "the newer search still runs";
    answer(page(2));
    EXPECT_EQ(search.state().rows.size(), 2u);
    EXPECT_FALSE(search.state().loading);
    EXPECT_EQ(search.state().query, u"ava"_s);

    search.search(u"   "_s);
    test::drainEvents();
    EXPECT_EQ(asked.back(), std::pair(QString(), 0)) << "spaces are the empty query";
}

TEST_F(AdminUserSearchTest, PagingFollowsTheTotalOrAFullPage) {
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<AdminUserRow> rows;
        int offset;
        QString text;
        bool previous;
        bool next;
    };
    // The steps build on each other, as next() and previous() start from the offset the step
    // before left. On the third page 200 + 50 is not below 250, so next is off.
    const std::vector<Step> withTotal{
        {"first", [&] { search.start(); }, page(100, 250), 0, u"1\u2013100 of 250"_s, false, true},
        {"second", [&] { search.next(); }, page(100, 250), 100, u"101\u2013200 of 250"_s, true, true},
        {"third", [&] { search.next(); }, page(50, 250), 200, u"201\u2013250 of 250"_s, true, false},
        {"back", [&] { search.previous(); }, page(100, 250), 100, u"101\u2013200 of 250"_s, true, true},
    };
    // Runs on the same search object, so the first step also shows that the old total of 250 is
    // forgotten. The full page enables next; the empty one disables it but still allows going
    // back.
    const std::vector<Step> withoutTotal{
        {"full page", [&] { search.search(u"x"_s); }, page(100), 0, u"1\u2013100"_s, false, true},
        {"empty next", [&] { search.next(); }, page(0), 100, u"No users on this page"_s, true, false},
    };
    for (const auto* steps : {&withTotal, &withoutTotal}) {
        for (const Step& step : *steps) {
            step.act();
            test::drainEvents();
            answer(step.rows);
            const AdminUserSearchState& s = search.state();
            EXPECT_EQ(s.offset, step.offset) << step.name;
            EXPECT_EQ(s.pageText(), step.text) << step.name;
            EXPECT_EQ(s.previousEnabled(), step.previous) << step.name;
            EXPECT_EQ(s.nextEnabled(), step.next) << step.name;
            EXPECT_TRUE(s.showsPager()) << step.name;
        }
    }
    EXPECT_EQ(asked.back(), std::pair(u"x"_s, 100)) << "paging reuses the last query";
}

TEST_F(AdminUserSearchTest, AFailureShowsItsTextAndRetryReusesTheLastQuery) {
    search.search(u"ava"_s);
    test::drainEvents();
    ASSERT_TRUE(held.fail(std::make_exception_ptr(StateError("down"))));
    test::drainEvents();
    EXPECT_EQ(search.state().error, u"Bad state: down"_s);
    EXPECT_FALSE(search.state().showsPager());
    EXPECT_EQ(failures, 1);
    // Typing clears the error and starts a debounce but leaves state().query alone, which is why
    // the retry asks for "ava".
    search.textChanged(u"typed but not searched"_s);
    search.retry();
    test::drainEvents();
    EXPECT_EQ(asked.back(), std::pair(u"ava"_s, 0));
    answer(page(1));
    EXPECT_FALSE(search.state().error);
    // Well past the 400 ms debounce. A timer still in force would have added a third request for
    // the typed text.
    clock.advance(1s);
    test::drainEvents();
    EXPECT_EQ(asked.size(), 2u) << "the search cancelled the pending debounce";
}

} // namespace
} // namespace dadav

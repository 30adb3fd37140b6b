// SPDX-License-Identifier: GPL-3.0-or-later
// The staff lists' row actions and card texts: one call per row at a time, feedback by outcome.
#include "features/admin/admin_row_actions.h"

#include "core/errors/errors.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

TEST(AdminRowActionsTest, OneCallPerRowAndFeedbackByOutcome) {
    int succeeded = 0;
    QStringList failed;
    AdminRowActions actions({[&] { ++succeeded; }, [&](const QString& text) { failed << text; }});
    test::HeldAnswers<bool> held;
    int sent = 0;
    const auto call = [&]() -> QCoro::Task<void> {
        ++sent;
        const SharedFuture<bool> answer = held.hold();
        (void)co_await answer;
    };
    EXPECT_TRUE(actions.run(u"r1"_s, call));
    EXPECT_FALSE(actions.run(u"r1"_s, call)) << "a second tap while the first runs sends nothing";
    EXPECT_TRUE(actions.run(u"r2"_s, call)) << "rows run side by side";
    test::drainEvents();
    EXPECT_EQ(sent, 2);
    EXPECT_TRUE(actions.isBusy(u"r1"_s));
    ASSERT_TRUE(held.complete(true));
    test::drainEvents();
    EXPECT_FALSE(actions.isBusy(u"r1"_s));
    EXPECT_EQ(succeeded, 1);
    ASSERT_TRUE(held.fail(std::make_exception_ptr(StateError("Admin access required"))));
    test::drainEvents();
    EXPECT_FALSE(actions.isBusy(u"r2"_s));
    EXPECT_EQ(failed, QStringList{u"Bad state: Admin access required"_s});
    EXPECT_EQ(succeeded, 1);
}

TEST(AdminRowActionsTest, ReportCardTexts) {
    const std::pair<QString, QString> targets[] = {
        {u"argument"_s, u"Fight argument"_s}, {u"fight"_s, u"fight"_s},     {u"listing"_s, u"Listing"_s},
        {u"profile"_s, u"Profile"_s},         {u"content"_s, u"content"_s},
    };
    for (const auto& [code, label] : targets)
        EXPECT_EQ(adminReportTargetLabel(code), label);
    EXPECT_EQ(adminReportLine(std::nullopt, std::nullopt), u"A member reported this content"_s);
    EXPECT_EQ(adminReportLine(u"ava"_s, u"ben"_s), u"@ava reported @ben"_s);
    EXPECT_EQ(adminDay(u"2026-12-01T10:00:00Z"_s), u"2026-12-01"_s);
    EXPECT_EQ(adminDay(u"2026"_s), u"2026"_s);
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// One member's detail without a window: sections per role, one action at a time, the credit lock
// on a table of failures, the dialogs' bodies, the member-id check and the support-window vault.
#include "features/admin/users/admin_user_detail.h"

#include "core/api/api_exception.h"
#include "core/errors/errors.h"
#include "testing/held_answers.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Two tests here compare the results of free functions by value; the others drive an
// AdminUserDetail through act() or loadVault(). Its Calls are lambdas that record into plain
// variables, so a test reads the outcome from sent, successes, failures and haptics as well as
// from state(). In the fixture a sent action stays pending on a held answer until settle()
// finishes it, which lets a test look at the busy phase. The order is act(), drainEvents(),
// settle(), then the checks.
TEST(AdminUserDetailTest, SectionsFollowTheMembersRoleAndTheViewers) {
    struct Case {
        QString role;
        bool admin;
        QString moderation;
        bool showsRole;
        std::optional<QString> roleAction;
    };
    // A banned member gets "unban" and no role section, even for an admin viewer. A moderator's
    // role is shown without an action, and a viewer who is not an admin keeps only the moderation
    // action.
    const Case cases[] = {
        {u"user"_s, true, u"ban"_s, true, u"promote"_s},
        {u"admin"_s, true, u"ban"_s, true, u"demote"_s},
        {u"banned"_s, true, u"unban"_s, false, std::nullopt},
        {u"moderator"_s, true, u"ban"_s, true, std::nullopt},
        {u"user"_s, false, u"ban"_s, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const AdminUserSections s = adminUserSections(c.role, c.admin);
        EXPECT_EQ(s.moderationAction, c.moderation) << c.role.toStdString();
        EXPECT_EQ(s.showsRole, c.showsRole) << c.role.toStdString();
        EXPECT_EQ(s.roleAction, c.roleAction) << c.role.toStdString();
        EXPECT_EQ(s.showsAdminActions, c.admin) << c.role.toStdString();
    }
}

TEST(AdminUserDetailTest, DialogBodiesIdsAndDeltas) {
    // The padded text is trimmed and becomes the JSON number 25, not a string.
    EXPECT_EQ(adminCompBody(u"grant_credits"_s, u" 25 "_s),
              Json::parse(R"({"action":"grant_credits","credits":25})"));
    EXPECT_EQ(adminCompBody(u"set_credits"_s, u"-5"_s),
              Json::parse(R"({"action":"set_credits","credits":-5})"));
    // Trailing letters reject the whole text; the leading 12 is not used.
    EXPECT_FALSE(adminCompBody(u"grant_credits"_s, u"12a"_s));
    EXPECT_FALSE(adminCompBody(u"grant_credits"_s, u""_s));
    // A blank subject becomes null and the body loses its outer spaces, while a blank body, as in
    // the next check, gives no message at all.
    EXPECT_EQ(adminMessageBody(u"  "_s, u" Hello "_s, true),
              Json::parse(R"({"subject":null,"body":"Hello","email_too":true})"));
    EXPECT_FALSE(adminMessageBody(u"Hi"_s, u"   "_s, false));
    EXPECT_TRUE(isAdminMemberId(u"11111111-1111-4111-8111-111111111111"_s));
    // The last candidate has the right shape but only 11 digits in its final group, so one missing
    // digit is enough to refuse an id.
    for (const QString& bad : {u"u9"_s, u"../x"_s, u""_s, u"11111111-1111-4111-8111-11111111111"_s})
        EXPECT_FALSE(isAdminMemberId(bad)) << bad.toStdString();
    EXPECT_EQ(adminDeltaText(25), u"+25"_s);
    EXPECT_EQ(adminDeltaText(0), u"0"_s);
    EXPECT_EQ(adminDeltaText(-5), u"-5"_s);
}

class AdminUserDetailActionsTest : public ::testing::Test {
protected:
    AdminUserDetailActionsTest()
        : detail(AdminUserDetail::Calls{
              .send = [this](QString action, Json extra) -> QCoro::Task<void> {
                  sent.emplace_back(action, extra);
                  // Naming the future keeps it in the coroutine's frame for as long as the action
                  // is suspended. The action is recorded before the wait, so sent counts requests
                  // started, not finished.
                  const SharedFuture<bool> answer = held.hold();
                  (void)co_await answer;
              },
              .requireAdmin =
                  [this] {
                      if (!admin)
                          throw StateError("Admin access required");
                  },
              .succeeded = [this](bool credits) { successes << credits; },
              .errorHaptic = [this] { ++haptics; },
              .failed = [this](const QString& text, bool refetch) { failures.emplace_back(text, refetch); },
              .supportOpen = [this]() -> QCoro::Task<bool> { co_return supportOpen; },
              .knives = [this]() -> QCoro::Task<std::vector<AdminKnife>> { co_return knives; },
          }) {}

    // Ends a pending send, with the failure if one is given, and runs the events that follow. A
    // send must already be waiting. A fatal assertion in here returns from this helper only, not
    // from the test that called it.
    void settle(std::exception_ptr failure = nullptr) {
        if (failure)
            ASSERT_TRUE(held.fail(failure));
        else
            ASSERT_TRUE(held.complete(true));
        test::drainEvents();
    }

    test::HeldAnswers<bool> held;
    std::vector<std::pair<QString, Json>> sent;
    // Holds the credits flag of each success: true stands for an adjustment, which also needs the
    // ledger read again.
    QList<bool> successes;
    std::vector<std::pair<QString, bool>> failures;
    int haptics = 0;
    bool admin = true;
    bool supportOpen = false;
    std::vector<AdminKnife> knives;
    // Declared last so that it is destroyed first: its callbacks reach the fields above through
    // the fixture.
    AdminUserDetail detail;
};

TEST_F(AdminUserDetailActionsTest, OneActionAtATime) {
    detail.act(u"ban"_s);
    // This comes before any event is drained, so the guard has to work while the first action has
    // no answer yet.
    detail.act(u"delete"_s);
    test::drainEvents();
    ASSERT_EQ(sent.size(), 1u) << "a second tap while one runs is ignored";
    EXPECT_TRUE(detail.state().busy);
    settle();
    EXPECT_FALSE(detail.state().busy);
    EXPECT_EQ(successes, QList<bool>{false});
}

TEST_F(AdminUserDetailActionsTest, OnlyAnUncertainAdjustmentLocksCredits) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        bool locks;
    };
    const auto api = [](int status, const char* error) {
        return std::make_exception_ptr(ApiException(status, QString::fromLatin1(error), u"Refused."_s));
    };
    // Only the 422 counts as a definite refusal. The 400 is excluded by its error name and 408 by
    // its status; 500, 503 and 0 lie outside 400–499, and a FormatError is no ApiException.
    const Case cases[] = {
        {"422 another error", api(422, "invalid_credits"), false},
        {"400 credit_adjustment_failed", api(400, "credit_adjustment_failed"), true},
        {"408", api(408, "timeout"), true},
        {"500", api(500, "server_error"), true},
        {"503", api(503, "busy"), true},
        {"no answer", api(0, "network"), true},
        {"not a web-API failure", std::make_exception_ptr(FormatError("odd")), true},
    };
    for (const Case& c : cases) {
        // A fresh detail per case, because a lock left by one case would make the next "_comp" be
        // ignored.
        AdminUserDetail one(AdminUserDetail::Calls{
            .send = [this](QString action, Json extra) -> QCoro::Task<void> {
                sent.emplace_back(action, extra);
                const SharedFuture<bool> answer = held.hold();
                (void)co_await answer;
            },
            .failed = [this](const QString& text, bool refetch) { failures.emplace_back(text, refetch); },
        });
        failures.clear();
        one.act(u"_comp"_s, Json::parse(R"({"action":"grant_credits","credits":5})"));
        test::drainEvents();
        settle(c.failure);
        EXPECT_EQ(one.state().creditLock.has_value(), c.locks) << c.name;
        ASSERT_EQ(failures.size(), 1u) << c.name;
        EXPECT_EQ(failures[0].second, c.locks) << c.name << ": member and ledger refetched";
        if (c.locks) {
            // sent grows across the cases, so the check is relative: the locked "_comp" adds
            // nothing and "_email" adds one.
            const std::size_t before = sent.size();
            one.act(u"_comp"_s, Json::object());
            one.act(u"_email"_s, Json{{"email", "x@example.com"}});
            test::drainEvents();
            EXPECT_EQ(sent.size(), before + 1) << c.name << ": adjustments stay locked, the rest works";
            // Finishes the "_email" request; left waiting, it would still be in held when the next
            // case settles its own failure.
            settle();
        }
    }
    AdminUserDetail locked(AdminUserDetail::Calls{
        .send = [](QString, Json) -> QCoro::Task<void> {
            throw ApiException(500, u"server_error"_s, u"Server hiccup."_s);
            // Never reached, but it makes the lambda a coroutine, so the exception is delivered
            // through the task instead of being thrown by the call itself.
            co_return;
        },
    });
    locked.act(u"_comp"_s, Json::object());
    test::drainEvents();
    EXPECT_EQ(
        locked.state().creditLock,
        u"Server hiccup. Close and reopen this member, then review the current balance and credit ledger "
        u"before another adjustment."_s);
}

TEST_F(AdminUserDetailActionsTest, TheStaffCheckStopsDialogActionsBeforeAnyRequest) {
    admin = false;
    detail.act(u"_comp"_s, Json::object());
    test::drainEvents();
    EXPECT_TRUE(sent.empty());
    // The refusal comes before anything is sent, so the balance cannot have changed and there is
    // no uncertainty to lock for.
    EXPECT_FALSE(detail.state().creditLock) << "a refused check never locks";
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, u"Bad state: Admin access required"_s);
    EXPECT_EQ(haptics, 1);
    detail.act(u"_message"_s, Json::object());
    test::drainEvents();
    EXPECT_TRUE(sent.empty());
    // A refused check must clear busy as well, or every later action would be ignored.
    EXPECT_FALSE(detail.state().busy);
}

TEST_F(AdminUserDetailActionsTest, TheVaultOpensOnlyWithASupportWindow) {
    detail.loadVault();
    test::drainEvents();
    EXPECT_TRUE(detail.state().vaultRequested);
    // Without a window the vault is an empty list, not an absent one. The assertion also guards
    // the dereference on the next line.
    ASSERT_TRUE(detail.state().vault);
    EXPECT_TRUE(detail.state().vault->empty());
    supportOpen = true;
    knives = {AdminKnife(Json{{"brand", "Northfold"}})};
    // A second load replaces the empty list, so a window opened later takes effect on the same
    // detail.
    detail.loadVault();
    test::drainEvents();
    ASSERT_EQ(detail.state().vault->size(), 1u);
    EXPECT_FALSE(detail.state().vaultLoading);
}

} // namespace
} // namespace dadav

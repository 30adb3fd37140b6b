// SPDX-License-Identifier: GPL-3.0-or-later
// "User Detail" over a scripted profile, backend and web API: the header and sections of a member,
// the refused id that sends nothing, the delete question, the credits dialog and its lock, the
// vault behind the support window, and nothing asked without the admin role.
#include "features/admin/users/ui/admin_user_detail_screen.h"

#include "features/admin/admin_test_harness.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

// Runs the member screen against scripted servers and reads the result back from visible widgets.
// A test scripts its replies, sets the role through w.profile.answer, calls open and then polls
// with waitFor, since replies arrive through the event loop. Two channels are recorded apart,
// w.backend.server for the RPC posts and w.site for the /api/admin paths, so a test can check what
// was sent as well as what was not.
const QString kMember = u"22222222-2222-4222-8222-222222222222"_s;
// Used both to script the reply and to check that no request was made. A wrong path here would let
// the isEmpty checks pass without proving anything.
const QString kDetail = u"/rest/v1/rpc/admin_user_detail"_s;

class AdminUserDetailTest : public test::WidgetTest {
protected:
    // Hands the screen over to the fixture's show and keeps only a reference for sizing. Replies
    // and role are set before this call, so the first request already finds its answer.
    void open(const QString& id = kMember) {
        auto& screen = show(std::make_unique<AdminUserDetailScreen>(*w.container, id));
        screen.resize(1280, 800);
    }
    // Looks at all widgets of that name, because a name can occur more than once (ledger rows) and
    // a hidden one must not count.
    [[nodiscard]] bool shows(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* x) { return x->isVisible(); });
    }
    // Gives the first visible label's text, or an empty string if there is none, so a missing
    // label fails the comparison instead of crashing.
    [[nodiscard]] QString text(const QString& key) const {
        for (QLabel* l : root().findChildren<QLabel*>(key))
            if (l->isVisible())
                return l->text();
        return {};
    }
    // Scripts the two replies a member's page needs. The role is spliced into the JSON as it
    // stands, so it must hold nothing that needs escaping.
    void member(const char* role) {
        w.backend.server.on(
            "POST", kDetail,
            ScriptedResponse::json(200, QByteArray(R"([{"id":")") + kMember.toUtf8() +
                                            R"(","handle":"ben","display_name":"Ben Ash","role":")" + role +
                                            R"(","email":"ben@example.com","bio":"Slipjoints.",)"
                                            R"("knife_count":12,"friend_count":3}])"));
        // The second entry leaves out balance_after and gives a date without a time, so the ledger
        // is also tried with partial data.
        w.site.on("GET", u"/api/admin/users/"_s + kMember + u"/credits"_s,
                  ScriptedResponse::json(
                      200, R"({"entries":[{"delta":25,"balance_after":40,"reason":"grant",)"
                           R"("action":"grant_credits","created_at":"2026-12-01T10:00:00Z"},)"
                           R"({"delta":0,"reason":"spend","action":"ask","created_at":"2026-12-02"}]})"));
    }

    test::StaffWindow w;
};

TEST_F(AdminUserDetailTest, AMemberShowsHeaderSectionsAndLedger) {
    member("user");
    w.profile.answer(u"admin"_s);
    open();
    // Header and ledger come from two separate requests, so both have to be awaited.
    ASSERT_TRUE(waitFor([&] { return shows(u"adminUserHeader"_s) && shows(u"adminUserLedgerRow"_s); }));
    EXPECT_EQ(text(u"adminUserName"_s), u"Ben Ash"_s);
    EXPECT_EQ(text(u"adminUserHandle"_s), u"@ben"_s);
    EXPECT_TRUE(shows(u"adminUserBan"_s));
    EXPECT_TRUE(shows(u"adminUserPromote"_s));
    EXPECT_FALSE(shows(u"adminUserDemote"_s));
    for (const QString& key : {u"adminUserComp"_s, u"adminUserChangeEmail"_s, u"adminUserSendMessage"_s,
                               u"adminUserDelete"_s, u"adminUserViewVault"_s})
        EXPECT_TRUE(shows(key)) << key.toStdString();
    QStringList ledger;
    for (QLabel* l : root().findChildren<QLabel*>(u"adminUserLedgerRow"_s))
        if (l->isVisible())
            ledger << l->text();
    ASSERT_EQ(ledger.size(), 2);
    // Only the end of the row is compared, which leaves the start of the line open. A delta of 25
    // with balance 40 gives "+25", an arrow and "40".
    EXPECT_TRUE(ledger[0].endsWith(u"+25  \u2192 40"_s)) << ledger[0].toStdString();
    // A delta of 0 gets no plus sign, and without balance_after there is no arrow. The two leading
    // spaces in the expected text rule out both.
    EXPECT_TRUE(ledger[1].endsWith(u"  0"_s)) << ledger[1].toStdString();
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_user_detail"_s));
}

TEST_F(AdminUserDetailTest, ABannedMemberOffersUnbanAndNoRole) {
    member("banned");
    w.profile.answer(u"admin"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminUserUnban"_s); }));
    EXPECT_FALSE(shows(u"adminUserBan"_s));
    EXPECT_FALSE(shows(u"adminUserPromote"_s));
}

TEST_F(AdminUserDetailTest, AnIdThatIsNoUuidSendsNothing) {
    w.profile.answer(u"admin"_s);
    // Joined into a request path, this id would point to another place, so it must be refused
    // before either channel is used.
    open(u"../u9"_s);
    // Waiting for the message first makes sure the screen has decided before the request lists are
    // checked.
    ASSERT_TRUE(waitFor([&] { return shows(u"adminFailure"_s); }));
    EXPECT_EQ(text(u"adminFailure"_s), u"User not found."_s);
    EXPECT_TRUE(w.backend.server.requestsTo(kDetail).isEmpty());
    EXPECT_TRUE(w.site.requests().isEmpty());
}

TEST_F(AdminUserDetailTest, DeleteAsksFirstAndAnUncertainAdjustmentLocksCredits) {
    member("user");
    // Delete is given a working reply although the test expects no such request.
    w.site.on("POST", u"/api/admin/users/"_s + kMember, ScriptedResponse::json(200, R"({"ok":true})"));
    // A 503 leaves open whether the credits were changed, which is the case that must lock further
    // adjustments.
    w.site.on("POST", u"/api/admin/users/"_s + kMember + u"/comp"_s,
              ScriptedResponse::json(503, R"({"error":"busy","message":"Ledger busy."})"));
    w.profile.answer(u"admin"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminUserDelete"_s); }));
    click(u"adminUserDelete"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminDeleteConfirm"_s); }));
    EXPECT_EQ(find<QLabel>(u"adminDialogTitle"_s).text(), u"Delete @ben?"_s);
    click(u"adminDeleteCancel"_s);
    ASSERT_TRUE(waitFor([&] { return !shows(u"adminDeleteConfirm"_s); }));
    EXPECT_TRUE(w.site.requestsTo(u"/api/admin/users/"_s + kMember).isEmpty())
        << "nothing sent unless confirmed";

    click(u"adminUserComp"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminCompCredits"_s); }));
    type(u"adminCompCredits"_s, u"12a"_s);
    click(u"adminCompApply"_s);
    // Lets pending events run, so a dialog that was about to close would be gone before the check.
    test::drainEvents();
    EXPECT_TRUE(shows(u"adminCompCredits"_s)) << "not an integer: the dialog stays";
    // The refused "12a" is still in the field and would otherwise mix with the new text.
    find<QLineEdit>(u"adminCompCredits"_s).clear();
    type(u"adminCompCredits"_s, u"-5"_s);
    click(u"adminCompApply"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminUserCreditLock"_s); }));
    // front() is the first request to this path. Had "12a" been sent, it would stand here instead
    // of -5, so this line also proves that the refused text sent nothing.
    EXPECT_EQ(w.site.requestsTo(u"/api/admin/users/"_s + kMember + u"/comp"_s).front().jsonBody(),
              Json::parse(R"({"action":"grant_credits","credits":-5})"));
    EXPECT_TRUE(text(u"adminUserCreditLock"_s).startsWith(u"Ledger busy. Close and reopen this member"_s));
    // With the lock shown the button is gone, so the same adjustment can't be sent twice from this
    // page.
    EXPECT_FALSE(shows(u"adminUserComp"_s));
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_user_detail_locked"_s));
}

TEST_F(AdminUserDetailTest, TheVaultNeedsAnOpenSupportWindow) {
    member("user");
    // A null status stands for a member without an open support window.
    w.backend.server.on("POST", u"/rest/v1/rpc/admin_support_status"_s, ScriptedResponse::json(200, "null"));
    w.profile.answer(u"admin"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminUserViewVault"_s); }));
    click(u"adminUserViewVault"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminUserNoVault"_s); }));
    EXPECT_EQ(text(u"adminUserNoVault"_s), u"No active support window \u2014 vault not accessible."_s);
    // The missing window must stop the screen before it asks for the knives, not just hide the
    // answer.
    EXPECT_TRUE(w.backend.server.requestsTo(u"/rest/v1/rpc/admin_list_knives"_s).isEmpty());
}

TEST_F(AdminUserDetailTest, WithoutTheAdminRoleNothingIsAsked) {
    w.profile.answer(u"member"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    EXPECT_TRUE(w.backend.server.requestsTo(kDetail).isEmpty());
    EXPECT_TRUE(w.site.requests().isEmpty());
}

} // namespace
} // namespace dadav

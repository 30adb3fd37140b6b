// SPDX-License-Identifier: GPL-3.0-or-later
// "Users" over a scripted profile and backend: the first page of all members, typing debounced on
// the backend's clock, rows and badges, opening a member, the failure with "Retry", and nothing
// asked without the admin role.
#include "features/admin/users/ui/admin_users_screen.h"

#include "features/admin/admin_test_harness.h"
#include "features/admin/users/admin_user_search.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// Runs the list screen against a scripted search call and a clock moved by hand. A test scripts
// the replies and the role, opens the screen and polls until the list or a named widget is
// visible. Navigation ends in the pushed list instead of a router, so opening a member is checked
// by the path alone.
const QString kSearch = u"/rest/v1/rpc/admin_users_search"_s;

class AdminUsersTest : public test::WidgetTest {
protected:
    void open() {
        auto& screen = show(std::make_unique<AdminUsersScreen>(
            *w.container, [this](const QString& path) { pushed << path; }));
        screen.resize(1280, 800);
    }
    // A widget that exists but is hidden doesn't count, which matters because the stacked pages
    // are all created up front.
    [[nodiscard]] bool shows(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* x) { return x->isVisible(); });
    }
    // Counts 0 while the list is hidden, since the model keeps its old rows behind the spinner. A
    // wait on this number therefore ends only when the list itself is back.
    [[nodiscard]] int rows() const {
        auto* list = root().findChild<QListView*>(u"adminUsersList"_s);
        return list && list->isVisible() ? list->model()->rowCount() : 0;
    }

    test::StaffWindow w;
    QStringList pushed;
};

TEST_F(AdminUsersTest, StaffPageThroughMembersAndOpenOne) {
    // Tells the two searches apart by p_q: null asks for all members, any other value gets the
    // single banned one.
    w.backend.server.on("POST", kSearch, [](const test::RecordedRequest& r) {
        const Json params = r.jsonBody();
        if (!params["p_q"].is_null())
            return ScriptedResponse::json(200,
                                          R"([{"id":"u9","handle":"ben","role":"banned","total_count":1}])");
        return ScriptedResponse::json(
            200,
            R"([{"id":"u1","handle":"ava","display_name":"Ava Stone","email":"ava@example.com","role":"admin","total_count":3},)"
            R"({"id":"u2","handle":"cole","role":"user","total_count":3},{"id":"u3","total_count":3}])");
    });
    w.profile.answer(u"admin"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return rows() == 3; }));
    EXPECT_TRUE(w.backend.server.requestsTo(kSearch).front().jsonBody()["p_q"].is_null());
    const QAbstractItemModel& model = *find<QListView>(u"adminUsersList"_s).model();
    // The three rows walk through the name's fallbacks: display name, then handle, then a dash.
    EXPECT_EQ(model.index(0, 0).data().toString(), u"Ava Stone"_s);
    EXPECT_EQ(model.index(1, 0).data().toString(), u"cole"_s);
    EXPECT_EQ(model.index(2, 0).data().toString(), u"\u2014"_s);
    EXPECT_EQ(model.index(2, 0).data(AdminUsersModel::HandleRole).toString(), u"@\u2014"_s);
    EXPECT_EQ(find<QLabel>(u"adminUsersPageText"_s).text(), u"1\u20133 of 3"_s);
    // Three rows of a total of three are both the first and the last page, so neither button has
    // anywhere to go.
    EXPECT_FALSE(find<QPushButton>(u"adminUsersNext"_s).isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"adminUsersPrevious"_s).isEnabled());
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_users"_s));

    type(u"adminUsersSearch"_s, u"ben"_s);
    EXPECT_TRUE(shows(u"adminLoading"_s)) << "the spinner shows while typing";
    // The search waits on the scripted clock, so without this step the typed text would not be
    // sent.
    w.backend.clock.advance(400ms);
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    // One request for the first page and one for "ben": the three keystrokes led to a single
    // search.
    EXPECT_EQ(w.backend.server.requestsTo(kSearch).size(), 2);
    EXPECT_EQ(w.backend.server.requestsTo(kSearch).last().jsonBody()["p_q"], "ben");
    auto& list = find<QListView>(u"adminUsersList"_s);
    // Rows are painted, not widgets, so the click goes to the viewport at the middle of the row's
    // rectangle.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(list.model()->index(0, 0)).center());
    EXPECT_EQ(pushed, QStringList{u"/admin/users/u9"_s});
}

TEST_F(AdminUsersTest, AFailedSearchShowsItsTextAndRetries) {
    // The first search gets this failure, and the one sent by Retry gets the empty list scripted
    // below.
    w.backend.server.onceThen("POST", kSearch,
                              ScriptedResponse::json(500, R"({"message":"boom","code":"XX000"})"));
    w.backend.server.on("POST", kSearch, ScriptedResponse::json(200, "[]"));
    w.profile.answer(u"admin"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminUsersRetry"_s); }));
    EXPECT_FALSE(find<QLabel>(u"adminUsersError"_s).text().isEmpty());
    EXPECT_FALSE(shows(u"adminUsersPageText"_s)) << "no paging bar under a failure";
    click(u"adminUsersRetry"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminUsersEmpty"_s); }));
    EXPECT_EQ(find<QLabel>(u"adminUsersEmpty"_s).text(), u"No users found"_s);
    // An empty result keeps the paging bar, unlike the failure before it.
    EXPECT_EQ(find<QLabel>(u"adminUsersPageText"_s).text(), u"No users on this page"_s);
}

TEST_F(AdminUsersTest, WithoutTheAdminRoleNothingIsAsked) {
    w.profile.answer(u"member"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    EXPECT_EQ(find<QLabel>(u"adminAccessRequired"_s).text(), u"Admin access required"_s);
    // Gives a late request the chance to go out before the check that there was none.
    test::drainEvents();
    EXPECT_TRUE(w.backend.server.requestsTo(kSearch).isEmpty());
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// "Knives" over a scripted profile and web API: the figures as received, the rows' texts, the
// empty and failed lists, and nothing asked without the admin role.
#include "features/admin/ui/admin_knives_screen.h"

#include "features/admin/admin_providers.h"
#include "features/admin/admin_test_harness.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QListView>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

const QString kKnives = u"/api/admin/knives"_s;

class AdminKnivesTest : public test::WidgetTest {
protected:
    void open() {
        auto& screen = show(std::make_unique<AdminKnivesScreen>(*w.container));
        screen.resize(1280, 800);
    }
    [[nodiscard]] bool shows(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* x) { return x->isVisible(); });
    }
    [[nodiscard]] QString text(const QString& key) const { return find<QLabel>(key).text(); }

    test::StaffWindow w;
};

TEST_F(AdminKnivesTest, TheFiguresAndRowsShowAsReceived) {
    w.site.on(
        "GET", kKnives,
        ScriptedResponse::json(
            200,
            R"({"total":5,"knives":[{"brand":"Northfold","variant":"Black DLC","category":"knife",)"
            R"("owner_handle":"ava","current_value":245.5},{"brand":"Cove Works","model":"Skiff"},)"
            R"({"brand":"Marrow","model":"Field Hunter","variant":"","owner_handle":"ben","current_value":1200}]})"));
    w.profile.answer(u"admin"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminKnivesList"_s); }));
    EXPECT_EQ(text(u"adminKnivesTotal"_s), u"5"_s);
    EXPECT_EQ(text(u"adminKnivesListed"_s), u"3"_s) << "both figures as received";
    const QAbstractItemModel& model = *find<QListView>(u"adminKnivesList"_s).model();
    ASSERT_EQ(model.rowCount(), 3);
    const auto at = [&](int row, int role) { return model.index(row, 0).data(role).toString(); };
    EXPECT_EQ(at(0, Qt::DisplayRole), u"Northfold \u00b7 Black DLC"_s);
    EXPECT_EQ(at(0, AdminKnivesModel::ValueRole), u"$245.50"_s);
    EXPECT_EQ(at(0, AdminKnivesModel::CategoryRole), u"knife"_s);
    EXPECT_EQ(at(0, AdminKnivesModel::OwnerRole), u"@ava"_s);
    EXPECT_EQ(at(1, AdminKnivesModel::ValueRole), u"$0"_s)
        << "no value reads as 0, as the money text writes it";
    EXPECT_EQ(at(1, AdminKnivesModel::OwnerRole), u""_s);
    EXPECT_EQ(at(2, Qt::DisplayRole), u"Marrow \u00b7 Field Hunter"_s) << "an empty variant is left out";
    EXPECT_FALSE(shows(u"adminKnivesEmpty"_s));
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_knives"_s));
}

TEST_F(AdminKnivesTest, AnEmptyAnswerAndAFailureShowTheirStates) {
    w.site.onceThen("GET", kKnives, ScriptedResponse::json(200, R"({"knives":[]})"));
    w.site.on("GET", kKnives, ScriptedResponse::json(500, R"({"error":"server_error","message":"Boom."})"));
    w.profile.answer(u"admin"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminKnivesEmpty"_s); }));
    EXPECT_EQ(text(u"adminKnivesTotal"_s), u"0"_s);
    EXPECT_EQ(text(u"adminKnivesListed"_s), u"0"_s);
    EXPECT_EQ(text(u"adminKnivesEmpty"_s), u"No knives found"_s);
    w.container->invalidate(adminKnivesProvider);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminFailure"_s); }));
    EXPECT_FALSE(find<QLabel>(u"adminFailure"_s).text().isEmpty());
}

TEST_F(AdminKnivesTest, WithoutTheAdminRoleNothingIsAsked) {
    w.profile.answer(u"member"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    EXPECT_EQ(text(u"adminAccessRequired"_s), u"Admin access required"_s);
    EXPECT_TRUE(w.site.requestsTo(kKnives).isEmpty());
}

} // namespace
} // namespace dadav

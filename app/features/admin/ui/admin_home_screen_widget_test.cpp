// SPDX-License-Identifier: GPL-3.0-or-later
// The console's front page over a scripted profile and web API: nothing asked without the role;
// with it the figures, the five latest actions with their ages, and tiles that push their paths.
#include "features/admin/ui/admin_home_screen.h"

#include "features/admin/admin_test_harness.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QAccessible>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <set>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

class AdminHomeTest : public test::WidgetTest {
protected:
    AdminHomeScreen& open() {
        auto& screen = show(std::make_unique<AdminHomeScreen>(
            *w.container, [this](const QString& path) { pushed << path; }, w.backend.clock));
        screen.resize(1280, 800);
        return screen;
    }
    [[nodiscard]] bool shows(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* x) { return x->isVisible(); });
    }
    [[nodiscard]] QString text(const QString& key) const { return find<QLabel>(key).text(); }
    [[nodiscard]] QList<QLabel*> labels(const QString& key) const {
        return root().findChildren<QLabel*>(key);
    }

    test::StaffWindow w;
    QStringList pushed;
};

TEST_F(AdminHomeTest, WithoutTheRoleNoTilesAndNoOverviewRequest) {
    w.site.on("GET", u"/api/admin/overview"_s, ScriptedResponse::json(200, "{}"));
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminLoading"_s); }));
    w.profile.answer(u"user"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    EXPECT_TRUE(root().findChildren<QWidget*>(u"adminTile_users"_s).isEmpty());
    EXPECT_TRUE(w.site.requestsTo(u"/api/admin/overview"_s).isEmpty());
}

TEST_F(AdminHomeTest, StaffSeeTheFiguresTheFirstFiveActionsAndTheTiles) {
    const QString now = w.backend.clock.nowUtc().toIsoString();
    const auto ago = [&](std::chrono::seconds s) { return (w.backend.clock.nowUtc() - s).toIsoString(); };
    using std::chrono::hours;
    using std::chrono::minutes;
    const Json actions = Json::array({
        Json{{"event", "user.ban"},
             {"actor_handle", "ava"},
             {"subject_handle", "ben"},
             {"target_id", "t0"},
             {"created_at", ago(std::chrono::seconds(30)).toStdString()}},
        Json{{"action", "reviewed"}, {"target_id", "t1"}, {"created_at", ago(minutes(59)).toStdString()}},
        Json{{"created_at", ago(minutes(61)).toStdString()}},
        Json{{"event", "e3"}, {"created_at", ago(hours(24)).toStdString()}},
        Json{{"event", "e4"}, {"created_at", "soon"}},
        Json{{"event", "e5"}, {"created_at", now.toStdString()}},
        Json{{"event", "e6"}, {"created_at", now.toStdString()}},
    });
    Json answer = {{"users", 1204}, {"knives", 88.9}, {"invites", 3}, {"banned", 2}, {"comparisons", 17}};
    answer["actions"] = actions;
    w.site.on("GET", u"/api/admin/overview"_s, ScriptedResponse::json(200, dumpJson(answer)));
    w.profile.answer(u"admin"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminStatUsers"_s); }));
    EXPECT_EQ(text(u"adminStatUsers"_s), u"1204"_s);
    EXPECT_EQ(text(u"adminStatKnives"_s), u"88"_s);
    EXPECT_EQ(text(u"adminStatBanned"_s), u"2"_s);
    EXPECT_EQ(text(u"adminStatComps"_s), u"17"_s);

    QStringList lines;
    for (QLabel* l : labels(u"adminRecentActionLine"_s))
        lines << l->text();
    EXPECT_EQ(lines, QStringList({u"ava \u2192 user.ban"_s, u"System \u2192 reviewed"_s,
                                  u"System \u2192 action"_s, u"System \u2192 e3"_s, u"System \u2192 e4"_s}));
    QStringList targets;
    for (QLabel* l : labels(u"adminRecentActionTarget"_s))
        targets << l->text();
    EXPECT_EQ(targets, QStringList({u"Target: ben"_s, u"Target: t1"_s}));
    QStringList ages;
    for (QLabel* l : labels(u"adminRecentActionAge"_s))
        ages << l->text();
    EXPECT_EQ(ages, QStringList({u"now"_s, u"59m"_s, u"1h"_s, u"1d"_s, QString()}));

    const auto tiles =
        root()
            .findChild<QWidget*>(u"adminTiles"_s)
            ->findChildren<QWidget*>(QRegularExpression(u"^adminTile_"_s), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(tiles.size(), 22);
    // Each section has a glyph of its own.
    std::set<int> glyphs;
    for (const AdminSectionTile& tile : adminSectionTiles())
        glyphs.insert(tile.icon);
    EXPECT_EQ(glyphs.size(), 22u);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_home"_s));
    auto* content = root().findChild<QScrollArea*>(u"adminHomeContent"_s);
    content->verticalScrollBar()->setValue(content->verticalScrollBar()->maximum());
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_home_sections"_s));
    click(u"adminTile_actions"_s);
    click(u"adminTile_users_unconfirmed"_s);
    EXPECT_EQ(pushed, QStringList({u"/admin/actions"_s, u"/admin/users/unconfirmed"_s}));
    EXPECT_EQ(w.site.requestsTo(u"/api/admin/overview"_s).size(), 1);

    // To assistive technology every tile is a button named after its section, pressed as a tap.
    for (QWidget* tile : tiles) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(tile);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Button) << tile->objectName().toStdString();
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << tile->objectName().toStdString();
        ASSERT_NE(face->actionInterface(), nullptr);
        EXPECT_TRUE(
            face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    QAccessibleInterface* reports = QAccessible::queryAccessibleInterface(&find(u"adminTile_reports"_s));
    reports->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pushed.back(), u"/admin/reports"_s);
}

TEST_F(AdminHomeTest, AnEmptyOverviewShowsZerosAndAFailureLeavesTheTilesUsable) {
    w.site.onceThen("GET", u"/api/admin/overview"_s, ScriptedResponse::json(200, "{}"));
    w.profile.answer(u"admin"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminNoRecentActions"_s); }));
    for (const char* key :
         {"adminStatUsers", "adminStatKnives", "adminStatInvites", "adminStatBanned", "adminStatComps"})
        EXPECT_EQ(text(QString::fromUtf8(key)), u"0"_s) << key;

    // Another member's console asks again; this one's answer fails.
    w.site.on("GET", u"/api/admin/overview"_s, ScriptedResponse::json(500, "{}"));
    test::StaffWindow other;
    other.site.on("GET", u"/api/admin/overview"_s, ScriptedResponse::json(500, "{}"));
    other.profile.answer(u"admin"_s);
    auto& screen = show(std::make_unique<AdminHomeScreen>(
        *other.container, [this](const QString& path) { pushed << path; }, other.backend.clock));
    screen.resize(1280, 800);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminOverviewError"_s); }));
    EXPECT_EQ(text(u"adminOverviewError"_s),
              u"Error: ApiException(500 request_failed): Request failed (500)."_s);
    click(u"adminTile_reports"_s);
    EXPECT_EQ(pushed, QStringList({u"/admin/reports"_s}));
}

} // namespace
} // namespace dadav

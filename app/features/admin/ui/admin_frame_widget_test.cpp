// SPDX-License-Identifier: GPL-3.0-or-later
// The staff page frame and the staff dialog over a scripted profile: the content only with the
// role, built afresh after a reload; the dialog's form withdrawn for good once access changes.
#include "features/admin/ui/admin_dialog.h"
#include "features/admin/ui/admin_frame.h"

#include "features/admin/admin_test_harness.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

class AdminFrameTest : public test::WidgetTest {
protected:
    [[nodiscard]] bool shows(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* w) { return w->isVisible(); });
    }

    // A form with a field, finished with "saved" by its button.
    static QWidget* form(QWidget* parent) {
        auto* box = new QWidget(parent);
        auto* column = new QVBoxLayout(box);
        auto* field = new QLineEdit(box);
        field->setObjectName(u"staffField"_s);
        column->addWidget(field);
        auto* save = new QPushButton(u"Save"_s, box);
        save->setObjectName(u"staffSave"_s);
        QObject::connect(save, &QPushButton::clicked, box,
                         [box] { ModalOverlay::of(box)->finish(u"saved"_s); });
        column->addWidget(save);
        return box;
    }

    test::StaffWindow w;
};

TEST_F(AdminFrameTest, APageShowsItsContentOnlyWithTheRoleAndRebuildsItAfterAReload) {
    int built = 0;
    auto& page = show(std::make_unique<AdminPage>(*w.container, u"Staff"_s, [&built](QWidget* parent) {
        ++built;
        auto* field = new QLineEdit(parent);
        field->setObjectName(u"staffField"_s);
        return field;
    }));
    page.resize(1280, 800);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminLoading"_s); }));
    EXPECT_EQ(built, 0);

    w.profile.answer(u"admin"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"staffField"_s); }));
    type(u"staffField"_s, u"draft"_s);

    w.profile.reload(*w.container);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminLoading"_s) && !shows(u"staffField"_s); }));
    w.profile.answer(u"admin"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"staffField"_s); }));
    EXPECT_EQ(built, 2);
    EXPECT_TRUE(find<QLineEdit>(u"staffField"_s).text().isEmpty()) << "built afresh";

    w.profile.reload(*w.container);
    w.profile.answer(u"Admin"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    EXPECT_FALSE(shows(u"staffField"_s));
    EXPECT_EQ(find<QLabel>(u"adminAccessRequired"_s).text(), u"Admin access required"_s);
}

TEST_F(AdminFrameTest, ADialogWithdrawsItsFormForGoodOnceTheProfileReloads) {
    auto& screen = show(std::make_unique<QWidget>());
    screen.resize(1280, 800);
    w.profile.answer(u"admin"_s);
    test::drainEvents();

    auto saved = test::startTask(showNativeAdminDialog(&AdminFrameTest::form, &screen, *w.container));
    ASSERT_TRUE(waitFor([&] { return shows(u"staffField"_s); }));
    click(u"staffSave"_s);
    ASSERT_TRUE(waitFor([&] { return saved->has_value(); }));
    EXPECT_EQ(**saved, QVariant(u"saved"_s));

    auto closed = test::startTask(showNativeAdminDialog(&AdminFrameTest::form, &screen, *w.container));
    ASSERT_TRUE(waitFor([&] { return shows(u"staffField"_s); }));
    w.profile.reload(*w.container);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessNotice"_s); }));
    EXPECT_FALSE(shows(u"staffField"_s));
    w.profile.answer(u"admin"_s);
    test::drainEvents();
    EXPECT_TRUE(shows(u"adminAccessNotice"_s)) << "stays after the role returns";
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_dialog_access_changed"_s));
    click(u"adminAccessClose"_s);
    ASSERT_TRUE(waitFor([&] { return closed->has_value(); }));
    EXPECT_EQ(**closed, std::nullopt);
}

TEST_F(AdminFrameTest, ADialogOpenedWithoutTheRoleShowsTheNoticeAtOnceAndABarrierCanBeOff) {
    auto& screen = show(std::make_unique<QWidget>());
    screen.resize(1280, 800);
    auto early = test::startTask(showNativeAdminDialog(&AdminFrameTest::form, &screen, *w.container));
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessNotice"_s); })) << "the profile is still loading";
    click(u"adminAccessClose"_s);
    ASSERT_TRUE(waitFor([&] { return early->has_value(); }));

    w.profile.answer(u"admin"_s);
    test::drainEvents();
    auto kept = test::startTask(showNativeAdminDialog(&AdminFrameTest::form, &screen, *w.container, false));
    ASSERT_TRUE(waitFor([&] { return shows(u"staffField"_s); }));
    QTest::mouseClick(&find(u"adminDialogScrim"_s), Qt::LeftButton, {}, QPoint(4, 4));
    test::drainEvents();
    EXPECT_FALSE(kept->has_value()) << "a tap outside does not close it";
    press(u"staffField"_s, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return kept->has_value(); }));
    EXPECT_EQ(**kept, std::nullopt);
}

TEST_F(AdminFrameTest, PagerAndScopeFollowTheirData) {
    std::vector<std::int64_t> asked;
    auto host = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(host.get());
    column->addWidget(new AdminPager(
        Json::parse(R"({"page":2,"total":120,"has_more":true})"),
        [&asked](std::int64_t p) { asked.push_back(p); }, host.get()));
    EXPECT_EQ(adminScope(Json::parse(R"({"digest_truncated":"true"})"), host.get()), nullptr);
    QLabel* warning = adminScope(Json::parse(R"({"digest_truncated":true})"), host.get());
    ASSERT_NE(warning, nullptr);
    column->addWidget(warning);
    show(std::move(host));
    EXPECT_EQ(find<QLabel>(u"adminPagerLabel"_s).text(), u"Page 2 \u00b7 120 total"_s);
    click(u"adminPagerPrevious"_s);
    click(u"adminPagerNext"_s);
    EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 3}));
}

} // namespace
} // namespace dadav

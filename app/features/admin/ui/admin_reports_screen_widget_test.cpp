// SPDX-License-Identifier: GPL-3.0-or-later
// The reports queue and the appeals over a scripted profile, web API and backend: the cards'
// labels and lines, the ban confirmation, one call per row, the reload after a decision, the
// failure's snack bar, and nothing asked without the admin role.
#include "features/admin/ui/admin_appeals_screen.h"
#include "features/admin/ui/admin_reports_screen.h"

#include "features/admin/admin_test_harness.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

const QString kReports = u"/api/admin/reports"_s;
const QString kResolveAppeal = u"/rest/v1/rpc/admin_resolve_appeal"_s;

class AdminQueuesTest : public test::WidgetTest {
protected:
    template <typename Screen>
    void open() {
        auto& screen = show(std::make_unique<Screen>(*w.container));
        screen.resize(1280, 800);
    }
    [[nodiscard]] bool shows(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* x) { return x->isVisible(); });
    }
    // The card on screen (a list redrawn leaves its old cards to a later turn).
    [[nodiscard]] QWidget& cardOf(const QString& key) const {
        for (QWidget* card : root().findChildren<QWidget*>(key))
            if (card->isVisible())
                return *card;
        throw test::WidgetLookupError("no card " + key.toStdString());
    }
    [[nodiscard]] static QStringList texts(QWidget& in, const QString& key) {
        QStringList out;
        for (QLabel* l : in.findChildren<QLabel*>(key))
            out << l->text();
        return out;
    }
    void clickIn(const QString& card, const QString& key) {
        auto* button = cardOf(card).findChild<QPushButton*>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        button->click();
    }

    test::StaffWindow w;
};

const char* kOpenReports =
    R"({"reports":[{"id":"r1","target_type":"argument","reason":"harassment","reporter_handle":"ava",)"
    R"("reported_handle":"ben","reported_user_id":"u-ben","preview":"You know nothing about steel.",)"
    R"("details":"Third time this week.","created_at":"2026-12-01T10:00:00Z"},)"
    R"({"id":"r2","target_type":"fight","reason":"made_up","preview":"","details":"","created_at":"2026"},)"
    R"({"id":"r3","reported_user_id":"u-x","created_at":"2026-12-02T08:00:00Z"}]})";

TEST_F(AdminQueuesTest, ReportCardsReadTheirLabelsAndLines) {
    w.site.on("GET", kReports, ScriptedResponse::json(200, kOpenReports));
    w.profile.answer(u"admin"_s);
    open<AdminReportsScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminReport:r1"_s); }));
    EXPECT_EQ(w.site.requestsTo(kReports).front().query, u"status=open"_s);
    QWidget& first = cardOf(u"adminReport:r1"_s);
    EXPECT_EQ(texts(first, u"adminReportTarget"_s), QStringList{u"Fight argument"_s});
    EXPECT_EQ(texts(first, u"adminReportReason"_s), QStringList{u"Harassment or bullying"_s});
    EXPECT_EQ(texts(first, u"adminReportDate"_s), QStringList{u"2026-12-01"_s});
    EXPECT_EQ(texts(first, u"adminReportLine"_s), QStringList{u"@ava reported @ben"_s});
    EXPECT_EQ(texts(first, u"adminReportDetails"_s), QStringList{u"\u201cThird time this week.\u201d"_s});
    QWidget& second = cardOf(u"adminReport:r2"_s);
    EXPECT_EQ(texts(second, u"adminReportTarget"_s), QStringList{u"fight"_s});
    EXPECT_EQ(texts(second, u"adminReportReason"_s), QStringList{u"made_up"_s});
    EXPECT_EQ(texts(second, u"adminReportLine"_s), QStringList{u"A member reported this content"_s});
    EXPECT_TRUE(texts(second, u"adminReportPreview"_s).isEmpty()) << "an empty preview adds nothing";
    EXPECT_TRUE(texts(second, u"adminReportDetails"_s).isEmpty());
    EXPECT_EQ(second.findChild<QPushButton*>(u"adminReportBan"_s), nullptr) << "no member to ban";
    QWidget& third = cardOf(u"adminReport:r3"_s);
    EXPECT_EQ(texts(third, u"adminReportTarget"_s), QStringList{u"content"_s});
    EXPECT_EQ(texts(third, u"adminReportReason"_s), QStringList{u"Something else"_s});
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_reports"_s));
}

TEST_F(AdminQueuesTest, BanningAsksFirstAndAReviewedReportLeavesTheQueue) {
    int gets = 0;
    w.site.on("GET", kReports, [&gets](const test::RecordedRequest&) {
        ++gets;
        return ScriptedResponse::json(200, gets == 1 ? kOpenReports : R"({"reports":[]})");
    });
    w.site.on("POST", kReports + u"/r3"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    w.site.on("POST", kReports + u"/r1"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    w.profile.answer(u"admin"_s);
    open<AdminReportsScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminReport:r3"_s); }));
    clickIn(u"adminReport:r3"_s, u"adminReportBan"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminBanConfirm"_s); }));
    EXPECT_EQ(find<QLabel>(u"adminDialogTitle"_s).text(), u"Ban this member?"_s);
    click(u"adminBanCancel"_s);
    ASSERT_TRUE(waitFor([&] { return !shows(u"adminBanConfirm"_s); }));
    EXPECT_TRUE(w.site.requestsTo(kReports + u"/r3"_s).isEmpty()) << "cancelled: nothing sent";

    clickIn(u"adminReport:r1"_s, u"adminReportBan"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminBanConfirm"_s); }));
    EXPECT_EQ(find<QLabel>(u"adminDialogTitle"_s).text(), u"Ban @ben?"_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_reports_ban"_s));
    click(u"adminBanConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return shows(u"adminReportsEmpty"_s); }));
    ASSERT_EQ(w.site.requestsTo(kReports + u"/r1"_s).size(), 1);
    EXPECT_EQ(w.site.requestsTo(kReports + u"/r1"_s).front().jsonBody()["action"], "action_ban");
    EXPECT_EQ(find<QLabel>(u"adminReportsEmpty"_s).text(), u"No open reports"_s);
}

TEST_F(AdminQueuesTest, ATwiceTappedReviewSendsOnceAndAFailureKeepsTheReport) {
    w.site.on("GET", kReports, ScriptedResponse::json(200, kOpenReports));
    ScriptedResponse refused =
        ScriptedResponse::json(500, R"({"error":"server_error","message":"Try later."})");
    refused.delay = std::chrono::milliseconds(150);
    w.site.on("POST", kReports + u"/r2"_s, refused);
    w.profile.answer(u"admin"_s);
    open<AdminReportsScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminReport:r2"_s); }));
    QPointer<QPushButton> reviewed =
        cardOf(u"adminReport:r2"_s).findChild<QPushButton*>(u"adminReportReviewed"_s);
    ASSERT_TRUE(reviewed);
    reviewed->click();
    if (reviewed)
        reviewed->click();
    ASSERT_TRUE(waitFor([&] {
        return shows(u"adminReport:r2"_s) &&
               cardOf(u"adminReport:r2"_s).findChild<QPushButton*>(u"adminReportReviewed"_s) == nullptr;
    })) << "the buttons give way to a spinner";
    ASSERT_TRUE(waitFor([&] { return shows(u"snackBar"_s) || shows(u"snackBarText"_s); }));
    EXPECT_EQ(w.site.requestsTo(kReports + u"/r2"_s).size(), 1);
    ASSERT_TRUE(waitFor([&] {
        return shows(u"adminReport:r2"_s) &&
               cardOf(u"adminReport:r2"_s).findChild<QPushButton*>(u"adminReportReviewed"_s) != nullptr;
    }));
}

TEST_F(AdminQueuesTest, AppealsAreDecidedAndLeaveTheList) {
    int gets = 0;
    w.site.on("GET", u"/api/admin/appeals"_s, [&gets](const test::RecordedRequest&) {
        ++gets;
        return ScriptedResponse::json(
            200, gets == 1
                     ? R"({"appeals":[{"id":"a1","user_id":"u1","handle":"cole","message":"I shipped it.",)"
                       R"("created_at":"2026-12-03T09:00:00Z"},{"id":"a2","user_id":"u2","message":"",)"
                       R"("created_at":"2026-12-04T09:00:00Z"}]})"
                     : R"({"appeals":[{"id":"a2","user_id":"u2","created_at":"2026-12-04"}]})");
    });
    w.backend.server.on("POST", kResolveAppeal, ScriptedResponse::json(200, "null"));
    w.profile.answer(u"admin"_s);
    open<AdminAppealsScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAppeal:a1"_s); }));
    QWidget& first = cardOf(u"adminAppeal:a1"_s);
    EXPECT_EQ(texts(first, u"adminAppealName"_s), QStringList{u"cole"_s});
    EXPECT_EQ(texts(first, u"adminAppealHandle"_s), QStringList{u"@cole"_s});
    EXPECT_EQ(texts(first, u"adminAppealDate"_s), QStringList{u"2026-12-03"_s});
    QWidget& second = cardOf(u"adminAppeal:a2"_s);
    EXPECT_EQ(texts(second, u"adminAppealName"_s), QStringList{u"u2"_s});
    EXPECT_TRUE(texts(second, u"adminAppealHandle"_s).isEmpty());
    EXPECT_TRUE(texts(second, u"adminAppealMessage"_s).isEmpty());
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_appeals"_s));
    clickIn(u"adminAppeal:a1"_s, u"adminAppealOverturn"_s);
    ASSERT_TRUE(waitFor([&] { return !shows(u"adminAppeal:a1"_s) && shows(u"adminAppeal:a2"_s); }));
    ASSERT_EQ(w.backend.server.requestsTo(kResolveAppeal).size(), 1);
    const Json sent = w.backend.server.requestsTo(kResolveAppeal).front().jsonBody();
    EXPECT_EQ(sent["p_appeal"], "a1");
    EXPECT_EQ(sent["p_uphold"], false);
    EXPECT_TRUE(sent["p_note"].is_null());
}

TEST_F(AdminQueuesTest, WithoutTheAdminRoleNothingIsAsked) {
    w.profile.answer(u"member"_s);
    open<AdminReportsScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    EXPECT_EQ(find<QLabel>(u"adminAccessRequired"_s).text(), u"Admin access required"_s);
    EXPECT_TRUE(w.site.requests().isEmpty());
}

TEST_F(AdminQueuesTest, AppealsWithoutTheAdminRoleAskNothing) {
    w.profile.answer(u"member"_s);
    open<AdminAppealsScreen>();
    ASSERT_TRUE(waitFor([&] { return shows(u"adminAccessRequired"_s); }));
    EXPECT_TRUE(w.site.requests().isEmpty());
}

} // namespace
} // namespace dadav

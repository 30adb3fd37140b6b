// SPDX-License-Identifier: GPL-3.0-or-later
// The report sheet and the block helpers over a scripted web API, driven by their keys: the reasons,
// the details rule and cap, a failed send that keeps the sheet, and block and unblock.
#include "features/moderation/ui/report_sheet.h"

#include "core/api/api_exception.h"
#include "core/errors/errors.h"
#include "core/platform/haptics.h"
#include "shared/chip.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;

class ReportSheetTest : public test::WidgetTest {
protected:
    ReportSheetTest() {
        auto page = std::make_unique<QWidget>();
        page->resize(1280, 800);
        screen = &show(std::move(page));
    }

    [[nodiscard]] QString snack() const {
        SnackBarHost* host = SnackBarHost::find(screen);
        return host && host->isShowing() ? host->currentText() : QString();
    }

    [[nodiscard]] QStringList chipLabels() const {
        QStringList labels;
        for (int i = 0;; ++i) {
            const auto chips = screen->findChildren<Chip*>(QStringLiteral("reportOption%1").arg(i));
            if (chips.isEmpty())
                return labels;
            labels << chips.front()->text();
        }
    }

    test::ScriptedWindow w;
    QWidget* screen = nullptr;
};

TEST_F(ReportSheetTest, DefaultReasonsSubmitOnlyOnceChosenAndBlankDetailsSendNoKey) {
    w.site.on("POST", u"/api/reports"_s, ScriptedResponse::json(200, R"({"ok":true})"));
    auto sent =
        test::startTask(showReportSheet(screen, *w.container, u"p1"_s, u"profile"_s, u"Report @ann"_s));
    ASSERT_TRUE(waitFor([&] { return find(u"reportSubmit"_s).isVisible(); }));
    EXPECT_EQ(chipLabels(),
              QStringList({u"Spam or advertising"_s, u"Harassment or bullying"_s, u"Hate or discrimination"_s,
                           u"Sexual or explicit"_s, u"Illegal or dangerous"_s, u"Scam or fraud"_s,
                           u"Something else"_s}));
    EXPECT_EQ(find<QLabel>(u"reportSheetTitle"_s).text(), u"Report @ann"_s);
    EXPECT_FALSE(find(u"reportSubmit"_s).isEnabled());
    ASSERT_TRUE(test::renderGalleryShot(root(), u"report_sheet"_s));

    click(u"reportOption0"_s);
    click(u"reportOption0"_s);
    EXPECT_TRUE(find<Chip>(u"reportOption0"_s).isSelected()) << "a second tap keeps the choice";
    type(u"reportDetails"_s, u"    "_s);
    click(u"reportSubmit"_s);
    ASSERT_TRUE(waitFor([&] { return sent->has_value(); }));
    EXPECT_TRUE(**sent);
    EXPECT_EQ(w.site.last().jsonBody(),
              Json::parse(R"({"target_type":"profile","target_id":"p1","reason":"spam"})"));
    EXPECT_EQ(snack(), u"Reported. Thanks \u2014 our team will review it."_s);
    EXPECT_EQ(w.container->read(hapticsProvider)->feedbacks(), std::vector{HapticFeedback::HeavyImpact});
}

TEST_F(ReportSheetTest, ShowReasonsJoinTheirPresetWithTheTypedText) {
    w.site.on("POST", u"/api/reports"_s, ScriptedResponse::json(200, "{}"));
    auto sent = test::startTask(
        showReportSheet(screen, *w.container, u"s1"_s, u"show"_s, u"Report show"_s, showReportOptions()));
    ASSERT_TRUE(waitFor([&] { return find(u"reportSubmit"_s).isVisible(); }));
    EXPECT_EQ(chipLabels().size(), 4);
    click(u"reportOption1"_s);
    type(u"reportDetails"_s, u" same as May "_s);
    click(u"reportSubmit"_s);
    ASSERT_TRUE(waitFor([&] { return sent->has_value(); }));
    EXPECT_EQ(w.site.last().jsonBody()["details"], "Duplicate show \u2014 same as May");
    EXPECT_EQ(w.site.last().jsonBody()["reason"], "other");
}

TEST_F(ReportSheetTest, DetailsStopAtTheCapAndAFailedSendKeepsTheSheetAsItWas) {
    w.site.on("POST", u"/api/reports"_s,
              ScriptedResponse::json(503, R"({"error":"unavailable","message":"Reports are paused."})"));
    auto sent =
        test::startTask(showReportSheet(screen, *w.container, u"m1"_s, u"message"_s, u"Report message"_s));
    ASSERT_TRUE(waitFor([&] { return find(u"reportSubmit"_s).isVisible(); }));
    auto& details = find<QPlainTextEdit>(u"reportDetails"_s);
    details.setPlainText(QString(1200, u'x'));
    EXPECT_EQ(details.toPlainText().size(), kReportDetailsMax);
    EXPECT_EQ(find<QLabel>(u"reportDetailsCounter"_s).text(), u"1000/1000"_s);

    click(u"reportOption3"_s);
    click(u"reportSubmit"_s);
    ASSERT_TRUE(waitFor([&] { return snack() == u"Reports are paused."_s; }));
    EXPECT_FALSE(sent->has_value()) << "the sheet stays open for another try";
    ASSERT_TRUE(test::renderGalleryShot(root(), u"report_sheet_failed"_s));
    EXPECT_TRUE(find<Chip>(u"reportOption3"_s).isSelected());
    EXPECT_EQ(details.toPlainText().size(), kReportDetailsMax);
    EXPECT_TRUE(find(u"reportSubmit"_s).isEnabled());
    EXPECT_EQ(find<QPushButton>(u"reportSubmit"_s).text(), u"Submit report"_s);

    SnackBarHost::find(screen)->dismiss();
    press(u"reportDetails"_s, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return sent->has_value(); }));
    EXPECT_FALSE(**sent);
    EXPECT_TRUE(snack().isEmpty()) << "a dismissed sheet shows nothing";
}

TEST_F(ReportSheetTest, BlockAsksFirstAndBlockAndUnblockRefetchTheBlockSet) {
    w.site.on("GET", u"/api/blocks"_s, ScriptedResponse::json(200, R"({"blocked":[]})"));
    w.site.on("POST", u"/api/blocks"_s, ScriptedResponse::json(200, "{}"));
    w.site.on("DELETE", u"/api/blocks/m 1"_s, ScriptedResponse::json(200, "{}"));
    const ProviderListener keep =
        w.container->listen(blockedUserIdsProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/blocks"_s).size() == 1; }));

    auto cancelled = test::startTask(confirmBlock(screen, *w.container, u"Ann"_s, u"m 1"_s));
    ASSERT_TRUE(waitFor([&] { return find(u"dialogCancel"_s).isVisible(); }));
    click(u"dialogCancel"_s);
    ASSERT_TRUE(waitFor([&] { return cancelled->has_value(); }));
    EXPECT_FALSE(**cancelled);
    EXPECT_EQ(w.site.requestsTo(u"/api/blocks"_s).size(), 1) << "nothing sent";

    auto blocked = test::startTask(confirmBlock(screen, *w.container, u"Ann"_s, u"m 1"_s));
    ASSERT_TRUE(waitFor([&] { return find(u"dialogConfirm"_s).isVisible(); }));
    ASSERT_TRUE(test::renderGalleryShot(root(), u"block_dialog"_s));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return blocked->has_value(); }));
    EXPECT_TRUE(**blocked);
    EXPECT_EQ(snack(), u"Blocked Ann."_s);
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/blocks"_s).size() == 3; })) << "refetched";

    SnackBarHost::find(screen)->dismiss();
    auto unblocked = test::startTask(unblockUser(screen, *w.container, u"Ann"_s, u"m 1"_s));
    ASSERT_TRUE(waitFor([&] { return unblocked->has_value(); }));
    EXPECT_TRUE(**unblocked);
    EXPECT_EQ(w.site.requestsTo(u"/api/blocks/m 1"_s).size(), 1);
    EXPECT_EQ(snack(), u"Unblocked Ann."_s);
    ASSERT_TRUE(waitFor([&] { return w.site.requestsTo(u"/api/blocks"_s).size() == 4; })) << "refetched";
}

TEST_F(ReportSheetTest, AFailedUnblockShowsTheMessageAndKeepsTheBlockSet) {
    w.site.on("GET", u"/api/blocks"_s, ScriptedResponse::json(200, R"({"blocked":[{"user_id":"m1"}]})"));
    w.site.on("DELETE", u"/api/blocks/m1"_s, ScriptedResponse::json(500, "{}"));
    const ProviderListener keep =
        w.container->listen(blockedUserIdsProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(waitFor([&] { return w.container->read(blockedUserIdsProvider).isData(); }));
    auto unblocked = test::startTask(unblockUser(screen, *w.container, u"Ann"_s, u"m1"_s));
    ASSERT_TRUE(waitFor([&] { return unblocked->has_value(); }));
    EXPECT_FALSE(**unblocked);
    EXPECT_EQ(snack(), u"Request failed (500)."_s);
    EXPECT_EQ(w.site.requestsTo(u"/api/blocks"_s).size(), 1) << "not invalidated";
}

TEST(ModerationFailureMessage, ShowsTheServersSentenceElseTheFailuresText) {
    EXPECT_EQ(
        moderationFailureMessage(std::make_exception_ptr(ApiException(0, u"network"_s, u"Network error."_s))),
        u"Network error."_s);
    EXPECT_EQ(moderationFailureMessage(std::make_exception_ptr(StateError("No member is signed in."))),
              u"Bad state: No member is signed in."_s);
}

} // namespace
} // namespace dadav

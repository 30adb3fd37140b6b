// SPDX-License-Identifier: GPL-3.0-or-later
// The log form sheet offscreen: chips in the offered order whatever the tap order, the detail rows
// following the chosen actions, the first check's message keeping the sheet open, the pickers in
// text-entry form, and the sheet's gallery shot.
#include "features/maintenance/ui/maintenance_log_form_sheet.h"

#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <nlohmann/json.hpp>

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

const QStringList kLfOffered{u"sharpening"_s, u"stropping"_s, u"pivot_lubrication"_s, u"clean"_s, u"other"_s};

class MaintenanceLogFormTest : public test::WidgetTest {
protected:
    ~MaintenanceLogFormTest() override { test::drainEvents(); }

    // Opens the sheet over a page and keeps the result once it closes. The outcome is shared with
    // the waiting coroutine, which may resume after the test when the window goes.
    struct Outcome {
        bool closed = false;
        std::optional<MaintenanceLogFormResult> result;
    };
    MaintenanceLogFormSheet& open() {
        auto page = std::make_unique<QWidget>();
        page->resize(test::kGalleryWidth, test::kGalleryHeight);
        QWidget& shown = show(std::move(page));
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        auto sheet = std::make_shared<MaintenanceLogFormSheet*>(nullptr);
        auto wait = [](QWidget* context, std::shared_ptr<MaintenanceLogFormSheet*> out,
                       std::shared_ptr<Outcome> outcome) -> QCoro::Task<void> {
            std::function<void(MaintenanceLogFormSheet&)> ready = [out](MaintenanceLogFormSheet& s) {
                *out = &s;
            };
            const QDateTime start(QDate(2025, 3, 9), QTime(14, 30, 45));
            auto form = showMaintenanceLogForm(context, kLfOffered, start, std::move(ready));
            auto result = co_await std::move(form);
            outcome->result = std::move(result);
            outcome->closed = true;
        };
        m_running = wait(&shown, sheet, outcome);
        EXPECT_NE(*sheet, nullptr);
        EXPECT_TRUE(waitFor([&] { return find(u"maintenanceSave"_s).isVisible(); }));
        return **sheet;
    }

    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

private:
    std::optional<QCoro::Task<void>> m_running;
};

TEST_F(MaintenanceLogFormTest, SavesOneEntryPerActionInTheOfferedOrder) {
    open();
    EXPECT_EQ(find<QPushButton>(u"maintenance-date"_s).text(), u"Mar 9, 2025"_s);
    EXPECT_FALSE(find(u"maintenanceAngle"_s).isVisible());
    EXPECT_FALSE(find(u"maintenanceLubricant"_s).isVisible());

    // Nothing chosen: the first check's message, and the sheet stays.
    click(u"maintenanceSave"_s);
    EXPECT_EQ(find<QLabel>(u"maintenanceFormError"_s).text(), u"Pick at least one action."_s);
    EXPECT_TRUE(find(u"maintenanceFormError"_s).isVisible());
    EXPECT_FALSE(outcome->closed);

    click(u"maintenanceAction-clean"_s);
    EXPECT_FALSE(find(u"maintenanceFormError"_s).isVisible()); // a chip tap clears it
    click(u"maintenanceAction-sharpening"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"maintenanceAngle"_s).isVisible(); }));
    type(u"maintenanceAngle"_s, u"17"_s);
    type(u"maintenanceCost"_s, u"25ab"_s); // the money filter drops letters as they are typed
    EXPECT_EQ(find<QLineEdit>(u"maintenanceCost"_s).text(), u"25"_s);
    type(u"maintenanceDuration"_s, u"40"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"maintenance_log_form"_s));
    // With every row shown the form outgrows the sheet and scrolls; "Save" stays reachable.
    click(u"maintenanceAction-pivot_lubrication"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"maintenanceLubricant"_s).isVisible(); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"maintenance_log_form_full"_s));
    click(u"maintenanceAction-pivot_lubrication"_s);
    click(u"maintenanceSave"_s);
    ASSERT_TRUE(waitFor([&] { return outcome->closed; }));

    ASSERT_TRUE(outcome->result.has_value());
    EXPECT_EQ(outcome->result->message, u"Sharpening, Clean logged."_s);
    ASSERT_EQ(outcome->result->entries.size(), 2U);
    EXPECT_EQ(outcome->result->entries[0].value("action_type", ""), "sharpening");
    EXPECT_EQ(outcome->result->entries[0]["cost"], Json(25.0));
    EXPECT_EQ(outcome->result->entries[0]["duration_minutes"], Json(40));
    EXPECT_EQ(outcome->result->entries[0]["sharpening_angle"], Json(17.0));
    EXPECT_TRUE(outcome->result->entries[1]["cost"].is_null());
    EXPECT_FALSE(outcome->result->entries[1].contains("sharpening_angle"));
    EXPECT_EQ(outcome->result->entries[0]["action_date"], outcome->result->entries[1]["action_date"]);
}

// In a short window the sheet stays inside it: the form scrolls and "Save" stays in view.
TEST_F(MaintenanceLogFormTest, TheSheetStaysInsideShortWindowsWithSaveInView) {
    open();
    click(u"maintenanceAction-sharpening"_s);
    click(u"maintenanceAction-pivot_lubrication"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"maintenanceLubricant"_s).isVisible(); }));
    for (const QSize size : {QSize(1280, 720), QSize(1024, 700)}) {
        const QString name = u"maintenance_log_form_"_s + QString::number(size.width()) + u"x"_s +
                             QString::number(size.height());
        EXPECT_TRUE(test::renderGalleryShot(root(), name, size));
        const QRect window = root().rect();
        const QWidget& sheet = find(u"bottomSheet"_s);
        const QRect placed(sheet.mapTo(&root(), QPoint()), sheet.size());
        EXPECT_LE(placed.top(), window.bottom()) << name.toStdString();
        EXPECT_GE(placed.top(), window.top()) << name.toStdString();
        const QWidget& save = find(u"maintenanceSave"_s);
        const QRect saveRect(save.mapTo(&root(), QPoint()), save.size());
        EXPECT_TRUE(window.contains(saveRect)) << name.toStdString();
        EXPECT_FALSE(save.visibleRegion().isEmpty()) << name.toStdString();
    }
}

TEST_F(MaintenanceLogFormTest, TheDatePickerTakesATypedDate) {
    open();
    click(u"maintenance-date"_s);
    ASSERT_TRUE(
        waitFor([&] { return !root().findChildren<QDateEdit*>(u"maintenanceDatePicker"_s).isEmpty(); }));
    auto& picker = find<QDateEdit>(u"maintenanceDatePicker"_s);
    EXPECT_EQ(picker.minimumDate(), QDate(1900, 1, 1));
    EXPECT_EQ(picker.maximumDate(), QDate(2100, 12, 31));
    picker.setDate(QDate(2024, 12, 24));
    click(u"maintenancePickerOk"_s);
    ASSERT_TRUE(
        waitFor([&] { return find<QPushButton>(u"maintenance-date"_s).text() == u"Dec 24, 2024"_s; }));
}

TEST_F(MaintenanceLogFormTest, OtherNeedsNotes) {
    open();
    click(u"maintenanceAction-other"_s);
    type(u"maintenanceNotes"_s, u"   "_s);
    click(u"maintenanceSave"_s);
    EXPECT_EQ(find<QLabel>(u"maintenanceFormError"_s).text(), u"Describe the work performed."_s);
    EXPECT_FALSE(outcome->closed);
}

} // namespace
} // namespace dadav

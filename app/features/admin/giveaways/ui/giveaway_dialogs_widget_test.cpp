// SPDX-License-Identifier: GPL-3.0-or-later
// The giveaway editor and its pickers as staff dialogs: the checks, local times sent as UTC, the
// 32 MiB boundary through a fake chooser, the drop's confirmation and the uploaded address, and a
// dialog that cannot be dismissed while it saves.
#include "features/admin/giveaways/ui/giveaway_dialogs.h"

#include "core/async/detached.h"
#include "core/async/future.h"
#include "core/errors/errors.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_test_harness.h"
#include "features/admin/ui/admin_dialog.h"
#include "testing/fake_file_dialogs.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/time_zone_scope.h"
#include "testing/widget_test.h"

#include <QCalendarWidget>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

const Timestamp kNow = Timestamp::parse(std::string_view("2025-03-07T18:30:00Z"));

// Each test drives a real form inside the native admin dialog. The callbacks only record what
// reaches them, so a test can tell a check that stopped the form from a call that went through.
// The fixture's members act as switches that the callbacks read when they run, which lets a test
// set them after the dialog is open.
class GiveawayEditorTest : public test::WidgetTest {
protected:
    // The role is answered asynchronously, so setup waits until the provider reads admin. A failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        w.profile.answer(u"admin"_s);
        auto& host = show(std::make_unique<QWidget>());
        host.resize(1280, 800);
        ASSERT_TRUE(waitFor([&] { return w.container->read(currentAdminRoleProvider) == u"admin"_s; }));
    }
    // Opens the dialog and waits for its form to appear. Without a giveaway the form creates one,
    // otherwise it edits the one given. The returned reference is good only while the dialog is
    // open, because closing it removes the form.
    GiveawayEditorForm& openEditor(std::optional<AdminGiveaway> giveaway = std::nullopt) {
        GiveawayEditorConfig config;
        config.giveaway = std::move(giveaway);
        config.onSave = [this](Json body) -> QCoro::Task<void> {
            // The body is recorded before the gate and before the failure, so `saved` counts
            // attempts, including those that end in an error.
            saved.push_back(body);
            if (saveGate) {
                const SharedFuture<void> gate = saveGate->future();
                co_await gate;
            }
            // Thrown after the gate, so a test can first watch the form being busy and then see
            // the failure arrive.
            if (saveFails)
                throw StateError("Admin access required");
        };
        // Answers the same address whatever the bytes are, which gives the tests a fixed text to
        // expect in the image field.
        config.onUpload = [this](QByteArray bytes) -> QCoro::Task<QString> {
            uploaded.push_back(bytes);
            co_return u"https://cdn.example/knife-covers/me/giveaways/1.png"_s;
        };
        config.fileDialogs = dialogs;
        config.now = kNow;
        // The lambda captures nothing and takes its data as parameters, since parameters are kept
        // in the coroutine's frame. Captures would live in the temporary lambda object, which is
        // gone once this statement ends while the dialog is still open.
        runDetached(
            [](GiveawayEditorConfig c, QWidget* context, ProviderContainer& container) -> QCoro::Task<void> {
                // Captures its own copy of the config, so the builder does not depend on when it
                // is called.
                AdminFormBuilder builder = [c](QWidget* parent) { return new GiveawayEditorForm(c, parent); };
                (void)co_await showNativeAdminDialog(std::move(builder), context, container, false);
            }(config, &root(), *w.container),
            u"test editor"_s);
        EXPECT_TRUE(waitFor([&] { return editorForm() != nullptr; }));
        return *editorForm();
    }
    // The form has no meta-object of its own, so it is found by its key.
    [[nodiscard]] GiveawayEditorForm* editorForm() const {
        // Null when no form is open, which is also how the tests notice that the dialog has
        // closed.
        return static_cast<GiveawayEditorForm*>(root().findChild<QWidget*>(u"giveawayEditorForm"_s));
    }
    // The spaces around the title are deliberate input: the saved body must hold "Spring drop"
    // without them.
    void fill() {
        find<QLineEdit>(u"giveawayEditor_title"_s).setText(u"  Spring drop  "_s);
        find<QPlainTextEdit>(u"giveawayEditor_prize"_s).setPlainText(u"A folding knife"_s);
    }
    // A missing label and a hidden one both give an empty string, so this can be polled at any
    // moment.
    [[nodiscard]] QString error() const {
        auto* label = root().findChild<QLabel*>(u"giveawayEditorError"_s);
        return label && label->isVisible() ? label->text() : QString();
    }
    // Sets the length without writing the content, so a file at the size limit needs no 32 MiB
    // buffer in the test.
    QString sparseFile(const QString& name, qint64 size) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    }

    test::StaffWindow w;
    TempDir dir;
    std::shared_ptr<test::FakeFileDialogs> dialogs = std::make_shared<test::FakeFileDialogs>();
    std::vector<Json> saved;
    std::vector<QByteArray> uploaded;
    // While empty, saves finish at once. A test emplaces it before clicking save to hold the call
    // open, and completes it to let the call go on.
    std::optional<Completer<void>> saveGate;
    bool saveFails = false;
};

TEST_F(GiveawayEditorTest, ChecksRunBeforeTheSaveAndANewGiveawayRunsSevenDaysInUtc) {
    // The zone must be in force before the editor opens, because the button texts are already in
    // local time by then.
    const test::TimeZoneScope zone("America/Chicago");
    GiveawayEditorForm& editor = openEditor();
    EXPECT_EQ(find<QLabel>(u"giveawayEditorTitle"_s).text(), u"Create giveaway"_s);
    // 18:30 UTC less the six hours of Chicago's standard time is 12:30 PM.
    EXPECT_EQ(find<QPushButton>(u"giveawayEditorStarts"_s).text(), u"Starts: Mar 7, 2025 12:30 PM"_s)
        << "local time";
    click(u"giveawayEditorSave"_s);
    EXPECT_TRUE(find<QLabel>(u"giveawayEditorRequired_title"_s).isVisible());
    EXPECT_TRUE(find<QLabel>(u"giveawayEditorRequired_prize"_s).isVisible());
    EXPECT_TRUE(saved.empty());

    fill();
    struct Case {
        QString value;
        QString image;
        QString error;
    };
    // Each case breaks one field and leaves the other empty: a zero value, a third decimal, a
    // scheme other than http or https, and an address with no host.
    const Case cases[] = {{u"0"_s, {}, u"Format error: "_s + kAdminGiveawayMoneyError},
                          {u"12.345"_s, {}, u"Format error: "_s + kAdminGiveawayMoneyError},
                          {{}, u"ftp://x.example/a.png"_s, u"Bad state: Enter a valid image URL."_s},
                          {{}, u"https:///a.png"_s, u"Bad state: Enter a valid image URL."_s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        // Both fields are set on every pass, so the bad value of the case before cannot cause this
        // one's error.
        find<QLineEdit>(u"giveawayEditor_prize_value_usd"_s).setText(c.value);
        find<QLineEdit>(u"giveawayEditor_image_url"_s).setText(c.image);
        click(u"giveawayEditorSave"_s);
        ASSERT_TRUE(waitFor([&] { return error() == c.error; })) << error().toStdString();
        EXPECT_TRUE(saved.empty());
    }
    // Left empty, these two are optional and are sent as null.
    find<QLineEdit>(u"giveawayEditor_prize_value_usd"_s).setText(u""_s);
    find<QLineEdit>(u"giveawayEditor_image_url"_s).setText(u""_s);
    ASSERT_TRUE(test::renderGalleryShot(root(), u"admin_giveaway_editor"_s));
    click(u"giveawayEditorSave"_s);
    ASSERT_TRUE(waitFor([&] { return editorForm() == nullptr; })) << "closed after saving";
    ASSERT_EQ(saved.size(), 1u);
    // Comparing the dumped text pins the order of the keys as well as the values. The end is
    // exactly seven days later in UTC, although Chicago's clocks go forward on 9 March in between.
    EXPECT_EQ(
        saved[0].dump(),
        R"({"title":"Spring drop","prize":"A folding knife","prize_value_usd":null,)"
        R"("image_url":null,"starts_at":"2025-03-07T18:30:00.000Z","ends_at":"2025-03-14T18:30:00.000Z"})");
    (void)editor;
}

TEST_F(GiveawayEditorTest, PickedLocalTimesAreSentInUtcAndAnEqualEndIsRefused) {
    const test::TimeZoneScope zone("America/New_York");
    openEditor();
    fill();
    // One click leads through two dialogs: the time picker opens only after the date is confirmed.
    click(u"giveawayEditorEnds"_s);
    ASSERT_TRUE(
        waitFor([&] { return root().findChild<QCalendarWidget*>(u"editorDatePicker"_s) != nullptr; }));
    auto* calendar = root().findChild<QCalendarWidget*>(u"editorDatePicker"_s);
    EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
    calendar->setSelectedDate(QDate(2025, 3, 7));
    click(u"editorDatePickerOk"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QTimeEdit*>(u"timePicker"_s) != nullptr; }));
    // kNow is 1:30 PM in New York, so this end falls on the very instant of the start.
    root().findChild<QTimeEdit*>(u"timePicker"_s)->setTime(QTime(13, 30));
    click(u"timePickerOk"_s);
    ASSERT_TRUE(waitFor(
        [&] { return find<QPushButton>(u"giveawayEditorEnds"_s).text() == u"Ends: Mar 7, 2025 1:30 PM"_s; }));
    click(u"giveawayEditorSave"_s);
    ASSERT_TRUE(waitFor([&] { return error() == u"Bad state: End must be after start."_s; }))
        << "the start is 1:30 PM too";

    // A dismissed time picker changes nothing.
    click(u"giveawayEditorEnds"_s);
    ASSERT_TRUE(
        waitFor([&] { return root().findChild<QCalendarWidget*>(u"editorDatePicker"_s) != nullptr; }));
    root().findChild<QCalendarWidget*>(u"editorDatePicker"_s)->setSelectedDate(QDate(2025, 7, 4));
    click(u"editorDatePickerOk"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QTimeEdit*>(u"timePicker"_s) != nullptr; }));
    click(u"timePickerCancel"_s);
    // Waits for the cancel to be handled before the label is read. Checked earlier, an unchanged
    // label would prove nothing. The confirmed date must not be applied without a time.
    ASSERT_TRUE(waitFor([&] { return root().findChild<QTimeEdit*>(u"timePicker"_s) == nullptr; }));
    EXPECT_EQ(find<QPushButton>(u"giveawayEditorEnds"_s).text(), u"Ends: Mar 7, 2025 1:30 PM"_s);

    click(u"giveawayEditorEnds"_s);
    ASSERT_TRUE(
        waitFor([&] { return root().findChild<QCalendarWidget*>(u"editorDatePicker"_s) != nullptr; }));
    root().findChild<QCalendarWidget*>(u"editorDatePicker"_s)->setSelectedDate(QDate(2025, 7, 4));
    click(u"editorDatePickerOk"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QTimeEdit*>(u"timePicker"_s) != nullptr; }));
    root().findChild<QTimeEdit*>(u"timePicker"_s)->setTime(QTime(20, 0));
    click(u"timePickerOk"_s);
    ASSERT_TRUE(waitFor(
        [&] { return find<QPushButton>(u"giveawayEditorEnds"_s).text() == u"Ends: Jul 4, 2025 8:00 PM"_s; }));
    click(u"giveawayEditorSave"_s);
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    // 8:00 PM plus four hours is midnight, so the UTC date moves on to 5 July. The five hours that
    // apply in March would give 01:00, so the offset has to be that of the picked date.
    EXPECT_EQ(saved[0]["ends_at"], "2025-07-05T00:00:00.000Z") << "summer time, four hours behind UTC";
}

TEST_F(GiveawayEditorTest, TheChooserTakesExactly32MiBAndTheDropAsksFirst) {
    openEditor();
    // Title and prize are still empty here: choosing an image does not depend on the required
    // fields.
    click(u"giveawayChooseImage"_s);
    ASSERT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
    EXPECT_EQ(dialogs->requests().back().extensions, kAdminGiveawayImageExtensions);
    // One byte over the limit must be refused before anything is uploaded.
    dialogs->answer({sparseFile(u"big.png"_s, kAdminGiveawayImageMaxBytes + 1)});
    ASSERT_TRUE(waitFor([&] { return error() == kAdminGiveawayImageLimitError; }));
    EXPECT_TRUE(uploaded.empty());

    click(u"giveawayChooseImage"_s);
    ASSERT_TRUE(waitFor([&] { return dialogs->openDialogs() == 1; }));
    dialogs->answer({sparseFile(u"exact.png"_s, kAdminGiveawayImageMaxBytes)});
    // Reading 32 MiB takes a while on a busy machine.
    ASSERT_TRUE(waitFor([&] { return uploaded.size() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(uploaded[0].size(), kAdminGiveawayImageMaxBytes);
    ASSERT_TRUE(waitFor([&] {
        return find<QLineEdit>(u"giveawayEditor_image_url"_s).text() ==
               u"https://cdn.example/knife-covers/me/giveaways/1.png"_s;
    }));
    // The message from the oversized file must be gone after the upload that worked.
    EXPECT_EQ(error(), QString());

    // A drop is uploaded only after its confirmation.
    QFile photo(dir.filePath(u"prize.png"_s));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("png bytes");
    photo.close();
    auto& zone = find<QWidget>(u"giveawayImageDrop"_s);
    ASSERT_TRUE(dropUrls(zone, {QUrl::fromLocalFile(photo.fileName())}));
    // The question is looked up by its full text, which also checks that it names the dropped
    // file.
    ASSERT_TRUE(waitFor([&] {
        for (QLabel* l : root().findChildren<QLabel*>())
            if (l->isVisible() &&
                l->text() ==
                    u"prize.png\n\nUpload this image? It will be public when the giveaway is saved."_s)
                return true;
        return false;
    }));
    // Still only the chooser's upload while the question is open.
    EXPECT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(find<QPushButton>(u"dialogConfirm"_s).text(), u"Use image"_s);
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return uploaded.size() == 2; }));
    EXPECT_EQ(uploaded[1], QByteArray("png bytes"));
}

TEST_F(GiveawayEditorTest, ASaveInFlightHoldsTheDialogAndAFailureKeepsItOpen) {
    // The giveaway has no end and no image, and its save must still reach the callback.
    GiveawayEditorForm& editor = openEditor(AdminGiveaway(parseJson(std::string_view(
        R"({"id":"g1","title":"Old","prize":"P","prize_value_usd":10,"starts_at":"2025-01-01T00:00:00Z"})"))));
    EXPECT_EQ(find<QLabel>(u"giveawayEditorTitle"_s).text(), u"Edit giveaway"_s);
    EXPECT_EQ(find<QLineEdit>(u"giveawayEditor_prize_value_usd"_s).text(), u"10"_s);
    // Gate and failure are set before the click, so the save stops at the gate and fails once
    // released.
    saveGate.emplace();
    saveFails = true;
    click(u"giveawayEditorSave"_s);
    ASSERT_TRUE(waitFor([&] { return editor.isBusy(); }));
    EXPECT_EQ(find<QPushButton>(u"giveawayEditorSave"_s).text(), u"Saving\u2026"_s);
    EXPECT_FALSE(find<QPushButton>(u"giveawayEditorCancel"_s).isEnabled());
    EXPECT_FALSE(find<QLineEdit>(u"giveawayEditor_title"_s).isEnabled());
    // The form's fields are disabled by now, so there may be no focused widget, and the key then
    // goes to the root.
    QTest::keyClick(root().window()->focusWidget() ? root().window()->focusWidget() : &root(),
                    Qt::Key_Escape);
    // Lets a dismissal that was set off by the key take effect before the form is looked for.
    test::drainEvents();
    EXPECT_NE(editorForm(), nullptr) << "not dismissed while busy";
    saveGate->complete();
    ASSERT_TRUE(waitFor([&] { return error() == u"Bad state: Admin access required"_s; }));
    EXPECT_FALSE(editor.isBusy());
    EXPECT_EQ(find<QLineEdit>(u"giveawayEditor_title"_s).text(), u"Old"_s) << "everything typed stays";
    EXPECT_EQ(saved.size(), 1u);
}

} // namespace
} // namespace dadav

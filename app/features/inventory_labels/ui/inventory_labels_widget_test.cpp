// SPDX-License-Identifier: GPL-3.0-or-later
// The labels screen offscreen over test providers: loading and the error panel, stored choices and
// a wrongly typed one, tiles and the roll step, the checklist's "Won't fit on this stock", counts
// and plurals, the range fields, the picker, the preview, "Preparing labels…", the print job and
// the shared file, a failed build, the refresh failure, and gallery shots.
#include "features/inventory_labels/ui/inventory_labels_screen.h"

#include "core/platform/app_environment_providers.h"
#include "core/platform/haptics.h"
#include "core/prefs/preferences.h"
#include "core/state/provider_container.h"
#include "features/inventory_labels/ui/inventory_labels_widgets.h"
#include "features/vault/vault_providers.h"
#include "plugins/cups_pdf_print_service.h"
#include "shared/share_link_dialog.h"
#include "shared/snack_bar.h"
#include "testing/fake_pdf_print_service.h"
#include "testing/fake_share_service.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <ZXing/ReadBarcode.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using Field = InventoryLabelDetailField;

// The list the fake vault serves. An empty optional stands for a list still loading, which differs
// from an empty vector, a vault with no pieces. The container's `vaultListProvider` override
// watches it, so a `setState` here makes the screen see a new list.
const StateProvider<std::optional<std::vector<Knife>>>
    ilItems([](Ref&) { return std::optional<std::vector<Knife>>{}; }, {.name = "ilItems"});
// Makes the vault list throw. It is tested before the empty optional is, so turning it on also
// ends a load that was waiting.
const StateProvider<bool> ilFailing([](Ref&) { return false; }, {.name = "ilFailing"});
// Awaited by the vault list while `ilItems` is empty. No test completes it, so such a load stays
// pending until a watched state changes and the list runs again.
Completer<std::vector<Knife>> ilNever;

// The inventory number is passed apart from the number that makes the id, model and serial, so a
// piece can be identifiable and still have no inventory number.
Knife piece(int number, std::optional<std::int64_t> inventory) {
    Knife k;
    k.id = u"k"_s + QString::number(number);
    k.brand = u"Acme"_s;
    k.model = u"Falcon "_s + QString::number(number);
    k.inventoryNo = inventory;
    k.serialNumber = u"SN-"_s + QString::number(number);
    k.msrp = 125;
    k.purchasePrice = 75;
    k.bladeSteel = u"S35VN"_s;
    return k;
}

// Numbered pieces get ids k1, k2 and so on, with the inventory number equal to the id's number;
// waiting ones start at k101. `pieces(31, 1)` gives k1 to k31 plus k101. Keep `numbered` at 100 or
// below when there are waiting pieces, or the ids collide.
std::vector<Knife> pieces(int numbered, int waiting = 0) {
    std::vector<Knife> out;
    for (int i = 1; i <= numbered; ++i)
        out.push_back(piece(i, i));
    for (int i = 1; i <= waiting; ++i)
        out.push_back(piece(100 + i, std::nullopt));
    return out;
}

// Opens the real screen over fakes for haptics, sharing, preferences, printing and the vault list.
// A test sets `ilItems`, `prefs` or `printer` first, calls `open()`, then drives widgets by their
// object names. PDF building stops at `pdf` until the test completes or fails it, which leaves the
// busy state open to inspection.
class InventoryLabelsTest : public test::WidgetTest {
protected:
    // The default of 31 numbered pieces is one more than the 30 labels of the default stock's
    // sheet, so the sheet count has to round up to 2. The extra piece without a number brings up
    // the waiting notice.
    InventoryLabelsTest() { container.notifier(ilItems).setState(pieces(31, 1)); }
    // Runs before any member is destroyed, so work still queued finds the container and the fakes
    // alive.
    ~InventoryLabelsTest() override { test::drainEvents(); }

    // With neither argument the screen opens as it does from the vault. `item` or `ids` preselects
    // pieces. Calling it again in one test makes a new screen over the same container and
    // preferences, which is how stored choices are read afresh.
    InventoryLabelsScreen& open(std::optional<QString> item = std::nullopt,
                                std::optional<QStringList> ids = std::nullopt) {
        InventoryLabelsOptions options;
        options.siteOrigin = u"https://dadav.app"_s;
        options.buildPdf = [this](std::vector<Field> fields, InventoryLabelFormat stock,
                                  std::vector<InventoryLabelItem> labels,
                                  InventoryRollPrinter printer) -> QCoro::Task<QByteArray> {
            // Recorded before the wait on `pdf`, so a test can check what was requested while the
            // labels are still being prepared.
            built.push_back({fields, stock, labels.size(), printer});
            // The future is asked for on each call, so a test that assigns a new completer to
            // `pdf` affects the next build. Nothing captured is used after the wait: the captures
            // live in the closure, which the screen holds in its options and which goes away if
            // the screen is deleted meanwhile.
            co_return co_await pdf.future();
        };
        // Reads `refreshSucceeds` when the refresh runs, not when the screen opens, so a test may
        // change it after `open()`.
        options.refresh = [this]() -> QCoro::Task<bool> {
            ++refreshes;
            co_return refreshSucceeds;
        };
        // The factory moves its arguments out, so it can build one screen and no more.
        auto& screen = showFilling([&](QWidget* parent) {
            return new InventoryLabelsScreen(container, std::move(item), std::move(ids), std::move(options),
                                             parent);
        });
        test::drainEvents();
        return screen;
    }
    // False covers both a widget that doesn't exist and one that is hidden, itself or through a
    // parent. Searching all matches avoids depending on which of several widgets with the same
    // name comes first.
    [[nodiscard]] bool shown(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* w) { return w->isVisible(); });
    }
    [[nodiscard]] QString textOf(const QString& key) const { return find<QLabel>(key).text(); }
    // Empty when there is no snack bar host yet as well as when the host has no text, so a check
    // for "no message" works in either case.
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }
    // Moves the manual clock by 300 ms in three steps. Draining before each step lets the code
    // reach its next wait on the clock before time passes; a single jump could come before that
    // wait had begun.
    void passErrorPause() {
        for (int i = 0; i < 3; ++i) {
            test::drainEvents();
            clock.advance(std::chrono::milliseconds(100));
        }
    }
    void scrollToBottom() {
        auto& scroll = find<QScrollArea>(u"inventoryLabelsScroll"_s);
        scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
        test::drainEvents();
    }

    // One entry for each call to `buildPdf`; the size of `built` therefore tells whether labels
    // were made again or reused.
    struct Built {
        std::vector<Field> fields;
        InventoryLabelFormat stock;
        std::size_t labels;
        InventoryRollPrinter printer;
    };

    // Declaration order matters from here down. `haptics` is constructed from `clock`, `printed`
    // from `printer`, and `container` takes the fakes, so each must follow what it uses.
    // Destruction runs in reverse, which takes the container down while the fakes still exist.
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::shared_ptr<test::FakeShareService> shares = std::make_shared<test::FakeShareService>();
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    Completer<QByteArray> pdf;
    std::vector<Built> built;
    std::shared_ptr<test::FakePdfPrintService> printer = std::make_shared<test::FakePdfPrintService>();
    // A reference into the fake made on the line above, so it shows jobs as they arrive. Change
    // `printer` through its pointer and don't assign another one, or this would no longer follow
    // the service in use.
    const std::vector<PdfPrintJob>& printed = printer->jobs;
    int refreshes = 0;
    bool refreshSucceeds = true;
    ProviderContainer container{{
        overrideWithValue(hapticsProvider, haptics),
        overrideWithValue(shareServiceProvider, std::static_pointer_cast<ShareService>(shares)),
        overrideWithValue(preferencesProvider, std::static_pointer_cast<Preferences>(prefs)),
        overrideWithValue(pdfPrintServiceProvider, std::static_pointer_cast<PdfPrintService>(printer)),
        overrideWith(vaultListProvider,
                     [](Ref& ref) -> QCoro::Task<std::vector<Knife>> {
                         // Both states are watched before the function can wait, so a change to
                         // either runs the list again even when the current run is stuck on
                         // `ilNever`.
                         const auto items = ref.watch(ilItems);
                         if (ref.watch(ilFailing))
                             throw std::runtime_error("list failed");
                         if (!items)
                             co_return co_await ilNever.future();
                         co_return *items;
                     }),
    }};
};

TEST_F(InventoryLabelsTest, LoadingThenTheErrorPanelWhoseRetryLoadsAgain) {
    // Has to replace the fixture's default list before the screen opens, or the loading state
    // would be skipped.
    container.notifier(ilItems).setState(std::nullopt);
    open();
    EXPECT_TRUE(shown(u"inventoryLabelsLoading"_s));
    EXPECT_FALSE(shown(u"inventoryLabelsPrint"_s));
    // The items are still empty here; the list goes from pending to failed because the failure is
    // tested first.
    container.notifier(ilFailing).setState(true);
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsError"_s); }));
    EXPECT_TRUE(textOf(u"errorStateText"_s).contains(kInventoryLabelsLoadFailed));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inventory_labels_error"_s));
    // Both states change before the retry. Clearing the failure alone would leave the items empty,
    // and the new load would wait forever instead of showing the page.
    container.notifier(ilFailing).setState(false);
    container.notifier(ilItems).setState(pieces(2));
    click(u"errorStateRetry"_s);
    EXPECT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPrint"_s); }));
}

// The preview draws each label's own QR symbol, the one the PDF prints: read back from the
// rendered preview, every code holds its label's address.
TEST(LabelSheetPreviewTest, EachLabelShowsItsOwnQrCode) {
    std::vector<InventoryLabelItem> labels;
    for (int i = 1; i <= 3; ++i) {
        InventoryLabelItem label;
        label.id = u"k"_s + QString::number(i);
        label.inventoryNumber = i;
        label.brand = u"Acme"_s;
        label.model = u"Falcon"_s;
        label.qrUrl = u"https://dadav.app/vault/k"_s + QString::number(i);
        labels.push_back(label);
    }
    LabelSheetPreview preview;
    preview.show(labels, InventoryLabelFormat::avery5163, {});
    // The height follows from the width, so the whole sheet is laid out and no code is cut off
    // before the picture is taken.
    preview.resize(760, preview.heightForWidth(760));
    // Twice the widget's size with a device pixel ratio of 2: the layout stays at 760 wide while
    // each QR module gets twice the pixels per side for the reader. The fill is needed because a
    // new `QImage` has undefined contents.
    QImage image(preview.size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    preview.render(&image);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    // The view borrows the pixels, so `grey` must outlive the reading. The row stride is passed
    // because `QImage` aligns its rows and a row can be longer than its width.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    QStringList read;
    for (const ZXing::Result& code : ZXing::ReadBarcodes(view, hints))
        read << QString::fromStdString(code.text());
    // Codes come back in the reader's own order. Comparing whole sorted lists also catches a
    // missing code or one drawn twice.
    read.sort();
    EXPECT_EQ(read, (QStringList{u"https://dadav.app/vault/k1"_s, u"https://dadav.app/vault/k2"_s,
                                 u"https://dadav.app/vault/k3"_s}));
}

TEST_F(InventoryLabelsTest, FromTheVaultAllNumberedPiecesAndTheWaitingNotice) {
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPrint"_s); }));
    EXPECT_EQ(textOf(u"inventoryLabelsWaiting"_s),
              u"1 item is waiting for an inventory number. Refresh after syncing to include it."_s);
    EXPECT_TRUE(find<QPushButton>(u"inventoryLabelsModeAll"_s).isChecked());
    // The fixture holds 32 pieces; the one without an inventory number is left out of this count
    // and appears in the notice instead.
    EXPECT_EQ(textOf(u"inventoryLabelsAllLine"_s), u"31 numbered items selected"_s);
    EXPECT_EQ(textOf(u"inventoryLabelsSummary"_s), u"31 labels · 2 sheets"_s);
    EXPECT_EQ(find<QPushButton>(u"inventoryLabelsPrint"_s).text(), u"Print 31 labels"_s);
    EXPECT_EQ(find<QPushButton>(u"inventoryLabelsShare"_s).text(), u"Share PDF"_s);
    EXPECT_FALSE(shown(u"inventoryLabelsRollPrinters"_s));
    // The preview shows the first sheet, 30 of the 31 labels, while the summary counts them all.
    EXPECT_EQ(find<LabelSheetPreview>(u"inventoryLabelsPreview"_s).shownLabels(), 30);
    EXPECT_TRUE(find<LabelChoiceTile>(u"inventoryLabelsStock-5160"_s).isChecked());
    EXPECT_TRUE(textOf(u"inventoryLabelsAdvice"_s).startsWith(u"Use US Letter paper"_s));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inventory_labels_top"_s));
    scrollToBottom();
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inventory_labels_preview_5160"_s));
}

TEST_F(InventoryLabelsTest, FromAPieceWithoutANumberNothingIsPrintable) {
    // k101 is the fixture's waiting piece. Opening from it picks the select mode, but having no
    // number it adds no label, so the counts are zero and both buttons are off.
    open(u"k101"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsSummary"_s); }));
    EXPECT_TRUE(find<QPushButton>(u"inventoryLabelsModeSelect"_s).isChecked());
    EXPECT_EQ(textOf(u"inventoryLabelsSummary"_s), u"0 labels · 0 sheets"_s);
    EXPECT_TRUE(shown(u"inventoryLabelsNothingSelected"_s));
    EXPECT_FALSE(shown(u"inventoryLabelsPreview"_s));
    EXPECT_FALSE(find<QPushButton>(u"inventoryLabelsPrint"_s).isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"inventoryLabelsShare"_s).isEnabled());
    EXPECT_TRUE(textOf(u"inventoryLabelsWaiting"_s).startsWith(u"1 item is waiting"_s));
}

TEST_F(InventoryLabelsTest, StoredChoicesOpenTheScreenAndAWronglyTypedOneKeepsTheDefault) {
    prefs->setString(kInventoryLabelsFormatKey, u"5163"_s);
    // The unknown name is dropped without spoiling the known one beside it, so serial still ends
    // up checked.
    prefs->setStringList(kInventoryLabelsDetailFieldsKey, {u"serial"_s, u"nonsense"_s});
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPrint"_s); }));
    EXPECT_TRUE(find<LabelChoiceTile>(u"inventoryLabelsStock-5163"_s).isChecked());
    EXPECT_TRUE(find<QCheckBox>(u"inventoryLabelsField-serial"_s).isChecked());
    // This stock takes 10 labels a sheet, so 31 labels need 4 sheets, the last holding one.
    EXPECT_EQ(textOf(u"inventoryLabelsSummary"_s), u"31 labels · 4 sheets"_s);

    // Each value replaces what was stored, with the stock now a number and the detail fields a
    // plain string instead of a list. The printer kind is valid, which makes it the probe for
    // whether reading went on after the stock failed.
    prefs->setInt(kInventoryLabelsFormatKey, 5163);
    prefs->setString(kInventoryLabelsRollPrinterKey, u"phomemo"_s);
    prefs->setString(kInventoryLabelsDetailFieldsKey, u"serial"_s);
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPrint"_s); }));
    EXPECT_TRUE(find<LabelChoiceTile>(u"inventoryLabelsStock-5160"_s).isChecked());
    EXPECT_FALSE(find<QCheckBox>(u"inventoryLabelsField-serial"_s).isChecked());
    // The stock read failed first, so the printer kind was never read either.
    click(u"inventoryLabelsStock-roll50x30"_s);
    EXPECT_TRUE(find<LabelChoiceTile>(u"inventoryLabelsRollPrinter-standard"_s).isChecked());
}

TEST_F(InventoryLabelsTest, TilesStoreTheirChoiceAndTheRollShowsItsPrinterKinds) {
    container.notifier(ilItems).setState(pieces(3));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPrint"_s); }));
    click(u"inventoryLabelsStock-roll50x30"_s);
    // The choice is stored by the click itself; no print or share is needed to keep it.
    EXPECT_EQ(prefs->getString(kInventoryLabelsFormatKey), u"roll50x30"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsRollPrinters"_s); }));
    // On a roll the second count is in labels, not sheets, so both numbers are the same.
    EXPECT_EQ(textOf(u"inventoryLabelsSummary"_s), u"3 labels · 3 labels"_s);
    EXPECT_EQ(find<QPushButton>(u"inventoryLabelsShare"_s).text(), u"Share PDF (NIIMBOT and other apps)"_s);
    click(u"inventoryLabelsRollPrinter-portrait"_s);
    EXPECT_EQ(prefs->getString(kInventoryLabelsRollPrinterKey), u"portrait"_s);
    EXPECT_TRUE(textOf(u"inventoryLabelsAdvice"_s).startsWith(u"Only use this if your driver"_s));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inventory_labels_roll"_s));
    scrollToBottom();
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inventory_labels_preview_roll"_s));
}

TEST_F(InventoryLabelsTest, FieldsBeyondTheStocksRoomStayCheckedButWontFit) {
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPrint"_s); }));
    click(u"inventoryLabelsStock-5163"_s);
    // Cost is clicked last. The larger stock has room for six fields, so all four fit here; the
    // smaller one chosen below has room for three, which leaves cost without a place.
    for (const char* name : {"price", "variant", "color", "cost"})
        click(u"inventoryLabelsField-"_s + QString::fromUtf8(name));
    EXPECT_EQ(prefs->getStringList(kInventoryLabelsDetailFieldsKey),
              (QStringList{u"price"_s, u"variant"_s, u"color"_s, u"cost"_s}));
    EXPECT_EQ(textOf(u"inventoryLabelsFieldsLine"_s), u"4 of 6 extra fields on this stock."_s);
    EXPECT_TRUE(shown(u"inventoryLabelsCostNote"_s));
    click(u"inventoryLabelsStock-5160"_s);
    EXPECT_TRUE(shown(u"inventoryLabelsFieldNote-cost"_s));
    EXPECT_FALSE(shown(u"inventoryLabelsFieldNote-color"_s));
    EXPECT_EQ(textOf(u"inventoryLabelsFieldsLine"_s),
              u"3 of 4 checked fields print on this stock; 1 won't print. Larger sheets fit more."_s);
    // With the three places taken, an unchecked field can't be added. Cost doesn't print either,
    // but it stays enabled because it is checked and the user must be able to clear it.
    EXPECT_FALSE(find<QCheckBox>(u"inventoryLabelsField-steel"_s).isEnabled());
    EXPECT_TRUE(find<QCheckBox>(u"inventoryLabelsField-cost"_s).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inventory_labels_fields"_s));
    click(u"inventoryLabelsField-cost"_s);
    EXPECT_FALSE(shown(u"inventoryLabelsCostNote"_s));
    EXPECT_EQ(textOf(u"inventoryLabelsFieldsLine"_s), u"3 of 3 extra fields on this stock."_s);
}

TEST_F(InventoryLabelsTest, RangeFieldsAndThePickerFollowEveryEdit) {
    container.notifier(ilItems).setState(pieces(45));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPrint"_s); }));
    click(u"inventoryLabelsModeRange"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsFrom"_s); }));
    EXPECT_EQ(find<QLineEdit>(u"inventoryLabelsFrom"_s).placeholderText(), u"1"_s);
    EXPECT_EQ(find<QLineEdit>(u"inventoryLabelsThrough"_s).placeholderText(), u"45"_s);
    // Empty range fields stand for the lowest and highest numbers shown as placeholders, so the
    // range starts out covering all 45 pieces.
    EXPECT_EQ(textOf(u"inventoryLabelsSummary"_s), u"45 labels · 2 sheets"_s);
    type(u"inventoryLabelsFrom"_s, u"40"_s);
    // The ends are now reversed, and the range is still read as 12 through 40: 40 - 12 + 1 = 29
    // labels, which fit on one sheet.
    type(u"inventoryLabelsThrough"_s, u"12"_s);
    EXPECT_EQ(textOf(u"inventoryLabelsSummary"_s), u"29 labels · 1 sheet"_s);
    EXPECT_EQ(find<QPushButton>(u"inventoryLabelsPrint"_s).text(), u"Print 29 labels"_s);

    click(u"inventoryLabelsModeSelect"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPieces"_s); }));
    auto& list = find<QListView>(u"inventoryLabelsPieces"_s);
    checkModel(*list.model());
    // The list's height is capped, so a long vault scrolls inside the picker instead of stretching
    // the page.
    EXPECT_LE(list.height(), 360);
    EXPECT_EQ(list.model()->index(0, 0).data().toString(), u"#1  Acme Falcon 1"_s);
    // Select mode starts with nothing checked when the screen was opened from the vault; the
    // range's 29 labels are not carried over.
    EXPECT_EQ(textOf(u"inventoryLabelsSummary"_s), u"0 labels · 0 sheets"_s);
    // Checks the third row through the model's check state role, so the test doesn't depend on
    // where the row is drawn. The summary must follow from the model's change alone.
    list.model()->setData(list.model()->index(2, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(waitFor([&] { return textOf(u"inventoryLabelsSummary"_s) == u"1 label · 1 sheet"_s; }));
    EXPECT_EQ(find<QPushButton>(u"inventoryLabelsPrint"_s).text(), u"Print 1 label"_s);
    EXPECT_EQ(list.model()->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    find<QScrollArea>(u"inventoryLabelsScroll"_s).ensureWidgetVisible(&list, 0, 0);
    test::drainEvents();
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inventory_labels_picker"_s));
}

TEST_F(InventoryLabelsTest, ThePrintJobCarriesItsNamePageSizeAndBytesAndBlocksASecondJob) {
    open(std::nullopt, QStringList{u"k2"_s, u"k3"_s});
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPrint"_s); }));
    click(u"inventoryLabelsStock-roll50x30"_s);
    click(u"inventoryLabelsRollPrinter-phomemo"_s);
    click(u"inventoryLabelsField-serial"_s);
    click(u"inventoryLabelsPrint"_s);
    // Lets the print task start and reach the wait on `pdf`, which is still incomplete, so the
    // screen stays busy for the checks that follow.
    test::drainEvents();
    // The reference is used again after the job ends, so the button has to be updated in place;
    // rebuilding it would leave this reference dangling.
    auto& print = find<QPushButton>(u"inventoryLabelsPrint"_s);
    EXPECT_EQ(print.text(), u"Preparing labels…"_s);
    EXPECT_FALSE(print.isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"inventoryLabelsShare"_s).isEnabled());
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].labels, 2u);
    EXPECT_EQ(built[0].fields, std::vector<Field>{Field::serial});
    EXPECT_EQ(built[0].stock, InventoryLabelFormat::roll50x30);
    EXPECT_EQ(built[0].printer, InventoryRollPrinter::phomemo);
    pdf.complete(QByteArray("%PDF-labels"));
    ASSERT_TRUE(waitFor([&] { return !printed.empty(); }));
    EXPECT_EQ(printed[0].jobName, u"DADAV Thermal roll inventory labels"_s);
    EXPECT_EQ(printed[0].pageSize, QSizeF(136, 85));
    EXPECT_EQ(printed[0].bytes, QByteArray("%PDF-labels"));
    EXPECT_TRUE(waitFor([&] { return print.isEnabled() && print.text() == u"Print 2 labels"_s; }));
    // The whole list is compared, so an extra or a missing feedback fails the test as much as a
    // wrong kind does.
    EXPECT_EQ(haptics->feedbacks(),
              (std::vector{HapticFeedback::SelectionClick, HapticFeedback::HeavyImpact}));
    EXPECT_TRUE(snackText().isEmpty());
}

TEST_F(InventoryLabelsTest, ShareNamesTheFileAndFailuresSaySoAndLeaveTheChoices) {
    container.notifier(ilItems).setState(pieces(12));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsShare"_s); }));
    click(u"inventoryLabelsShare"_s);
    pdf.complete(QByteArray("%PDF-shared"));
    ASSERT_TRUE(waitFor([&] { return !shares->sharedFiles.empty(); }));
    // The 12 in the name is the number of labels in the file.
    EXPECT_EQ(shares->sharedFiles[0].name, u"dadav-labels-12.pdf"_s);
    EXPECT_EQ(shares->sharedFiles[0].bytes, QByteArray("%PDF-shared"));
    // Waits until the first job has fully ended, because the buttons stay disabled while the
    // screen is busy and the next click would do nothing.
    EXPECT_TRUE(waitFor([&] { return find<QPushButton>(u"inventoryLabelsShare"_s).isEnabled(); }));

    // The first completer has already delivered its bytes. A new one is needed before the next
    // click so that the second build can fail.
    pdf = Completer<QByteArray>();
    click(u"inventoryLabelsStock-5163"_s);
    click(u"inventoryLabelsPrint"_s);
    pdf.fail(std::make_exception_ptr(std::runtime_error("Missing font asset: Roboto-Regular.ttf")));
    passErrorPause();
    EXPECT_TRUE(waitFor([&] {
        return snackText() == u"Could not prepare labels: Missing font asset: Roboto-Regular.ttf"_s;
    })) << snackText().toStdString();
    EXPECT_TRUE(waitFor([&] { return find<QPushButton>(u"inventoryLabelsPrint"_s).isEnabled(); }));
    EXPECT_TRUE(find<LabelChoiceTile>(u"inventoryLabelsStock-5163"_s).isChecked());
    // A failed build ends the action before the print service is called.
    EXPECT_TRUE(printed.empty());
}

TEST_F(InventoryLabelsTest, WithoutAPrinterTheMadeLabelsStayAtHandToSave) {
    container.notifier(ilItems).setState(pieces(12));
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPrint"_s); }));
    // Set before the click, so the labels get built and the failure comes from the print service.
    // That gives a different message from a failed build, and one that offers to save.
    printer->failure = u"No printer is set up on this computer."_s;
    click(u"inventoryLabelsPrint"_s);
    pdf.complete(QByteArray("%PDF-made"));
    passErrorPause();
    ASSERT_TRUE(waitFor([&] {
        return snackText() == u"Printing is not available: No printer is set up on this computer."_s;
    })) << snackText().toStdString();
    // The fake records a job even when it fails, so this shows that printing was tried once.
    EXPECT_EQ(printed.size(), 1u);
    EXPECT_TRUE(waitFor([&] { return find<QPushButton>(u"inventoryLabelsPrint"_s).isEnabled(); }));
    EXPECT_EQ(find<QPushButton>(u"snackBarAction"_s).text(), u"Save PDF"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"inventory_labels_no_printer"_s));

    // Saving hands over the labels already made, under the share path's name; nothing is built again.
    click(u"snackBarAction"_s);
    ASSERT_TRUE(waitFor([&] { return !shares->sharedFiles.empty(); }));
    EXPECT_EQ(shares->sharedFiles[0].name, u"dadav-labels-12.pdf"_s);
    EXPECT_EQ(shares->sharedFiles[0].bytes, QByteArray("%PDF-made"));
    EXPECT_EQ(built.size(), 1u);
    EXPECT_TRUE(waitFor([&] { return find<QPushButton>(u"inventoryLabelsShare"_s).isEnabled(); }));
}

TEST_F(InventoryLabelsTest, RefreshRunsTheOverviewAndShowsItsFailure) {
    open();
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsRefresh"_s); }));
    // The screen is already open; the refresh closure reads this member when the button is
    // clicked.
    refreshSucceeds = false;
    click(u"inventoryLabelsRefresh"_s);
    EXPECT_TRUE(waitFor([&] { return refreshes == 1 && !snackText().isEmpty(); }));
    // A piece that got its number meanwhile appears with the list.
    container.notifier(ilItems).setState(pieces(32));
    // `pieces(32)` has no waiting piece, so the count rises from 31 to 32 and the notice has
    // nothing left to report.
    EXPECT_TRUE(waitFor([&] {
        return shown(u"inventoryLabelsAllLine"_s) &&
               textOf(u"inventoryLabelsAllLine"_s) == u"32 numbered items selected"_s;
    }));
    EXPECT_FALSE(shown(u"inventoryLabelsWaiting"_s));
}

TEST_F(InventoryLabelsTest, AScreenClosedWhileThePdfIsPreparedIsLeftAlone) {
    InventoryLabelsScreen& screen = open();
    ASSERT_TRUE(waitFor([&] { return shown(u"inventoryLabelsPrint"_s); }));
    click(u"inventoryLabelsPrint"_s);
    // Deletes the screen before the labels are ready. Destroying a child widget also takes it out
    // of its parent, so the test window won't delete it a second time.
    delete &screen;
    // Finishing the build now must not resume into the deleted screen: no job may reach the
    // printer and no message may appear.
    pdf.complete(QByteArray("%PDF"));
    test::drainEvents();
    EXPECT_TRUE(printed.empty());
    EXPECT_TRUE(snackText().isEmpty());
}

} // namespace
} // namespace dadav

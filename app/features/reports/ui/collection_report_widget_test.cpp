// SPDX-License-Identifier: GPL-3.0-or-later
// The collection report page offscreen over test providers: the chips and the ten-column limit, the
// sort rows' offers, a failed report currency and its retry, the page for another member's pieces,
// printing and sharing (job name, page size, local-date file name), a failed build, and the gallery.
#include "features/reports/ui/collection_report_screen.h"

#include "core/platform/pdf_print_service.h"
#include "core/state/provider_container.h"
#include "features/reports/collection_report_currency.h"
#include "features/reports/ui/report_widget_test.h"
#include "plugins/cups_pdf_print_service.h"
#include "shared/chip.h"
#include "shared/share_link_dialog.h"
#include "testing/fake_pdf_print_service.h"
#include "testing/fake_share_service.h"
#include "testing/gallery.h"
#include "testing/run_task.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the report page by the object names of its controls, with fake print and share services
// and a builder that returns short marker bytes instead of a real PDF. Two state providers act as
// switches for the tests: one holds the current member, the other makes the currency fail. The
// fixture's container feeds both into the providers the page reads, so a test can change them
// while the page is open. The builder records its arguments and can be made to fail or to wait,
// which lets the tests look at the page in the middle of its work.
const StateProvider<std::optional<QString>> crMember([](Ref&) { return std::optional<QString>(u"m1"_s); },
                                                     {.name = "crMember"});
const StateProvider<bool> crCurrencyFails([](Ref&) { return false; }, {.name = "crCurrencyFails"});

// Brands are out of alphabetical order and the model numbers count down, so a sorted list differs
// visibly from the input. Piece 1, for example, is Benchmade "Model 6" and comes first by brand.
// `owner` lets a test make pieces that are not the current member's.
std::vector<Knife> crPieces(const QString& owner = u"m1"_s) {
    std::vector<Knife> items;
    const char* const brands[] = {"Spyderco",       "Benchmade", "Chris Reeve", "Hinderer",
                                  "Zero Tolerance", "Kizer",     "Microtech"};
    for (int i = 0; i < 7; ++i) {
        Knife k;
        k.id = u"k%1"_s.arg(i);
        k.userId = owner;
        k.brand = QString::fromLatin1(brands[i]);
        k.model = u"Model %1"_s.arg(7 - i);
        k.bladeSteel = i % 2 ? u"M390"_s : u"S30V"_s;
        k.condition = u"mint"_s;
        // Prices run from 100 to 250 in steps of 25 and values from 150 to 330 in steps of 30, so
        // no two pieces share an amount.
        k.purchasePrice = 100 + 25 * i;
        k.currentValue = 150 + 30 * i;
        if (i == 2)
            k.variant = u"Large"_s;
        items.push_back(k);
    }
    return items;
}

// Each test gets its own container, fakes and builder switches, so nothing carries over from one
// test to the next.
class CollectionReportTest : public test::ReportWidgetTest {
protected:
    // The date is fixed at 2026-03-04, which makes the file name and the report date predictable.
    // The builder captures the fixture and reads its switches when it is called, so a test can
    // change them after the page has opened.
    CollectionReportScreen& open(std::vector<Knife> items = crPieces(), bool selected = false) {
        CollectionReportOptions options{
            .today = [] { return QDate(2026, 3, 4); },
            .buildPdf = [this](CollectionReportCurrency currency, QStringList columns, CoverSource,
                               bool photos, QString date, std::vector<Knife> pieces,
                               std::vector<CollectionReportSort>) -> QCoro::Task<QByteArray> {
                // Recorded before a failure is thrown or a wait begins, so the size of `built`
                // counts attempts and not only finished reports.
                built.push_back({currency.code, columns.join(u','), photos ? u"photos"_s : u"no photos"_s,
                                 date, QString::number(pieces.size())});
                if (!buildFailure.isEmpty())
                    throw std::runtime_error(buildFailure.toStdString());
                // Leaves the build pending until the test completes `held`, and then returns the
                // bytes given there.
                if (holdBuild)
                    co_return co_await held.future();
                co_return QByteArrayLiteral("%PDF-report");
            }};
        auto& screen = showFilling([&](QWidget* parent) {
            return new CollectionReportScreen(container, std::move(items), selected, std::move(options),
                                              parent);
        });
        settle();
        return screen;
    }
    // Fails the test when the text is not among the offers, before anything is changed.
    void choose(const QString& comboKey, const QString& text) {
        auto& combo = shown<QComboBox>(comboKey);
        const int index = combo.findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo.setCurrentIndex(index);
        // setCurrentIndex() does not emit activated, the signal the page listens to, so the user's
        // choice is imitated by emitting it here.
        Q_EMIT combo.activated(index);
        settle();
    }
    // Looks the button up by its key every time because the page replaces its controls on each
    // redraw. click() has no effect on a disabled button.
    void press(const QString& key) {
        shown<QAbstractButton>(key).click();
        settle();
    }
    [[nodiscard]] QStringList offers(const QString& comboKey) const {
        QStringList texts;
        auto& combo = shown<QComboBox>(comboKey);
        for (int i = 0; i < combo.count(); ++i)
            texts << combo.itemText(i);
        return texts;
    }

    // The two fakes must be declared before the container: members are initialised in order of
    // declaration, and the container's overrides copy these pointers.
    std::shared_ptr<test::FakePdfPrintService> printer = std::make_shared<test::FakePdfPrintService>();
    std::shared_ptr<test::FakeShareService> shares = std::make_shared<test::FakeShareService>();
    std::vector<QStringList> built;
    QString buildFailure;
    bool holdBuild = false;
    Completer<QByteArray> held;
    ProviderContainer container{{
        overrideWithValue(pdfPrintServiceProvider, std::static_pointer_cast<PdfPrintService>(printer)),
        overrideWithValue(shareServiceProvider, std::static_pointer_cast<ShareService>(shares)),
        overrideWith(reportMemberProvider, [](Ref& ref) { return ref.watch(crMember); }),
        overrideWith(collectionReportCurrencyProvider,
                     [](Ref& ref) -> QCoro::Task<CollectionReportCurrency> {
                         // Thrown inside the coroutine, so it reaches the page as a failed task
                         // and not as an exception at the place where the provider is read.
                         if (ref.watch(crCurrencyFails))
                             throw std::runtime_error("rates are down");
                         co_return CollectionReportCurrency(u"USD"_s, {{u"USD"_s, 1.0}});
                     }),
    }};
};

// The page starts with eight columns chosen, so two more reach the limit of ten.
TEST_F(CollectionReportTest, ChipsStopAtTenAndEmptyColumnsDisableBothButtons) {
    open();
    EXPECT_EQ(textOf(u"collectionReportColumnsHeading"_s), u"Report columns (8/10)"_s);
    EXPECT_EQ(textOf(u"collectionReportScope"_s), u"Full collection \u00B7 7 line items"_s);
    press(u"collectionReportColumn-labels"_s);
    press(u"collectionReportColumn-inventory_no"_s);
    EXPECT_EQ(textOf(u"collectionReportColumnsHeading"_s), u"Report columns (10/10)"_s);
    EXPECT_FALSE(shown<Chip>(u"collectionReportColumn-category"_s).isEnabled())
        << "an eleventh cannot be tapped";
    EXPECT_TRUE(shown<Chip>(u"collectionReportColumn-brand"_s).isEnabled()) << "a chosen one can still go";
    EXPECT_TRUE(shown<Chip>(u"collectionReportColumn-brand"_s).isSelected());

    // Each press redraws the page, so the chip is looked up anew in every round instead of being
    // held over the loop.
    for (const CollectionReportColumn& column : collectionReportColumns()) {
        if (shown<Chip>(u"collectionReportColumn-"_s + column.key).isSelected())
            press(u"collectionReportColumn-"_s + column.key);
    }
    EXPECT_EQ(textOf(u"collectionReportColumnsHeading"_s), u"Report columns (0/10)"_s);
    EXPECT_FALSE(shown<QPushButton>(u"collectionReportPrint"_s).isEnabled());
    EXPECT_FALSE(shown<QPushButton>(u"collectionReportShare"_s).isEnabled());
    EXPECT_EQ(textOf(u"collectionReportPreviewCells-1"_s), QString());
    // Sorted by brand, Benchmade leads, and its model number is 7 - 1 = 6. This piece has no
    // variant, and the title still ends in a space.
    EXPECT_EQ(textOf(u"collectionReportPreviewTitle-1"_s), u"Benchmade Model 6 "_s);
    // There are seven pieces, so a seventh line would appear if the preview had no limit.
    EXPECT_FALSE(has(u"collectionReportPreviewTitle-7"_s)) << "six preview items at most";
}

TEST_F(CollectionReportTest, SortRowsOfferTheirOwnAndUnusedColumns) {
    open();
    QStringList first = offers(u"collectionReportSortColumn-1"_s);
    // The first level may choose any column except the one held by the second, which is Model at
    // the start. That is why Model is missing here and why Brand is missing from the second row.
    EXPECT_EQ(first.size(), 29);
    EXPECT_FALSE(first.contains(u"Model"_s));
    EXPECT_FALSE(offers(u"collectionReportSortColumn-2"_s).contains(u"Brand"_s));
    // Moving the second level from Model to Value frees Model for the first row and takes Value
    // away from it.
    choose(u"collectionReportSortColumn-2"_s, u"Value"_s);
    choose(u"collectionReportSortDirection-2"_s, u"Descending"_s);
    first = offers(u"collectionReportSortColumn-1"_s);
    EXPECT_TRUE(first.contains(u"Model"_s));
    EXPECT_FALSE(first.contains(u"Value"_s));
    press(u"collectionReportThenBy"_s);
    // The levels are now Brand and Value, and the new one proposes Model, ascending.
    EXPECT_EQ(shown<QComboBox>(u"collectionReportSortColumn-3"_s).currentText(), u"Model"_s);
    EXPECT_EQ(shown<QComboBox>(u"collectionReportSortDirection-3"_s).currentText(), u"Ascending"_s);
    // Brand, Value, Model becomes Value, Model and then just Model: the levels move up after each
    // removal, so the same key is pressed twice.
    press(u"collectionReportRemoveSort-1"_s);
    press(u"collectionReportRemoveSort-1"_s);
    EXPECT_EQ(shown<QComboBox>(u"collectionReportSortColumn-1"_s).currentText(), u"Model"_s);
    EXPECT_FALSE(has(u"collectionReportRemoveSort-1"_s)) << "a single level has no remove button";
}

TEST_F(CollectionReportTest, ACurrencyFailureShowsWithARetryAndBlocksTheDocument) {
    // Set before the page opens, so its very first load of the currency fails.
    container.notifier(crCurrencyFails).setState(true);
    open();
    ASSERT_TRUE(waitFor([&] { return has(u"collectionReportCurrencyError"_s); }));
    EXPECT_EQ(textOf(u"collectionReportCurrencyError"_s),
              u"Could not load report currency: rates are down"_s);
    EXPECT_TRUE(
        textOf(u"collectionReportCurrencyNote"_s).contains(u"All amounts use your display currency."_s));
    // The columns are still chosen here; the missing currency alone keeps the button disabled.
    EXPECT_FALSE(shown<QPushButton>(u"collectionReportPrint"_s).isEnabled());
    EXPECT_FALSE(has(u"collectionReportPreviewTitle-1"_s));
    container.notifier(crCurrencyFails).setState(false);
    press(u"collectionReportRetryCurrency"_s);
    ASSERT_TRUE(waitFor([&] {
        // The button's presence is tested first because the page may be redrawn between two polls.
        return has(u"collectionReportPrint"_s) && shown<QPushButton>(u"collectionReportPrint"_s).isEnabled();
    }));
    EXPECT_TRUE(textOf(u"collectionReportCurrencyNote"_s).contains(u"All amounts use USD."_s));
    EXPECT_TRUE(has(u"collectionReportPreviewTitle-1"_s));
}

TEST_F(CollectionReportTest, AnotherMembersPiecesShowOnlyTheAccountChangedPage) {
    open(crPieces(u"someone-else"_s), true);
    EXPECT_EQ(textOf(u"collectionReportAccountChanged"_s), u"Your account changed. Reopen the report."_s);
    EXPECT_FALSE(has(u"collectionReportPrint"_s));
    // Having no member at all is treated like having a different one: the same message stays.
    container.notifier(crMember).setState(std::nullopt);
    settle();
    EXPECT_TRUE(has(u"collectionReportAccountChanged"_s));
}

// One page goes through four stages: a print held in mid-build, a share, a print without a
// printer, and a failed build. Each stage starts from the state the one before left behind, so
// their order matters.
TEST_F(CollectionReportTest, PrintsAndSharesTheBuiltBytesAndReportsAFailedBuild) {
    auto& screen = open(crPieces(), true);
    EXPECT_EQ(textOf(u"collectionReportScope"_s), u"Selected pieces \u00B7 7 line items"_s);
    // With the build pending, the busy state can be examined at leisure; without it the fake build
    // could finish before the checks.
    holdBuild = true;
    press(u"collectionReportPrint"_s);
    EXPECT_TRUE(screen.busy());
    EXPECT_EQ(shown<QPushButton>(u"collectionReportPrint"_s).text(), u"Preparing\u2026"_s);
    EXPECT_FALSE(shown<QPushButton>(u"collectionReportShare"_s).isEnabled());
    EXPECT_FALSE(shown<Chip>(u"collectionReportColumn-brand"_s).isEnabled());
    held.complete(QByteArrayLiteral("%PDF-held"));
    ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
    ASSERT_EQ(printer->jobs.size(), 1u);
    EXPECT_EQ(printer->jobs[0].jobName, u"DADAV collection report"_s);
    EXPECT_EQ(printer->jobs[0].pageSize, QSizeF(792, 612));
    // The bytes given to the pending build are the ones that reach the printer.
    EXPECT_EQ(printer->jobs[0].bytes, QByteArrayLiteral("%PDF-held"));
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(
        built[0],
        (QStringList{u"USD"_s,
                     u"brand,model,variant,blade_steel,condition,quantity,purchase_price,current_value"_s,
                     u"photos"_s, u"2026-03-04"_s, u"7"_s}));

    holdBuild = false;
    // Sharing builds a report of its own: the bytes are the builder's usual ones and not those
    // that were printed before.
    press(u"collectionReportShare"_s);
    ASSERT_TRUE(waitFor([&] { return shares->sharedFiles.size() == 1; }));
    EXPECT_EQ(shares->sharedFiles[0].name, u"dadav-collection-2026-03-04.pdf"_s);
    EXPECT_EQ(shares->sharedFiles[0].bytes, QByteArrayLiteral("%PDF-report"));

    // Without a printer the report is made all the same: the page says printing is not available
    // and offers that report on the save path.
    printer->failure = u"No printer is set up on this computer."_s;
    press(u"collectionReportPrint"_s);
    ASSERT_TRUE(waitFor([&] { return !screen.busy() && has(u"collectionReportPrintUnavailable"_s); }));
    EXPECT_EQ(textOf(u"collectionReportPrintUnavailable"_s),
              u"Printing is not available: No printer is set up on this computer. The report is ready to "
              u"save as a PDF."_s);
    EXPECT_FALSE(has(u"collectionReportError"_s)) << "the report was made";
    EXPECT_TRUE(test::renderGalleryShot(root(), u"collection_report_no_printer"_s));
    // Taken before saving, so the later comparison shows that the kept report was used and the
    // builder was not called again.
    const std::size_t builds = built.size();
    press(u"collectionReportSaveUnprinted"_s);
    ASSERT_TRUE(waitFor([&] { return shares->sharedFiles.size() == 2; }));
    EXPECT_EQ(shares->sharedFiles[1].name, u"dadav-collection-2026-03-04.pdf"_s);
    EXPECT_EQ(shares->sharedFiles[1].bytes, QByteArrayLiteral("%PDF-report"));
    EXPECT_EQ(built.size(), builds) << "the report already made, not a new one";
    // The buttons are disabled while the page is busy, so the next press would be lost if it came
    // too early.
    EXPECT_TRUE(waitFor([&] { return !screen.busy(); }));

    // The builder's message has to appear on the page after the fixed prefix, word for word.
    buildFailure = u"Choose between 1 and 10 report columns."_s;
    press(u"collectionReportShare"_s);
    ASSERT_TRUE(
        waitFor([&] { return !screen.busy() && textOf(u"collectionReportError"_s).contains(u"between"_s); }));
    EXPECT_EQ(textOf(u"collectionReportError"_s),
              u"Could not create the report: Choose between 1 and 10 report columns."_s);
    EXPECT_FALSE(has(u"collectionReportPrintUnavailable"_s)) << "a new document forgets the unprinted one";
    // After a failure the page is usable again, so the member can retry without reopening it.
    EXPECT_TRUE(shown<QPushButton>(u"collectionReportShare"_s).isEnabled());
}

// The member changes while the build is pending. The finished bytes must then reach no share
// target, and the page must leave its busy state and show the account message.
TEST_F(CollectionReportTest, AMemberChangeWhileBuildingDropsTheDocument) {
    auto& screen = open();
    holdBuild = true;
    press(u"collectionReportShare"_s);
    ASSERT_TRUE(screen.busy());
    container.notifier(crMember).setState(u"m2"_s);
    held.complete(QByteArrayLiteral("%PDF-late"));
    ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
    EXPECT_TRUE(shares->sharedFiles.empty());
    EXPECT_TRUE(has(u"collectionReportAccountChanged"_s));
}

// The overlay is created over a plain window here, whereas the other tests put the screen straight
// into the test's own root.
TEST_F(CollectionReportTest, OpensAsAPageOverTheWindowAndEscapeClosesIt) {
    auto& window = show(std::make_unique<QWidget>());
    window.resize(test::kGalleryWidth, test::kGalleryHeight);
    openCollectionReport(&window, container, crPieces(), false);
    ASSERT_TRUE(waitFor([&] { return has(u"collectionReportScope"_s); }));
    EXPECT_EQ(shown<CollectionReportScreen>(u"collectionReportScreen"_s).size(), window.size());
    // The key goes to a button, which does not use Escape when it is not pressed down. It
    // therefore travels up to the screen, whose handler asks for the page to be closed.
    QTest::keyClick(&shown<QPushButton>(u"collectionReportPrint"_s), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !has(u"collectionReportScreen"_s); }));
}

TEST_F(CollectionReportTest, Gallery) {
    open();
    // A third sort level is added so that the picture shows more than the two rows the page starts
    // with.
    press(u"collectionReportThenBy"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"collection_report"_s));
}

} // namespace
} // namespace dadav

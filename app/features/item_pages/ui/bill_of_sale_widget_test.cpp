// SPDX-License-Identifier: GPL-3.0-or-later
// The bill of sale screen offscreen over test providers: the error order and the loading page, the
// preview's texts for a sale, an estimate and no price, the seller line filling in late, the share's
// name, subject and bytes, a failed build's snack bar, a screen closed while the PDF is prepared,
// and the gallery shot.
#include "features/item_pages/ui/bill_of_sale_screen.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"
#include "features/vault/vault_providers.h"
#include "shared/error_state.h"
#include "shared/share_link_dialog.h"
#include "shared/snack_bar.h"
#include "testing/fake_share_service.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Runs the screen against state the tests can set: bsItem and bsMe hold the values, bsFailing
// names the sources that throw, and bsMeLoaded holds the profile back. The fixture overrides the
// four data providers with coroutines that watch these states, so setting one makes the screen
// rebuild. The PDF builder is replaced too: it logs its arguments in built and then waits on pdf,
// which lets a test decide when and how the build ends. Tests open the screen, wait for a key to
// appear, and then read texts by key.
const StateProvider<std::optional<Knife>> bsItem([](Ref&) { return std::optional<Knife>{}; },
                                                 {.name = "bsItem"});
const StateProvider<std::optional<Me>> bsMe([](Ref&) { return std::optional<Me>{}; }, {.name = "bsMe"});
const StateProvider<bool> bsMeLoaded([](Ref&) { return true; }, {.name = "bsMeLoaded"});
const StateProvider<QStringList> bsFailing([](Ref&) { return QStringList{}; }, {.name = "bsFailing"});
// Neither of these is ever completed, so a provider that awaits one stays in its loading state.
Completer<Knife> bsNeverKnife;
Completer<std::optional<Me>> bsNeverMe;

// An item with a value and no sale, so the bill of sale made from it is an estimate. Tests add the
// sale fields they need.
Knife bsPiece() {
    Knife k;
    k.id = u"k1"_s;
    k.brand = u"Acme"_s;
    k.model = u"Falcon"_s;
    k.category = u"knife"_s;
    k.serialNumber = u"SN-7"_s;
    k.currentValue = 200;
    k.updatedAt = u"2026-03-02T08:00:00.000000+00:00"_s;
    return k;
}

// A null pointer becomes a JSON null and not an empty string, so tests can tell a missing name
// from a blank one.
Me bsProfile(const char* displayName, const char* handle) {
    Json row{{"id", "m1"}, {"role", "member"}};
    row["display_name"] = displayName ? Json(displayName) : Json(nullptr);
    row["handle"] = handle ? Json(handle) : Json(nullptr);
    return Me::fromJson(row);
}

class BillOfSaleTest : public test::WidgetTest {
protected:
    BillOfSaleTest() { container.notifier(bsItem).setState(bsPiece()); }
    // Runs what is still queued while the fixture's members exist, since late callbacks may still
    // use them.
    ~BillOfSaleTest() override { test::drainEvents(); }

    // Shows a new screen with the date fixed at 2026-03-09 and the controlled builder, then lets
    // the providers run. It does not wait for the preview, so a test has to do that before it
    // reads from the page.
    BillOfSaleScreen& open() {
        BillOfSaleOptions options{.todayUtc = [] { return QDate(2026, 3, 9); },
                                  .buildPdf = [this](BillOfSaleData data, QString issued,
                                                     QString seller) -> QCoro::Task<QByteArray> {
                                      // Logged before the wait, so the arguments can be checked
                                      // while the build is still pending.
                                      built.push_back({data.description, issued, seller});
                                      co_return co_await pdf.future();
                                  }};
        auto& screen = showFilling([&](QWidget* parent) {
            return new BillOfSaleScreen(container, u"k1"_s, std::move(options), parent);
        });
        test::drainEvents();
        return screen;
    }
    // True when at least one widget of that name isn't hidden. isHidden goes by the widget's own
    // state, so the answer does not depend on its parents being on screen.
    [[nodiscard]] bool has(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return std::any_of(found.begin(), found.end(), [](QWidget* w) { return !w->isHidden(); });
    }
    [[nodiscard]] QString textOf(const QString& key) const {
        for (QLabel* l : root().findChildren<QLabel*>(key)) {
            if (!l->isHidden())
                return l->text();
        }
        return u"<none>"_s;
    }
    // The error haptic's pause runs on the manual clock.
    void passErrorPause() {
        // Events are drained before each step so that a pause about to begin is already waiting on
        // the clock when it moves; the three steps add up to 300 ms.
        for (int i = 0; i < 3; ++i) {
            test::drainEvents();
            clock.advance(std::chrono::milliseconds(100));
        }
    }
    // No snack bar host counts as no message.
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }

    // The order of these members matters: haptics needs the clock, and the container's overrides
    // take haptics and shares, so those have to be initialised first.
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::shared_ptr<test::FakeShareService> shares = std::make_shared<test::FakeShareService>();
    Completer<QByteArray> pdf;
    std::vector<QStringList> built;
    ProviderContainer container{{
        overrideWithValue(hapticsProvider, haptics),
        overrideWithValue(shareServiceProvider, std::static_pointer_cast<ShareService>(shares)),
        overrideWith(knifeProvider,
                     [](Ref& ref, const QString&) -> QCoro::Task<Knife> {
                         // Watched before the throw and the wait below, so a failed or pending
                         // provider still runs again when the item is set.
                         const auto item = ref.watch(bsItem);
                         if (ref.watch(bsFailing).contains(u"item"_s))
                             throw std::runtime_error("item failed");
                         if (!item)
                             co_return co_await bsNeverKnife.future();
                         co_return *item;
                     }),
        overrideWith(meProvider,
                     [](Ref& ref) -> QCoro::Task<std::optional<Me>> {
                         const auto me = ref.watch(bsMe);
                         if (ref.watch(bsFailing).contains(u"me"_s))
                             throw std::runtime_error("profile failed");
                         // An empty bsMe means a finished load without a profile; it is this flag
                         // that keeps the load pending.
                         if (!ref.watch(bsMeLoaded))
                             co_return co_await bsNeverMe.future();
                         co_return me;
                     }),
        overrideWith(displayCurrencyProvider,
                     [](Ref& ref) -> QCoro::Task<QString> {
                         if (ref.watch(bsFailing).contains(u"currency"_s))
                             throw std::runtime_error("currency failed");
                         co_return u"EUR"_s;
                     }),
        overrideWith(currencyRatesProvider,
                     [](Ref& ref) -> QCoro::Task<CurrencyRates> {
                         if (ref.watch(bsFailing).contains(u"rates"_s))
                             throw std::runtime_error("rates failed");
                         // At this rate the item's value of 200 is shown as €100.
                         co_return CurrencyRates{{u"EUR"_s, 0.5}};
                     }),
    }};
};

TEST_F(BillOfSaleTest, APendingItemShowsOnlyAProgressPageAndAnyFailedSourceThePanelWithoutActions) {
    container.notifier(bsItem).setState(std::nullopt);
    open();
    EXPECT_TRUE(has(u"billOfSaleLoading"_s));
    EXPECT_FALSE(has(u"billOfSaleAppBar"_s));
    // The item is put back first, and each round replaces the failing list with one name, so the
    // panel can come from that source alone.
    container.notifier(bsItem).setState(bsPiece());
    for (const QString& failing : {u"item"_s, u"me"_s, u"currency"_s, u"rates"_s}) {
        container.notifier(bsFailing).setState({failing});
        open();
        EXPECT_TRUE(waitFor([&] { return has(u"billOfSaleError"_s); })) << failing.toStdString();
        EXPECT_FALSE(has(u"billOfSaleShareAction"_s));
        EXPECT_FALSE(has(u"billOfSaleShare"_s));
        // Looks for the sentence within the text, which leaves room for the panel to add to it.
        EXPECT_TRUE(textOf(u"errorStateText"_s).contains(u"Couldn't assemble the bill of sale."_s))
            << textOf(u"errorStateText"_s).toStdString();
    }
}

// The sold case also checks that a recorded sale keeps its own currency: 150 GBP stays £150
// although the display currency is EUR. The estimate is converted, from 200 to €100.
TEST_F(BillOfSaleTest, PreviewTextsForASaleAnEstimateAndNoPrice) {
    struct Case {
        const char* name;
        std::optional<double> soldPrice;
        std::optional<double> value;
        const char* priceRow;
        const char* price;
        bool note;
        const char* subtitle;
    };
    const Case cases[] = {
        {"sold", 150, 200, "Sale price (GBP)", "£150", false,
         "Issued 2026-03-09 · Sale dated 2026-03-01 · All figures in GBP"},
        {"estimate", std::nullopt, 200, "Sale price (EUR)", "€100", true,
         "Issued 2026-03-09 · All figures in EUR"},
        {"no price", std::nullopt, std::nullopt, "Sale price (EUR)", "________________", false,
         "Issued 2026-03-09 · All figures in EUR"},
    };
    for (const Case& each : cases) {
        Knife item = bsPiece();
        item.soldPrice = each.soldPrice;
        item.currentValue = each.value;
        // The sale fields go in with a sold price only, so the other two cases also check that the
        // buyer stays blank and the subtitle names no sale date.
        if (each.soldPrice) {
            item.soldCurrency = u"GBP"_s;
            item.soldAt = u"2026-03-01"_s;
            item.soldTo = u"Pat"_s;
        }
        container.notifier(bsItem).setState(item);
        open();
        ASSERT_TRUE(waitFor([&] { return has(u"billOfSaleShare"_s); })) << each.name;
        EXPECT_EQ(textOf(u"billOfSaleSubtitle"_s), QString::fromUtf8(each.subtitle)) << each.name;
        EXPECT_EQ(textOf(u"billOfSaleRow-"_s + QString::fromUtf8(each.priceRow)),
                  QString::fromUtf8(each.price))
            << each.name;
        EXPECT_EQ(has(u"billOfSaleEstimateNote"_s), each.note) << each.name;
        EXPECT_EQ(textOf(u"billOfSaleRow-Serial number"_s), u"SN-7"_s);
        EXPECT_EQ(textOf(u"billOfSaleRow-Category"_s), u"Knife"_s);
        EXPECT_EQ(textOf(u"billOfSaleBuyer"_s), each.soldPrice ? u"Pat"_s : QString());
        EXPECT_EQ(find<QPushButton>(u"billOfSaleShare"_s).text(), u"\u21EA  Share PDF"_s);
    }
}

TEST_F(BillOfSaleTest, TheSellerLineIsTheNameOrTheHandleAndFillsInWhenTheProfileArrives) {
    // The name is trimmed and comes first. A blank one gives way to the trimmed handle with "@" in
    // front, and with neither the line is empty.
    EXPECT_EQ(billOfSaleSellerName(bsProfile("  Sam Seller ", "sam")), u"Sam Seller"_s);
    EXPECT_EQ(billOfSaleSellerName(bsProfile("   ", " sam ")), u"@sam"_s);
    EXPECT_EQ(billOfSaleSellerName(bsProfile(nullptr, "")), QString());
    EXPECT_EQ(billOfSaleSellerName(std::nullopt), QString());

    container.notifier(bsMeLoaded).setState(false);
    open();
    ASSERT_TRUE(waitFor([&] { return has(u"billOfSaleShare"_s); }));
    // The preview is up although the profile is still pending, which shows that the screen does
    // not wait for it.
    EXPECT_EQ(textOf(u"billOfSaleSeller"_s), QString());
    // The profile is set before the flag is, so the load can't finish with the empty profile
    // first.
    container.notifier(bsMe).setState(bsProfile(nullptr, "sam"));
    container.notifier(bsMeLoaded).setState(true);
    EXPECT_TRUE(waitFor([&] { return textOf(u"billOfSaleSeller"_s) == u"@sam"_s; }));
}

TEST_F(BillOfSaleTest, ShareHandsTheFileOnUnderItsNameAndSubjectAndBlocksASecondShare) {
    container.notifier(bsMe).setState(bsProfile("Sam", nullptr));
    open();
    ASSERT_TRUE(waitFor([&] { return has(u"billOfSaleShare"_s); }));
    click(u"billOfSaleShare"_s);
    test::drainEvents();
    // The builder is held up by pdf, so the busy state lasts until the test completes it.
    EXPECT_FALSE(find<QPushButton>(u"billOfSaleShare"_s).isEnabled());
    EXPECT_EQ(find<QPushButton>(u"billOfSaleShare"_s).text(), u"Preparing PDF\u2026"_s);
    EXPECT_FALSE(find<QToolButton>(u"billOfSaleShareAction"_s).isEnabled());
    // Tries the other control during the share. The single entry in built shows that no second
    // build was started.
    find<QToolButton>(u"billOfSaleShareAction"_s).click();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0], (QStringList{u"Acme Falcon"_s, u"2026-03-09"_s, u"Sam"_s}));
    pdf.complete(QByteArray("%PDF-1.5 bytes"));
    EXPECT_TRUE(waitFor([&] { return !shares->sharedFiles.empty(); }));
    const ShareFileRequest& shared = shares->sharedFiles.at(0);
    EXPECT_EQ(shared.name, u"dadav-bill-of-sale-k1.pdf"_s);
    EXPECT_EQ(shared.subject, u"Bill of Sale \u2014 Acme Falcon"_s);
    EXPECT_EQ(shared.bytes, QByteArray("%PDF-1.5 bytes"));
    EXPECT_GT(shared.anchor.width(), 1);
    // The controls are usable again once the share is over, and success leaves no message behind.
    EXPECT_TRUE(waitFor([&] { return find<QPushButton>(u"billOfSaleShare"_s).isEnabled(); }));
    EXPECT_TRUE(snackText().isEmpty());
}

TEST_F(BillOfSaleTest, AFailedBuildSaysSoAndLeavesTheScreenReady) {
    open();
    ASSERT_TRUE(waitFor([&] { return has(u"billOfSaleShare"_s); }));
    click(u"billOfSaleShare"_s);
    pdf.fail(std::make_exception_ptr(std::runtime_error("Missing font asset: Roboto-Regular.ttf")));
    // The message comes after the error haptic's pause, which runs on the manual clock, so the
    // clock has to be moved before the wait below can succeed.
    passErrorPause();
    // The text is the screen's own failure sentence, a colon, and the message of the exception.
    EXPECT_TRUE(waitFor([&] {
        return snackText() == u"Could not share PDF: Missing font asset: Roboto-Regular.ttf"_s;
    })) << snackText().toStdString();
    EXPECT_TRUE(waitFor([&] { return find<QPushButton>(u"billOfSaleShare"_s).isEnabled(); }));
    EXPECT_TRUE(shares->sharedFiles.empty());
}

TEST_F(BillOfSaleTest, AScreenClosedWhileThePdfIsPreparedShowsNothing) {
    BillOfSaleScreen& screen = open();
    ASSERT_TRUE(waitFor([&] { return has(u"billOfSaleShare"_s); }));
    click(u"billOfSaleShare"_s);
    // Deletes the screen while its share is still waiting on pdf, so the failure arrives with no
    // screen left to report it.
    delete &screen;
    pdf.fail(std::make_exception_ptr(std::runtime_error("late")));
    test::drainEvents();
    // One second is longer than the 300 ms the failed build test allows for the pause, so a
    // message that was merely delayed would have shown by now.
    clock.advance(std::chrono::seconds(1));
    test::drainEvents();
    EXPECT_TRUE(snackText().isEmpty());
    EXPECT_TRUE(shares->sharedFiles.empty());
}

TEST_F(BillOfSaleTest, GalleryOfThePreview) {
    // Condition and sales channel are set to give the optional rows something to show. There is no
    // sold price, so the item is drawn as an estimate.
    Knife item = bsPiece();
    item.condition = u"like_new"_s;
    item.soldVia = u"Forum"_s;
    container.notifier(bsItem).setState(item);
    container.notifier(bsMe).setState(bsProfile("Sam Seller", nullptr));
    open();
    ASSERT_TRUE(waitFor([&] { return has(u"billOfSaleShare"_s); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vault-bill-of-sale"_s));
}

} // namespace
} // namespace dadav

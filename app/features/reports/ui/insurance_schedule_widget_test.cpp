// SPDX-License-Identifier: GPL-3.0-or-later
// The insurance schedule offscreen over test providers: the error panel and the loading page, the
// figures and the unvalued notice, the empty state, re-sorting through the menu, the share's name,
// subject and bytes, a failed build's snack bar, and the gallery.
#include "features/reports/ui/insurance_schedule_screen.h"

#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"
#include "features/reports/ui/report_widget_test.h"
#include "features/reports/ui/schedule_lines_model.h"
#include "features/vault/vault_providers.h"
#include "shared/share_link_dialog.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"
#include "testing/fake_share_service.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the schedule screen through a provider container whose vault, profile, currency and rates
// are replaced by small coroutines. A test sets the state providers below, calls `open()`, and
// then changes that state or clicks widgets; the coroutines watch the state, so a change runs them
// again and reaches the screen. The fixed time and the stub PDF builder passed in by `open()` make
// file names, dates and bytes predictable. Builder inputs, shared files and haptics are recorded
// in the fixture for the assertions. Vault items must be set before `open()` when a test reads the
// figures straight after it.
const StateProvider<std::vector<Knife>> isItems([](Ref&) { return std::vector<Knife>{}; },
                                                {.name = "isItems"});
// Holds the names of the inputs that should fail: "items", "me", "currency" or "rates". The
// overridden providers look themselves up in this list and throw when they find their name.
const StateProvider<QStringList> isFailing([](Ref&) { return QStringList{}; }, {.name = "isFailing"});
// While this is false the rates provider waits on `isNeverRates`, which keeps the screen on its
// loading page.
const StateProvider<bool> isRatesLoaded([](Ref&) { return true; }, {.name = "isRatesLoaded"});
// No test completes this. The wait ends for the screen when `isRatesLoaded` turns true and the
// provider runs afresh, not through this future.
Completer<CurrencyRates> isNeverRates;

// The id feeds the model, the serial number and the acquired date, so one short id makes a
// distinct piece: id "2" gives "Model 2", "SN-2" and "2024-05-02". A null value stands for a piece
// without a valuation. Cost is the same 100 for each piece, so tests tell pieces apart by brand,
// value and quantity.
Knife isPiece(const QString& id, const QString& brand, std::optional<double> value,
              std::int64_t quantity = 1) {
    Knife k;
    k.id = id;
    k.userId = u"m1"_s;
    k.brand = brand;
    k.model = u"Model "_s + id;
    k.category = u"folding_knife"_s;
    k.purchasePrice = 100;
    k.currentValue = value;
    k.quantity = quantity;
    k.serialNumber = u"SN-"_s + id;
    k.acquiredDate = u"2024-05-0"_s + id.right(1);
    return k;
}

class InsuranceScheduleTest : public test::ReportWidgetTest {
protected:
    InsuranceScheduleScreen& open() {
        // The time is ten minutes before midnight in UTC, so the tests that expect 2026-03-09
        // would notice a date taken from a later moment or from the system clock.
        InsuranceScheduleOptions options{
            .now = [] { return QDateTime(QDate(2026, 3, 9), QTime(23, 50), Qt::UTC); },
            .buildPdf = [this](InsuranceScheduleInput input, CoverSource) -> QCoro::Task<QByteArray> {
                // Recorded before the failure check, so a build that throws leaves its input here
                // too.
                inputs.push_back(input);
                // Read when the build runs, not when the screen opens, so a test may set
                // `buildFailure` after `open()`. Because the body is a coroutine, the exception is
                // kept in the task and surfaces where the screen awaits it.
                if (!buildFailure.isEmpty())
                    throw std::runtime_error(buildFailure.toStdString());
                co_return QByteArrayLiteral("%PDF-schedule");
            }};
        // The factory moves `options` out of this frame, so it can serve one call only.
        auto& screen = showFilling([&](QWidget* parent) {
            return new InsuranceScheduleScreen(container, std::move(options), parent);
        });
        // Lets the overridden providers finish, so that callers normally get the built schedule
        // rather than the loading page.
        settle();
        return screen;
    }
    // Reads the lines in row order, which makes the result a check of the sort as well as of the
    // text.
    [[nodiscard]] QStringList descriptions(InsuranceScheduleScreen& screen) const {
        QStringList out;
        for (int row = 0; row < screen.linesModel()->rowCount(); ++row)
            out << screen.linesModel()->line(row).description;
        return out;
    }
    // Moves the manual clock on by 300 ms in three steps. Events are drained before each step so
    // that work already queued can run, and start its own waits, before time advances.
    void passErrorPause() {
        for (int i = 0; i < 3; ++i) {
            test::drainEvents();
            clock.advance(std::chrono::milliseconds(100));
        }
    }

    // Order matters from here to `container`: members are initialised in declaration order, the
    // haptics take the clock, and the container's overrides copy the haptics and the share
    // service.
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::shared_ptr<test::FakeShareService> shares = std::make_shared<test::FakeShareService>();
    std::vector<InsuranceScheduleInput> inputs;
    QString buildFailure;
    ProviderContainer container{{
        overrideWithValue(hapticsProvider, haptics),
        overrideWithValue(shareServiceProvider, std::static_pointer_cast<ShareService>(shares)),
        overrideWith(vaultListProvider,
                     [](Ref& ref) -> QCoro::Task<std::vector<Knife>> {
                         // Watching the failure list before anything else ties the provider to it,
                         // so clearing the name makes the provider run again and recover.
                         if (ref.watch(isFailing).contains(u"items"_s))
                             throw std::runtime_error("vault failed");
                         co_return ref.watch(isItems);
                     }),
        overrideWith(meProvider,
                     [](Ref& ref) -> QCoro::Task<std::optional<Me>> {
                         if (ref.watch(isFailing).contains(u"me"_s))
                             throw std::runtime_error("profile failed");
                         // The blanks around the handle are deliberate: the tests expect "@ava",
                         // so the screen has to trim it.
                         co_return Me::fromJson(Json{{"id", "m1"}, {"role", "member"}, {"handle", " ava "}});
                     }),
        overrideWith(displayCurrencyProvider,
                     [](Ref& ref) -> QCoro::Task<QString> {
                         if (ref.watch(isFailing).contains(u"currency"_s))
                             throw std::runtime_error("currency failed");
                         co_return u"EUR"_s;
                     }),
        overrideWith(currencyRatesProvider,
                     [](Ref& ref) -> QCoro::Task<CurrencyRates> {
                         if (ref.watch(isFailing).contains(u"rates"_s))
                             throw std::runtime_error("rates failed");
                         if (!ref.watch(isRatesLoaded))
                             co_return co_await isNeverRates.future();
                         // One dollar is half a euro here, so a figure that was left unconverted
                         // shows up as twice the expected one.
                         co_return CurrencyRates{{u"USD"_s, 1.0}, {u"EUR"_s, 0.5}};
                     }),
    }};
};

TEST_F(InsuranceScheduleTest, LoadingThenAnyFailedInputShowsThePanel) {
    container.notifier(isRatesLoaded).setState(false);
    open();
    EXPECT_TRUE(has(u"insuranceScheduleLoading"_s));
    EXPECT_FALSE(has(u"insuranceScheduleAppBar"_s));
    container.notifier(isRatesLoaded).setState(true);
    // Each pass replaces the whole list, so exactly one input fails at a time and the one before
    // it recovers. This shows that any single failure is enough for the error panel.
    for (const QString& failing : {u"items"_s, u"me"_s, u"currency"_s, u"rates"_s}) {
        container.notifier(isFailing).setState({failing});
        ASSERT_TRUE(waitFor([&] { return has(u"insuranceScheduleError"_s); })) << failing.toStdString();
        EXPECT_FALSE(has(u"insuranceScheduleShare"_s));
        EXPECT_TRUE(textOf(u"errorStateText"_s).contains(u"Couldn't assemble the insurance schedule."_s));
    }
    // With no name left in the list all four inputs succeed, and the screen must return from the
    // panel to the schedule without being reopened.
    container.notifier(isFailing).setState({});
    EXPECT_TRUE(waitFor([&] { return has(u"insuranceScheduleShare"_s); }));
}

TEST_F(InsuranceScheduleTest, FiguresNoticeCardsAndReSorting) {
    // Quantities 3, 2 and 1 make 6 units on 3 lines. The valued pieces come to 40 x 3 + 90 x 1 =
    // 210, which at 0.5 is €105; the two Alpha units have no value and add nothing.
    container.notifier(isItems).setState({isPiece(u"1"_s, u"Zeta"_s, 40, 3),
                                          isPiece(u"2"_s, u"Alpha"_s, std::nullopt, 2),
                                          isPiece(u"3"_s, u"Mid"_s, 90)});
    auto& screen = open();
    test::WidgetTest::checkModel(*screen.linesModel());
    EXPECT_EQ(textOf(u"insuranceScheduleSubtitle"_s),
              u"@ava \u00B7 Valued 2026-03-09 \u00B7 All figures in EUR"_s);
    EXPECT_EQ(textOf(u"insuranceScheduleLineItems"_s), u"3"_s);
    EXPECT_EQ(textOf(u"insuranceScheduleUnits"_s), u"6"_s);
    EXPECT_EQ(textOf(u"insuranceScheduleTotalValue"_s), u"€105"_s);
    EXPECT_EQ(
        textOf(u"insuranceScheduleUnvalued"_s),
        u"2 of 6 units carry no valuation and contribute nothing to the total value above. They stay listed "
        u"below with a dash."_s);
    EXPECT_FALSE(has(u"insuranceScheduleEmpty"_s));
    // The starting order is by brand and model, not the order in which the items were supplied.
    EXPECT_EQ(descriptions(screen), (QStringList{u"Alpha Model 2"_s, u"Mid Model 3"_s, u"Zeta Model 1"_s}));
    const ScheduleCardTexts card = scheduleCardTexts(screen.linesModel()->line(0), 0, u"EUR"_s);
    EXPECT_EQ(card.value, u"\u2014"_s);
    EXPECT_EQ(card.quantity, u"\u00D72"_s);
    EXPECT_EQ(card.category, u"Folding Knife"_s);
    EXPECT_EQ(card.serial, u"Serial SN-2"_s);

    auto& menu = *shown<QToolButton>(u"insuranceScheduleSortMenu"_s).menu();
    QAction* byValue = menu.findChild<QAction*>(u"ScheduleSort.value"_s);
    ASSERT_NE(byValue, nullptr);
    byValue->trigger();
    settle();
    EXPECT_EQ(screen.order(), ScheduleSort::value);
    EXPECT_EQ(textOf(u"insuranceScheduleSortLabel"_s), u"Highest value"_s);
    // Sorting goes by the value of one piece: Mid at 90 precedes Zeta at 40, although Zeta's line
    // total of 120 is the larger. The unvalued line comes last.
    EXPECT_EQ(descriptions(screen), (QStringList{u"Mid Model 3"_s, u"Zeta Model 1"_s, u"Alpha Model 2"_s}));
    // One pick from the menu plays one haptic, and opening the screen plays none.
    EXPECT_EQ(haptics->played().size(), 1u);
}

TEST_F(InsuranceScheduleTest, AnEmptyVaultStillShares) {
    auto& screen = open();
    EXPECT_EQ(textOf(u"insuranceScheduleLineItems"_s), u"0"_s);
    EXPECT_EQ(textOf(u"insuranceScheduleUnits"_s), u"0"_s);
    EXPECT_EQ(textOf(u"insuranceScheduleTotalCost"_s), u"€0"_s);
    EXPECT_TRUE(has(u"insuranceScheduleEmpty"_s));
    EXPECT_FALSE(has(u"insuranceScheduleUnvalued"_s));
    EXPECT_FALSE(has(u"insuranceScheduleLines"_s));
    // Photos are included by default, so one click turns them off; the recorded input below proves
    // that the switch reaches the builder.
    shown<ToggleSwitch>(u"insuranceScheduleIncludePhotos"_s).click();
    shown<QPushButton>(u"insuranceScheduleShare"_s).click();
    // Waits for both conditions, since the file may be recorded before the screen has left its
    // sharing state.
    ASSERT_TRUE(waitFor([&] { return shares->sharedFiles.size() == 1 && !screen.sharing(); }));
    EXPECT_EQ(shares->sharedFiles[0].name, u"dadav-insurance-schedule-2026-03-09.pdf"_s);
    EXPECT_EQ(shares->sharedFiles[0].subject, u"Schedule of Personal Property"_s);
    EXPECT_EQ(shares->sharedFiles[0].bytes, QByteArrayLiteral("%PDF-schedule"));
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_FALSE(inputs[0].includePhotos);
    EXPECT_EQ(inputs[0].ownerName, u"@ava"_s);
    EXPECT_EQ(inputs[0].currency, u"EUR"_s);
}

TEST_F(InsuranceScheduleTest, AFailedBuildShowsASnackBarAndEnablesSharingAgain) {
    container.notifier(isItems).setState({isPiece(u"1"_s, u"Zeta"_s, 40)});
    auto& screen = open();
    buildFailure = u"font missing"_s;
    // Uses the app bar's action, while the empty vault test uses the button on the page, so both
    // ways into sharing are covered.
    shown<QToolButton>(u"insuranceScheduleShareAction"_s).click();
    EXPECT_TRUE(screen.sharing());
    // The order cannot be changed while a share is running.
    EXPECT_FALSE(shown<QToolButton>(u"insuranceScheduleSortMenu"_s).isEnabled());
    passErrorPause();
    ASSERT_TRUE(waitFor([&] { return !screen.sharing(); }));
    auto* host = SnackBarHost::find(&root());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->currentText(), u"Could not share PDF: font missing"_s);
    EXPECT_TRUE(shown<QPushButton>(u"insuranceScheduleShare"_s).isEnabled());
    EXPECT_TRUE(shares->sharedFiles.empty());
}

TEST_F(InsuranceScheduleTest, TheWheelOverTheCardsScrollsThePage) {
    std::vector<Knife> items;
    // Brand numbers are padded to two digits, so sorting them as text matches their numeric order:
    // "Brand 02" comes before "Brand 10".
    for (int i = 0; i < 40; ++i)
        items.push_back(isPiece(QString::number(i), u"Brand %1"_s.arg(i, 2, 10, QChar(u'0')), 100));
    container.notifier(isItems).setState(items);
    open();
    auto& list = shown<QListView>(u"insuranceScheduleLines"_s);
    EXPECT_EQ(list.height(), 40 * ScheduleCardDelegate::kCardHeight)
        << "every card is laid out, none scrolls apart";
    QScrollArea* page = nullptr;
    // Starts at the list's parent and stops at the nearest enclosing scroll area, which is the
    // page's own.
    for (QWidget* w = list.parentWidget(); w && !page; w = w->parentWidget())
        page = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(page, nullptr);
    const QPoint at = list.viewport()->rect().center();
    // An angle delta of -360 is three ordinary wheel notches of 120 downwards. The event is sent
    // straight to the list's viewport, so it does not matter whether that point is currently
    // visible on the page.
    QWheelEvent wheel(at, list.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &wheel);
    EXPECT_GT(page->verticalScrollBar()->value(), 0);
}

TEST_F(InsuranceScheduleTest, Gallery) {
    std::vector<Knife> items;
    const char* const brands[] = {"Spyderco", "Benchmade", "Chris Reeve", "Hinderer", "Zero Tolerance"};
    // Covers the variants of a card in one picture: the first piece has quantity 2, the fourth has
    // no valuation, and the others are worth 180 + 95 x i, such as 370 for the third.
    for (int i = 0; i < 5; ++i)
        items.push_back(isPiece(QString::number(i + 1), QString::fromLatin1(brands[i]),
                                i == 3 ? std::nullopt : std::optional<double>(180 + 95 * i), i == 0 ? 2 : 1));
    container.notifier(isItems).setState(items);
    open();
    EXPECT_TRUE(test::renderGalleryShot(root(), u"insurance_schedule"_s));
}

} // namespace
} // namespace dadav

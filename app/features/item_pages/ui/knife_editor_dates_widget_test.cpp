// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's date fields offscreen with a recording picker and a manual clock: the picker's
// bounds on a table of dates (none, a sale before today, an early acquisition, a sale after
// today), the sold field's refusal while the acquired day is in the future, a picked day written
// back, clearing, and the calendar dialog with its bounds; the Sell / List sheet's saved listing
// coming back into the form only while the editor is shown.
#include "features/item_pages/ui/knife_editor_dates.h"
#include "shared/date_picker_dialog.h"

#include "core/state/provider_container.h"
#include "features/wishlist/wishlist_providers.h"
#include "features/wishlist/wishlist_test_fixture.h"
#include "shared/snack_bar.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Checks the date fields against a fixed clock, the wishlist hand-off against scripted replies and
// the listing block with the real sheet on a scripted window. A recording picker stores the three
// days it was opened with, as one of these, and answers what the test has set, so bounds are
// compared without a dialog. Tests set the form's state directly and read it back after the
// action. In the listing tests the reply to a save can be delayed, which lets the editor be hidden
// while the save is still on its way.
struct Asked {
    QDate first;
    QDate initial;
    QDate last;
    friend bool operator==(const Asked&, const Asked&) = default;
};

class EditorDatesTest : public test::WidgetTest {
protected:
    // pick() turns the clock into local time. Noon UTC stays on 10 March for offsets from -12:00
    // to +11:59, so today is the same day in nearly every time zone.
    EditorDatesTest() { clock.setNow(Timestamp::parse(std::string_view("2026-03-10T12:00:00Z"))); }
    ~EditorDatesTest() override { test::drainEvents(); }

    // answer is read when the picker is called, so a test can change it between picks; unset, it
    // acts as a cancelled picker.
    EditorDateField::Picker recorder() {
        return [this](QWidget*, QDate first, QDate initial, QDate last) -> QCoro::Task<std::optional<QDate>> {
            asked.push_back({first, initial, last});
            co_return answer;
        };
    }
    void openFields(EditorDateField::Picker picker) {
        auto page = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(page.get());
        column->setContentsMargins(240, 24, 240, 24);
        acquired = new EditorDateField(u"editorAcquiredDate"_s, u"Date acquired"_s, state,
                                       EditorDateKind::Acquired, nullptr, clock, picker, page.get());
        sold = new EditorDateField(u"editorSoldDate"_s, u"Date sold"_s, state, EditorDateKind::Sold, nullptr,
                                   clock, picker, page.get());
        column->addWidget(acquired);
        column->addWidget(sold);
        column->addStretch(1);
        page->resize(test::kGalleryWidth, test::kGalleryHeight);
        QWidget& shown = show(std::move(page));
        ASSERT_TRUE(waitFor([&] { return shown.isVisible(); }));
    }

    KnifeEditorState state;
    test::ManualClock clock;
    std::vector<Asked> asked;
    std::optional<QDate> answer;
    EditorDateField* acquired = nullptr;
    EditorDateField* sold = nullptr;
};

// The unset answer leaves the state alone, so both picks of a row see the dates the row has set.
TEST_F(EditorDatesTest, PickerBoundsOnATableOfDates) {
    openFields(recorder());
    const QDate today(2026, 3, 10);
    const QDate floor(1900, 1, 1);
    struct Case {
        std::optional<QString> acquired;
        std::optional<QString> sold;
        Asked acquiredPicker;
        std::optional<Asked> soldPicker;
    };
    // A sale on 2021-03-15 ends the acquired picker there, but one on 2027-01-01, after today,
    // doesn't: both pickers then end today. The 1890 acquisition is earlier than the floor of 1900
    // and becomes the first day itself. A day still to come, 2026-12-24, leaves the sold field
    // without bounds, while unreadable text counts as no date.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {floor, today, today}, Asked{floor, today, today}},
        {u"2020-05-01"_s,
         u"2021-03-15"_s,
         {floor, QDate(2020, 5, 1), QDate(2021, 3, 15)},
         Asked{QDate(2020, 5, 1), QDate(2021, 3, 15), today}},
        {u"1890-01-01"_s,
         std::nullopt,
         {QDate(1890, 1, 1), QDate(1890, 1, 1), today},
         Asked{QDate(1890, 1, 1), today, today}},
        {u"2020-05-01"_s,
         u"2027-01-01"_s,
         {floor, QDate(2020, 5, 1), today},
         Asked{QDate(2020, 5, 1), today, today}},
        {u"2026-12-24"_s, std::nullopt, {floor, today, today}, std::nullopt},
        {u"not a date"_s, std::nullopt, {floor, today, today}, Asked{floor, today, today}},
    };
    for (const Case& c : cases) {
        state.acquiredDate = c.acquired;
        state.soldAt = c.sold;
        asked.clear();
        test::runTask(acquired->pick());
        test::runTask(sold->pick());
        // The acquired field goes first, so its call is entry 0 and the sold field's, when it
        // opens a picker, is entry 1.
        ASSERT_GE(asked.size(), 1u);
        EXPECT_EQ(asked[0], c.acquiredPicker) << c.acquired.value_or(u"-"_s).toStdString();
        if (c.soldPicker) {
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[1], *c.soldPicker) << c.acquired.value_or(u"-"_s).toStdString();
        } else {
            EXPECT_EQ(asked.size(), 1u);
            EXPECT_TRUE(waitFor([&] {
                auto* host = SnackBarHost::find(&root());
                return host && host->currentText() ==
                                   u"Set Date acquired to today or earlier before setting Date sold."_s;
            }));
        }
    }
}

TEST_F(EditorDatesTest, APickedDayIsWrittenBackAndClearingEmptiesIt) {
    openFields(recorder());
    // A three-digit year shows the padding to four digits.
    answer = QDate(812, 7, 4);
    test::runTask(acquired->pick());
    EXPECT_EQ(state.acquiredDate, u"0812-07-04"_s);
    EXPECT_EQ(find<QPushButton>(u"editorAcquiredDate"_s).text(), u"0812-07-04"_s);
    answer.reset();
    test::runTask(acquired->pick());
    EXPECT_EQ(state.acquiredDate, u"0812-07-04"_s) << "a cancelled picker changes nothing";
    click(u"editorAcquiredDateClear"_s);
    EXPECT_FALSE(state.acquiredDate);
    EXPECT_EQ(find<QPushButton>(u"editorAcquiredDate"_s).text(), u"Not set"_s);
    EXPECT_EQ(root().findChild<QToolButton*>(u"editorSoldDateClear"_s), nullptr)
        << "the sold date has no clear";
}

TEST_F(EditorDatesTest, TheCalendarDialogKeepsToItsBounds) {
    openFields(showDatePickerDialog);
    // The dates are set after the fields were built and still count, because pick() reads the
    // state at the click.
    state.acquiredDate = u"2020-05-01"_s;
    state.soldAt = u"2021-03-15"_s;
    click(u"editorAcquiredDate"_s);
    ASSERT_TRUE(waitFor([&] { return root().window()->findChild<QCalendarWidget*>(u"editorDatePicker"_s); }));
    auto* calendar = root().window()->findChild<QCalendarWidget*>(u"editorDatePicker"_s);
    EXPECT_EQ(calendar->maximumDate(), QDate(2021, 3, 15));
    EXPECT_EQ(calendar->selectedDate(), QDate(2020, 5, 1));
    ASSERT_TRUE(test::renderGalleryShot(*root().window(), u"knife_editor_date_picker"_s));
    calendar->setSelectedDate(QDate(2020, 6, 2));
    click(u"editorDatePickerOk"_s);
    ASSERT_TRUE(waitFor([&] { return state.acquiredDate == u"2020-06-02"_s; }));
}

// With no lists on the server a single one is created, so no choice sheet opens and the run can
// end without input. The id w1 in the location comes from the reply to the POST.
TEST(EditorWishlistHandOff, AFirstWishlistIsMadeAndTheDraftGoesToItsNewItem) {
    const QString member = u"11111111-1111-4111-8111-111111111111"_s;
    test::ScriptedBackend backend{{.member = member}};
    backend.server.on("GET", u"/rest/v1/wishlists"_s, test::ScriptedResponse::json(200, "[]"));
    backend.server.on(
        "POST", u"/rest/v1/wishlists"_s,
        test::ScriptedResponse::json(201, R"({"id":"w1","user_id":"11111111-1111-4111-8111-111111111111",
                          "name":"Wishlist","position":0,"visibility":"private","share_token":null})"));
    test::WishlistFixture wishlists(backend.client, backend.clock);
    // The shared pointer has an empty owner and just points at the fixture's repository, which the
    // fixture keeps and which must outlive the container.
    ProviderContainer container{
        {overrideWithValue(wishlistRepositoryProvider, std::shared_ptr<WishlistRepository>(
                                                           std::shared_ptr<void>(), wishlists.repo.get()))}};
    // A pen with a grind set: the grind belongs to knives, so the draft has to carry it as null.
    KnifeEditorState state;
    state.category = u"pen"_s;
    state.texts = {{u"brand"_s, u"Kaweco"_s}, {u"model"_s, u"Sport"_s}};
    state.grind = u"full_flat"_s;
    QWidget context;
    QString went;
    QVariant extra;
    test::runTask(addEditorItemToWishlist(&context, container, state, [&](QString location, QVariant data) {
        went = location;
        extra = data;
    }));
    EXPECT_EQ(went, u"/wishlist/new?list=w1"_s);
    const QVariantMap draft = extra.toMap();
    EXPECT_EQ(draft.value(u"brand"_s).toString(), u"Kaweco"_s);
    EXPECT_EQ(draft.value(u"category"_s).toString(), u"pen"_s);
    // A missing key also reads as a null value from the map, so its presence is checked first.
    EXPECT_TRUE(draft.contains(u"blade_grind"_s));
    EXPECT_TRUE(draft.value(u"blade_grind"_s).isNull()) << "knife only";
    EXPECT_FALSE(state.busy);
    bool posted = false;
    for (const auto& request : backend.server.requests())
        posted = posted || request.method == "POST";
    EXPECT_TRUE(posted);
}

// The summary reflects the form's listing even for a new item; what is absent is the button that
// would open the sheet.
TEST(EditorAvailabilityBlockTest, ANewItemIsSavedBeforeItIsListed) {
    ProviderContainer container;
    KnifeEditorState state;
    state.forSaleAt = u"2026-03-01T10:00:00+00:00"_s;
    state.askKind = u"sell"_s;
    const EditorAvailabilityBlock fresh(container, state, false, true);
    EXPECT_EQ(fresh.findChild<QLabel*>(u"editorAvailabilitySummary"_s)->text(),
              u"Listed in The Case \u00B7 sell"_s);
    EXPECT_EQ(fresh.findChild<QLabel*>(u"editorAvailabilitySaveFirst"_s)->text(),
              u"Save this piece before listing it."_s);
    EXPECT_EQ(fresh.findChild<QPushButton*>(u"editorSellList"_s), nullptr);
    // A second block is built because the first one settled on its note when it was constructed.
    state.base = Knife{};
    const EditorAvailabilityBlock saved(container, state, true, true);
    EXPECT_NE(saved.findChild<QPushButton*>(u"editorSellList"_s), nullptr);
    EXPECT_EQ(saved.findChild<QLabel*>(u"editorAvailabilitySaveFirst"_s), nullptr);
}

// The Sell / List sheet opens on the form's unsaved listing; a saved listing comes back into the form
// only while the editor is shown, so a save that ends after it has gone leaves the form alone.
class EditorListingTest : public test::WidgetTest {
protected:
    // The price and kind sit in the form but not in the base, so seeing the price in the sheet
    // shows that it opened on the form's values. forSaleAt starts empty and serves as the sign
    // that a saved listing came back.
    void SetUp() override {
        Knife base;
        base.id = u"k1"_s;
        base.userId = window.backend.member();
        base.brand = u"Spyderco"_s;
        base.updatedAt = u"2026-01-01T00:00:00Z"_s;
        base.coverImageUrl =
            window.backend.server.url().toString() + u"/storage/v1/object/public/knife-photos/a.jpg"_s;
        state.base = base;
        state.askPrice = 80;
        state.askKind = u"trade"_s;
        // Acts as the database: the patch's fields are laid over a fixed row and returned, so the
        // listing that comes back is the one that was sent.
        window.backend.server.on("PATCH", u"/rest/v1/knives"_s, [this](const test::RecordedRequest& request) {
            Json row{{"id", "k1"},
                     {"user_id", window.backend.member().toStdString()},
                     {"brand", "Spyderco"},
                     {"updated_at", "2026-01-02T00:00:00Z"}};
            const Json body = request.jsonBody();
            for (const auto& [key, value] : body.items())
                row[key] = value;
            test::ScriptedResponse answer =
                test::ScriptedResponse::json(200, QByteArray::fromStdString("[" + dumpJsonText(row) + "]"));
            // Read for each request, so a test may set the delay after SetUp() has run.
            answer.delay = answerDelay;
            return answer;
        });
        block = &showFilling([&](QWidget* parent) {
            return new EditorAvailabilityBlock(*window.container, state, true, true, parent);
        });
    }
    // The sheet rises and is placed again as it grows; it is used once it stays put.
    ::testing::AssertionResult settled() {
        QRect last;
        int still = 0;
        return waitFor([&] {
            const auto sheets = root().findChildren<QWidget*>(u"crossPostSheet"_s);
            if (sheets.size() != 1)
                return false;
            const QRect now(sheets[0]->mapToGlobal(QPoint(0, 0)), sheets[0]->size());
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 3;
        });
    }
    // A failed assertion here leaves just this helper, not the test that called it.
    void listInTheSheet() {
        click(u"editorSellList"_s);
        ASSERT_TRUE(settled());
        EXPECT_EQ(find<QLineEdit>(u"crossPostAskPrice"_s).text(), u"80.0"_s);
        // Marking the item available can change the sheet's height, so it has to settle again
        // before Save is clicked.
        click(u"crossPostAvailable"_s);
        ASSERT_TRUE(settled());
        click(u"crossPostSave"_s);
    }

    test::ScriptedWindow window;
    KnifeEditorState state;
    EditorAvailabilityBlock* block = nullptr;
    std::chrono::milliseconds answerDelay{0};
};

TEST_F(EditorListingTest, TheSavedListingComesBackIntoTheShownForm) {
    listInTheSheet();
    // forSaleAt is the first value the block copies back and the rest follow in the same call, so
    // once it is set they can be checked without waiting.
    ASSERT_TRUE(waitFor([&] { return state.forSaleAt.has_value(); }));
    EXPECT_EQ(state.askKind, u"trade"_s);
    EXPECT_EQ(state.askPrice, 80.0);
    EXPECT_EQ(find<QLabel>(u"editorAvailabilitySummary"_s).text(),
              u"Listed in The Case \u00B7 $80 \u00B7 trade"_s);
}

TEST_F(EditorListingTest, ASaveThatEndsAfterTheEditorIsHiddenLeavesTheFormAlone) {
    answerDelay = std::chrono::milliseconds(300);
    listInTheSheet();
    // Waiting for the Saving label makes sure the save is under way before the block is hidden;
    // the label's return to Save listing then shows that it has ended. Without that second wait,
    // an empty forSaleAt could just mean that the answer is still to come.
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"crossPostSave"_s).text() == u"Saving\u2026"_s; }));
    block->hide();
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(u"crossPostSave"_s).text() == u"Save listing"_s; }));
    EXPECT_FALSE(state.forSaleAt);
}

} // namespace
} // namespace dadav

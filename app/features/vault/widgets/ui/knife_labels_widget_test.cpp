// SPDX-License-Identifier: GPL-3.0-or-later
// The labels row and its picker offscreen, writing through the labels repository over a scripted
// backend: the action chip's text, the picker's catalogue states, create (a name of another case
// attaches the member's existing label), toggle with its failure, busy, Cancel and the colour, and
// the settings link.
#include "features/vault/widgets/ui/knife_labels.h"

#include "core/async/future.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/labels/labels_providers.h"
#include "features/labels/labels_repository.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_test_harness.h"
#include "shared/bottom_sheet.h"
#include "shared/error_state.h"
#include "shared/knife_label_chip.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// Puts the labels row and its picker on screen with a container whose catalogue and item reads are
// replaced by klLoad, which turns a mode and a list into a result, a failure or an endless wait. A
// test changes those inputs with set, waits until the widgets have followed, then clicks and types
// by object name. Writes are not replaced: they pass through a real LabelsRepository to a scripted
// server, whose recorded requests the tests read back. Provider state belongs to each test's
// container, while klNever and klCatalogRuns are shared by the whole process. Failed writes also
// need the manual clock moved before the picker is idle again.
enum class LoadMode { Data, Fails, Hangs };

// The overridden reads watch this provider and the three after it, so setting one of them runs the
// matching read again. Each new container starts with empty lists in Data mode.
const StateProvider<std::vector<KnifeLabel>> klCatalog([](Ref&) { return std::vector<KnifeLabel>{}; },
                                                       {.name = "klCatalog"});
const StateProvider<LoadMode> klCatalogMode([](Ref&) { return LoadMode::Data; }, {.name = "klCatalogMode"});
const StateProvider<std::vector<KnifeLabel>> klItem([](Ref&) { return std::vector<KnifeLabel>{}; },
                                                    {.name = "klItem"});
const StateProvider<LoadMode> klItemMode([](Ref&) { return LoadMode::Data; }, {.name = "klItemMode"});
// Nothing in this file completes it, so a load in Hangs mode stays suspended. A test leaves the
// loading state by changing the mode, which starts a new load.
Completer<std::vector<KnifeLabel>> klNever;
// Counts runs of the catalogue read only, not of the item's labels. It outlives a test, so the
// fixture's constructor sets it back to zero.
int klCatalogRuns = 0;

const QString kItem = u"k1"_s;
const QString kLabelsPath = u"/rest/v1/labels"_s;
const QString kLinksPath = u"/rest/v1/knife_labels"_s;

KnifeLabel label(const QString& id, const QString& name, const QString& color = u"slate"_s) {
    return KnifeLabel{.id = id, .name = name, .color = color};
}

// Takes the labels by value, so the coroutine owns its list and a later set cannot change it while
// the load is suspended.
QCoro::Task<std::vector<KnifeLabel>> klLoad(LoadMode mode, std::vector<KnifeLabel> labels) {
    // Inside a coroutine the exception is kept in the task and reaches whoever awaits it, as a
    // failed read would, instead of escaping from the provider's body.
    if (mode == LoadMode::Fails)
        throw std::runtime_error("labels unavailable");
    if (mode == LoadMode::Hangs)
        co_return co_await klNever.future();
    co_return labels;
}

class KnifeLabelsTest : public test::WidgetTest {
protected:
    KnifeLabelsTest() {
        klCatalogRuns = 0;
        // Link writes succeed unless a test scripts something else. A later `on` for the same
        // method and path replaces the answer, which the toggle test uses to make DELETE fail and
        // then work again.
        backend.server.on("POST", kLinksPath, ScriptedResponse::json(201, "[]"));
        backend.server.on("DELETE", kLinksPath, ScriptedResponse::json(204, ""));
    }
    // The body runs before the members are destroyed, so events still queued are delivered while
    // the container, clock and server exist.
    ~KnifeLabelsTest() override { test::drainEvents(); }

    // Built on first use and then kept, so a test can set provider state before it shows a widget
    // and the widget reads that same state.
    ProviderContainer& container() {
        if (!m_container) {
            auto repository = std::make_shared<LabelsRepository>(backend.client, harness.sharedCache());
            m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
                overrideWithValue(labelsRepositoryProvider, repository),
                overrideWithValue(hapticsProvider, haptics),
                overrideWith(labelCatalogProvider,
                             [](Ref& ref) -> QCoro::Task<std::vector<KnifeLabel>> {
                                 // Counted before the load is made, so a run that fails or hangs
                                 // counts too.
                                 ++klCatalogRuns;
                                 // Both providers are watched while the provider's body runs, not
                                 // inside the coroutine. The read therefore depends on both even
                                 // when the load throws or never ends, and a change of mode can
                                 // replace a hanging load.
                                 return klLoad(ref.watch(klCatalogMode), ref.watch(klCatalog));
                             }),
                overrideWith(knifeLabelsProvider,
                             [](Ref& ref, const QString&) -> QCoro::Task<std::vector<KnifeLabel>> {
                                 // The item's id is ignored: whichever item is asked for has the
                                 // labels in klItem.
                                 return klLoad(ref.watch(klItemMode), ref.watch(klItem));
                             }),
                overrideWith(vaultListProvider,
                             [](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return std::vector<Knife>{}; }),
            });
        }
        return *m_container;
    }
    // P::Value is not deduced from the argument, so a call can pass a braced list such as
    // {label(...)} and have it converted to the provider's own value type.
    template <typename P>
    void set(const P& provider, typename P::Value value) {
        container().notifier(provider).setState(std::move(value));
    }

    // The picker alone, as the sheet's content.
    LabelPickerSheet& showPicker() {
        auto root = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(root.get());
        // The navigation records each location in `pushed`, where an empty one would take the
        // window's router.
        auto* picker = new LabelPickerSheet(container(), kItem,
                                            {.push = [this](const QString& l) { pushed << l; }}, root.get());
        column->addWidget(picker);
        column->addStretch(1);
        show(std::move(root));
        // EXPECT, because gtest's ASSERT macros need a function that returns void. Being visible
        // says nothing about the two loads, so a test that needs rows or ticks waits for those
        // itself.
        EXPECT_TRUE(waitFor([&] { return picker->isVisible(); }));
        return *picker;
    }
    // The row alone above a stretch, in a root of `size` when one is given.
    KnifeLabelsRow& showRow(std::optional<QSize> size = std::nullopt) {
        auto root = std::make_unique<QWidget>();
        if (size)
            root->resize(*size);
        auto* column = new QVBoxLayout(root.get());
        auto* row = new KnifeLabelsRow(container(), kItem, {}, root.get());
        column->addWidget(row);
        column->addStretch(1);
        show(std::move(root));
        // Returned without waiting, unlike showPicker, so a caller waits until the row is visible
        // or has its labels.
        return *row;
    }
    // Plays out the error haptic's pause.
    void passErrorPause() {
        // Events run before each advance, so work queued by the last step gets its turn before
        // time moves on. One call moves the clock by 3 x 100 = 300 ms, and callers repeat it
        // inside waitFor until the picker is idle.
        for (int i = 0; i < 3; ++i) {
            test::drainEvents();
            clock.advance(100ms);
        }
    }

    // Members are destroyed from the last to the first: the container goes before the haptics,
    // which use the clock, and the backend outlives them all.
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client};
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    QStringList pushed;
    std::unique_ptr<ProviderContainer> m_container;
};

TEST_F(KnifeLabelsTest, TheActionChipReadsAddLabelsWithoutLabelsAndEditWithThem) {
    KnifeLabelsRow* row = &showRow();
    ASSERT_TRUE(waitFor([&] { return row->isVisible(); }));
    // Only the end of the text is compared, so whatever stands before the words on the chip is
    // left open.
    EXPECT_TRUE(find<QPushButton>(u"knifeLabelsAction"_s).text().endsWith(u"Add labels"_s));

    set(klItem, {label(u"l1"_s, u"Daily"_s, u"amber"_s), label(u"l2"_s, u"Gift"_s, u"sky"_s)});
    // The labels arrive through an asynchronous load, so the chips are looked at only once the row
    // has taken both.
    ASSERT_TRUE(waitFor([&] { return row->shown().size() == 2; }));
    EXPECT_TRUE(find<QPushButton>(u"knifeLabelsAction"_s).text().endsWith(u"Edit"_s));
    // The chip is found by the label's id and then asked for the label it carries: "l2" has to
    // give Gift.
    EXPECT_EQ(find<KnifeLabelChip>(u"knifeLabelChip-l2"_s).label().name, u"Gift"_s);

    // A failed read shows the list as empty again.
    set(klItemMode, LoadMode::Fails);
    // klItem still holds two labels here and only the mode has changed, so the empty row comes
    // from the failure and not from the data.
    ASSERT_TRUE(waitFor([&] { return row->shown().empty(); }));
    EXPECT_TRUE(find<QPushButton>(u"knifeLabelsAction"_s).text().endsWith(u"Add labels"_s));
}

TEST_F(KnifeLabelsTest, ClosingThePickerFetchesTheItemsLabelsAndTheCatalogueAgain) {
    KnifeLabelsRow* row = &showRow(QSize(900, 700));
    ASSERT_TRUE(waitFor([&] { return row->isVisible(); }));
    click(u"knifeLabelsAction"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"labelPickerSheet"_s).isVisible(); }));
    // Comparing the whole list shows that opening the picker gives one feedback and no more.
    EXPECT_EQ(haptics->feedbacks(), std::vector<HapticFeedback>{HapticFeedback::SelectionClick});
    // Taken once the sheet is visible, because the picker reads the catalogue itself and that run
    // must not pass for the one after closing.
    const int runs = klCatalogRuns;
    // The sheet is closed without any label having been written, so the new fetch does not depend
    // on a change made in the picker.
    ModalOverlay::of(&find(u"labelPickerSheet"_s))->dismiss();
    ASSERT_TRUE(waitFor([&] { return klCatalogRuns > runs; }));
}

TEST_F(KnifeLabelsTest, TheCatalogueShowsLoadingFailureEmptyOrItsRows) {
    set(klCatalogMode, LoadMode::Hangs);
    set(klItem, {label(u"l2"_s, u"Gift"_s)});
    // The mode was set before the picker exists, so its very first catalogue load already hangs.
    LabelPickerSheet& picker = showPicker();
    EXPECT_TRUE(find(u"labelPickerLoading"_s).isVisible());

    set(klCatalogMode, LoadMode::Fails);
    // The error view is looked up by its type, and findChild gives null until it is there, which
    // lets the wait poll for it.
    ASSERT_TRUE(waitFor([&] { return root().findChild<ErrorState*>() != nullptr; }));
    EXPECT_EQ(root().findChild<ErrorState*>()->content().text, LabelPickerSheet::kCatalogFailure);
    // The form and the settings link stay usable.
    EXPECT_TRUE(find<QPushButton>(u"labelPickerNewLabel"_s).isEnabled());
    EXPECT_TRUE(find<QPushButton>(u"labelPickerManage"_s).isEnabled());

    set(klCatalogMode, LoadMode::Data);
    // klCatalog still has its initial empty list, so a load that succeeds now stands for a member
    // without labels.
    ASSERT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"labelPickerEmpty"_s) != nullptr; }));
    EXPECT_EQ(find<QLabel>(u"labelPickerEmpty"_s).text(), LabelPickerSheet::kEmptyText);

    set(klCatalog, {label(u"l1"_s, u"Daily"_s, u"amber"_s), label(u"l2"_s, u"Gift"_s)});
    ASSERT_TRUE(waitFor([&] { return root().findChild<QCheckBox*>(u"labelPickerRow-l1"_s) != nullptr; }));
    EXPECT_FALSE(find<QCheckBox>(u"labelPickerRow-l1"_s).isChecked());
    EXPECT_TRUE(find<QCheckBox>(u"labelPickerRow-l2"_s).isChecked());
    EXPECT_TRUE(find<QCheckBox>(u"labelPickerRow-l1"_s).isEnabled());
    // The optional tells "not loaded yet" from "no labels": it has a value only once the item's
    // labels have arrived, here the set with l2 alone.
    EXPECT_EQ(picker.selectedIds(), std::optional<QSet<QString>>(QSet<QString>{u"l2"_s}));
    // From then on the sheet keeps its own set.
    set(klItem, {});
    // Nothing visible should happen, so there is no condition to wait for. The queued events run
    // instead, and l2's tick has to survive them.
    test::drainEvents();
    EXPECT_TRUE(find<QCheckBox>(u"labelPickerRow-l2"_s).isChecked());
}

TEST_F(KnifeLabelsTest, ToggleWritesTheLinkAndAFailureKeepsTheBoxAsItWas) {
    set(klCatalog, {label(u"l1"_s, u"Daily"_s), label(u"l2"_s, u"Gift"_s)});
    set(klItem, {label(u"l2"_s, u"Gift"_s)});
    LabelPickerSheet& picker = showPicker();
    // The ticks and the rows come from two separate loads, so both are awaited. A row cannot be
    // clicked until the item's labels are known.
    ASSERT_TRUE(waitFor([&] { return picker.selectedIds().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return find(u"labelPickerRow-l1"_s).isVisible(); }));

    click(u"labelPickerRow-l1"_s);
    // The tick counts only together with an idle picker, so this looks at the state after the POST
    // was answered and not at a box the click alone has flipped.
    ASSERT_TRUE(
        waitFor([&] { return find<QCheckBox>(u"labelPickerRow-l1"_s).isChecked() && !picker.busy(); }));
    ASSERT_EQ(backend.server.requestsTo(kLinksPath).size(), 1);
    EXPECT_EQ(backend.server.requestsTo(kLinksPath).first().method, "POST");
    EXPECT_EQ(backend.server.requestsTo(kLinksPath).first().jsonBody()["label_id"], "l1");
    EXPECT_EQ(haptics->feedbacks().back(), HapticFeedback::MediumImpact);

    // l2 is on the item, so clicking its row removes the link and meets this 500 in place of the
    // fixture's 204.
    backend.server.on("DELETE", kLinksPath, ScriptedResponse::json(500, R"({"message":"down"})"));
    click(u"labelPickerRow-l2"_s);
    // While the call runs every row and button is disabled.
    EXPECT_TRUE(picker.busy());
    EXPECT_FALSE(find<QCheckBox>(u"labelPickerRow-l1"_s).isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"labelPickerNewLabel"_s).isEnabled());
    EXPECT_FALSE(find<QPushButton>(u"labelPickerManage"_s).isEnabled());
    // The picker stays busy through the error feedback's pause, so the clock has to move from
    // inside the wait. Without that the condition would not come true.
    ASSERT_TRUE(waitFor([&] {
        passErrorPause();
        return !picker.busy();
    }));
    EXPECT_TRUE(find<QCheckBox>(u"labelPickerRow-l2"_s).isChecked());
    EXPECT_EQ(find<QLabel>(u"labelPickerError"_s).text(), LabelPickerSheet::kToggleFailure);
    EXPECT_TRUE(find<QLabel>(u"labelPickerError"_s).isVisible());

    // The next action clears the sentence.
    backend.server.on("DELETE", kLinksPath, ScriptedResponse::json(204, ""));
    click(u"labelPickerRow-l2"_s);
    // Looked at before the wait for the answer: the sentence goes when the next action starts, not
    // when it succeeds.
    EXPECT_FALSE(find<QLabel>(u"labelPickerError"_s).isVisible());
    ASSERT_TRUE(waitFor([&] { return !picker.busy(); }));
    EXPECT_FALSE(find<QCheckBox>(u"labelPickerRow-l2"_s).isChecked());
}

TEST_F(KnifeLabelsTest, CreatingANameTheMemberHasInAnotherCaseAttachesThatLabel) {
    set(klCatalog, {label(u"l1"_s, u"Daily"_s, u"amber"_s)});
    LabelPickerSheet& picker = showPicker();
    ASSERT_TRUE(waitFor([&] { return picker.selectedIds().has_value(); }));
    // 23505 is PostgreSQL's code for a unique violation. The repository answers it by reading the
    // label that already has the name, which the GET scripted next returns.
    backend.server.on("POST", kLabelsPath,
                      ScriptedResponse::json(409, R"({"code":"23505","message":"duplicate key"})"));
    backend.server.on("GET", kLabelsPath,
                      ScriptedResponse::json(200, R"({"id":"l1","name":"Daily","color":"amber"})"));

    click(u"labelPickerNewLabel"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"labelPickerName"_s).isVisible(); }));
    // Rose differs from the starting slate and from the existing label's amber, so the later
    // checks can tell the chosen colour from either.
    click(u"labelPickerSwatch-rose"_s);
    EXPECT_EQ(picker.colorKey(), u"rose"_s);
    type(u"labelPickerName"_s, u"  daily "_s);
    press(u"labelPickerName"_s, Qt::Key_Return);
    // A create that succeeds closes the form. After a failure creating() would stay true and this
    // wait would run out.
    ASSERT_TRUE(waitFor([&] { return !picker.busy() && !picker.creating(); }));
    // The read of the existing label goes to the same path, so only the first request, the
    // attempted insert, is inspected.
    const auto inserts = backend.server.requestsTo(kLabelsPath);
    ASSERT_FALSE(inserts.isEmpty());
    // Words take a capital as typed; the name is trimmed.
    EXPECT_EQ(inserts.first().jsonBody()["name"], "Daily");
    EXPECT_EQ(inserts.first().jsonBody()["color"], "rose");
    ASSERT_EQ(backend.server.requestsTo(kLinksPath).size(), 1);
    // The link carries l1, the id that came back from the read, since the refused insert produced
    // no label of its own.
    EXPECT_EQ(backend.server.requestsTo(kLinksPath).first().jsonBody()["label_id"], "l1");
    EXPECT_TRUE(picker.selectedIds()->contains(u"l1"_s));
    EXPECT_EQ(picker.colorKey(), u"slate"_s); // reset after a create
    EXPECT_TRUE(find<QLineEdit>(u"labelPickerName"_s).text().isEmpty());
    // A create ends with the heavy impact, where a toggle ends with the medium one.
    EXPECT_EQ(haptics->feedbacks().back(), HapticFeedback::HeavyImpact);
}

TEST_F(KnifeLabelsTest, BlankNamesDoNothingCancelKeepsTheColourAndAFailedCreateKeepsTheForm) {
    // The form needs neither the catalogue nor the item's labels, so the test goes on as soon as
    // the picker is visible.
    LabelPickerSheet& picker = showPicker();
    click(u"labelPickerNewLabel"_s);
    type(u"labelPickerName"_s, u"   "_s);
    click(u"labelPickerCreate"_s);
    // Gives a request that the click might have started the chance to reach the server before the
    // list is expected to be empty.
    test::drainEvents();
    EXPECT_TRUE(backend.server.requestsTo(kLabelsPath).isEmpty());
    EXPECT_FALSE(find<QLabel>(u"labelPickerError"_s).isVisible());

    click(u"labelPickerSwatch-lime"_s);
    click(u"labelPickerCancel"_s);
    EXPECT_FALSE(picker.creating());
    click(u"labelPickerNewLabel"_s);
    // Cancel drops the typed text but leaves the colour at lime, whereas a successful create goes
    // back to slate.
    EXPECT_EQ(picker.colorKey(), u"lime"_s);
    EXPECT_TRUE(find<QLineEdit>(u"labelPickerName"_s).text().isEmpty());

    // The label is made but its assignment fails: the create sentence, the form as it was.
    backend.server.on("POST", kLabelsPath,
                      ScriptedResponse::json(201, R"({"id":"l9","name":"Trade","color":"lime"})"));
    backend.server.on("POST", kLinksPath, ScriptedResponse::json(500, R"({"message":"down"})"));
    type(u"labelPickerName"_s, u"Trade"_s);
    click(u"labelPickerCreate"_s);
    ASSERT_TRUE(waitFor([&] {
        passErrorPause();
        return !picker.busy();
    }));
    // The write that failed is the same kind a toggle makes, yet the sentence is the create one,
    // because it belongs to the action the member started.
    EXPECT_EQ(picker.error(), std::optional<QString>(LabelPickerSheet::kCreateFailure));
    EXPECT_TRUE(picker.creating());
    EXPECT_EQ(find<QLineEdit>(u"labelPickerName"_s).text(), u"Trade"_s);
    EXPECT_EQ(picker.colorKey(), u"lime"_s);
}

TEST_F(KnifeLabelsTest, CreatingWhileTheItemsLabelsLoadAssignsAndTicksOnceTheyArrive) {
    set(klCatalog, {label(u"l1"_s, u"Daily"_s)});
    set(klItemMode, LoadMode::Hangs);
    LabelPickerSheet& picker = showPicker();
    ASSERT_TRUE(waitFor([&] { return root().findChild<QCheckBox*>(u"labelPickerRow-l1"_s) != nullptr; }));
    // Until the item's labels are known a tick would have nothing to stand on, so the rows are
    // disabled while creating a label still works.
    EXPECT_FALSE(find<QCheckBox>(u"labelPickerRow-l1"_s).isEnabled());
    ASSERT_TRUE(waitFor([&] { return find(u"labelPickerNewLabel"_s).isVisible(); }));
    backend.server.on("POST", kLabelsPath,
                      ScriptedResponse::json(201, R"({"id":"l5","name":"New","color":"slate"})"));
    click(u"labelPickerNewLabel"_s);
    type(u"labelPickerName"_s, u"New"_s);
    click(u"labelPickerCreate"_s);
    ASSERT_TRUE(waitFor([&] { return !picker.busy(); }));
    EXPECT_EQ(backend.server.requestsTo(kLinksPath).size(), 1);
    // The link is written, but the picker does not begin a set with l5 alone, which would show the
    // item's other labels as not assigned.
    EXPECT_FALSE(picker.selectedIds().has_value());

    set(klCatalog, {label(u"l1"_s, u"Daily"_s), label(u"l5"_s, u"New"_s)});
    set(klItem, {label(u"l5"_s, u"New"_s)});
    set(klItemMode, LoadMode::Data);
    // klItem was filled before the mode left Hangs, so the first item load to finish already
    // contains l5.
    ASSERT_TRUE(waitFor([&] { return picker.selectedIds().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return root().findChild<QCheckBox*>(u"labelPickerRow-l5"_s) != nullptr; }));
    EXPECT_TRUE(find<QCheckBox>(u"labelPickerRow-l5"_s).isChecked());
    EXPECT_TRUE(find<QCheckBox>(u"labelPickerRow-l1"_s).isEnabled());
}

TEST_F(KnifeLabelsTest, ManageLabelsGoesToTheLabelSettings) {
    showPicker();
    click(u"labelPickerManage"_s);
    // Comparing the whole list also shows that one click pushes one location.
    EXPECT_EQ(pushed, QStringList{LabelPickerSheet::kSettingsLocation});
}

TEST_F(KnifeLabelsTest, GalleryOfThePickerSheetOverTheRow) {
    set(klCatalog,
        {label(u"l1"_s, u"Daily carry"_s, u"amber"_s), label(u"l2"_s, u"Gift from dad"_s, u"sky"_s),
         label(u"l3"_s, u"Trade bait"_s, u"rose"_s)});
    set(klItem, {label(u"l1"_s, u"Daily carry"_s, u"amber"_s), label(u"l3"_s, u"Trade bait"_s, u"rose"_s)});
    // Built here and not with showRow, because the picture needs the gallery's size and margins
    // around the row.
    auto top = std::make_unique<QWidget>();
    top->resize(test::kGalleryWidth, test::kGalleryHeight);
    auto* column = new QVBoxLayout(top.get());
    column->setContentsMargins(24, 24, 24, 24);
    auto* row = new KnifeLabelsRow(container(), kItem, {}, top.get());
    column->addWidget(row);
    column->addStretch(1);
    QWidget& shown = show(std::move(top));
    ASSERT_TRUE(waitFor([&] { return row->shown().size() == 2; }));
    click(u"knifeLabelsAction"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QCheckBox*>(u"labelPickerRow-l3"_s) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return find(u"labelPickerNewLabel"_s).isVisible(); }));
    click(u"labelPickerNewLabel"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"labelPickerName"_s).isVisible(); }));
    type(u"labelPickerName"_s, u"Grail"_s);
    click(u"labelPickerSwatch-emerald"_s);
    // The form is filled in but not submitted, so the picture has it open. The whole root is
    // drawn, which holds both the row and the sheet.
    EXPECT_TRUE(test::renderGalleryShot(shown, u"vault-label-picker"_s));
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// The vault screen's controller over a container of test providers: its choices and what stops
// applying, the selection, the device preferences, a member change, the frozen list while the table
// edits, and the table's row save against a scripted backend.
#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/state/provider_container.h"
#include "features/collection_screen/vault_screen_controller.h"
#include "features/labels/labels_providers.h"
#include "features/notifications/notifications_providers.h"
#include "features/notifications/push_service.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_test_harness.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

using test::kKnives;
using test::runTask;
using test::ScriptedResponse;

// A second member, distinct from test::kScriptedMember whom ctlMember starts with. Tests switch to
// it, or give it a row, to make the signed-in member and the row's owner differ.
const QString kOtherMember = QStringLiteral("22222222-2222-4222-8222-222222222222");
// The `updated_at` that piece() gives its rows. Its "+" matters: the row save puts this text into
// a URL query, where it has to arrive as "%2B".
const QString kRowVersion = QStringLiteral("2026-03-01T10:00:00.123456+00:00");

// The ctl providers are the inputs tests write to with set(); start() overrides the real providers
// with ones that watch them. Their values live in the container, so a new start() begins again
// with the defaults written here: kScriptedMember signed in, empty lists, no failure.
const StateProvider<std::optional<QString>>
    ctlMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }, {.name = "ctlMember"});
const StateProvider<std::vector<Knife>> ctlList([](Ref&) { return std::vector<Knife>{}; },
                                                {.name = "ctlList"});
const StateProvider<bool> ctlListFails([](Ref&) { return false; }, {.name = "ctlListFails"});
const StateProvider<std::vector<VaultMutation>> ctlOutbox([](Ref&) { return std::vector<VaultMutation>{}; },
                                                          {.name = "ctlOutbox"});
const StateProvider<std::vector<SubVault>> ctlSubVaults([](Ref&) { return std::vector<SubVault>{}; },
                                                        {.name = "ctlSubVaults"});
// Counts runs of the overridden list provider. It is a global that start() does not reset, so a
// test has to compare it with a value it took itself.
int ctlListRuns = 0;
// While set, the list's reads wait for it to complete.
std::optional<Completer<void>> ctlListGate;

// A row that passes the checks of saveTableRow as it stands: owned by the member signed in by
// default and carrying a version. Tests of a refused save start from it and spoil one of the two.
// The model repeats the id.
Knife piece(const char* id, const char* category = "knife", std::optional<QString> subVault = std::nullopt) {
    Knife k;
    k.id = QString::fromUtf8(id);
    k.userId = test::kScriptedMember;
    k.brand = QStringLiteral("Brand");
    k.model = QString::fromUtf8(id);
    k.category = QString::fromUtf8(category);
    k.subVaultId = std::move(subVault);
    k.updatedAt = kRowVersion;
    return k;
}

SubVault subVault(const char* id) {
    SubVault s;
    s.id = QString::fromUtf8(id);
    s.name = QString::fromUtf8(id);
    return s;
}

// Holds one controller over one container of overridden providers. A test calls start(), changes
// inputs with set() or the controller's own methods, and reads the result through view() and
// state().
class VaultScreenControllerTest : public ::testing::Test {
protected:
    // The controller keeps a reference to the container, so it goes first. The last drain lets
    // work that is still queued run while the backend, harness and clock exist, since members are
    // destroyed after this body.
    ~VaultScreenControllerTest() override {
        controller.reset();
        container.reset();
        test::drainEvents();
    }

    // Builds a new container and controller; calling it again acts as reopening the screen. The
    // old controller goes before the assignment destroys the container it refers to. Preferences,
    // clock, backend and the ctlListGate and ctlListRuns globals carry over from one start to the
    // next.
    void start(const std::optional<QString>& select = std::nullopt) {
        controller.reset();
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(currentUserIdProvider, [](Ref& ref) { return ref.watch(ctlMember); }),
            overrideWith(vaultListProvider,
                         [](Ref& ref) -> QCoro::Task<std::vector<Knife>> {
                             // All inputs are read before the gate is awaited, so a change made
                             // while a read waits starts another read, and each run answers with
                             // the values it began with. The member is watched for its effect
                             // alone: a member change must reload the list even though the rows do
                             // not depend on it here.
                             std::vector<Knife> list = ref.watch(ctlList);
                             const bool fails = ref.watch(ctlListFails);
                             (void)ref.watch(ctlMember);
                             ++ctlListRuns;
                             if (ctlListGate) {
                                 // The coroutine keeps its own copy of the future, because tests
                                 // reset ctlListGate right after completing it, before the waiting
                                 // read has necessarily resumed.
                                 const SharedFuture<void> gate = ctlListGate->future();
                                 co_await gate;
                             }
                             // Thrown after the gate, so a failure can be held back just like a
                             // list.
                             if (fails)
                                 throw std::runtime_error("the list is down");
                             co_return list;
                         }),
            overrideWith(
                vaultOutboxProvider,
                [](Ref& ref) -> QCoro::Task<std::vector<VaultMutation>> { co_return ref.watch(ctlOutbox); }),
            overrideWith(
                subVaultsProvider,
                [](Ref& ref) -> QCoro::Task<std::vector<SubVault>> { co_return ref.watch(ctlSubVaults); }),
            overrideWithValue(preferencesProvider, std::shared_ptr<Preferences>(prefs)),
            overrideWithValue(pushServiceProvider, std::make_shared<PushService>(prefs)),
            pushOfferOverride(),
            overrideWithValue(vaultRepositoryProvider,
                              std::shared_ptr<VaultRepository>(std::shared_ptr<void>(), &harness.repo())),
        });
        // Without a parent the unique_ptr is the sole owner, and controller.reset() is how a test
        // makes the screen go. The manual clock keeps the offer's wait from passing in real time.
        controller = std::make_unique<VaultScreenController>(*container, select, nullptr, &clock);
        // The list, outbox and sub-vault providers are coroutines; draining lets their first
        // answers reach the controller before the test looks. With ctlListGate set the list is
        // still loading afterwards.
        test::drainEvents();
    }
    // Drains after each write, so the providers that depend on it have rerun by the time it
    // returns. Two calls in a row are therefore two separate updates, and the state between them
    // is seen by the controller too.
    template <typename P, typename V>
    void set(const P& provider, V value) {
        container->notifier(provider).setState(std::move(value));
        test::drainEvents();
    }
    [[nodiscard]] const VaultScreenView& view() { return controller->view(); }
    [[nodiscard]] QStringList visible() { return view().visibleIds(); }

    test::ManualClock clock;
    test::ScriptedBackend backend;
    // Declared after the backend whose client it takes and before the container. The container
    // gets the repository through a shared_ptr that owns nothing, so the harness must outlive it.
    test::VaultHarness harness{backend.client};
    // Handed to the container at start(), so a test that wants other stored values has to fill or
    // replace it before that call.
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<VaultScreenController> controller;
};

TEST_F(VaultScreenControllerTest, SelectOpensSelectionModeWithoutRepeatsAndAtMostSix) {
    // The query value is split at commas, with blanks trimmed and empty and repeated ids dropped:
    // "a, b,a,,c" gives a, b, c in the order of first appearance.
    start(QStringLiteral("a, b,a,,c"));
    ASSERT_TRUE(controller->state().selection);
    EXPECT_EQ(*controller->state().selection, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(view().title, QStringLiteral("3 selected"));
    EXPECT_EQ(view().compareButtonText, QStringLiteral("Compare (3)"));

    // Eight ids are cut to 1 to 6. Adding 7 by hand makes seven, and toggling 2 takes it out
    // again, which leaves 1,3,4,5,6,7: the limit of six applies to the route's value, not to later
    // picks.
    start(QStringLiteral("1,2,3,4,5,6,7,8"));
    EXPECT_EQ(controller->state().selection->size(), 6);
    controller->toggleSelected(QStringLiteral("7")); // picked by hand: the selection may grow past six
    controller->toggleSelected(QStringLiteral("2"));
    EXPECT_EQ(view().compareButtonText, QStringLiteral("Compare (6)"));
    EXPECT_EQ(controller->launchCompare(), QStringLiteral("/vault/compare?ids=1,3,4,5,6,7"));
    EXPECT_FALSE(controller->state().selection);
    EXPECT_EQ(view().title, QStringLiteral("The Vault"));

    controller->toggleSelected(QStringLiteral("x")); // outside selection mode: nothing
    EXPECT_FALSE(controller->state().selection);
    controller->enterSelection();
    controller->toggleSelected(QStringLiteral("x"));
    EXPECT_EQ(view().compareButtonText, QStringLiteral("Pick 2 to compare"));
    EXPECT_FALSE(view().compareEnabled);
    controller->cancelSelection();
    EXPECT_FALSE(controller->state().selection);

    // An id from a link stays one query value.
    start(QStringLiteral("a&b=c,d"));
    // "&" and "=" inside an id are percent-encoded while the comma between ids stays bare, so the
    // comparison reads back two ids, "a&b=c" and "d".
    EXPECT_EQ(controller->launchCompare(), QStringLiteral("/vault/compare?ids=a%26b%3Dc,d"));
}

TEST_F(VaultScreenControllerTest, DevicePreferencesLoadWithDefaultsForMissingOrUnknownValues) {
    struct Case {
        const char* name;
        // Fills the store before the controller exists, as the preferences are read when it
        // starts.
        std::function<void(Preferences&)> stored;
        VaultSort sort;
        bool collapsed;
        bool table;
    };
    const std::vector<Case> cases = {
        {"nothing stored", [](Preferences&) {}, VaultSort::Recent, false, false},
        {"unknown sort name", [](Preferences& p) { p.setString(kVaultSortKey, QStringLiteral("price")); },
         VaultSort::Recent, false, false},
        {"stored values",
         [](Preferences& p) {
             p.setString(kVaultSortKey, QStringLiteral("name"));
             p.setBool(kVaultLabelsCollapsedKey, true);
             p.setBool(kVaultTableViewKey, true);
         },
         VaultSort::Name, true, true},
        {"wrong types",
         [](Preferences& p) {
             // A value of another type counts as missing and is not converted: neither the number
             // 2 nor the text "true" is taken as a setting.
             p.setInt(kVaultSortKey, 2);
             p.setString(kVaultTableViewKey, QStringLiteral("true"));
         },
         VaultSort::Recent, false, false},
    };
    for (const Case& c : cases) {
        // A fresh store for each case, or the values of an earlier case would still be there for
        // the next.
        prefs = std::make_shared<InMemoryPreferences>();
        c.stored(*prefs);
        start();
        EXPECT_EQ(controller->state().sort, c.sort) << c.name;
        EXPECT_EQ(controller->state().labelsCollapsed, c.collapsed) << c.name;
        EXPECT_EQ(controller->state().tableView, c.table) << c.name;
    }
}

TEST_F(VaultScreenControllerTest, SettingsAreStoredAfterTheyChangeAndAFailedWriteKeepsTheChange) {
    start();
    controller->setSort(VaultSort::Invested);
    controller->setTableView(true);
    controller->toggleLabelsCollapsed();
    // The sort is kept by name, not by its enum number.
    EXPECT_EQ(prefs->getString(kVaultSortKey), QStringLiteral("invested"));
    EXPECT_EQ(prefs->getBool(kVaultTableViewKey), true);
    EXPECT_EQ(prefs->getBool(kVaultLabelsCollapsedKey), true);

    // The state changes whether or not the write succeeds. After the failure the screen sorts by
    // name while the store still holds "invested", which is what the next start would load.
    prefs->setFailWrites(true);
    controller->setSort(VaultSort::Name);
    EXPECT_EQ(controller->state().sort, VaultSort::Name);
    EXPECT_EQ(prefs->getString(kVaultSortKey), QStringLiteral("invested"));
}

TEST_F(VaultScreenControllerTest, ChoicesThatNoLongerApplyStopFilteringAndReturnWhenTheyApplyAgain) {
    ctlListRuns = 0;
    start();
    set(ctlSubVaults, std::vector<SubVault>{subVault("sv1")});
    set(ctlList, std::vector<Knife>{piece("k-in", "knife", QStringLiteral("sv1")),
                                    piece("p-in", "pen", QStringLiteral("sv1")), piece("k-out")});
    // The sub-vault has to come first: choosing it clears the category.
    controller->chooseSubVault(QStringLiteral("sv1"));
    controller->chooseCategory(QStringLiteral("pen"));
    EXPECT_EQ(visible(), QStringList{u"p-in"_s});

    // The pen leaves the sub-vault: the category stops applying but stays chosen.
    set(ctlList,
        std::vector<Knife>{piece("k-in", "knife", QStringLiteral("sv1")), piece("p-in"), piece("k-out")});
    // No pen is left in sv1, so the category filters nothing and the one knife in scope shows. The
    // member's choice is kept apart from the effective one so that it can apply again.
    EXPECT_EQ(visible(), QStringList{u"k-in"_s});
    EXPECT_FALSE(view().effectiveCategory);
    EXPECT_EQ(controller->state().selectedCategory, QStringLiteral("pen"));
    set(ctlList, std::vector<Knife>{piece("k-in", "knife", QStringLiteral("sv1")),
                                    piece("p-in", "pen", QStringLiteral("sv1")), piece("k-out")});
    EXPECT_EQ(visible(), QStringList{u"p-in"_s});

    // The sub-vault disappears: the whole collection shows, all categories; back when it returns.
    set(ctlSubVaults, std::vector<SubVault>{});
    EXPECT_FALSE(view().effectiveSubVaultId);
    EXPECT_EQ(view().scoped.size(), 3u);
    // The pen category is still chosen, and the whole collection does hold a pen. So three pieces
    // are in scope but p-in alone is visible.
    EXPECT_EQ(visible(), QStringList{u"p-in"_s});
    set(ctlSubVaults, std::vector<SubVault>{subVault("sv1")});
    EXPECT_EQ(view().effectiveSubVaultId, QStringLiteral("sv1"));
    EXPECT_EQ(view().scoped.size(), 2u);
}

TEST_F(VaultScreenControllerTest, ActiveLabelsOutsideTheScopeAreIgnoredButKept) {
    Knife edc = piece("edc");
    edc.labels = {{QStringLiteral("l1"), QStringLiteral("EDC"), QStringLiteral("sky")}};
    Knife grail = piece("grail", "knife", QStringLiteral("sv1"));
    grail.labels = {{QStringLiteral("l2"), QStringLiteral("Grail"), QStringLiteral("rose")}};
    start();
    set(ctlSubVaults, std::vector<SubVault>{subVault("sv1")});
    set(ctlList, std::vector<Knife>{edc, grail, piece("plain")});
    controller->toggleLabel(QStringLiteral("l1"));
    controller->toggleLabel(QStringLiteral("l2"));
    // A piece needs one of the chosen labels, not all of them: edc carries l1 and grail carries
    // l2.
    EXPECT_EQ(visible(), (QStringList{u"edc"_s, u"grail"_s}));
    EXPECT_EQ(view().statusLine, QStringLiteral("2 of 3 \u00B7 Recently added \u00B7 2 labels"));

    // Removing "grail" from the list leaves l2 chosen but inactive.
    set(ctlList, std::vector<Knife>{edc, piece("plain")});
    EXPECT_EQ(view().activeLabels, QStringList{u"l1"_s});
    EXPECT_EQ(controller->state().labelFilter, (QStringList{u"l1"_s, u"l2"_s}));
    controller->toggleFavoritesOnly();
    // No piece is a favourite, hence 0 of the 2 in scope. The label count is 1 although two are
    // chosen, because l2 has no piece in scope and active labels are what is counted.
    EXPECT_EQ(view().statusLine,
              QStringLiteral("0 of 2 \u00B7 Recently added \u00B7 favorites \u00B7 1 label"));
    EXPECT_EQ(view().labelsToggleText, QStringLiteral("Hide labels"));
    controller->toggleLabelsCollapsed();
    EXPECT_EQ(view().labelsToggleText, QStringLiteral("Labels (1 active)"));
    controller->clearLabelFilter();
    // Collapsed with no active filter, the text gives the number of labels found in scope instead:
    // l1 alone.
    EXPECT_EQ(view().labelsToggleText, QStringLiteral("Labels (1)"));
    EXPECT_EQ(controller->labelCounts().value(QStringLiteral("l1")), 1);
}

TEST_F(VaultScreenControllerTest, ASubVaultChoiceClearsOnlyTheCategoryAndTheLabels) {
    start();
    set(ctlSubVaults, std::vector<SubVault>{subVault("sv1"), subVault("sv2")});
    controller->setQuery(QStringLiteral(" bugout "));
    controller->toggleFavoritesOnly();
    controller->chooseCategory(QStringLiteral("pen"));
    controller->toggleLabel(QStringLiteral("l1"));
    controller->chooseSubVault(QStringLiteral("sv1"));
    // A reference to the live state, so the checks after subVaultDeleted() see the new values
    // without fetching it again.
    const VaultScreenState& s = controller->state();
    EXPECT_EQ(s.selectedSubVaultId, QStringLiteral("sv1"));
    EXPECT_FALSE(s.selectedCategory);
    EXPECT_TRUE(s.labelFilter.isEmpty());
    // The query is stored as typed, blanks included.
    EXPECT_EQ(s.query, QStringLiteral(" bugout "));
    EXPECT_TRUE(s.favoritesOnly);

    controller->subVaultDeleted(QStringLiteral("sv2"));
    EXPECT_EQ(s.selectedSubVaultId, QStringLiteral("sv1"));
    controller->subVaultDeleted(QStringLiteral("sv1"));
    EXPECT_FALSE(s.selectedSubVaultId);
}

TEST_F(VaultScreenControllerTest, TheVisibleItemsAreTheListsRecordsAndAnEqualReloadKeepsThem) {
    start();
    Knife queued = piece("queued");
    set(ctlList, std::vector<Knife>{piece("a"), queued});
    set(ctlOutbox, std::vector<VaultMutation>{VaultMutation{.id = QStringLiteral("queued")}});
    // The checks below compare the addresses of records, not their contents, to tell whether a
    // reload built new ones.
    const KnifeRef first = view().visible.at(0);
    EXPECT_EQ(first.get(), view().scoped.at(0).get());
    EXPECT_EQ(view().pendingIds, QSet<QString>{u"queued"_s});

    set(ctlList, std::vector<Knife>{piece("a"), queued}); // equal rows: the same records
    EXPECT_EQ(view().visible.at(0).get(), first.get());
    queued.notes = QStringLiteral("oiled");
    set(ctlList, std::vector<Knife>{piece("a"), queued});
    // The first row, "a", did not change, yet its record is new: a list that differs in one row
    // replaces the others' records as well.
    EXPECT_NE(view().visible.at(0).get(), first.get());
    // The search ignores case and surrounding blanks, so "OILED " finds the note "oiled".
    controller->setQuery(QStringLiteral("OILED "));
    EXPECT_EQ(visible(), QStringList{u"queued"_s});
}

TEST_F(VaultScreenControllerTest, TheListFreezesWhileTheTableEditsAndReloadsAfter) {
    ctlListRuns = 0;
    start();
    set(ctlList, std::vector<Knife>{piece("a"), piece("b")});
    controller->setQuery(QStringLiteral("a")); // "b" is hidden but keeps its draft in the frozen list
    controller->setTableView(true);
    controller->setTableEditing(true);
    test::drainEvents();
    EXPECT_TRUE(container->read(collectionEditingProvider));
    // Clearing the search brings "b" back from the frozen list. Its record is kept to show below
    // that provider changes do not swap it while the table edits.
    const KnifeRef hidden = [&] {
        controller->clearSearch();
        return view().visible.at(1);
    }();

    set(ctlList, std::vector<Knife>{piece("c")});
    set(ctlListFails, true);
    EXPECT_EQ(view().phase, VaultListPhase::Data);
    EXPECT_EQ(visible(), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(view().visible.at(1).get(), hidden.get());
    controller->setTableView(false); // refused while editing
    EXPECT_TRUE(controller->state().tableView);

    set(ctlListFails, false);
    // Taken after the failure is lifted, since that set() reruns the list by itself. A higher
    // count below then comes from the end of editing.
    const int runsBefore = ctlListRuns;
    controller->setTableEditing(false);
    test::drainEvents();
    EXPECT_FALSE(container->read(collectionEditingProvider));
    EXPECT_GT(ctlListRuns, runsBefore);
    EXPECT_EQ(visible(), QStringList{u"c"_s});
}

TEST_F(VaultScreenControllerTest, TheListsPhaseFollowsTheProviderAndAShownListOutlastsAFailedReload) {
    // The first read fails: nothing to show but the failure.
    ctlListGate.emplace();
    start();
    EXPECT_EQ(view().phase, VaultListPhase::Loading);
    set(ctlListFails, true);
    // Completed before it is reset, as reads are waiting on it. Once it is empty, later reads
    // answer without waiting.
    ctlListGate->complete();
    ctlListGate.reset();
    test::drainEvents();
    EXPECT_EQ(view().phase, VaultListPhase::Error);
    EXPECT_TRUE(view().error);
    set(ctlList, std::vector<Knife>{piece("a")});
    set(ctlListFails, false);
    EXPECT_EQ(view().phase, VaultListPhase::Data);

    // A later read that fails (a refresh without an answer) keeps the list on screen.
    set(ctlListFails, true);
    // The provider itself reports the error, so the Data phase below comes from the controller
    // holding on to the list it had.
    EXPECT_TRUE(container->read(vaultListProvider).isError());
    EXPECT_EQ(view().phase, VaultListPhase::Data);
    EXPECT_EQ(visible(), QStringList{u"a"_s});
}

TEST_F(VaultScreenControllerTest, AMemberChangeClearsSelectionAndEditingButKeepsTheFilters) {
    start(QStringLiteral("a"));
    set(ctlList, std::vector<Knife>{piece("a")});
    controller->setQuery(QStringLiteral("x"));
    controller->setSort(VaultSort::Value);
    controller->toggleFavoritesOnly();
    controller->setTableEditing(true);
    test::drainEvents();

    set(ctlMember, std::optional<QString>(kOtherMember));
    const VaultScreenState& s = controller->state();
    EXPECT_EQ(s.memberId, kOtherMember);
    EXPECT_FALSE(s.selection);
    EXPECT_FALSE(s.tableEditing);
    EXPECT_FALSE(container->read(collectionEditingProvider));
    EXPECT_EQ(s.query, QStringLiteral("x"));
    EXPECT_EQ(s.sort, VaultSort::Value);
    EXPECT_TRUE(s.favoritesOnly);
}

TEST_F(VaultScreenControllerTest, AfterAMemberChangeThePreviousMembersListIsNotShownWhileTheNewOneLoads) {
    start();
    set(ctlList, std::vector<Knife>{piece("mine")});
    ASSERT_EQ(visible(), QStringList{u"mine"_s});

    // Set before the member changes, so the reload which that change causes is held open and the
    // view can be checked in between.
    ctlListGate.emplace();
    set(ctlMember, std::optional<QString>(kOtherMember));
    EXPECT_EQ(view().phase, VaultListPhase::Loading);
    EXPECT_TRUE(view().scoped.empty());
    EXPECT_TRUE(visible().isEmpty());

    set(ctlList, std::vector<Knife>{piece("theirs")});
    ctlListGate->complete();
    ctlListGate.reset();
    test::drainEvents();
    EXPECT_EQ(view().phase, VaultListPhase::Data);
    EXPECT_EQ(visible(), QStringList{u"theirs"_s});
}

TEST_F(VaultScreenControllerTest, ANewMemberWhoseListReadsLikeThePreviousOnesStillSeesIt) {
    // Two members without pieces: the new read answers at once with an equal (empty) list.
    start();
    ASSERT_EQ(view().phase, VaultListPhase::Data);
    set(ctlMember, std::optional<QString>(kOtherMember));
    test::drainEvents();
    // The new list equals the old one, so the controller must not wait for a list that differs, or
    // the phase would stay at Loading.
    EXPECT_EQ(view().phase, VaultListPhase::Data);
}

TEST(VaultManagedCell, EachColumnGoesToItsEditor) {
    const std::pair<const char*, VaultManagedCell> cases[] = {
        {"labels", VaultManagedCell::Labels},
        {"ask_kind", VaultManagedCell::Listing},
        {"for_sale_at", VaultManagedCell::Listing},
        {"cover_image_shareable", VaultManagedCell::PhotoConsent},
        {"cover_image_url", VaultManagedCell::Photos},
        {"notes", VaultManagedCell::Editor},
    };
    for (const auto& [key, cell] : cases)
        EXPECT_EQ(vaultManagedCell(QString::fromUtf8(key)), cell) << key;
}

TEST_F(VaultScreenControllerTest, TheNotificationsOfferWaitsTwoSecondsAndIsNeverDueOnThisEdition) {
    start();
    std::optional<bool> due;
    // Keeps "no answer yet" (empty) apart from "answered no" (false). The task is taken by value
    // so that it lives in the coroutine's frame, while `out` is a reference and must outlast the
    // wait.
    const auto watch = [](QCoro::Task<bool> task, std::optional<bool>& out) -> QCoro::Task<void> {
        out = co_await std::move(task);
    };
    auto running = watch(controller->notificationsOfferDue(), due);
    test::drainEvents();
    EXPECT_FALSE(due);
    clock.advance(std::chrono::milliseconds(1999));
    test::drainEvents();
    EXPECT_FALSE(due);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(test::processEventsUntil([&] { return due.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(due, false);
    // The offer is marked as made when the answer is true; a false one leaves no trace in the
    // preferences.
    EXPECT_FALSE(prefs->contains(PushService::kPromptAskedKey));
    EXPECT_FALSE(runTask(controller->enableNotifications()));

    // A screen that went during the wait asks nothing.
    due.reset();
    auto late = watch(controller->notificationsOfferDue(), due);
    // Destroyed while its own coroutine waits on the clock. The task must still finish, with
    // false, once the two seconds have passed.
    controller.reset();
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(test::processEventsUntil([&] { return due.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(due, false);
}

// --- the row save -----------------------------------------------------------------------------

QByteArray rowBody(const Json& row) {
    return QByteArray::fromStdString(Json::array({row}).dump());
}

// Carries a later `updated_at` than kRowVersion, as a row does after a write.
Json serverRow(const char* id, const char* notes) {
    return Json{{"id", id},         {"user_id", test::kScriptedMember.toStdString()},
                {"brand", "Brand"}, {"model", id},
                {"notes", notes},   {"updated_at", "2026-03-02T08:00:00.000000+00:00"}};
}

TEST_F(VaultScreenControllerTest, ARowSaveWithoutTheOwnerSignedInIsAbortedBeforeAnythingIsSent) {
    start();
    Knife theirs = piece("k1");
    theirs.userId = kOtherMember;
    EXPECT_THROW(runTask(controller->saveTableRow(theirs, Json{{"notes", "n"}})), CollectionSaveAborted);
    set(ctlMember, std::optional<QString>());
    EXPECT_THROW(runTask(controller->saveTableRow(piece("k1"), Json{{"notes", "n"}})), CollectionSaveAborted);
    // Covers both attempts above: the owner check comes before the request, so nothing has to be
    // undone.
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

TEST_F(VaultScreenControllerTest, ARowWithoutAVersionMustBeRefreshedFirst) {
    start();
    Knife unversioned = piece("k1");
    unversioned.updatedAt.reset();
    // Written as a try block because the message is checked too; getting past the call without an
    // exception is the failure.
    try {
        (void)runTask(controller->saveTableRow(unversioned, Json{{"notes", "n"}}));
        ADD_FAILURE() << "saved";
    } catch (const VaultOfflineWriteException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Refresh the collection before editing this piece."));
    }
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

TEST_F(VaultScreenControllerTest, ARowSaveIsAnUpdateGuardedByTheRowsVersion) {
    start();
    backend.server.on("PATCH", kKnives, ScriptedResponse::json(200, rowBody(serverRow("k1", "oiled"))));
    const std::optional<Knife> saved =
        runTask(controller->saveTableRow(piece("k1"), Json{{"notes", "oiled"}}));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->notes, QStringLiteral("oiled"));
    const auto& sent = backend.server.last();
    // The filters name the row, its owner and the version the table loaded, so a row changed since
    // then matches nothing. An unencoded "+" in the time offset could be read as a blank.
    EXPECT_EQ(sent.query, QStringLiteral("id=eq.k1&user_id=eq.") + test::kScriptedMember +
                              QStringLiteral("&updated_at=eq.2026-03-01T10:00:00.123456%2B00:00&select=*"));
    EXPECT_EQ(sent.body, R"({"notes":"oiled"})");

    // A row changed elsewhere: the repository's conflict reaches the table unchanged.
    backend.server.on("PATCH", kKnives, ScriptedResponse::json(200, "[]"));
    // The empty array above means that no row matched the filters, which the repository turns into
    // the conflict.
    EXPECT_THROW(runTask(controller->saveTableRow(piece("k1"), Json{{"notes", "x"}})),
                 VaultEditConflictException);
}

TEST_F(VaultScreenControllerTest, ARowSaveWhoseAnswerMeetsAnotherMemberOrNoScreenIsAborted) {
    start();
    // The handler runs while the request is under way, so the member changes after the check
    // before sending and before the answer is looked at. The second check is what aborts.
    backend.server.on("PATCH", kKnives, [this](const test::RecordedRequest&) {
        container->notifier(ctlMember).setState(std::optional<QString>(kOtherMember));
        return ScriptedResponse::json(200, rowBody(serverRow("k1", "n")));
    });
    EXPECT_THROW(runTask(controller->saveTableRow(piece("k1"), Json{{"notes", "n"}})), CollectionSaveAborted);
    // The write did go out; the abort concerns the answer, which must not reach another member's
    // table.
    EXPECT_EQ(backend.server.requests().size(), 1);

    // Brings back the default member and a live controller after the switch above.
    start();
    backend.server.on("PATCH", kKnives, [this](const test::RecordedRequest&) {
        // The save is suspended in a method of the object destroyed here, so on resuming it has to
        // find out that the controller is gone before it touches any member.
        controller.reset();
        return ScriptedResponse::json(200, rowBody(serverRow("k1", "n")));
    });
    EXPECT_THROW(runTask(controller->saveTableRow(piece("k1"), Json{{"notes", "n"}})), CollectionSaveAborted);
}

} // namespace
} // namespace dadav

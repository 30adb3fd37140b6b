// SPDX-License-Identifier: GPL-3.0-or-later
// The vault screen offscreen over test providers: the app bar and floating buttons in and out of
// selection mode, the sort menu, chips and empty text, loading, failure and offline, a failed
// refresh, the grid's model, the table hand-off through the stand-in table, the leave guard, the
// notifications offer, and the gallery shots.
#include "features/collection_screen/ui/vault_screen.h"

#include "core/async/future.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/router/route_builders.h"
#include "core/router/router.h"
#include "core/state/provider_container.h"
#include "core/time/zoned_time.h"
#include "desktop/files/desktop_file.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/collection_screen/table/collection_sort.h"
#include "features/collection_screen/table/ui/collection_table.h"
#include "features/collection_screen/ui/background_valuing_banner.h"
#include "features/collection_screen/ui/knife_card.h"
#include "features/collection_screen/ui/knife_grid_model.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/collection_screen/vault_screen_controller.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/daily_carry/ui/todays_carry_card.h"
#include "features/labels/labels_providers.h"
#include "features/labels/sub_vaults_repository.h"
#include "features/notifications/push_service.h"
#include "features/profile/profile_providers.h"
#include "features/shows/shows_providers.h"
#include "features/vault/collection_selection_repository.h"
#include "features/vault/vault_errors.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "features/vault/vault_test_harness.h"
#include "routes/app_routes.h"
#include "routes/ui/router_view.h"
#include "routes/ui/screen_registry.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/knife_doodle.h"
#include "shared/pull_to_refresh.h"
#include "shared/snack_bar.h"
#include "testing/fake_file_dialogs.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/scripted_http_server.h"
#include "testing/widget_test.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Shows the collection screen in a real widget tree, drives it by clicks, typing and keys, and
// checks what appears and where it asks to go. The data behind it comes from state providers that
// tests write to: start() seeds them and shows the screen, set() changes one, and overridden
// readers watching it run again. Navigation, offers and cover fetches land in fixture fields,
// repository calls at a scripted server, and the screen's timers follow a manual clock. Work that
// ends after several event loop turns is awaited with waitFor(). The list mode makes the list read
// answer, throw or stay pending.
enum class ListMode { Data, Fails, Hangs };

// Starts as the member that piece() writes into userId, so the pieces belong to whoever is signed
// in. The values of these providers live in the container, which a test builds for itself, so
// nothing set here carries over to the next test.
const StateProvider<std::optional<QString>>
    vsMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }, {.name = "vsMember"});
const StateProvider<std::vector<Knife>> vsList([](Ref&) { return std::vector<Knife>{}; }, {.name = "vsList"});
const StateProvider<ListMode> vsListMode([](Ref&) { return ListMode::Data; }, {.name = "vsListMode"});
const StateProvider<std::vector<UpcomingShow>> vsUpcoming([](Ref&) { return std::vector<UpcomingShow>{}; },
                                                          {.name = "vsUpcoming"});
const StateProvider<std::vector<VaultMutation>> vsOutbox([](Ref&) { return std::vector<VaultMutation>{}; },
                                                         {.name = "vsOutbox"});
const StateProvider<std::vector<SubVault>> vsSubVaults([](Ref&) { return std::vector<SubVault>{}; },
                                                       {.name = "vsSubVaults"});
const StateProvider<bool> vsOnline([](Ref&) { return true; }, {.name = "vsOnline"});
const StateProvider<std::optional<DailyCarry>> vsToday([](Ref&) { return std::optional<DailyCarry>(); },
                                                       {.name = "vsToday"});
// A plain global, unlike the providers around it, so it keeps counting across tests. Tests take
// its value first and compare against that, as in runs + 1, and don't expect an absolute number.
int vsListRuns = 0;
// A list read that never answers: the screen stays in its loading state.
Completer<std::vector<Knife>> vsNever;

// Builds a piece owned by the scripted member. The id also sets the creation date, so it should
// end in two digits that form a day of February; ids given in rising order are therefore also in
// order of age.
Knife piece(const QString& id, const QString& brand, const QString& model,
            const QString& category = u"knife"_s) {
    Knife k;
    k.id = id;
    k.userId = test::kScriptedMember;
    k.brand = brand;
    k.model = model;
    k.category = category;
    k.updatedAt = u"2026-03-01T10:00:00.123456+00:00"_s;
    // Takes the last two characters of the id as the day: "c03" gives 2026-02-03 and "a01" gives
    // 2026-02-01, so newest first puts c03 ahead of a01. The padding matters for a one-character
    // id, where "7" becomes "07".
    k.createdAt = u"2026-02-"_s + id.right(2).rightJustified(2, u'0') + u"T10:00:00Z"_s;
    return k;
}

// A photo-like test picture: the doodle of `seed` large over a lit background, as JPEG bytes.
QByteArray testPhoto(const QString& seed, QColor light) {
    QImage image(960, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A lit table top with a grain, the piece lying across it.
    QLinearGradient table(0, 0, 960, 720);
    // In Qt's percentages, 150 makes the colour half as bright again and 220 divides its
    // brightness by 2.2, so one colour gives both the lit corner and the shaded one.
    table.setColorAt(0, light.lighter(150));
    table.setColorAt(1, light.darker(220));
    painter.fillRect(image.rect(), table);
    painter.setPen(QPen(QColor(0, 0, 0, 28), 3));
    // The remainders tilt and shift the lines unevenly without any randomness, so a seed and
    // colour give the same drawing on each run. At y = 14 the line goes from 14 + 98 % 11 = 24 on
    // the left to 14 + 42 % 13 = 17 on the right.
    for (int y = 0; y < 720; y += 14)
        painter.drawLine(0, y + (y * 7) % 11, 960, y + (y * 3) % 13);
    paintKnifeDoodle(painter, seed, QRectF(60, 120, 840, 520));
    // The painter has to finish with the image before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Holds the fakes the screen runs on and the records its callbacks write. Those callbacks capture
// this fixture, so a test sets up fields such as offerAnswer, appCoverFetch and refreshAnswer
// first, then calls start(), and reads the records afterwards.
class VaultScreenTest : public test::WidgetTest {
protected:
    // The body runs before any field is destroyed, so work still queued on the event loop finishes
    // while the container, the clock and the records it may touch exist.
    ~VaultScreenTest() override { test::drainEvents(); }

    // Binds providers to the states at the top or to the fixture's fakes. The vault repository
    // goes in through a shared pointer with an empty owner: it points at the harness's object
    // without keeping it alive, so the harness must outlive the container. Dialogs and preferences
    // are shared, which lets tests inspect the same objects the screen uses.
    std::vector<Override> overrides() {
        return {
            test::overrideSignedInMember([](Ref& ref) { return ref.watch(vsMember); }),
            overrideWith(vaultListProvider,
                         [](Ref& ref) -> QCoro::Task<std::vector<Knife>> {
                             (void)ref.watch(vsMember); // each member's own list, as the app's
                             // List and mode are both watched before the mode is acted on. A read
                             // that throws or hangs has therefore still registered both, and
                             // changing either starts a new read; the step from Hangs to Fails to
                             // Data depends on it.
                             std::vector<Knife> list = ref.watch(vsList);
                             const ListMode mode = ref.watch(vsListMode);
                             // Counts reads as they start, so those that go on to throw or hang
                             // are included. Retry and reload checks rely on that.
                             ++vsListRuns;
                             if (mode == ListMode::Fails)
                                 throw std::runtime_error("the list is down");
                             if (mode == ListMode::Hangs)
                                 co_return co_await vsNever.future();
                             co_return list;
                         }),
            overrideWith(
                vaultOutboxProvider,
                [](Ref& ref) -> QCoro::Task<std::vector<VaultMutation>> { co_return ref.watch(vsOutbox); }),
            overrideWith(
                subVaultsProvider,
                [](Ref& ref) -> QCoro::Task<std::vector<SubVault>> { co_return ref.watch(vsSubVaults); }),
            overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(vsOnline); }),
            overrideWith(
                upcomingShowsProvider,
                [](Ref& ref) -> QCoro::Task<std::vector<UpcomingShow>> { co_return ref.watch(vsUpcoming); }),
            overrideWith(
                todaysCarryProvider,
                [](Ref& ref) -> QCoro::Task<std::optional<DailyCarry>> { co_return ref.watch(vsToday); }),
            overrideWithValue(fileDialogsProvider, std::shared_ptr<FileDialogs>(dialogs)),
            overrideWithValue(collectionSelectionRepositoryProvider,
                              std::make_shared<CollectionSelectionRepository>(
                                  backend.client, harness.sharedCache(), harness.sharedOutbox())),
            overrideWithValue(subVaultsRepositoryProvider,
                              std::make_shared<SubVaultsRepository>(backend.client, harness.sharedCache())),
            overrideWith(
                labelCatalogProvider,
                [](Ref&) -> QCoro::Task<std::vector<KnifeLabel>> { co_return std::vector<KnifeLabel>{}; }),
            overrideWithValue(preferencesProvider, std::shared_ptr<Preferences>(prefs)),
            overrideWithValue(profileRepositoryProvider, std::shared_ptr<ProfileRepository>()),
            overrideWith(meProvider, [](Ref&) -> QCoro::Task<std::optional<Me>> { co_return std::nullopt; }),
            overrideWithValue(vaultRepositoryProvider,
                              std::shared_ptr<VaultRepository>(std::shared_ptr<void>(), &harness.repo())),
            // What other features place on the screen, as the app binds it.
            appScreenSlotsOverride(),
        };
    }

    // Builds the callbacks handed to a screen. Whether a cover fetcher or a refresh is supplied is
    // decided at this moment, so the fields that control it must be set before start().
    VaultScreenOptions options() {
        VaultScreenOptions o;
        // Locations add up in order, but only the latest extra value is kept, so check wentExtra
        // before the next navigation.
        o.go = [this](const QString& location, const QVariant& extra) {
            went << location;
            wentExtra = extra;
        };
        o.push = [this](const QString& location) { pushed << location; };
        o.pushOffer = PushOffer{.shouldOffer = [this]() -> QCoro::Task<bool> { co_return offerAnswer; },
                                .markShown = [this] { ++offerMarked; },
                                .enable = [this]() -> QCoro::Task<bool> {
                                    // Counts the attempt and reports that enabling failed, which
                                    // is why accepting the offer ends in the failure message.
                                    ++enableCalls;
                                    co_return false;
                                }};
        if (!appCoverFetch) {
            o.coverFetch = [this](QString url) -> QCoro::Task<QByteArray> {
                ++fetches;
                // A URL with no entry in photos yields empty bytes. Tests use that for a picture
                // that cannot be had, and the attempt still counts in fetches.
                co_return photos.value(url);
            };
        }
        o.clock = &clock;
        // With no answer set the screen keeps its own refresh. The callback reads the optional
        // when it is called, so the field must still hold a value then.
        if (refreshAnswer)
            o.refresh = [this]() -> QCoro::Task<bool> { co_return *refreshAnswer; };
        return o;
    }

    // Builds the container, seeds it, shows the screen at the gallery size and lets the first
    // events run. The list is taken by value, so a test can keep its own copy, change it and pass
    // it to set(). With firstFrameDrawn false the screen behaves as if its window had not painted
    // yet.
    VaultScreen& start(std::vector<Knife> list, const std::optional<QString>& select = std::nullopt,
                       ListMode mode = ListMode::Data, bool firstFrameDrawn = true) {
        container = std::make_unique<ProviderContainer>(overrides());
        // Seeded before the screen exists, so its first read already meets the wanted list and
        // mode and a failing or hanging case doesn't start out as an empty collection.
        container->notifier(vsList).setState(std::move(list));
        container->notifier(vsListMode).setState(mode);
        container->notifier(firstFrameDrawnProvider).setState(firstFrameDrawn);
        auto& screen = show(std::make_unique<VaultScreen>(*container, select, options()));
        // A fixed size keeps the grid's layout, and with it the picture shots, the same between
        // runs.
        screen.resize(test::kGalleryWidth, test::kGalleryHeight);
        EXPECT_TRUE(waitFor([&] { return screen.isVisible(); }));
        test::drainEvents();
        return screen;
    }
    // Writes one state and runs the queued events so that watchers can react. Results that need
    // more turns, such as a reload of the list, still have to be awaited with waitFor().
    template <typename P, typename V>
    void set(const P& provider, V value) {
        container->notifier(provider).setState(std::move(value));
        test::drainEvents();
    }
    // The cast holds only when the shown root is the screen itself, as after start(). A test that
    // shows a router view must find the screen among its children instead.
    [[nodiscard]] VaultScreen& screen() const { return static_cast<VaultScreen&>(root()); }
    // Reads the ids from the grid's model, so they come in display order after search, filters and
    // sort. The model holds no items while the table is showing, and the result is then empty.
    [[nodiscard]] QStringList shownIds() const {
        QStringList ids;
        for (const auto& item : screen().gridModel().items())
            ids << item->id;
        return ids;
    }
    // Cards are painted, not widgets, so the click goes to the viewport at the centre of the
    // card's rectangle. The row is a position in the current order, not a fixed piece.
    void clickCard(int row) {
        KnifeGridView& grid = screen().grid();
        const QModelIndex index = grid.model()->index(row, 0);
        // Scrolled into view first, because visualRect() is relative to the viewport and a card
        // further down would otherwise lie outside the area that can be clicked.
        grid.scrollTo(index);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
        test::drainEvents();
    }
    // False both for a widget that doesn't exist and for one that is hidden, itself or through a
    // parent. A widget that is covered or scrolled out of view still counts as shown, since Qt's
    // isVisible() ignores that.
    [[nodiscard]] bool shown(const QString& key) const {
        const auto widgets = root().findChildren<QWidget*>(key);
        return !widgets.isEmpty() && widgets.front()->isVisible();
    }
    // Finds the entry by object name and triggers it without opening the menu. A name that matches
    // nothing changes nothing, so a typing slip shows up only in the order checked afterwards.
    void sortBy(const QString& name) {
        QMenu* menu = find<QToolButton>(u"vaultSort"_s).menu();
        for (QAction* action : menu->actions()) {
            if (action->objectName() == u"vaultSort-"_s + name)
                action->trigger();
        }
        test::drainEvents();
    }
    // Empty both when no snack bar host exists yet and when there is nothing to say, so tests can
    // wait for a non-empty text without looking for the host first.
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }

    // Declared ahead of the harness, which is built from this client and URL; fields are
    // constructed in the order they are declared.
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client, test::apiClientOver(backend.client, backend.server.url())};
    // Tests put values in before start() to act as remembered settings, and read them afterwards
    // to see what the screen stored.
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    test::ManualClock clock;
    // Must stay below the harness. Fields are destroyed in reverse order, so the container goes
    // first and its unowned pointer to the harness's repository doesn't outlast the object.
    std::unique_ptr<ProviderContainer> container;
    // Locations passed to go, kept apart from those passed to push, because tests check which of
    // the two ways a control uses.
    QStringList went;
    QVariant wentExtra;
    QStringList pushed;
    // False unless a test sets it, so the notifications offer stays out of tests that aren't about
    // it.
    bool offerAnswer = false;
    int offerMarked = 0;
    int enableCalls = 0;
    // Counts fetches made through photos; it stays at zero when appCoverFetch leaves fetching to
    // the screen, where requests are counted at the scripted server.
    int fetches = 0;
    // The screen fetches covers its own way (the app's image client) instead of through `photos`.
    bool appCoverFetch = false;
    std::optional<bool> refreshAnswer;
    QHash<QString, QByteArray> photos;
    std::shared_ptr<test::FakeFileDialogs> dialogs = std::make_shared<test::FakeFileDialogs>();

    // The tools menu as it is built when it opens: enabled flag by entry value.
    QHash<QString, QAction*> toolsEntries() {
        // Emitting aboutToShow by hand runs the code that fills the menu without opening a popup.
        // The result reflects the state at that moment, so it must be asked for again after any
        // change.
        QMenu* menu = find<QToolButton>(u"vaultToolsMenu"_s).menu();
        Q_EMIT menu->aboutToShow();
        QHash<QString, QAction*> entries;
        for (QAction* action : menu->actions()) {
            // Separators are left out, so the size is the number of real entries. Keys are object
            // names without their prefix: "vaultTools-export" is found under "export".
            if (!action->isSeparator())
                entries.insert(action->objectName().mid(QStringLiteral("vaultTools-").size()), action);
        }
        return entries;
    }
    // Fills the menu anew before triggering, so the entry matches the current state. The value
    // must name an existing entry, since an unknown key gives a null action.
    void choose(const QString& value) {
        toolsEntries().value(value)->trigger();
        test::drainEvents();
    }
};

// Values and names are picked so that the sorts disagree. Newest first gives c03, b02, a01; by
// value 450, 180, 150 gives c03, a01, b02; by name Benchmade, Chris Reeve, Spyderco gives a01,
// c03, b02. A sort that did nothing would therefore be noticed.
std::vector<Knife> threePieces() {
    Knife a = piece(u"a01"_s, u"Benchmade"_s, u"Bugout"_s);
    Knife b = piece(u"b02"_s, u"Spyderco"_s, u"Para 3"_s);
    Knife c = piece(u"c03"_s, u"Chris Reeve"_s, u"Sebenza 31"_s);
    a.currentValue = 180;
    b.currentValue = 150;
    c.currentValue = 450;
    return {a, b, c};
}

// Reads the first app bar below the root and expects one to exist.
QString title(const QWidget& root) {
    return root.findChild<FrostedAppBar*>()->title();
}

TEST_F(VaultScreenTest, AppBarAndFloatingButtonsFollowSelectionMode) {
    start(threePieces());
    EXPECT_EQ(title(root()), u"The Vault"_s);
    EXPECT_TRUE(shown(u"vaultAddFab"_s));
    EXPECT_TRUE(shown(u"vazezFab"_s));
    EXPECT_TRUE(shown(u"vaultCompareAction"_s));
    EXPECT_FALSE(shown(u"vaultCompareFab"_s));
    EXPECT_FALSE(shown(u"vaultCancelSelection"_s));
    EXPECT_TRUE(shown(u"inboxBell"_s));
    EXPECT_TRUE(shown(u"collectionWishlistToggle"_s));

    click(u"vaultCompareAction"_s);
    test::drainEvents();
    EXPECT_EQ(title(root()), u"0 selected"_s);
    EXPECT_FALSE(shown(u"vaultAddFab"_s));
    EXPECT_FALSE(shown(u"vaultCompareAction"_s));
    EXPECT_TRUE(shown(u"vaultCancelSelection"_s));
    // The reference is kept through the steps below, so they also show that the same button
    // changes its text and enabled state as pieces are picked.
    auto& fab = find<QPushButton>(u"vaultCompareFab"_s);
    EXPECT_TRUE(fab.isVisible());
    EXPECT_FALSE(fab.isEnabled());
    // Only the ending is compared, so whatever stands in front of the words doesn't affect the
    // check.
    EXPECT_TRUE(fab.text().endsWith(u"Pick 2 to compare"_s));

    // Cards toggle their item while selecting; nothing opens.
    const QStringList order = shownIds();
    clickCard(0);
    EXPECT_TRUE(fab.text().endsWith(u"Pick 2 to compare"_s)) << "one piece is not enough";
    // Skips row 1 on purpose: with rows 0 and 2 picked, the unpicked row between them shows that
    // the model marks single cards and not a range.
    clickCard(2);
    EXPECT_EQ(title(root()), u"2 selected"_s);
    EXPECT_TRUE(fab.isEnabled());
    EXPECT_TRUE(fab.text().endsWith(u"Compare (2)"_s));
    EXPECT_TRUE(screen().gridModel().index(2).data(KnifeGridModel::SelectedRole).toBool());
    EXPECT_FALSE(screen().gridModel().index(1).data(KnifeGridModel::SelectedRole).toBool());
    EXPECT_TRUE(went.isEmpty());
    click(u"vaultCompareFab"_s);
    test::drainEvents();
    // The order is newest first, so rows 0 and 2 are c03 and a01 and the address ends in
    // ids=c03,a01. Opening the comparison also ends selection mode, which the title check after it
    // confirms.
    EXPECT_EQ(went, QStringList{u"/vault/compare?ids="_s + order[0] + u","_s + order[2]});
    EXPECT_EQ(title(root()), u"The Vault"_s);

    // Cancel leaves selection mode; in table view there is no Add, but selecting shows compare.
    click(u"vaultCompareAction"_s);
    click(u"vaultCancelSelection"_s);
    test::drainEvents();
    EXPECT_EQ(title(root()), u"The Vault"_s);
    // The table has no add button, and the compare button appears there only once selection mode
    // is on, so both states are looked at before and after the click.
    click(u"vaultViewSpreadsheet"_s);
    test::drainEvents();
    EXPECT_FALSE(shown(u"vaultAddFab"_s));
    EXPECT_FALSE(shown(u"vaultCompareFab"_s));
    EXPECT_TRUE(shown(u"vaultHorizontalScrollbar"_s));
    click(u"vaultCompareAction"_s);
    test::drainEvents();
    EXPECT_TRUE(shown(u"vaultCompareFab"_s));
}

TEST_F(VaultScreenTest, TheCollectionWishlistSwitchOpensTheWishlistByMouseAndKeyboard) {
    start(threePieces());
    EXPECT_EQ(find(u"collectionWishlistToggle"_s).accessibleName(), u"Collection or wishlist"_s);
    auto& collection = find<QAbstractButton>(u"collectionWishlistToggle-collection"_s);
    auto& wishlist = find<QAbstractButton>(u"collectionWishlistToggle-wishlist"_s);
    EXPECT_EQ(collection.accessibleName(), u"Collection"_s);
    EXPECT_EQ(wishlist.accessibleName(), u"Wishlist"_s);
    // Asked for through Qt's accessibility layer, because a screen reader gets its name and state
    // from there and not from the widget's own properties.
    QAccessibleInterface* shownSide = QAccessible::queryAccessibleInterface(&collection);
    ASSERT_NE(shownSide, nullptr);
    EXPECT_EQ(shownSide->text(QAccessible::Name), u"Collection"_s);
    EXPECT_TRUE(shownSide->state().checked) << "the vault marks the collection side";
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&wishlist)->state().checked);

    click(u"collectionWishlistToggle-collection"_s);
    EXPECT_TRUE(went.isEmpty()) << "the shown side ignores clicks";
    EXPECT_TRUE(collection.isChecked());
    click(u"collectionWishlistToggle-wishlist"_s);
    ASSERT_EQ(went, QStringList{u"/wishlist"_s});
    // Runs the recorded address through the app's own route patterns, so the test shows that it
    // reaches the wishlist screen and not merely that the text looks right.
    const std::optional<RouteMatch> match = appRoutePatterns().match(went.front());
    ASSERT_TRUE(match);
    EXPECT_EQ(match->leaf().page(*match).screen, u"WishlistScreen"_s);

    // The keyboard: Tab goes from one side to the other, and Space or Enter opens the wishlist.
    went.clear();
    collection.setFocus(Qt::TabFocusReason);
    // Tab must move directly to the other side, with no stop in between. The switch is drawn while
    // that side has the focus, so the picture includes the focus mark.
    QTest::keyClick(&collection, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &wishlist);
    EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen_switch_focus"_s));
    QTest::keyClick(&wishlist, Qt::Key_Space);
    press(u"collectionWishlistToggle-wishlist"_s, Qt::Key_Return);
    press(u"collectionWishlistToggle-wishlist"_s, Qt::Key_Enter);
    press(u"collectionWishlistToggle-collection"_s, Qt::Key_Space);
    // Four keys were pressed but three visits are expected: Space, Return and Enter on the
    // wishlist side open it, while Space on the side already shown adds nothing.
    EXPECT_EQ(went, (QStringList{u"/wishlist"_s, u"/wishlist"_s, u"/wishlist"_s}));
}

TEST_F(VaultScreenTest, CardTapOpensTheDetailWithTheVisibleItemsAsSiblings) {
    start(threePieces());
    const QStringList all = shownIds();
    clickCard(1);
    ASSERT_EQ(went.size(), 1);
    // Row 1 of the newest-first order is b02. The ids of all visible pieces travel along as the
    // extra value, in the same order as the cards.
    EXPECT_EQ(went.front(), u"/vault/"_s + all[1]);
    EXPECT_EQ(wentExtra.toStringList(), all);

    type(u"vaultSearch"_s, u"  SPYDER"_s);
    test::drainEvents();
    // The typed text had leading blanks and capitals, yet it matches "Spyderco": the search
    // ignores both.
    EXPECT_EQ(shownIds(), QStringList{u"b02"_s});
    clickCard(0);
    EXPECT_EQ(wentExtra.toStringList(), QStringList{u"b02"_s}) << "only the matching items are siblings";
    EXPECT_TRUE(shown(u"vaultSearchClear"_s));
    click(u"vaultSearchClear"_s);
    test::drainEvents();
    EXPECT_EQ(find<QLineEdit>(u"vaultSearch"_s).text(), QString());
    EXPECT_EQ(shownIds().size(), 3);
}

TEST_F(VaultScreenTest, SortMenuChipsStatusLineAndEmptyText) {
    std::vector<Knife> list = threePieces();
    start(list);
    QMenu* menu = find<QToolButton>(u"vaultSort"_s).menu();
    // The checked entry gets a star, so one comparison covers the texts, their order and which
    // sort is active.
    QStringList labels;
    for (QAction* action : menu->actions())
        labels << action->text() + (action->isChecked() ? u" *"_s : QString());
    EXPECT_EQ(labels, (QStringList{u"Recently added *"_s, u"Highest value"_s, u"Name (A\u2013Z)"_s,
                                   u"Most invested"_s}));
    EXPECT_EQ(shownIds(), (QStringList{u"c03"_s, u"b02"_s, u"a01"_s}));
    sortBy(u"value"_s);
    EXPECT_EQ(shownIds(), (QStringList{u"c03"_s, u"a01"_s, u"b02"_s}));
    sortBy(u"name"_s);
    EXPECT_EQ(shownIds(), (QStringList{u"a01"_s, u"c03"_s, u"b02"_s}));
    EXPECT_EQ(find<QLabel>(u"vaultStatusLine"_s).text(), u"3 of 3 \u00b7 Name (A\u2013Z)"_s);
    // The choice is stored under the sort's key as the entry's short name, not as the text shown
    // in the menu.
    EXPECT_EQ(prefs->getString(kVaultSortKey), std::optional<QString>(u"name"_s));

    // One category: no strip. Two: "All" and both, filtering the grid.
    EXPECT_FALSE(shown(u"vaultCategories"_s));
    // Changes the test's own copy; the screen sees it only once the list is set again below. The
    // strip needs at least two categories, and this piece brings in the second.
    list[1].category = u"flashlight"_s;
    set(vsList, list);
    ASSERT_TRUE(waitFor([&] { return shown(u"vaultCategories"_s); }));
    EXPECT_TRUE(shown(u"vaultCategory-all"_s));
    EXPECT_TRUE(shown(u"vaultCategory-knife"_s));
    click(u"vaultCategory-flashlight"_s);
    test::drainEvents();
    EXPECT_EQ(shownIds(), QStringList{u"b02"_s});
    EXPECT_TRUE(find<QPushButton>(u"vaultCategory-flashlight"_s).isChecked());
    click(u"vaultCategory-all"_s);
    test::drainEvents();
    EXPECT_EQ(shownIds().size(), 3);

    // Favourites only with no favourite: the empty text stands instead of cards.
    EXPECT_FALSE(shown(u"vaultEmpty"_s));
    click(u"vaultFavoritesOnly"_s);
    test::drainEvents();
    // None of the three pieces is a favourite, so the filter leaves nothing and the empty text has
    // to appear while the collection itself still has pieces.
    EXPECT_TRUE(shownIds().isEmpty());
    EXPECT_TRUE(shown(u"vaultEmpty"_s));
    EXPECT_EQ(find<QLabel>(u"vaultEmpty"_s).text(), u"No pieces match your filters."_s);
    EXPECT_TRUE(find<QLabel>(u"vaultStatusLine"_s).text().endsWith(u" \u00b7 favorites"_s));
}

TEST_F(VaultScreenTest, LabelsButtonToggleAndActiveChips) {
    std::vector<Knife> list = threePieces();
    list[0].labels = {KnifeLabel{.id = u"l1"_s, .name = u"Grail"_s, .color = u"amber"_s}};
    list[2].labels = {KnifeLabel{.id = u"l2"_s, .name = u"EDC"_s, .color = u"cyan"_s}};
    start(list);
    EXPECT_TRUE(shown(u"vaultLabelFilter"_s));
    EXPECT_EQ(find<QPushButton>(u"vaultLabelsToggle"_s).text(), u"Hide labels"_s);
    // Switches the label on through the controller, skipping the filter sheet, since this part is
    // about the chip that appears and what clicking it does.
    screen().controller().toggleLabel(u"l1"_s);
    test::drainEvents();
    EXPECT_TRUE(shown(u"vaultLabelChip-l1"_s));
    // Only a01 carries l1, so the filter leaves that one piece. Clicking the chip below takes the
    // label out of the filter and brings back the other two.
    EXPECT_EQ(shownIds(), QStringList{u"a01"_s});
    click(u"vaultLabelChip-l1"_s);
    test::drainEvents();
    EXPECT_EQ(shownIds().size(), 3);
    click(u"vaultLabelsToggle"_s);
    test::drainEvents();
    // Two labels are in use, one on a01 and one on c03, and the collapsed button gives that
    // number.
    EXPECT_EQ(find<QPushButton>(u"vaultLabelsToggle"_s).text(), u"Labels (2)"_s);
    click(u"vaultLabelFilter"_s);
    EXPECT_TRUE(waitFor([&] { return shown(u"labelFilterSheet"_s); }));
}

TEST_F(VaultScreenTest, LoadingFailureWithRetryAndOfflineWording) {
    start({}, std::nullopt, ListMode::Hangs);
    EXPECT_TRUE(shown(u"vaultLoading"_s));
    EXPECT_FALSE(shown(u"vaultGrid"_s));

    // Taken while the first read hangs. Changing the mode starts one further read by itself, so
    // the retry is proven only when the count passes runs + 1.
    const int runs = vsListRuns;
    set(vsListMode, ListMode::Fails);
    ASSERT_TRUE(waitFor([&] { return shown(u"errorState"_s); }));
    EXPECT_EQ(find<QLabel>(u"errorStateText"_s).text(), u"Couldn't load your collection."_s);
    EXPECT_TRUE(find<QPushButton>(u"errorStateRetry"_s).isEnabled());
    click(u"errorStateRetry"_s);
    EXPECT_TRUE(waitFor([&] { return vsListRuns > runs + 1; })) << "retry reads the list again";

    set(vsOnline, false);
    // The error text changes with the connection alone, with no new failure needed, and retry is
    // disabled for as long as the app is offline.
    EXPECT_TRUE(waitFor([&] { return find<QLabel>(u"errorStateText"_s).text() == kErrorStateOfflineText; }));
    EXPECT_FALSE(find<QPushButton>(u"errorStateRetry"_s).isEnabled());

    set(vsOnline, true);
    set(vsList, threePieces());
    set(vsListMode, ListMode::Data);
    // The new list was set while reads still failed, so that alone couldn't show the grid. The
    // mode is changed last and starts the read that succeeds.
    ASSERT_TRUE(waitFor([&] { return shown(u"vaultGrid"_s); }));
    EXPECT_EQ(shownIds().size(), 3);
    EXPECT_FALSE(shown(u"errorState"_s));
}

TEST_F(VaultScreenTest, WhileTheListLoadsTheHeaderWaitsForTheWindowsFirstFrame) {
    start({}, std::nullopt, ListMode::Hangs, false);
    EXPECT_TRUE(shown(u"vaultLoading"_s));
    EXPECT_TRUE(shown(u"vaultAddFab"_s));
    EXPECT_TRUE(shown(u"vaultCompareAction"_s));
    // Looks for the widget itself instead of its visibility: before the first frame the header
    // must not have been built at all, while the app bar and the add button are already there.
    EXPECT_EQ(root().findChild<QWidget*>(u"vaultHeader"_s), nullptr);

    set(firstFrameDrawnProvider, true);
    // The header now exists although the list is still pending, so the first frame is enough to
    // bring it in; it doesn't wait for data.
    EXPECT_NE(root().findChild<QWidget*>(u"vaultSearch"_s), nullptr);
    EXPECT_TRUE(shown(u"vaultLoading"_s));
    set(vsList, threePieces());
    set(vsListMode, ListMode::Data);
    ASSERT_TRUE(waitFor([&] { return shown(u"vaultGrid"_s); }));
    EXPECT_TRUE(shown(u"vaultSearch"_s));
    EXPECT_EQ(find<QLabel>(u"vaultPortfolioPieces"_s).text(), u"3"_s);
}

TEST_F(VaultScreenTest, AListInBeforeTheFirstFrameShowsWithItsHeader) {
    start(threePieces(), std::nullopt, ListMode::Data, false);
    // The flag for the first frame stays false through this test. A list that has already arrived
    // brings the header with it, so the pieces don't wait for that signal.
    ASSERT_TRUE(waitFor([&] { return shown(u"vaultGrid"_s); }));
    EXPECT_TRUE(shown(u"vaultSearch"_s));
    EXPECT_EQ(find<QLabel>(u"vaultPortfolioPieces"_s).text(), u"3"_s);
    EXPECT_EQ(shownIds().size(), 3);
}

TEST_F(VaultScreenTest, AFailedRefreshKeepsTheListAndSaysSo) {
    // Set before start(), because the refresh callback is given to the screen only if an answer
    // exists at that time.
    refreshAnswer = false;
    start(threePieces());
    auto* pull = screen().grid().findChild<PullToRefresh*>();
    ASSERT_NE(pull, nullptr);
    // Starts the refresh directly instead of imitating the pull, so the test depends on the
    // outcome and not on gesture distances.
    pull->refresh();
    ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), u"Some information couldn\u2019t refresh. Check your connection and try again."_s);
    EXPECT_TRUE(shown(u"vaultGrid"_s));
    EXPECT_EQ(shownIds().size(), 3);
}

TEST_F(VaultScreenTest, TheGridModelStaysConsistentAndRepaintsOneCardPerPicture) {
    std::vector<Knife> list = threePieces();
    // The three pieces cover three cases: a01 has a URL with bytes behind it, c03 has a URL with
    // none, and b02 has no URL at all.
    list[0].coverImageUrl = u"https://example.test/a.jpg"_s;
    list[2].coverImageUrl = u"https://example.test/c.jpg"_s;
    photos.insert(u"https://example.test/a.jpg"_s, testPhoto(u"a"_s, QColor(0x80, 0x60, 0x40)));
    start(list);
    KnifeGridModel& model = screen().gridModel();
    checkModel(model);
    const QModelIndex a = model.index(shownIds().indexOf(u"a01"_s));
    // Reading the cover role gives a null image until the picture is ready, so the wait simply
    // keeps asking the model.
    EXPECT_TRUE(waitFor([&] { return !a.data(KnifeGridModel::CoverRole).value<QImage>().isNull(); }));
    const QImage cover = a.data(KnifeGridModel::CoverRole).value<QImage>();
    // The source is 960 pixels wide. The limit of two tile widths shows that the picture was
    // reduced while loading and isn't kept at full size for every card.
    EXPECT_LE(cover.width(), 2 * KnifeGridView::kMaxTileWidth) << "decoded no larger than a card";
    EXPECT_TRUE(
        model.index(shownIds().indexOf(u"b02"_s)).data(KnifeGridModel::CoverRole).value<QImage>().isNull());
    EXPECT_FALSE(
        model.index(shownIds().indexOf(u"b02"_s)).data(KnifeGridModel::DoodleRole).value<QImage>().isNull())
        << "an item without a photo gets its doodle";
    // The count is taken before c03's cover is asked for, so an unchanged number afterwards means
    // that a failed URL isn't fetched again by another look at the card.
    const int asked = fetches;
    EXPECT_TRUE(
        model.index(shownIds().indexOf(u"c03"_s)).data(KnifeGridModel::CoverRole).value<QImage>().isNull())
        << "a picture that cannot be had";
    test::drainEvents();
    EXPECT_EQ(fetches, asked) << "it is not asked for again";

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    screen().thumbnails().insert(u"https://example.test/c.jpg"_s, cover);
    // Stands in for a finished download: the picture is put in the cache first and announced
    // second, so that a card repainting on the signal finds it there.
    Q_EMIT screen().thumbnails().coverReady(u"https://example.test/c.jpg"_s);
    ASSERT_EQ(changes.size(), 1);
    // The first and last changed rows are the same, row 0 in newest-first order, so one picture
    // repaints one card and not the whole grid.
    EXPECT_EQ(changes.front()[0].toModelIndex().row(), shownIds().indexOf(u"c03"_s));
    EXPECT_EQ(changes.front()[1].toModelIndex().row(), shownIds().indexOf(u"c03"_s));

    // A queued write marks its card; filters, sorts and selection go through the tester.
    changes.clear();
    VaultMutation queued;
    queued.id = u"b02"_s;
    set(vsOutbox, std::vector<VaultMutation>{queued});
    // The queued write is matched to its piece by id, which makes b02's card the one that is
    // marked.
    ASSERT_TRUE(waitFor([&] {
        return model.index(shownIds().indexOf(u"b02"_s)).data(KnifeGridModel::PendingRole).toBool();
    }));
    {
        // The clock says why, over the clock.
        KnifeGridView& grid = screen().grid();
        const QModelIndex b = model.index(shownIds().indexOf(u"b02"_s));
        grid.scrollTo(b);
        // Painting returns where the marks were placed, so the card is painted once more just to
        // learn the clock's position. A single pixel is enough to paint on, because the positions
        // come from the rectangle passed in, which is in viewport coordinates.
        QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        const KnifeCardMarks marks = paintKnifeCard(
            painter, grid.visualRect(b), b.data(KnifeGridModel::ContentRole).value<KnifeCardContent>(),
            QImage(), QImage(), KnifeCardSelection{});
        painter.end();
        ASSERT_FALSE(marks.pending.isEmpty());
        const QPoint at = marks.pending.center().toPoint();
        // The event goes to the viewport because the mark's position is relative to it. The global
        // position is given too, as a help event carries both.
        QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.viewport(), &help);
        EXPECT_EQ(QToolTip::text(), u"Waiting to sync"_s);
    }
    // These steps reorder, filter, select and finally empty the list while the model is being
    // checked. They have no expectations of their own apart from the row count at the end.
    sortBy(u"name"_s);
    type(u"vaultSearch"_s, u"s"_s);
    click(u"vaultCompareAction"_s);
    clickCard(0);
    set(vsList, std::vector<Knife>{});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(VaultScreenTest, ACarriedPiecesThumbnailIsFetchedOnceAcrossTenSearchKeystrokes) {
    appCoverFetch = true;
    std::vector<Knife> list = threePieces();
    // A fourth piece in another category, so the carry card shows a flashlight beside the knives.
    list.push_back(piece(u"d04"_s, u"Olight"_s, u"i3T"_s, u"flashlight"_s));
    QStringList paths;
    for (Knife& k : list) {
        const QString path = u"/covers/"_s + k.id + u".jpg"_s;
        backend.server.on(
            "GET", path,
            test::ScriptedResponse{
                200, {{"Content-Type", "image/jpeg"}}, testPhoto(k.id, QColor(0x70, 0x80, 0x90)), {}, false});
        // The full address of the scripted server goes into the piece, so the screen's own image
        // client really requests it and the requests can be counted there.
        k.coverImageUrl = backend.server.url().toString() + path;
        paths << path;
    }
    start(list);
    set(vsToday, std::optional<DailyCarry>(DailyCarry{.carryDate = u"2026-03-04"_s,
                                                      .itemIds = {u"a01"_s, u"b02"_s, u"c03"_s, u"d04"_s}}));
    const auto thumbnailsShowCovers = [&] {
        for (const Knife& k : list) {
            // Drawing the card anew can leave several widgets of one name in the tree. The last
            // one found is used, since children added later are listed later.
            const auto found = root().findChildren<DailyCarryThumbnail*>(u"dailyCarryThumbnail-"_s + k.id);
            if (found.isEmpty() || !found.back()->showsCover())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor(thumbnailsShowCovers));
    // Every keystroke draws the carry card anew; its pictures stay those already fetched.
    type(u"vaultSearch"_s, u"chris reev"_s);
    test::drainEvents();
    // The typed text has ten characters, the space included, and leaves c03. The carry card isn't
    // filtered by the search, so all four thumbnails must still show their covers.
    ASSERT_EQ(shownIds(), QStringList{u"c03"_s});
    ASSERT_TRUE(waitFor(thumbnailsShowCovers));
    test::drainEvents();
    // One request per picture after the ten redraws means the later thumbnails were served from
    // what was already loaded.
    for (const QString& path : paths)
        EXPECT_EQ(backend.server.requestsTo(path).size(), 1) << path.toStdString();
    EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen_todays_carry"_s));
}

TEST_F(VaultScreenTest, TheTableGetsItsInputsAndRoutesOpenAndManagedCells) {
    std::vector<SubVault> subVaults{SubVault{.id = u"s1"_s, .name = u"Safe"_s}};
    // The table remembers its sort in the window's preferences.
    prefs->setStringList(kCollectionSortKey, encodeCollectionSort({{.key = u"brand"_s, .ascending = false}}));
    start(threePieces());
    set(vsSubVaults, subVaults);
    click(u"vaultViewSpreadsheet"_s);
    test::drainEvents();
    // The member's id is part of the table's object name. That is how the end of this test tells
    // one member's table from another's.
    auto& table = find<CollectionTable>(u"collection-table-"_s + test::kScriptedMember);
    EXPECT_TRUE(waitFor(
        [&] { return find<QLabel>(u"collection-sort-line"_s).text().startsWith(u"Sort: Brand ↓"_s); }));
    const CollectionTableInputs& inputs = table.inputs();
    QStringList ids;
    for (const auto& item : inputs.items)
        ids << item->id;
    // The card model is empty under the table, so the rows are compared with the ids the
    // controller considers visible.
    EXPECT_EQ(ids, shownIds().isEmpty() ? screen().controller().view().visibleIds() : shownIds());
    EXPECT_EQ(inputs.horizontalController, &find<QScrollBar>(u"vaultHorizontalScrollbar"_s));
    EXPECT_GT(inputs.horizontalController->maximum(), 0) << "the table sets the bottom bar's range";
    EXPECT_EQ(inputs.subVaultNames.value(u"s1"_s), u"Safe"_s);
    // No value means that selection mode is off; an empty list would mean that it is on with
    // nothing picked.
    EXPECT_FALSE(inputs.selectedIds.has_value());
    EXPECT_TRUE(screen().gridModel().items().empty()) << "no cards under the table";

    // "Open row" passes the table's own order.
    const Knife first = *inputs.items.front();
    // A rotated order that differs from the screen's own, so the test fails if the screen sends
    // its list instead of the one the table passes in.
    const QStringList tableOrder{ids[2], ids[0], ids[1]};
    inputs.onOpen(first, tableOrder);
    EXPECT_EQ(went, QStringList{u"/vault/"_s + first.id});
    EXPECT_EQ(wentExtra.toStringList(), tableOrder);

    // Toggling a row does nothing outside selection mode.
    inputs.onToggleSelected(first);
    EXPECT_FALSE(screen().controller().state().selection.has_value());

    // For each column either pushed or sheet is filled. An empty sheet name tells the loop to
    // expect an address, and any other value the sheet that must open.
    struct Case {
        QString column;
        QString pushed; // empty: a sheet opens instead
        QString sheet;
    };
    const Case cases[] = {
        {u"ask_kind"_s, {}, u"crossPostSheet"_s},
        {u"for_sale_at"_s, {}, u"crossPostSheet"_s},
        {u"labels"_s, {}, u"knifeLabelsRow"_s},
        {u"cover_image_shareable"_s, {}, u"collectionPhotoConsent"_s},
        {u"cover_image_url"_s, u"/vault/"_s + first.id + u"/photos"_s, {}},
        {u"notes"_s, u"/vault/"_s + first.id + u"/edit"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column.toStdString());
        // Emptied for each case, so an address from the previous column can't count for this one.
        pushed.clear();
        table.inputs().onManagedField(first, c.column);
        test::drainEvents();
        if (c.sheet.isEmpty()) {
            EXPECT_EQ(pushed, QStringList{c.pushed});
        } else {
            EXPECT_TRUE(pushed.isEmpty());
            ASSERT_TRUE(waitFor([&] { return shown(c.sheet); }));
            // Escape goes to the focused widget, as a real key would, and to the root if nothing
            // has the focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &root(),
                            Qt::Key_Escape);
            // The sheet must be gone before the next column is tried: two columns open the same
            // sheet, and a leftover one would satisfy the next wait by itself.
            EXPECT_TRUE(waitFor([&] { return !shown(c.sheet); }));
        }
    }

    // The row save refuses another member's row.
    Knife foreign = first;
    foreign.userId = u"22222222-2222-4222-8222-222222222222"_s;
    // The save runs as a task, so the refusal surfaces as an exception once the task is run to its
    // end. The row differs from a valid one only in its owner.
    EXPECT_THROW(test::runTask(table.inputs().onSaveRow(foreign, Json::object())), CollectionSaveAborted);

    // Another member gets a fresh table under its own key.
    const QString other = u"22222222-2222-4222-8222-222222222222"_s;
    set(vsMember, std::optional<QString>(other));
    // From here on the earlier references to the table and its inputs point at the former member's
    // table, which is replaced, so they must not be used any more.
    ASSERT_TRUE(waitFor(
        [&] { return !root().findChildren<CollectionTable*>(u"collection-table-"_s + other).isEmpty(); }));
    EXPECT_TRUE(
        root().findChildren<CollectionTable*>(u"collection-table-"_s + test::kScriptedMember).isEmpty());
}

TEST_F(VaultScreenTest, EditingInTheTableFreezesTheSwitchAndTheLeaveGuardHoldsTheMember) {
    // Set up by hand instead of through start(), because here the router has to create the screen
    // as one of its pages.
    container = std::make_unique<ProviderContainer>(overrides());
    container->notifier(vsList).setState(threePieces());
    Route vault = routes::page(u"/vault"_s, u"VaultScreen"_s);
    // Returning a text refuses the move and gives the reason to show; returning nothing lets it
    // pass. The guard reads the shared editing flag, so the table and the router need not know of
    // each other.
    vault.leaveGuard = [this](const RouteMatch&, const RouteMatch&) -> std::optional<QString> {
        if (container->read(collectionEditingProvider))
            return kVaultLeaveNotice;
        return std::nullopt;
    };
    // Two branches are needed so that there is another place to go to. The second has no screen
    // registered; in this test the router doesn't leave the first.
    std::vector<std::vector<Route>> branches(2);
    branches[0].push_back(std::move(vault));
    branches[1].push_back(routes::page(u"/community"_s, u"CommunityScreen"_s));
    RouterOptions routerOptions;
    routerOptions.initialLocation = u"/vault"_s;
    routerOptions.errorPage = [](const RouteLocation& location) { return routeNotFoundPage(location, {}); };
    auto router = std::make_shared<Router>(RouteTable({}, std::move(branches)), routerOptions);
    router->start();
    ScreenRegistry registry;
    registry.add(u"VaultScreen"_s,
                 [this](const PageDescription&, ProviderContainer& c, QWidget* parent) -> QWidget* {
                     // The screen gets the same recording callbacks as in the other tests but is
                     // created by the registry with a parent, so the view owns it.
                     return new VaultScreen(c, std::nullopt, options(), parent);
                 });
    auto& view = show(std::make_unique<RouterView>(router, *container, std::move(registry)));
    view.resize(test::kGalleryWidth, test::kGalleryHeight);
    test::drainEvents();
    auto* vaultScreen = view.findChild<VaultScreen*>();
    ASSERT_NE(vaultScreen, nullptr);
    vaultScreen->controller().setTableView(true);
    test::drainEvents();
    auto* table = view.findChild<CollectionTable*>();
    ASSERT_NE(table, nullptr);
    // Reports the start of editing through the table's own callback, which is the link under test;
    // no cell has to be edited for it.
    table->inputs().onEditingChanged(true);
    test::drainEvents();
    EXPECT_TRUE(container->read(collectionEditingProvider));
    EXPECT_FALSE(find<QPushButton>(u"vaultViewCards"_s).isEnabled());
    EXPECT_TRUE(shown(u"vaultEditingNote"_s));

    router->go(u"/community"_s);
    test::drainEvents();
    // The location is unchanged after the refused move, and the notice below tells the user why.
    EXPECT_EQ(router->location(), u"/vault"_s);
    EXPECT_EQ(SnackBarHost::find(&view)->currentText(),
              u"Save or cancel your collection row before leaving."_s);

    table->inputs().onEditingChanged(false);
    test::drainEvents();
    EXPECT_FALSE(container->read(collectionEditingProvider));
    EXPECT_TRUE(find<QPushButton>(u"vaultViewCards"_s).isEnabled());
}

TEST_F(VaultScreenTest, TheNotificationsOfferAsksOnceAfterTwoSeconds) {
    // Must be set before the clock moves, as the screen asks for this answer when the two seconds
    // are up.
    offerAnswer = true;
    start(threePieces());
    EXPECT_EQ(offerMarked, 0);
    clock.advance(2s);
    ASSERT_TRUE(waitFor([&] { return shown(u"vaultOfferEnable"_s); }));
    EXPECT_EQ(offerMarked, 1);
    click(u"vaultOfferEnable"_s);
    ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
    // The fake reports failure after counting the call, so one click leads to one attempt and then
    // to the failure text.
    EXPECT_EQ(enableCalls, 1);
    EXPECT_EQ(snackText(), pushEnableFailureMessage);
}

TEST_F(VaultScreenTest, TheNotificationsOfferCountsItsTwoSecondsFromTheWindowsFirstFrame) {
    offerAnswer = true;
    start(threePieces(), std::nullopt, ListMode::Data, false);
    clock.advance(2s);
    test::drainEvents();
    // The two seconds that passed before the first frame don't count, so nothing has been asked
    // yet.
    EXPECT_EQ(offerMarked, 0);
    EXPECT_FALSE(shown(u"vaultOfferEnable"_s));

    set(firstFrameDrawnProvider, true);
    // Still zero right after the first frame: the earlier time isn't credited, and a full two
    // seconds must pass from here.
    EXPECT_EQ(offerMarked, 0);
    clock.advance(2s);
    ASSERT_TRUE(waitFor([&] { return shown(u"vaultOfferEnable"_s); }));
    EXPECT_EQ(offerMarked, 1);
}

TEST_F(VaultScreenTest, NoOfferWhenThePushServiceSaysNo) {
    start(threePieces());
    clock.advance(2s);
    test::drainEvents();
    // A declined offer must not be marked as shown either, since the mark belongs to an offer the
    // member has seen.
    EXPECT_EQ(offerMarked, 0);
    EXPECT_FALSE(shown(u"vaultOfferEnable"_s));
}

// A dozen pieces of every kind: photos, doodles, favourites, a queued write, steels, a contest win.
std::vector<Knife> demoCollection(QHash<QString, QByteArray>& photos) {
    // One piece in short form. An absent value stands for a piece that hasn't been valued, and an
    // invalid colour for one without a photo, whose card shows a doodle.
    struct Row {
        const char16_t* id;
        const char16_t* brand;
        const char16_t* model;
        const char16_t* category;
        const char16_t* steel;
        const char16_t* handle;
        double price;
        std::optional<double> value;
        int quantity;
        bool favorite;
        QColor photo; // invalid: no photo
    };
    const Row rows[] = {
        {u"k01", u"Chris Reeve", u"Large Sebenza 31 Insingo", u"knife", u"S45VN", u"Titanium", 475, 520, 1,
         true, QColor(0x9A, 0x7B, 0x52)},
        {u"k02", u"Spyderco", u"Paramilitary 3", u"knife", u"CPM S45VN", u"G10", 165, 150, 1, false,
         QColor()},
        {u"k03", u"Benchmade", u"Bugout 535", u"knife", u"S30V", u"Grivory", 150, std::nullopt, 2, false,
         QColor(0x40, 0x70, 0x90)},
        {u"k04", u"Hinderer", u"XM-18 3.5\" Slicer", u"knife", u"20CV", u"Titanium", 425, 610, 1, true,
         QColor()},
        {u"k05", u"Olight", u"Warrior Mini 3", u"flashlight", u"", u"Aluminum", 90, 85, 1, false,
         QColor(0x30, 0x60, 0x50)},
        {u"k06", u"Microtech", u"Ultratech Bayonet", u"knife", u"M390", u"Aluminum", 300, 340, 1, false,
         QColor()},
        {u"k07", u"Zero Tolerance", u"0562CF Hinderer Design", u"knife", u"20CV", u"Carbon Fiber", 240, 210,
         1, false, QColor(0x70, 0x40, 0x38)},
        {u"k08", u"Victorinox", u"Cadet Alox", u"knife", u"unknown", u"Aluminum", 35, 35, 3, false, QColor()},
        {u"k09", u"Leatherman", u"Arc", u"multitool", u"MagnaCut", u"", 230, 215, 1, true, QColor()},
        {u"k10", u"Kizer", u"Drop Bear", u"knife", u"154CM", u"Micarta", 80, 70, 1, false,
         QColor(0x55, 0x55, 0x70)},
        {u"k11", u"Grimsmo", u"Norseman", u"knife", u"RWL-34", u"Titanium", 900, 1400, 1, true, QColor()},
        {u"k12", u"Civivi", u"Elementum", u"knife", u"D2", u"Ebony", 55, std::nullopt, 1, false, QColor()},
    };
    std::vector<Knife> out;
    for (const Row& row : rows) {
        Knife k = piece(QString::fromUtf16(row.id), QString::fromUtf16(row.brand),
                        QString::fromUtf16(row.model), QString::fromUtf16(row.category));
        k.bladeSteel = QString::fromUtf16(row.steel);
        // An empty handle leaves the field unset, as for k09, while the steel is copied even when
        // it is empty or "unknown", so the cards also meet those texts.
        if (const QString handle = QString::fromUtf16(row.handle); !handle.isEmpty())
            k.handleMaterial = handle;
        k.purchasePrice = row.price;
        k.currentValue = row.value;
        k.quantity = row.quantity;
        k.isFavorite = row.favorite;
        if (row.photo.isValid()) {
            // Besides filling the piece, this puts the picture's bytes into the caller's map. Pass
            // the fixture's photos, or the covers won't be found when the screen fetches them.
            const QString url = u"https://example.test/covers/"_s + k.id + u".jpg"_s;
            k.coverImageUrl = url;
            photos.insert(url, testPhoto(k.id, row.photo));
        }
        out.push_back(std::move(k));
    }
    // These positions count from zero in the table above: 10 is k11 and 3 is k04. Inserting or
    // moving rows there moves the prize and the labels to other pieces.
    out[10].bestInShowWeek = u"2026-02-09"_s;
    out[3].labels = {KnifeLabel{.id = u"l1"_s, .name = u"Grail"_s, .color = u"amber"_s}};
    out[10].labels = {KnifeLabel{.id = u"l1"_s, .name = u"Grail"_s, .color = u"amber"_s}};
    return out;
}

// As many pieces as the demo member's vault: the demo collection three times over.
std::vector<Knife> demoVault(QHash<QString, QByteArray>& photos) {
    // Three rounds of twelve give 36 pieces. The round is added to the id, as in "k01-0" to
    // "k01-2", to keep ids distinct, while cover URLs and dates were set before that, so copies of
    // a piece share them.
    std::vector<Knife> many;
    for (int round = 0; round < 3; ++round) {
        for (Knife k : demoCollection(photos)) {
            k.id = k.id + u"-"_s + QString::number(round);
            many.push_back(std::move(k));
        }
    }
    return many;
}

TEST_F(VaultScreenTest, GalleryShots) {
    std::vector<Knife> demo = demoCollection(photos);
    start(demo);
    VaultMutation queued;
    queued.id = u"k06"_s;
    set(vsOutbox, std::vector<VaultMutation>{queued});
    set(vsSubVaults, std::vector<SubVault>{SubVault{.id = u"s1"_s, .name = u"Safe queen"_s},
                                           SubVault{.id = u"s2"_s, .name = u"Daily rotation"_s}});
    // Every photo decoded before the shot.
    for (int row = 0; row < screen().gridModel().rowCount(); ++row)
        (void)screen().gridModel().index(row).data(KnifeGridModel::CoverRole);
    // Asking for the covers above starts their loading. The wait ends once each piece with a URL
    // has an image, so no shot is taken with pictures half arrived.
    ASSERT_TRUE(waitFor([&] {
        for (int row = 0; row < screen().gridModel().rowCount(); ++row) {
            const auto item = screen().gridModel().items()[row];
            if (item->coverImageUrl &&
                screen().gridModel().index(row).data(KnifeGridModel::CoverRole).value<QImage>().isNull())
                return false;
        }
        return true;
    }));
    EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen"_s));
    screen().grid().verticalScrollBar()->setValue(screen().grid().verticalScrollBar()->maximum());
    EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen_scrolled"_s));
    screen().grid().verticalScrollBar()->setValue(0);

    click(u"vaultCompareAction"_s);
    clickCard(0);
    clickCard(3);
    EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen_selection"_s));
    click(u"vaultCancelSelection"_s);

    click(u"vaultViewSpreadsheet"_s);
    test::drainEvents();
    EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen_table"_s));
    // Scrolled down through the rows, the column headers stay at the top of the page's view.
    QWidget* page = screen().grid().viewport();
    const auto* header = find<QTableView>(u"collection-grid"_s).horizontalHeader();
    // Noted before scrolling, because the last check compares with it to see that the headers
    // return to their normal place.
    const int before = header->mapTo(page, QPoint()).y();
    EXPECT_GT(before, 0);
    // Scrolls two header heights past the point where the headers reach the top. Left to move with
    // the page they would stand at minus two heights; pinned, they stand at 0.
    screen().grid().verticalScrollBar()->setValue(before + 2 * header->height());
    test::drainEvents();
    EXPECT_EQ(header->mapTo(page, QPoint()).y(), 0);
    EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen_table_header_pinned"_s));
    screen().grid().verticalScrollBar()->setValue(0);
    test::drainEvents();
    EXPECT_EQ(header->mapTo(page, QPoint()).y(), before) << "back in its place at the table's top";
    screen().grid().verticalScrollBar()->setValue(screen().grid().verticalScrollBar()->maximum());
    EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen_table_scrolled"_s));
}

TEST_F(VaultScreenTest, TheUpcomingShowsBannerSitsUnderTheHeaderAndOpensTheShow) {
    std::vector<Knife> demo = demoCollection(photos);
    start(demo);
    EXPECT_EQ(root().findChildren<QWidget*>(u"upcomingShowsBanner"_s).size(), 1);
    // The banner is there from the start but hidden while no show is coming, so the layout gives
    // it no room.
    EXPECT_FALSE(find(u"upcomingShowsBanner"_s).isVisible()) << "no show coming: no space taken";
    // Makes a show that starts a number of days from today, so the test doesn't grow out of date.
    // The real date is used here and not the manual clock.
    const auto upcoming = [](const QString& id, const QString& name, int inDays, std::int64_t exhibitors) {
        Show show;
        show.id = id;
        show.name = name;
        show.location = u"Atlanta, GA"_s;
        // The window has no backend client: the banner counts from the system's today.
        show.startDate =
            localDateOf(Timestamp::fromQDateTime(QDateTime::currentDateTimeUtc())).addDays(inDays);
        return UpcomingShow{.show = show, .exhibitorCount = exhibitors};
    };
    set(vsUpcoming, std::vector<UpcomingShow>{upcoming(u"s1"_s, u"Blade Show"_s, 12, 3),
                                              upcoming(u"s2"_s, u"Gulf Coast Blade Meet"_s, 20, 1),
                                              upcoming(u"s3"_s, u"Northwest Knife Expo"_s, 27, 2)});
    ASSERT_TRUE(waitFor([&] { return find(u"upcomingShowsBanner"_s).isVisible(); }));
    for (int row = 0; row < screen().gridModel().rowCount(); ++row)
        (void)screen().gridModel().index(row).data(KnifeGridModel::CoverRole);
    test::drainEvents(20);
    EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen_upcoming_show"_s));
    click(u"upcomingShowsBannerOpen"_s);
    // The first of the three shows, 12 days away, is the one that opens. Reading the last entry
    // with value() gives an empty text instead of failing hard if nothing was opened.
    EXPECT_EQ(went.value(went.size() - 1), u"/shows/s1"_s);
}

// The demo vault's look in the two small windows members use: many cards, labels and sub-vaults.
TEST_F(VaultScreenTest, GalleryShotsOfSmallWindows) {
    std::vector<Knife> many = demoVault(photos);
    // Gives the twelve pieces of the first round a label of their own. With the shared "Grail"
    // that makes thirteen labels, enough for the filter sheet to show the search field used below.
    for (int i = 0; i < 12; ++i)
        many[i].labels.push_back(
            KnifeLabel{u"m"_s + QString::number(i), u"Label "_s + QString::number(i), u"slate"_s});
    start(many);
    set(vsSubVaults, std::vector<SubVault>{SubVault{.id = u"s1"_s, .name = u"Safe queen"_s},
                                           SubVault{.id = u"s2"_s, .name = u"Daily rotation"_s}});
    for (const QSize size : {QSize(1280, 720), QSize(1024, 700)}) {
        const QString suffix =
            u"_"_s + QString::number(size.width()) + u"x"_s + QString::number(size.height());
        EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen"_s + suffix, size));
        click(u"vaultLabelFilter"_s);
        ASSERT_TRUE(waitFor([&] { return shown(u"labelFilterSheet"_s); }));
        EXPECT_TRUE(test::renderGalleryShot(root(), u"vault_label_filter"_s + suffix, size));
        press(u"labelFilterSearch"_s, Qt::Key_Escape);
        // The sheet has to be gone before the next size, because the loop clicks the button behind
        // it again.
        ASSERT_TRUE(waitFor([&] { return !shown(u"labelFilterSheet"_s); }));
    }
}

// Assistive technology's toggle filters as a click does: a category chip, a row of the label
// filter and the favourites button.
TEST_F(VaultScreenTest, AccessibleTogglesFilterAsClicksDo) {
    std::vector<Knife> list = threePieces();
    list[1].category = u"flashlight"_s;
    list[1].isFavorite = true;
    list[0].labels = {KnifeLabel{.id = u"l1"_s, .name = u"Grail"_s, .color = u"amber"_s}};
    start(list);
    // Looks the widget up on each call, so it also works after a toggle has rebuilt the row. An
    // ASSERT in here leaves just this function, so the expectations after the call still run.
    const auto toggle = [&](const QString& key) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&find(key));
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->actionInterface(), nullptr);
        // The action has to be offered under its standard name before it is run; assistive tools
        // pick actions from that list.
        ASSERT_TRUE(
            face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()))
            << key.toStdString();
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        test::drainEvents();
    };

    toggle(u"vaultCategory-flashlight"_s);
    EXPECT_EQ(screen().controller().state().selectedCategory, u"flashlight"_s);
    EXPECT_EQ(shownIds(), QStringList{u"b02"_s});
    toggle(u"vaultCategory-all"_s);
    EXPECT_EQ(shownIds().size(), 3);

    toggle(u"vaultFavoritesOnly"_s);
    EXPECT_TRUE(screen().controller().state().favoritesOnly);
    EXPECT_TRUE(find<QToolButton>(u"vaultFavoritesOnly"_s).isChecked());
    EXPECT_EQ(shownIds(), QStringList{u"b02"_s});
    click(u"vaultFavoritesOnly"_s); // a click still turns it off, once
    EXPECT_FALSE(screen().controller().state().favoritesOnly);
    EXPECT_EQ(shownIds().size(), 3);

    click(u"vaultLabelFilter"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"labelFilter-l1"_s); }));
    toggle(u"labelFilter-l1"_s);
    EXPECT_EQ(screen().controller().state().labelFilter, QStringList{u"l1"_s});
    EXPECT_EQ(shownIds(), QStringList{u"a01"_s});
    // The row must be on show again after the first toggle, as the second looks it up by name to
    // switch the label back off.
    ASSERT_TRUE(waitFor([&] { return shown(u"labelFilter-l1"_s); }));
    toggle(u"labelFilter-l1"_s);
    EXPECT_TRUE(screen().controller().state().labelFilter.isEmpty());
}

// The painted cards are children of the grid to assistive technology, named after their items,
// described by what they show, and pressed open; in selection mode a press picks.
TEST_F(VaultScreenTest, TheGridsCardsAreAccessibleChildrenThatOpenOnPress) {
    start(threePieces());
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&screen().grid());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::List);
    EXPECT_EQ(grid->text(QAccessible::Name), u"Your collection"_s);
    QList<QAccessibleInterface*> cards;
    QStringList names;
    // The grid's accessible children are a mix of header controls and cards. Every child must
    // agree with its parent on where it stands, but just the list items are collected as cards.
    for (int i = 0; i < grid->childCount(); ++i) {
        QAccessibleInterface* child = grid->child(i);
        ASSERT_NE(child, nullptr) << i;
        EXPECT_EQ(child->parent(), grid);
        EXPECT_EQ(grid->indexOfChild(child), i);
        if (child->role() != QAccessible::ListItem)
            continue;
        cards << child;
        names << child->text(QAccessible::Name);
    }
    const QStringList ids = shownIds();
    ASSERT_EQ(cards.size(), 3);
    // Names follow the grid's newest-first order, c03, b02, a01, and are made of brand and model.
    EXPECT_EQ(names, (QStringList{u"Chris Reeve Sebenza 31"_s, u"Spyderco Para 3"_s, u"Benchmade Bugout"_s}))
        << "in the grid's order: " << ids.join(u',').toStdString();
    EXPECT_EQ(cards[0]->text(QAccessible::Description), u"$450"_s);
    // The same object each time it is asked for; the header's controls stay reachable.
    EXPECT_EQ(grid->child(grid->indexOfChild(cards[1])), cards[1]);
    EXPECT_NE(cards[1]->rect().width(), 0);
    // The lookup by position works in screen coordinates, which is also what rect() gives, so the
    // centre of a card must lead back to the same card.
    EXPECT_EQ(grid->childAt(cards[1]->rect().center().x(), cards[1]->rect().center().y()), cards[1]);
    bool searchFound = false;
    // Climbs from the search field through its parents until there are none left; meeting the grid
    // on the way proves that the field belongs to its tree.
    for (QAccessibleInterface* at = QAccessible::queryAccessibleInterface(&find(u"vaultSearch"_s)); at;
         at = at->parent())
        searchFound = searchFound || at == grid;
    EXPECT_TRUE(searchFound) << "the search field lies under the grid's tree";

    ASSERT_NE(cards[1]->actionInterface(), nullptr);
    EXPECT_EQ(cards[1]->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    cards[1]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    test::drainEvents();
    ASSERT_EQ(went.size(), 1);
    EXPECT_EQ(went.front(), u"/vault/"_s + ids[1]);
    // A press sends the same sibling list as a mouse click does, so both ways open the detail with
    // the same neighbours.
    EXPECT_EQ(wentExtra.toStringList(), ids);

    click(u"vaultCompareAction"_s);
    QAccessibleInterface* first = grid->child(grid->indexOfChild(cards[0]));
    ASSERT_NE(first, nullptr);
    // In selection mode a card becomes checkable, and its checked state must follow the selection
    // after the press.
    EXPECT_TRUE(first->state().checkable);
    EXPECT_FALSE(first->state().checked);
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    test::drainEvents();
    EXPECT_EQ(screen().controller().state().selection, QStringList{ids[0]});
    EXPECT_TRUE(first->state().checked);
    EXPECT_EQ(went.size(), 1) << "a press in selection mode opens nothing";

    // Another list: the cards are the new items.
    set(vsList, std::vector<Knife>{piece(u"z09"_s, u"Kizer"_s, u"Drop Bear"_s)});
    ASSERT_TRUE(waitFor([&] { return shownIds() == QStringList{u"z09"_s}; }));
    // The cards are collected afresh, because the earlier pointers belong to pieces that are no
    // longer in the list and must not be used after the change.
    QStringList after;
    for (int i = 0; i < grid->childCount(); ++i)
        if (grid->child(i)->role() == QAccessible::ListItem)
            after << grid->child(i)->text(QAccessible::Name);
    EXPECT_EQ(after, QStringList{u"Kizer Drop Bear"_s});
}

// In the small windows members use, the floating buttons cover neither the controls nor a card,
// and at 1280x720 the first row of cards shows whole without scrolling.
TEST_F(VaultScreenTest, FloatingButtonsLeaveControlsAndCardsFree) {
    std::vector<Knife> many = demoVault(photos);
    start(many);
    // Brings a widget's rectangle into the screen's coordinates. Rectangles with different parents
    // couldn't be compared otherwise.
    const auto inScreen = [&](const QWidget& widget) {
        return QRect(widget.mapTo(&screen(), QPoint()), widget.size());
    };
    for (const QSize size : {QSize(1280, 720), QSize(1024, 700), QSize(1280, 800)}) {
        // Packs both sides of the size into one readable number for failure messages: 1280 by 720
        // becomes 12800720.
        SCOPED_TRACE(size.width() * 10000 + size.height());
        screen().resize(size);
        test::drainEvents();
        KnifeGridView& grid = screen().grid();
        for (const QString& key : {u"vazezFab"_s, u"vaultAddFab"_s}) {
            const QRect fab = inScreen(find(key));
            for (const QString& control : {u"vaultLabelFilter"_s, u"vaultSort"_s, u"vaultSearch"_s,
                                           u"vaultStatusLine"_s, u"vaultFavoritesOnly"_s})
                EXPECT_FALSE(fab.intersects(inScreen(find(control))))
                    << key.toStdString() << " over " << control.toStdString();
            for (int row = 0; row < grid.model()->rowCount(); ++row) {
                // The grid gives card rectangles relative to its viewport, so they are moved by
                // the viewport's place on the screen before being compared with the button.
                const QRect card = grid.visualRect(grid.model()->index(row, 0))
                                       .translated(grid.viewport()->mapTo(&screen(), QPoint()));
                EXPECT_FALSE(fab.intersects(card)) << key.toStdString() << " over card " << row;
            }
        }
        // Asked at this size alone; the other sizes check just the overlaps.
        if (size == QSize(1280, 720)) {
            const QRect first = grid.visualRect(grid.model()->index(0, 0));
            EXPECT_TRUE(grid.viewport()->rect().contains(first))
                << "first card at " << first.top() << ".." << first.bottom() << " of "
                << grid.viewport()->height();
        }
    }
}

TEST_F(VaultScreenTest, GalleryShotsOfTheStates) {
    start({}, std::nullopt, ListMode::Fails);
    ASSERT_TRUE(waitFor([&] { return shown(u"errorState"_s); }));
    EXPECT_TRUE(test::renderGalleryShot(screen(), u"vault_screen_error"_s));
}

TEST_F(VaultScreenTest, TabFollowsTheReadingOrder) {
    std::vector<Knife> list = threePieces();
    // The second category, the label and the sub-vault bring up each optional row, so the whole
    // order can be checked in one pass.
    list[1].category = u"flashlight"_s;
    list[0].labels = {KnifeLabel{.id = u"l1"_s, .name = u"Grail"_s, .color = u"amber"_s}};
    start(list);
    set(vsSubVaults, std::vector<SubVault>{SubVault{.id = u"s1"_s, .name = u"Safe"_s}});
    // On, off and on again: the label ends up active, and its chip has been created a second time
    // after the other widgets, where a careless tab order would put it last.
    screen().controller().toggleLabel(u"l1"_s);
    screen().controller().toggleLabel(u"l1"_s); // the chip row is made anew, the order still holds
    screen().controller().toggleLabel(u"l1"_s);
    test::drainEvents();
    QStringList chain;
    QWidget* at = &find(u"collectionWishlistToggle-collection"_s);
    // Nineteen steps, one for each name expected below, so a control added to the tab order has to
    // be entered in the list and counted here.
    for (int i = 0; i < 19; ++i) {
        chain << at->objectName();
        // Qt's focus chain links widgets that Tab would pass over as well, so hidden, disabled and
        // non-tab ones are skipped here as the key would.
        do
            at = at->nextInFocusChain();
        while (!(at->isVisible() && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus)));
    }
    EXPECT_EQ(chain,
              (QStringList{u"collectionWishlistToggle-collection"_s, u"collectionWishlistToggle-wishlist"_s,
                           u"vaultCompareAction"_s, u"vaultViewCards"_s, u"vaultViewSpreadsheet"_s,
                           u"vaultSubVaultCollection"_s, u"vaultSubVault-s1"_s, u"vaultSubVaultManage"_s,
                           u"vaultSearch"_s, u"vaultFavoritesOnly"_s, u"vaultLabelFilter"_s, u"vaultSort"_s,
                           u"vaultCategory-all"_s, u"vaultCategory-knife"_s, u"vaultCategory-flashlight"_s,
                           u"vaultLabelsToggle"_s, u"vaultLabelChip-l1"_s, u"vaultGrid"_s, u"vazezFab"_s}));
}

TEST_F(VaultScreenTest, ToolsMenuEnablesEntriesByStateAndRoutesByGoOrPush) {
    start(threePieces());
    auto entries = toolsEntries();
    EXPECT_EQ(entries.size(), 17);
    struct Case {
        // Both columns are checked with nothing running. "export-selected" goes from disabled to
        // enabled once a piece is picked, while "export" stays enabled throughout.
        const char* value;
        bool outside; // enabled outside selection mode
        bool picked;  // enabled with one piece selected
    };
    const Case cases[] = {
        {"export", true, true},           {"export-selected", false, true}, {"report", true, true},
        {"report-selected", false, true}, {"ai-tools", true, true},         {"selected-labels", false, true},
        {"selected-delete", false, true}, {"catalog", true, true},          {"refresh", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entries.value(QString::fromUtf8(c.value))->isEnabled(), c.outside) << c.value;
    choose(u"compare"_s);
    clickCard(0);
    // The menu is filled anew on opening, so the entries must be fetched again after each change
    // of state before their flags mean anything.
    entries = toolsEntries();
    for (const Case& c : cases)
        EXPECT_EQ(entries.value(QString::fromUtf8(c.value))->isEnabled(), c.picked) << c.value;
    screen().controller().setBulkRunning(true);
    entries = toolsEntries();
    // While a bulk task runs, entries that would start another are off, but exporting the
    // selection stays possible.
    EXPECT_FALSE(entries.value(u"ai-tools"_s)->isEnabled());
    EXPECT_FALSE(entries.value(u"selected-delete"_s)->isEnabled());
    EXPECT_TRUE(entries.value(u"export-selected"_s)->isEnabled());
    screen().controller().setBulkRunning(false);

    // Choosing "Select pieces / compare" again starts over with nothing picked.
    choose(u"compare"_s);
    // An empty list and not an absent one: selection mode is still on, with nothing picked.
    EXPECT_EQ(screen().controller().state().selection, QStringList());

    choose(u"sold"_s);
    choose(u"loans"_s);
    choose(u"trash"_s);
    choose(u"catalog"_s);
    // Sold and trash replace the location, while loans and the catalogue are pushed on top, so the
    // four land in two separate records.
    EXPECT_EQ(went, (QStringList{u"/vault/sold"_s, u"/vault/trash"_s}));
    EXPECT_EQ(pushed, (QStringList{u"/loans"_s, u"/vault/catalog"_s}));
}

TEST_F(VaultScreenTest, CsvExportWritesTheMarkedFileUnderTheLocalDateAndIgnoresASecondExport) {
    start(threePieces());
    // The process id in the name keeps test runs at the same time from writing into one folder.
    QDir folder(
        QDir::temp().filePath(u"vault-export-"_s + QString::number(QCoreApplication::applicationPid())));
    folder.mkpath(u"."_s);
    const QString path = folder.filePath(u"out.csv"_s);
    QFile::remove(path);

    choose(u"export"_s);
    ASSERT_EQ(dialogs->openDialogs(), 1);
    const auto& request = dialogs->requests().back();
    // The expected day is the clock's UTC time turned into local time. Close to midnight the two
    // can be different days, and the file name must carry the local one.
    const QDate today = clock.nowUtc().toQDateTime().toLocalTime().date();
    EXPECT_EQ(request.suggestedName, u"dadav-collection-"_s + today.toString(u"yyyy-MM-dd"_s) + u".csv"_s);
    ASSERT_EQ(request.groups.size(), 1u);
    EXPECT_EQ(request.groups[0].label, u"CSV spreadsheet"_s);
    // The dialog hasn't been answered yet, so the export counts as running already while the
    // member is choosing a file.
    EXPECT_TRUE(screen().controller().state().exporting);
    EXPECT_FALSE(toolsEntries().value(u"export"_s)->isEnabled());
    // A second export meanwhile opens nothing.
    choose(u"compare"_s);
    clickCard(0);
    choose(u"export-selected"_s);
    EXPECT_EQ(dialogs->openDialogs(), 1);

    ASSERT_TRUE(dialogs->answer({path}));
    test::drainEvents();
    ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), u"Collection CSV exported."_s);
    EXPECT_FALSE(screen().controller().state().exporting);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file starts with the UTF-8 byte order mark. The literal is split after it because the c
    // and a of "category" are hex digits and would be read as part of the last escape.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"
                                 "category,brand,model,"));
    // A header and three pieces make four lines with three breaks between them, so the last line
    // ends without one.
    EXPECT_EQ(bytes.count("\r\n"), 3);

    // Cancelled: nothing written, nothing said.
    QFile::remove(path);
    choose(u"export-selected"_s);
    // The first 26 characters are exactly the fixed part of the name,
    // "dadav-collection-selected-"; the date after it was checked with the full export.
    ASSERT_EQ(dialogs->requests().back().suggestedName.left(26), u"dadav-collection-selected-"_s);
    ASSERT_TRUE(dialogs->cancel());
    test::drainEvents();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(screen().controller().state().exporting);
    folder.removeRecursively();
}

TEST_F(VaultScreenTest, BulkLabelsWithoutACatalogueFailWithTheStateText) {
    start(threePieces());
    choose(u"compare"_s);
    clickCard(0);
    // The label catalogue in overrides() is empty, so there is nothing to choose from and the
    // action ends in the error text.
    choose(u"selected-labels"_s);
    ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
    // The sentence's own full stop and the suffix's run together.
    EXPECT_EQ(snackText(),
              u"Could not finish: Bad state: Create a label in Manage labels first.. Refresh to see any "
              u"saved changes."_s);
    // The flag must be cleared on failure too, or the bulk entries in the tools menu would stay
    // disabled.
    EXPECT_FALSE(screen().controller().state().bulkRunning);
}

TEST_F(VaultScreenTest, AddSheetFollowsTheOnlineFlagWhileOpen) {
    start(threePieces());
    set(vsOnline, false);
    click(u"vaultAddFab"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"addSheet"_s); }));
    // Ways 1 to 6 need the server and are switched off with the reason as their description; way 7
    // is the one that works offline.
    for (int n = 1; n <= 6; ++n) {
        auto& row = find<QPushButton>(u"addOption-"_s + QString::number(n));
        EXPECT_FALSE(row.isEnabled()) << n;
        EXPECT_EQ(row.accessibleDescription(), u"Needs a connection"_s);
    }
    EXPECT_EQ(find<QPushButton>(u"addOption-7"_s).accessibleDescription(),
              u"Works offline \u2014 saves now and syncs later"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vault_add_sheet_offline"_s));
    set(vsOnline, true);
    // The sheet wasn't closed in between, so the rows follow the connection while they are on
    // screen.
    EXPECT_TRUE(find<QPushButton>(u"addOption-5"_s).isEnabled());
    EXPECT_EQ(find<QPushButton>(u"addOption-6"_s).accessibleDescription(),
              u"Paste a product link \u00B7 2 credits"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vault_add_sheet"_s));
    click(u"addOption-5"_s);
    ASSERT_TRUE(waitFor([&] { return !went.isEmpty(); }));
    EXPECT_EQ(went, QStringList{u"/vault/new?catalog=1"_s});
    EXPECT_FALSE(shown(u"addSheet"_s));
}

// At the main window's opening size the add sheet shows all seven ways whole, above the window's
// bottom edge, without scrolling.
TEST_F(VaultScreenTest, AddSheetShowsEveryOptionWholeInTheOpeningWindow) {
    start(threePieces());
    // Only the height is reduced, as that decides whether the seven rows fit.
    root().resize(test::kGalleryWidth, 720);
    test::drainEvents();
    click(u"vaultAddFab"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"addSheet"_s); }));
    test::drainEvents();
    const QWidget& window = *root().window();
    const auto& scroll = find<QScrollArea>(u"bottomSheetScroll"_s);
    // The visible part of the sheet in window coordinates. The rows are mapped the same way below,
    // so contains() can tell whether one is cut off.
    const QRect view(scroll.viewport()->mapTo(&window, QPoint(0, 0)), scroll.viewport()->size());
    // A scroll range of zero means that the content fits completely.
    EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 0);
    for (int n = 1; n <= 7; ++n) {
        const QWidget& row = find(u"addOption-"_s + QString::number(n));
        const QRect at(row.mapTo(&window, QPoint(0, 0)), row.size());
        EXPECT_TRUE(view.contains(at)) << n << ": row " << at.top() << ".." << at.bottom() << ", view "
                                       << view.top() << ".." << view.bottom();
        EXPECT_LE(at.bottom(), window.height()) << n;
    }
}

TEST_F(VaultScreenTest, LabelFilterSearchesFromNineLabelsAndCountsItsClear) {
    std::vector<Knife> list = threePieces();
    // The letter is counted on from A starting at 1, so l1 is "Label B", l2 is "Label C" and l9 is
    // "Label J".
    for (int i = 1; i <= 9; ++i)
        list[0].labels.push_back(
            KnifeLabel{u"l"_s + QString::number(i), u"Label "_s + QChar(u'A' + i), u"slate"_s});
    start(list);
    screen().controller().toggleLabel(u"l1"_s);
    screen().controller().toggleLabel(u"gone"_s); // no longer on any piece: still counted by the clear
    click(u"vaultLabelFilter"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"labelFilterSheet"_s); }));
    EXPECT_EQ(find<QPushButton>(u"labelFilterClear"_s).text(), u"Clear (2)"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vault_label_filter"_s));
    type(u"labelFilterSearch"_s, u"  label c "_s);
    test::drainEvents();
    // The search had blanks around it and small letters, and still finds "Label C", which is l2.
    EXPECT_TRUE(shown(u"labelFilter-l2"_s));
    EXPECT_FALSE(shown(u"labelFilter-l1"_s));
    click(u"labelFilter-l2"_s);
    test::drainEvents();
    // The new label is added at the end, and the ones hidden by the search stay chosen: searching
    // narrows the rows on show, not the filter.
    EXPECT_EQ(screen().controller().state().labelFilter, (QStringList{u"l1"_s, u"gone"_s, u"l2"_s}));
    type(u"labelFilterSearch"_s, u"zzz"_s);
    test::drainEvents();
    EXPECT_TRUE(shown(u"labelFilterNone"_s));
    click(u"labelFilterClear"_s);
    test::drainEvents();
    EXPECT_TRUE(screen().controller().state().labelFilter.isEmpty());
    EXPECT_FALSE(shown(u"labelFilterClear"_s));
}

TEST_F(VaultScreenTest, SubVaultManagerCreatesRenamesAndDeletesAndStaysOpenOnFailure) {
    start(threePieces());
    set(vsSubVaults, std::vector<SubVault>{SubVault{u"s1"_s, u"Safe"_s}, SubVault{u"s2"_s, u"Bag"_s}});
    ASSERT_TRUE(waitFor([&] { return shown(u"vaultSubVault-s2"_s); }));
    const auto openManager = [&] {
        click(u"vaultSubVaultManage"_s);
        ASSERT_TRUE(waitFor([&] { return shown(u"subVaultManager"_s); }));
    };
    // Answers the name dialog. The present name is selected first so that typing replaces it
    // instead of adding to it.
    const auto answerName = [&](const QString& name) {
        ASSERT_TRUE(waitFor([&] { return shown(u"subVaultName"_s); }));
        auto& field = find<QLineEdit>(u"subVaultName"_s);
        field.selectAll();
        type(u"subVaultName"_s, name);
        click(u"dialogConfirm"_s);
        test::drainEvents();
    };
    openManager();
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vault_sub_vault_manager"_s));
    // An unchanged name sends nothing and leaves the sheet open.
    click(u"subVaultRename-s1"_s);
    answerName(u"Safe"_s);
    // Confirming with the same name must not reach the server, so the scripted address has seen no
    // request at all.
    EXPECT_TRUE(backend.server.requestsTo(u"/rest/v1/sub_vaults"_s).isEmpty());
    EXPECT_TRUE(shown(u"subVaultManager"_s));

    // A refused rename: silent, still open.
    backend.server.on("PATCH", u"/rest/v1/sub_vaults"_s,
                      test::ScriptedResponse::json(500, R"({"message":"down"})"));
    click(u"subVaultRename-s1"_s);
    answerName(u"safe"_s);
    // "safe" differs from "Safe" just in its capital and still counts as a change, so this time a
    // request goes out. Waiting for it makes sure that the silence checked next comes after the
    // refusal.
    ASSERT_TRUE(waitFor([&] { return !backend.server.requestsTo(u"/rest/v1/sub_vaults"_s).isEmpty(); }));
    test::drainEvents();
    EXPECT_TRUE(shown(u"subVaultManager"_s));
    EXPECT_TRUE(snackText().isEmpty());

    // Deleting the chosen sub-vault returns the screen to Collection and closes the sheet.
    click(u"vaultSubVault-s2"_s);
    // The sub-vault must be the chosen one before it is deleted, as the reset of the choice is
    // what is checked at the end.
    EXPECT_EQ(screen().controller().state().selectedSubVaultId, u"s2"_s);
    backend.server.on("DELETE", u"/rest/v1/sub_vaults"_s, test::ScriptedResponse::json(200, "[]"));
    backend.server.on("DELETE", u"/rest/v1/sub_vaults"_s, test::ScriptedResponse::json(200, "[]"));
    click(u"subVaultDelete-s2"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"dialogConfirm"_s); }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return !shown(u"subVaultManager"_s); }));
    // No chosen id means the whole collection, so the screen isn't left filtering by a sub-vault
    // that is gone.
    EXPECT_EQ(screen().controller().state().selectedSubVaultId, std::nullopt);
}

TEST_F(VaultScreenTest, CsvExportShowsTheOneDialogRefusal) {
    start(threePieces());
    auto other = pickDesktopFiles(dialogs, {u"csv"_s}); // another dialog of the app is open
    test::drainEvents();
    choose(u"export"_s);
    ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), u"Could not export CSV: Format error: "_s + desktop_file_text::kDialogPending);
    EXPECT_FALSE(screen().controller().state().exporting);
    // Closes the first dialog, so the task still waiting for it can end before the test does.
    dialogs->cancel();
    test::drainEvents();
}

TEST_F(VaultScreenTest, BulkDeleteSendsOnlyListedPiecesAndDropsThemFromTheSelection) {
    start(threePieces());
    choose(u"compare"_s);
    clickCard(0);
    clickCard(1);
    // Three ids are now selected but two of them are in the list, which is the difference this
    // test is about.
    screen().controller().toggleSelected(u"elsewhere"_s); // not in the loaded list
    backend.server.on("DELETE", test::kKnives, [](const test::RecordedRequest& request) {
        // Every id the request names comes back deleted.
        Json rows = Json::array();
        // Decoded first, so the ids can be found as plain text whatever the client escaped in the
        // query.
        const QString query = QUrl::fromPercentEncoding(request.query.toUtf8());
        // The extra id would be reported as deleted too if it were sent, and the message would
        // then say three pieces instead of two.
        for (const QString& id : {u"a01"_s, u"b02"_s, u"c03"_s, u"elsewhere"_s}) {
            if (query.contains(id))
                rows.push_back(Json{{"id", id.toStdString()}});
        }
        return test::ScriptedResponse::json(200, QByteArray::fromStdString(rows.dump()));
    });
    choose(u"selected-delete"_s);
    ASSERT_TRUE(waitFor([&] { return shown(u"dialogConfirm"_s); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vault_bulk_delete"_s));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), u"2 pieces permanently deleted."_s);
    const auto sent = backend.server.requestsTo(test::kKnives);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_FALSE(sent.back().query.contains(u"elsewhere"_s));
    // The piece that wasn't sent stays selected, so selection mode goes on with just that one.
    EXPECT_EQ(screen().controller().state().selection, QStringList{u"elsewhere"_s});
    EXPECT_FALSE(screen().controller().state().bulkRunning);
}

// The valuation banner over a scripted count: each poll takes the next answer (the last repeats);
// an empty list makes every poll fail.
class ValuingBannerTest : public VaultScreenTest {
protected:
    const QString kStatus = u"/api/vault/value-status"_s;

    // Answers the status address from the list, which is copied into the handler; an empty list
    // turns each poll into a server error. Call it before polling starts.
    void script(std::vector<int> answers) {
        backend.server.on("GET", kStatus, [this, answers](const test::RecordedRequest&) {
            if (answers.empty())
                return test::ScriptedResponse::json(500, R"({"error":"down","message":"Down."})");
            // The index stops at the last answer: with 5, 3, 0 the polls get 5, 3, 0, 0 and so on.
            const std::size_t i = std::min(answered++, answers.size() - 1);
            return test::ScriptedResponse::json(200, QByteArray(R"({"unvalued":)") +
                                                         QByteArray::number(answers[i]) + "}");
        });
    }
    // Counts requests that reached the server, so polls answered with an error are included.
    int polls() const { return static_cast<int>(backend.server.requestsTo(kStatus).size()); }
    // Moves the clock on and lets the poll it starts finish.
    void after(std::chrono::milliseconds wait, int expectedPolls) {
        // Move on by one poll at a time. The next wait starts only after the answer has been
        // handled, so one long step wouldn't produce several polls.
        clock.advance(wait);
        EXPECT_TRUE(waitFor([&] { return polls() == expectedPolls; })) << expectedPolls;
        // The answer is handled once the next poll waits or polling ended.
        EXPECT_TRUE(waitFor([&] {
            return expectedPolls == 0 || clock.pendingSleeps() > 0 ||
                   banner().phase() == BackgroundValuingBanner::Phase::Stalled;
        }));
        test::drainEvents();
    }
    // Looks the banner up on each call, so it can't be used once the banner has been deleted.
    BackgroundValuingBanner& banner() { return find<BackgroundValuingBanner>(u"backgroundValuingBanner"_s); }

    std::size_t answered = 0;
};

TEST_F(ValuingBannerTest, NoFallForTenPollsPausesWithTheCount) {
    script({12});
    start(threePieces());
    EXPECT_FALSE(banner().isVisible());
    set(backgroundValuingProvider, true);
    EXPECT_TRUE(banner().isVisible());
    const int runs = vsListRuns;
    // 2400 ms bring no poll and 100 ms more bring the first, which places it at 2.5 seconds after
    // valuing starts.
    after(2400ms, 0);
    after(100ms, 1);
    EXPECT_EQ(banner().message(),
              u"Valuing your collection\u2026 12 left Values fill in as they're priced."_s);
    ASSERT_TRUE(waitFor([&] { return vsListRuns == runs + 1; })) << "the first answer is a fall";
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vault_valuing_banner"_s));
    // The first count of 12 passes for a fall because there was none before it. Polls 2 to 11 then
    // bring the same number ten times, and the tenth pauses the banner.
    for (int poll = 2; poll <= 11; ++poll)
        after(5s, poll);
    EXPECT_EQ(banner().phase(), BackgroundValuingBanner::Phase::Stalled);
    EXPECT_EQ(banner().message(),
              u"Valuation paused with 12 left \u2014 open a piece and re-value to finish (it may "
              u"need more credits)."_s);
    EXPECT_EQ(vsListRuns, runs + 1);
    clock.advance(60s);
    test::drainEvents();
    // A further minute adds no poll: once paused, the banner has stopped asking.
    EXPECT_EQ(polls(), 11);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vault_valuing_banner_paused"_s));
}

TEST_F(ValuingBannerTest, EveryFallReloadsThenCompleteHidesAfterFourSeconds) {
    script({5, 3, 0});
    start(threePieces());
    set(backgroundValuingProvider, true);
    const int runs = vsListRuns;
    after(2500ms, 1);
    after(5s, 2);
    after(5s, 3);
    // 5, 3 and 0 are each lower than what came before, the first one included, so the list is read
    // again three times.
    ASSERT_TRUE(waitFor([&] { return vsListRuns == runs + 3; }));
    EXPECT_EQ(banner().message(), u"Valuation complete \u2014 your collection is fully valued."_s);
    // 3900 ms and then 100 ms make the four seconds, which shows that the message stays up until
    // the end of them and goes exactly then.
    clock.advance(3900ms);
    test::drainEvents();
    EXPECT_TRUE(banner().isVisible());
    clock.advance(100ms);
    test::drainEvents();
    // The banner turns the shared flag off itself, so valuing counts as finished for whoever else
    // reads it.
    EXPECT_FALSE(container->read(backgroundValuingProvider));
    EXPECT_FALSE(banner().isVisible());
    clock.advance(60s);
    test::drainEvents();
    EXPECT_EQ(polls(), 3);
}

TEST_F(ValuingBannerTest, FailingPollsEndAfterEightyFourWithoutACount) {
    script({});
    start(threePieces());
    set(backgroundValuingProvider, true);
    after(2500ms, 1);
    // Failed polls don't count towards the ten without a fall, or this would stop long before 84.
    // The last one goes out after 2.5 + 83 x 5 = 417.5 seconds.
    for (int poll = 2; poll <= 84; ++poll)
        after(5s, poll);
    EXPECT_EQ(banner().phase(), BackgroundValuingBanner::Phase::Stalled);
    // No number is given because no poll ever returned a count.
    EXPECT_EQ(banner().message(),
              u"Valuation paused \u2014 open a piece and re-value to finish (it may need more credits)."_s);
    clock.advance(60s);
    test::drainEvents();
    EXPECT_EQ(polls(), 84);
}

// The router keeps the vault alive behind another page or branch: its banner then polls nothing
// until the vault is back, and the poll that came due goes out then.
TEST_F(ValuingBannerTest, TheNextPollWaitsWhileTheVaultIsOutOfSight) {
    script({9, 8});
    start(threePieces());
    set(backgroundValuingProvider, true);
    after(2500ms, 1);
    screen().hide();
    clock.advance(60s);
    // Waits half a second of real time for something that must not happen, although the clock has
    // moved a whole minute and the poll is long due.
    EXPECT_FALSE(waitFor([&] { return polls() > 1; }, 500ms)) << "no poll while the vault is out of sight";
    screen().show();
    // The minute covers many intervals of five seconds, but a single overdue poll goes out on
    // return; they aren't made up for one by one.
    ASSERT_TRUE(waitFor([&] { return polls() == 2; }));
    EXPECT_TRUE(waitFor([&] { return banner().message().contains(u"8 left"_s); }));
}

TEST_F(ValuingBannerTest, NothingPollsAfterTheBannerWent) {
    script({7});
    start(threePieces());
    set(backgroundValuingProvider, true);
    // Deleted before the first poll is due at 2.5 seconds, so its wait is still pending. The ten
    // seconds below pass that point and must not wake anything up.
    delete &banner();
    clock.advance(10s);
    test::drainEvents();
    EXPECT_EQ(polls(), 0);
}

} // namespace
} // namespace dadav

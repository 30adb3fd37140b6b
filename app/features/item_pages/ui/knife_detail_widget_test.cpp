// SPDX-License-Identifier: GPL-3.0-or-later
// The item detail offscreen over test providers and a repository on a scripted backend: the pager
// (title, keys, drag, sideways scroll, only three pages built), the page's states and value card,
// the favourite, the menu's actions (compare, delete with its two outcomes, share with the photo
// notice, move), the receipt with an opener that answers false, and the gallery shot.
#include "features/item_pages/ui/knife_detail_screen.h"

#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/curator/curator_providers.h"
#include "features/curator/curator_repository.h"
#include "features/item_pages/knife_detail.h"
#include "features/item_pages/ui/knife_detail_cards.h"
#include "features/item_pages/ui/knife_detail_page.h"
#include "features/labels/labels_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_test_harness.h"
#include "shared/error_state.h"
#include "shared/share_link_dialog.h"
#include "shared/snack_bar.h"
#include "testing/accessible_tree.h"
#include "testing/fake_share_service.h"
#include "testing/gallery.h"
#include "testing/manual_clock.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"
#include "util/format.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::ScriptedResponse;

// How many times the item provider was built: a write's end shows as the read after it.
int kdItemReads = 0;

// The pieces that the overridden item provider serves, by id. A test changes this map to make an
// open page read its item again; an id that is not in it keeps its page loading.
const StateProvider<QHash<QString, Knife>> kdItems([](Ref&) { return QHash<QString, Knife>{}; },
                                                   {.name = "kdItems"});
// Ids whose read throws. They are checked before the map above, so an id that is in both fails.
const StateProvider<QSet<QString>> kdFailing([](Ref&) { return QSet<QString>{}; }, {.name = "kdFailing"});
// What the overridden outbox provider answers; a mutation whose id is that of the shown piece
// brings up the page's pending line.
const StateProvider<std::vector<VaultMutation>> kdOutbox([](Ref&) { return std::vector<VaultMutation>{}; },
                                                         {.name = "kdOutbox"});
// The choices offered by the Move dialog.
const StateProvider<std::vector<SubVault>> kdSubVaults([](Ref&) { return std::vector<SubVault>{}; },
                                                       {.name = "kdSubVaults"});
// One photo list served for whichever id is asked, so a test that sets it should have a single
// piece in view.
const StateProvider<std::vector<QString>> kdPhotos([](Ref&) { return std::vector<QString>{}; },
                                                   {.name = "kdPhotos"});
// Stands in for the connection state, and starts online so that tests other than the offline one
// need not set it.
const StateProvider<bool> kdOnline([](Ref&) { return true; }, {.name = "kdOnline"});
// Nothing completes this, so a provider awaiting it stays in its loading state until it is built
// anew.
Completer<Knife> kdNever;

// A piece with just enough filled in for the page to draw. The id is part of the model, so k5
// reads "Para 3 k5" and neighbouring pages can be told apart; prices, cover and sale are left for
// the test to set.
Knife kdPiece(const QString& id, const QString& member) {
    Knife k;
    k.id = id;
    k.userId = member;
    k.brand = u"Spyderco"_s;
    k.model = u"Para 3 "_s + id;
    k.bladeSteel = u"m390"_s;
    k.bladeShape = u"leaf"_s;
    k.handleMaterial = u"g10"_s;
    k.updatedAt = u"2026-03-02T08:00:00.000000+00:00"_s;
    return k;
}

class KnifeDetailTest : public test::WidgetTest {
protected:
    // Puts k1 to k12 into the item state. The ids are kept in a list too, because a QHash has no
    // order and the pager needs one; a piece's page index is its number less one, so k5 sits at
    // index 4.
    KnifeDetailTest() {
        QHash<QString, Knife> items;
        for (int i = 1; i <= 12; ++i) {
            const QString id = u"k"_s + QString::number(i);
            items.insert(id, kdPiece(id, harness.member()));
            ids << id;
        }
        container.notifier(kdItems).setState(items);
    }
    // The body runs before the members are destroyed, so events still queued are handled while the
    // backend, the repository and the container exist.
    ~KnifeDetailTest() override { test::drainEvents(); }

    // Shows the screen for one piece and returns once it is visible, so that clicks and key
    // presses can reach it. Navigation goes nowhere: go and back are recorded in went, push in
    // pushed, and links in opened. Passing no siblings gives a screen with a single page.
    KnifeDetailScreen& open(const QString& id, std::optional<QStringList> siblings) {
        auto screen = std::make_unique<KnifeDetailScreen>(
            container, id, std::move(siblings),
            KnifeDetailOptions{.go = [this](const QString& l) { went << l; },
                               .push = [this](const QString& l) { pushed << l; },
                               .back = [this] { went << u"<back>"_s; },
                               .urlOpener = [this](QUrl url) -> QCoro::Task<bool> {
                                   // The link is recorded before the answer is given, so it can be
                                   // checked even when the opener says false.
                                   opened << url;
                                   co_return openerAnswer;
                               },
                               .refresh = [this](QString) -> QCoro::Task<bool> { co_return refreshAnswer; }});
        // Sized before it is shown, so the drag coordinates and the gallery shots refer to one
        // fixed layout.
        screen->resize(test::kGalleryWidth, test::kGalleryHeight);
        KnifeDetailScreen& shown = show(std::move(screen));
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        return shown;
    }
    // Replaces or adds one piece. The item provider watches the whole map, so this makes the read
    // of each piece in use run again, not just the one that was changed; kdItemReads can therefore
    // rise by more than one.
    void setItem(const Knife& item) {
        container.notifier(kdItems).update([&](QHash<QString, Knife> items) {
            items.insert(item.id, item);
            return items;
        });
    }
    // Gives an empty string while no snack bar host exists, so it can be polled before the first
    // message is shown.
    [[nodiscard]] QString snackText() const {
        auto* host = SnackBarHost::find(&root());
        return host ? host->currentText() : QString();
    }
    [[nodiscard]] QString textOf(const QString& key) const { return find<QLabel>(key).text(); }
    // Moves the manual clock on by 3 × 100 ms, the clock that the haptics run on. Events are
    // drained before each step so that a task has reached its wait before time passes. It is
    // called inside waitFor conditions, so time goes on by another 300 ms with each poll until the
    // message appears.
    void passErrorPause() {
        for (int i = 0; i < 3; ++i) {
            test::drainEvents();
            clock.advance(100ms);
        }
    }

    // The order of the members matters. The harness is built on the backend's client and the
    // haptics on the clock, so those come first; the container refers to nearly all of them, so it
    // comes last and is destroyed first.
    test::ScriptedBackend backend;
    test::VaultHarness harness{backend.client, test::apiClientOver(backend.client, backend.server.url())};
    test::ManualClock clock;
    std::shared_ptr<Haptics> haptics = std::make_shared<Haptics>(clock);
    std::shared_ptr<test::FakeShareService> shares = std::make_shared<test::FakeShareService>();
    QStringList ids;
    QStringList went;
    QStringList pushed;
    QList<QUrl> opened;
    // Read when the opener is called, not when the screen is built, so a test may change it at
    // either time.
    bool openerAnswer = true;
    bool refreshAnswer = true;
    // The container under test. The vault repository belongs to the harness, so it is handed over
    // through an aliasing shared_ptr with an empty owner: it points at the repository but never
    // deletes it. The repositories are real and talk to the scripted backend, while the lists and
    // the item come from the state providers above.
    ProviderContainer container{{
        overrideWithValue(vaultRepositoryProvider,
                          std::shared_ptr<VaultRepository>(std::shared_ptr<void>(), &harness.repo())),
        overrideWithValue(hapticsProvider, haptics),
        overrideWith(isOnlineProvider, [](Ref& ref) { return ref.watch(kdOnline); }),
        overrideWithValue(
            curatorRepositoryProvider,
            std::make_shared<CuratorRepository>(test::apiClientOver(backend.client, backend.server.url()),
                                                backend.client, harness.sharedCache())),
        overrideWithValue(shareServiceProvider, std::static_pointer_cast<ShareService>(shares)),
        overrideWith(knifeProvider,
                     [](Ref& ref, const QString& id) -> QCoro::Task<Knife> {
                         // Counted before anything can throw or wait, so failed and still loading
                         // reads are included.
                         ++kdItemReads;
                         // Both states are watched before the first suspension, so a later change
                         // to either one builds this provider again, even while it waits on
                         // kdNever.
                         const auto items = ref.watch(kdItems);
                         if (ref.watch(kdFailing).contains(id))
                             throw std::runtime_error("no such piece");
                         // A missing piece is not an error here: the page keeps loading until the
                         // piece is put into the map.
                         if (!items.contains(id))
                             co_return co_await kdNever.future();
                         co_return items.value(id);
                     }),
        overrideWith(knifePhotosProvider,
                     [](Ref& ref, const QString&) -> QCoro::Task<std::vector<QString>> {
                         co_return ref.watch(kdPhotos);
                     }),
        overrideWith(knifeLabelsProvider,
                     [](Ref&, const QString&) -> QCoro::Task<std::vector<KnifeLabel>> { co_return {}; }),
        overrideWith(labelCatalogProvider,
                     [](Ref&) -> QCoro::Task<std::vector<KnifeLabel>> { co_return {}; }),
        overrideWith(vaultListProvider, [](Ref&) -> QCoro::Task<std::vector<Knife>> { co_return {}; }),
        overrideWith(
            vaultOutboxProvider,
            [](Ref& ref) -> QCoro::Task<std::vector<VaultMutation>> { co_return ref.watch(kdOutbox); }),
        overrideWith(
            subVaultsProvider,
            [](Ref& ref) -> QCoro::Task<std::vector<SubVault>> { co_return ref.watch(kdSubVaults); }),
    }};
};

// Page indexes start at zero and the title at one: k5 opens as index 4, shown as "5 of 12", with
// neighbours 3 and 5. Right leads to 6, the drag to 7, and the sideways scroll back to 6.
TEST_F(KnifeDetailTest, ThePagerOpensOnTheItemAndTurnsByKeyDragAndSidewaysScrollKeepingThreePages) {
    KnifeDetailScreen& screen = open(u"k5"_s, ids);
    EXPECT_EQ(textOf(u"detailPageTitle"_s), u"5 of 12"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"detailModel"_s) != nullptr; }));
    // The neighbours may be built after the first page is shown, so the count is waited for and
    // not read at once.
    ASSERT_TRUE(waitFor([&] { return screen.pager().built().size() == 3U; }));
    EXPECT_TRUE(screen.pager().built().contains(3) && screen.pager().built().contains(5));

    // Leaves index 4 for 5. The built pages go from 3, 4, 5 to 4, 5 straight away, and 6 joins
    // them later.
    press(u"detailPager"_s, Qt::Key_Right);
    EXPECT_EQ(textOf(u"detailPageTitle"_s), u"6 of 12"_s);
    EXPECT_EQ(screen.currentId(), u"k6"_s);
    EXPECT_EQ(haptics->feedbacks().back(), HapticFeedback::SelectionClick);
    // The page left behind goes at once; the new neighbour comes on the next turn.
    EXPECT_FALSE(screen.pager().built().contains(3));
    EXPECT_TRUE(screen.pager().built().contains(5));
    ASSERT_TRUE(waitFor([&] { return screen.pager().built().contains(6); }));
    EXPECT_EQ(screen.pager().built().size(), 3U);

    // A drag from right to left past a fifth of the width shows the next piece.
    QWidget& pager = screen.pager();
    // Moves 400 pixels to the left, from x 900 to x 500. The move event is made by hand so that it
    // names no button as its cause but reports the left one as held, which is how Qt describes a
    // move within a drag.
    QTest::mousePress(&pager, Qt::LeftButton, {}, QPoint(900, 400));
    QMouseEvent move(QEvent::MouseMove, QPointF(500, 400), pager.mapToGlobal(QPointF(500, 400)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pager, &move);
    QTest::mouseRelease(&pager, Qt::LeftButton, {}, QPoint(500, 400));
    EXPECT_EQ(textOf(u"detailPageTitle"_s), u"7 of 12"_s);

    // A trackpad's sideways scroll over the page turns back.
    QWidget& viewport = *screen.pager().built().at(6)->findChild<QScrollArea*>()->viewport();
    // The pixel delta is null and the angle delta is 160 to the side with nothing vertical; a
    // positive value means back.
    QWheelEvent wheel(QPointF(100, 100), viewport.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(160, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&viewport, &wheel);
    EXPECT_EQ(textOf(u"detailPageTitle"_s), u"6 of 12"_s);
    // At most three and not exactly three, because the new neighbour may not be built yet.
    EXPECT_LE(screen.pager().built().size(), 3U);
}

// Covers both ways to have no usable list: none given, and one that does not contain the piece. In
// each case the screen falls back to a list of the piece alone, and a title such as "1 of 1" is
// not shown.
TEST_F(KnifeDetailTest, WithoutASiblingListHoldingTheItemThereIsOnePageAndNoTitle) {
    for (const auto& siblings :
         {std::optional<QStringList>(), std::optional<QStringList>(QStringList{u"x"_s})}) {
        // Never shown, so what is checked here has to be in place when the constructor returns.
        auto screen = std::make_unique<KnifeDetailScreen>(container, u"k2"_s, siblings);
        EXPECT_EQ(screen->ids(), QStringList{u"k2"_s});
        EXPECT_EQ(screen->pager().built().size(), 1U);
        EXPECT_TRUE(screen->findChild<QLabel*>(u"detailPageTitle"_s)->text().isEmpty());
    }
}

// Walks one screen through its states with two pieces: k3 is taken out of the map and so stays
// loading, while k4 is marked as failing.
TEST_F(KnifeDetailTest, PageStatesLoadingFailureAndTheLoadedPageWithItsPendingLine) {
    container.notifier(kdItems).update([](QHash<QString, Knife> items) {
        items.remove(u"k3"_s);
        return items;
    });
    container.notifier(kdFailing).setState({u"k4"_s});
    KnifeDetailScreen& screen = open(u"k3"_s, QStringList{u"k3"_s, u"k4"_s});
    EXPECT_TRUE(waitFor([&] { return root().findChild<QWidget*>(u"detailLoading"_s) != nullptr; }));
    // Nothing in the app bar until the item is there.
    EXPECT_FALSE(find<QToolButton>(u"detailFavorite"_s).isVisible());

    // Turns to k4, whose read throws; k3 is still waiting at this point.
    press(u"detailPager"_s, Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return screen.findChild<ErrorState*>() != nullptr; }));
    EXPECT_EQ(screen.findChild<ErrorState*>()->content().text, kDetailLoadFailure);

    press(u"detailPager"_s, Qt::Key_Left);
    // Putting k3 into the map ends its wait, because the provider watches the map. Number 12 and
    // the brand in capitals make up the line above the model.
    Knife item = kdPiece(u"k3"_s, harness.member());
    item.inventoryNo = 12;
    item.variant = u"Sprint run"_s;
    setItem(item);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"detailEyebrow"_s) != nullptr; }));
    EXPECT_EQ(textOf(u"detailEyebrow"_s), u"#12 \u00b7 SPYDERCO"_s);
    EXPECT_EQ(textOf(u"detailVariant"_s), u"Sprint run"_s);
    EXPECT_EQ(root().findChild<QLabel*>(u"detailPending"_s), nullptr);
    EXPECT_TRUE(waitFor([&] { return find<QToolButton>(u"detailFavorite"_s).isVisible(); }));

    // Matching goes by the id, so the other fields of the mutation can stay at their defaults.
    VaultMutation queued;
    queued.id = u"k3"_s;
    container.notifier(kdOutbox).setState({queued});
    ASSERT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"detailPending"_s) != nullptr; }));
    // Only the end of the text is compared, which leaves whatever stands before the words open.
    EXPECT_TRUE(textOf(u"detailPending"_s).endsWith(u"Waiting to sync"_s));
    container.notifier(kdOutbox).setState({});
    EXPECT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"detailPending"_s) == nullptr; }));
}

// Begins with a cover and no photos, then adds photos, then takes both away, all on one open page.
TEST_F(KnifeDetailTest, TheGalleryShowsTheCoverOnceFirstWithDotsOnlyForTwoOrMore) {
    Knife item = kdPiece(u"k1"_s, harness.member());
    item.coverImageUrl = u"http://127.0.0.1:9/c.jpg"_s;
    setItem(item);
    open(u"k1"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return root().findChild<DetailGallery*>() != nullptr; }));
    // The pointer is kept across the photo update below, so the test also relies on the page
    // updating this gallery and not replacing it.
    auto* gallery = root().findChild<DetailGallery*>();
    EXPECT_EQ(gallery->images(), QStringList{u"http://127.0.0.1:9/c.jpg"_s});
    EXPECT_EQ(root().findChild<QWidget*>(u"detailGalleryDots"_s), nullptr);

    // The photos include the cover again. Cover plus two photos would make three, but the gallery
    // must show two, with the cover still first.
    container.notifier(kdPhotos).setState({u"http://127.0.0.1:9/c.jpg"_s, u"http://127.0.0.1:9/p.jpg"_s});
    ASSERT_TRUE(waitFor([&] { return gallery->images().size() == 2; }));
    EXPECT_EQ(gallery->images().first(), u"http://127.0.0.1:9/c.jpg"_s);
    ASSERT_NE(root().findChild<QWidget*>(u"detailGalleryDots"_s), nullptr);
    gallery->setCurrentPage(1);
    EXPECT_EQ(gallery->currentPage(), 1);

    // Without a cover or photos: the blueprint of the knife's blade shape.
    item.coverImageUrl.reset();
    // The cover and the photos both have to go before the blueprint appears; either one alone
    // would still give the gallery a picture.
    setItem(item);
    container.notifier(kdPhotos).setState({});
    ASSERT_TRUE(waitFor([&] { return root().findChild<QWidget*>(u"itemEmptyCover"_s) != nullptr; }));
    EXPECT_NE(root().findChild<QWidget*>(u"knifeBlueprint"_s), nullptr);
}

// The piece goes on failing throughout. Only the connection changes, so the change of text shows
// that the page follows the connection state and not just the error.
TEST_F(KnifeDetailTest, OfflineTheFailedPageSaysItNeedsAConnection) {
    container.notifier(kdOnline).setState(false);
    container.notifier(kdFailing).setState({u"k2"_s});
    KnifeDetailScreen& screen = open(u"k2"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return screen.findChild<ErrorState*>() != nullptr; }));
    EXPECT_EQ(screen.findChild<ErrorState*>()->content().text, kErrorStateOfflineText);
    // The error widget is looked up again on each poll below, since the page may build a new one
    // when the connection returns.
    container.notifier(kdOnline).setState(true);
    EXPECT_TRUE(
        waitFor([&] { return screen.findChild<ErrorState*>()->content().text == kDetailLoadFailure; }));
}

// Dates, prices and notes of a sale are set on the piece itself; having them is what makes the
// disposition card appear.
TEST_F(KnifeDetailTest, ASoldPieceShowsItsDispositionWithTheGainInItsColour) {
    Knife item = kdPiece(u"k1"_s, harness.member());
    item.soldAt = u"2026-03-01"_s;
    item.soldPrice = 500;
    item.soldFees = 40;
    item.soldShipping = 10;
    item.purchasePrice = 300;
    item.shippingCost = 20;
    item.soldNotes = u"Went to a friend."_s;
    setItem(item);
    open(u"k1"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QWidget*>(u"detailDisposition"_s) != nullptr; }));
    // The sale brings 500 less 40 fees and 10 shipping, so 450. The piece cost 300 plus 20
    // shipping, so 320. The gain is 450 - 320 = 130, shown with a plus sign.
    EXPECT_EQ(textOf(u"detailRealizedValue"_s), u"+"_s + money(130, u"USD"_s));
    // The colour is read from the label's palette, so the card has to set it there for this check
    // to see it.
    EXPECT_EQ(find<QLabel>(u"detailRealizedValue"_s).palette().color(QPalette::WindowText), QColor(0x00E5FF));
    EXPECT_EQ(textOf(u"detailSoldForValue"_s), money(500, u"USD"_s));
    EXPECT_EQ(textOf(u"detailSoldNotes"_s), u"Went to a friend."_s);
    EXPECT_EQ(root().findChild<QLabel*>(u"detailDispositionNote"_s), nullptr);
}

// The purchase is in euros to prove that the current value is still shown in dollars while the
// price paid keeps its own currency. Five comparable sales give the confidence "MEDIUM" with 75%.
TEST_F(KnifeDetailTest, TheValueCardShowsDollarsAndTheConfidenceOnlyForAnEstimate) {
    Knife item = kdPiece(u"k1"_s, harness.member());
    item.purchaseCurrency = u"EUR"_s;
    item.purchasePrice = 180;
    item.currentValue = 240;
    item.valueSampleSize = 5;
    setItem(item);
    open(u"k1"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"detailConfidence"_s) != nullptr; }));
    EXPECT_EQ(textOf(u"detailValue"_s), money(240, u"USD"_s));
    EXPECT_EQ(textOf(u"detailConfidence"_s), u"MEDIUM \u00b7 75%"_s);
    EXPECT_EQ(textOf(u"detailPaidValue"_s), money(180, u"EUR"_s));
    EXPECT_EQ(textOf(u"detailCompsValue"_s), u"5"_s);

    // The sample size stays at 5, so the confidence can only vanish because the value now comes
    // from the member.
    item.valueSource = u"user"_s;
    setItem(item);
    EXPECT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"detailConfidence"_s) == nullptr; }));
    // Without a value the card stays and shows the sign for a missing one.
    item.currentValue.reset();
    setItem(item);
    EXPECT_TRUE(waitFor([&] { return textOf(u"detailValue"_s) == kMissingValue; }));
}

// Follows the favourite from the press to the write and the read after it, then checks where the
// menu actions and the app bar buttons lead.
TEST_F(KnifeDetailTest, TheStarWritesTheOppositeFlagAndCompareGoesToTheSelection) {
    backend.server.on("PATCH", test::kKnives, [this](const test::RecordedRequest& request) {
        // The answer is the request's own body completed to a row, so the flag the app wrote is
        // also the flag it gets back.
        Json row = request.jsonBody();
        row["id"] = "k1";
        row["user_id"] = harness.member().toStdString();
        row["brand"] = "Spyderco";
        row["model"] = "Para 3";
        return ScriptedResponse::json(200, QByteArray::fromStdString(row.dump()));
    });
    KnifeDetailScreen& screen = open(u"k1"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return find<QToolButton>(u"detailFavorite"_s).isVisible(); }));
    // The counter is global and is not reset between tests, so only a rise from this value means
    // anything.
    const int readsBefore = kdItemReads;
    click(u"detailFavorite"_s);
    ASSERT_TRUE(waitFor([&] { return !backend.server.requestsTo(test::kKnives).isEmpty(); }));
    // The piece starts without a favourite flag, so the opposite that has to be sent is true.
    EXPECT_EQ(backend.server.requestsTo(test::kKnives).first().jsonBody()["is_favorite"], true);
    EXPECT_EQ(haptics->feedbacks().front(), HapticFeedback::MediumImpact);
    // The write ends by reading the item again; a test that ended before would leave its answer to
    // arrive in the next test, against this test's container.
    ASSERT_TRUE(waitFor([&] { return kdItemReads > readsBefore; }));

    // Compared as a list, so the order of the entries counts as well as their presence.
    EXPECT_EQ(screen.menuValues(),
              (QStringList{u"share"_s, u"compare"_s, u"loan"_s, u"move"_s, u"delete"_s}));
    // Runs the actions without opening the menu. Compare has to use go and loan has to use push;
    // the two exact lists below would show one landing in the other.
    screen.runMenuAction(u"compare"_s);
    screen.runMenuAction(u"loan"_s);
    EXPECT_EQ(went, QStringList{u"/vault?select=k1"_s});
    EXPECT_EQ(pushed, QStringList{u"/loans/new?knife=k1"_s});
    click(u"detailEdit"_s);
    EXPECT_EQ(went.last(), u"/vault/k1/edit"_s);
    click(u"detailPhotos"_s);
    EXPECT_EQ(pushed.last(), u"/vault/k1/photos"_s);
    click(u"detailBack"_s);
    EXPECT_EQ(went.last(), u"<back>"_s);
}

// Both answers have status 200, so the returned rows alone tell the outcomes apart. The delete is
// sent as a PATCH, and the handler reads rows by reference, which lets the test change the answer
// between two tries.
TEST_F(KnifeDetailTest, DeleteAnsweredNoRowsSaysSignInAgainAndARowGoesToTheCollection) {
    int rows = 0;
    backend.server.on("PATCH", test::kKnives, [&rows](const test::RecordedRequest&) {
        return ScriptedResponse::json(200, rows ? QByteArray(R"([{"id":"k1"}])") : QByteArray("[]"));
    });
    KnifeDetailScreen& screen = open(u"k1"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return find<QToolButton>(u"detailMenu"_s).isVisible(); }));
    screen.runMenuAction(u"delete"_s);
    // The dialog opens after the action returns, so its button is waited for until it can be
    // clicked.
    ASSERT_TRUE(waitFor([&] {
        const auto* confirm = root().findChild<QPushButton*>(u"dialogConfirm"_s);
        return confirm && confirm->isVisible();
    }));
    click(u"dialogConfirm"_s);
    // The message comes after a pause on the manual clock, which is why each poll moves that clock
    // on.
    ASSERT_TRUE(waitFor([&] {
        passErrorPause();
        return snackText() == kDetailDeleteExpired;
    }));
    EXPECT_TRUE(went.isEmpty());

    rows = 1;
    // The refused delete left the screen usable, so the second try runs on the same one; went was
    // still empty, and exactly one entry is expected afterwards.
    screen.runMenuAction(u"delete"_s);
    ASSERT_TRUE(waitFor([&] {
        const auto* confirm = root().findChild<QPushButton*>(u"dialogConfirm"_s);
        return confirm && confirm->isVisible();
    }));
    click(u"dialogConfirm"_s);
    ASSERT_TRUE(waitFor([&] { return went == QStringList{u"/vault"_s}; }));
    EXPECT_EQ(haptics->feedbacks().back(), HapticFeedback::HeavyImpact);
}

// The More menu's entries are on the accessibility tree, each by its plain name, and press as a
// click does.
TEST_F(KnifeDetailTest, TheMoreMenusEntriesAreOnTheAccessibilityTree) {
    open(u"k1"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return find<QToolButton>(u"detailMenu"_s).isVisible(); }));
    EXPECT_EQ(find(u"detailMenu"_s).accessibleName(), u"More"_s);
    click(u"detailMenu"_s);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&] {
        menu = root().findChild<QMenu*>(u"detailMenuPopup"_s);
        return menu && menu->isVisible();
    }));
    // The expected names are taken from the menu itself, without its separators, so a new entry is
    // covered without a change here. Comparing the lists checks the order too.
    QStringList entries;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            entries << action->text();
    QStringList read;
    for (const test::AccessibleControl& control : test::accessibleControls(*menu)) {
        EXPECT_EQ(control.role, QAccessible::MenuItem) << control.name.toStdString();
        read << control.name;
    }
    EXPECT_EQ(read, entries);
    EXPECT_TRUE(test::hasPlainAccessibleNames(*menu));
    // Closed here so that no open popup is left when the fixture is taken down.
    menu->close();
}

// The link is handed to the share service first, and the notice about the photo follows as a
// message; it does not hold the sharing back.
TEST_F(KnifeDetailTest, ShareHandsTheLinkOnAndWarnsAboutAnImportedPhoto) {
    Knife item = kdPiece(u"k1"_s, harness.member());
    item.coverImageUrl = u"http://127.0.0.1:9/imported.jpg"_s;
    setItem(item);
    backend.server.on("POST", u"/api/knives/k1/share"_s,
                      ScriptedResponse::json(200, R"({"url":"https://dadav.example/k/tok"})"));
    KnifeDetailScreen& screen = open(u"k1"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return find<QToolButton>(u"detailMenu"_s).isVisible(); }));
    screen.runMenuAction(u"share"_s);
    ASSERT_TRUE(waitFor([&] { return !shares->shared.empty(); }));
    EXPECT_EQ(shares->shared.front().text, u"https://dadav.example/k/tok"_s);
    EXPECT_EQ(shares->shared.front().subject, item.title());
    EXPECT_TRUE(waitFor([&] { return snackText() == kDetailImportedPhotoNotice; }));

    // An answer without an https link: the repository's sentence alone.
    backend.server.on("POST", u"/api/knives/k1/share"_s, ScriptedResponse::json(200, R"({"url":"ftp://x"})"));
    // Takes the photo notice away, so the text read next belongs to the second answer. The handler
    // registered above has taken the place of the first one for the same path.
    SnackBarHost::find(&root())->dismiss();
    screen.runMenuAction(u"share"_s);
    EXPECT_TRUE(waitFor([&] { return snackText() == u"The server returned an invalid share link."_s; }));
}

// The piece is already in sv1. Choosing the marked entry must not be treated as nothing to do: a
// write is sent and the message names the sub-vault.
TEST_F(KnifeDetailTest, MovingToTheSubVaultItIsInStillWritesAndSaysWhere) {
    Knife item = kdPiece(u"k1"_s, harness.member());
    item.subVaultId = u"sv1"_s;
    setItem(item);
    container.notifier(kdSubVaults).setState({SubVault{.id = u"sv1"_s, .name = u"Daily"_s}});
    backend.server.on("PATCH", test::kKnives, [this](const test::RecordedRequest& request) {
        Json row = request.jsonBody();
        row["id"] = "k1";
        row["user_id"] = harness.member().toStdString();
        return ScriptedResponse::json(200, QByteArray::fromStdString(row.dump()));
    });
    KnifeDetailScreen& screen = open(u"k1"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return find<QToolButton>(u"detailMenu"_s).isVisible(); }));
    screen.runMenuAction(u"move"_s);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QPushButton*>(u"detailMove-sv1"_s) != nullptr; }));
    // The tick marks where the piece is now, so the entry can be recognised before it is chosen.
    EXPECT_TRUE(find<QPushButton>(u"detailMove-sv1"_s).text().startsWith(u"\u2713"_s));
    ASSERT_TRUE(waitFor([&] { return find(u"detailMove-sv1"_s).isVisible(); }));
    click(u"detailMove-sv1"_s);
    ASSERT_TRUE(waitFor([&] { return snackText() == u"Moved to Daily."_s; }));
    // The last request is the one checked, so an earlier write to the same table would not disturb
    // the test.
    EXPECT_EQ(backend.server.requestsTo(test::kKnives).last().jsonBody()["sub_vault_id"], "sv1");
    EXPECT_EQ(haptics->feedbacks().back(), HapticFeedback::MediumImpact);
}

// The piece stores a path within the receipts storage. The app has it signed first, then gives the
// resulting link to the opener, which refuses here.
TEST_F(KnifeDetailTest, AReceiptThatNoAppOpensSaysSo) {
    Knife item = kdPiece(u"k1"_s, harness.member());
    item.receiptUrl = u"m/receipt.pdf"_s;
    setItem(item);
    backend.server.on(
        "POST", u"/storage/v1/object/sign/receipts/m/receipt.pdf"_s,
        ScriptedResponse::json(200, R"({"signedURL":"/object/sign/receipts/m/receipt.pdf?token=t"})"));
    openerAnswer = false;
    open(u"k1"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QPushButton*>(u"detailReceipt"_s) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return find(u"detailReceipt"_s).isVisible(); }));
    find<QPushButton>(u"detailReceipt"_s).click();
    ASSERT_TRUE(waitFor([&] {
        passErrorPause();
        return snackText() == u"Could not open receipt: "_s + kDetailNoReceiptApp;
    }));
    // Asserted, not just expected, because first() on an empty list is not allowed.
    ASSERT_EQ(opened.size(), 1);
    // Only the path is compared. The signed answer is relative, so this shows that the storage
    // prefix was put in front; the token in the query is left out.
    EXPECT_EQ(opened.first().path(), u"/storage/v1/object/sign/receipts/m/receipt.pdf"_s);
}

// First a valuation that succeeds, then one the server refuses for want of credits. The refusal's
// own sentence must be shown without the general failure prefix.
TEST_F(KnifeDetailTest, TheValuationButtonQuotesItsCostValuesAndShowsAnApiFailureAlone) {
    open(u"k1"_s, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QPushButton*>(u"detailValueButton"_s) != nullptr; }));
    auto& button = find<QPushButton>(u"detailValueButton"_s);
    EXPECT_TRUE(button.text().endsWith(u"Value with AI \u00b7 up to 3 credits"_s));
    ASSERT_TRUE(waitFor([&] { return button.isVisible(); }));

    backend.server.on("POST", u"/api/knives/k1/value"_s,
                      ScriptedResponse::json(200, R"({"ok":true,"value":250})"));
    // click() runs the handler before it returns, so the busy label and the disabled state are
    // checked before the answer can arrive.
    button.click();
    EXPECT_EQ(button.text(), u"\u231B  Valuing\u2026"_s);
    EXPECT_FALSE(button.isEnabled());
    // The page may rebuild the button when the valuation ends, so it is looked up again and the
    // earlier reference is not used from here on.
    ASSERT_TRUE(waitFor([&] {
        auto* b = root().findChild<QPushButton*>(u"detailValueButton"_s);
        return b && b->isEnabled();
    }));
    EXPECT_EQ(backend.server.requestsTo(u"/api/knives/k1/value"_s).size(), 1);
    // Searched for anywhere in the list, since other feedback may come before or after it.
    EXPECT_TRUE(std::find(haptics->feedbacks().begin(), haptics->feedbacks().end(),
                          HapticFeedback::HeavyImpact) != haptics->feedbacks().end());

    backend.server.on(
        "POST", u"/api/knives/k1/value"_s,
        ScriptedResponse::json(402, R"({"error":"insufficient_credits","message":"Not enough credits."})"));
    ASSERT_TRUE(waitFor([&] { return find(u"detailValueButton"_s).isVisible(); }));
    find<QPushButton>(u"detailValueButton"_s).click();
    ASSERT_TRUE(waitFor([&] {
        passErrorPause();
        return !snackText().isEmpty();
    }));
    EXPECT_FALSE(snackText().startsWith(u"Valuation failed: "_s)) << snackText().toStdString();
    // A refusal must leave the button ready for another try.
    EXPECT_TRUE(waitFor([&] { return find<QPushButton>(u"detailValueButton"_s).isEnabled(); }));
}

// Fills in enough fields for the value, specification and notes cards to have content, and opens
// k5 within the full list so that the pager title is in the picture.
TEST_F(KnifeDetailTest, GalleryOfADetailPage) {
    Knife item = kdPiece(u"k5"_s, harness.member());
    item.brand = u"Spyderco"_s;
    item.model = u"Para 3"_s;
    item.variant = u"Sprint run \u00b7 M390"_s;
    item.inventoryNo = 42;
    item.purchasePrice = 180;
    item.currentValue = 240;
    item.valueSampleSize = 9;
    item.shippingCost = 12;
    item.msrp = 229;
    item.bladeLengthMm = 88.9;
    item.bladeThicknessMm = 3.81;
    item.weightG = 98;
    item.lockType = u"compression_lock"_s;
    item.notes = u"Bought at the spring show; came with the original box."_s;
    setItem(item);
    open(u"k5"_s, ids);
    ASSERT_TRUE(waitFor([&] { return root().findChild<QLabel*>(u"detailModel"_s) != nullptr; }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vault-knife-detail"_s));
    // The lower half: the steel, the specifications and the notes.
    auto& screen = static_cast<KnifeDetailScreen&>(root());
    // k5 is at index 4 of the pager.
    QScrollArea* scroll = screen.pager().built().at(4)->findChild<QScrollArea*>(u"detailScroll"_s);
    ASSERT_NE(scroll, nullptr);
    // Stops 420 pixels short of the end, so that the cards above the last ones are in the shot
    // too.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() - 420);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"vault-knife-detail-lower"_s));
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// The sold screen offscreen: tiles in a checked model, the summary's columns (dashes when the
// summary fails while the list still shows), a tile opening its item, the empty body, the gallery.
#include "features/collection_screen/ui/sold_screen.h"

#include "core/state/provider_container.h"
#include "features/vault/vault_providers.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QListView>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives SoldScreen from two plain state providers instead of a backend. The overridden list and
// summary providers watch sdItems and sdSummaryFails, so setting either one in a test reruns the
// load that depends on it. The fixture shows the screen and collects the locations it asks to open
// in pushed. Items are set before showScreen, and each test then waits, because the loads are
// coroutines and their results arrive later.
const StateProvider<std::vector<Knife>> sdItems([](Ref&) { return std::vector<Knife>{}; },
                                                {.name = "sdItems"});
const StateProvider<bool> sdSummaryFails([](Ref&) { return false; }, {.name = "sdSummaryFails"});

// The purchase price is fixed at 50, so the sale price alone decides a tile's gain: 80 gives 30.
Knife sdPiece(const char* id, double price) {
    Knife k;
    k.id = QString::fromUtf8(id);
    k.brand = u"Case"_s;
    k.model = u"Peanut "_s + k.id;
    k.purchasePrice = 50;
    k.soldAt = u"2026-03-10"_s;
    k.soldPrice = price;
    k.soldVia = u"eBay"_s;
    return k;
}

class SoldScreenTest : public test::WidgetTest {
protected:
    // Runs before the members are destroyed, so events still queued find the container and pushed
    // alive.
    ~SoldScreenTest() override { test::drainEvents(); }
    SoldScreen& showScreen() {
        auto screen = std::make_unique<SoldScreen>(container, [this](const QString& l) { pushed << l; });
        screen->resize(1280, 800);
        SoldScreen& shown = show(std::move(screen));
        checkModel(shown.model());
        EXPECT_TRUE(waitFor([&] { return shown.isVisible(); }));
        return shown;
    }
    QStringList pushed;
    ProviderContainer container{{
        overrideWith(soldListProvider,
                     [](Ref& ref) -> QCoro::Task<std::vector<Knife>> { co_return ref.watch(sdItems); }),
        overrideWith(portfolioSummaryProvider,
                     [](Ref& ref) -> QCoro::Task<std::optional<PortfolioSummary>> {
                         // Watched rather than read, so that flipping the flag in the middle of a
                         // test makes the summary load again and throw.
                         if (ref.watch(sdSummaryFails))
                             throw std::runtime_error("summary down");
                         PortfolioSummary s;
                         s.totalRealized = 150;
                         s.realizedDelta = 40;
                         co_return s;
                     }),
    }};
};

TEST_F(SoldScreenTest, ShowsTilesUnderTheSummaryAndOpensAnItem) {
    // Both loads follow from this: two tiles, and 2 in soldPieces, although the scripted summary
    // sets no count.
    container.notifier(sdItems).setState({sdPiece("a", 80), sdPiece("b", 40)});
    SoldScreen& screen = showScreen();
    ASSERT_TRUE(waitFor([&] { return screen.model().rowCount() == 2 && find(u"soldList"_s).isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"soldProceeds"_s).text() == u"$150"_s; }));
    EXPECT_EQ(find<QLabel>(u"soldPieces"_s).text(), u"2"_s);
    EXPECT_EQ(find<QLabel>(u"soldRealized"_s).text(), u"+$40"_s);
    // 80 received less 50 paid is 30, while the 40 in soldRealized comes from the scripted
    // summary.
    EXPECT_EQ(screen.model().index(0).data(SoldModel::GainRole).toString(), u"+$30"_s);
    EXPECT_EQ(screen.model().index(0).data(SoldModel::DetailsRole).toString(), u"2026-03-10 \u00b7 eBay"_s);
    EXPECT_TRUE(test::renderGalleryShot(root(), u"sold_screen"_s));

    auto& list = find<QListView>(u"soldList"_s);
    // Row 1 is the piece with id b, hence the location expected below.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(screen.model().index(1)).center());
    EXPECT_EQ(pushed, QStringList{u"/vault/b"_s});

    // Only the summary fails here; sdItems is untouched, so the list has to stay visible beside
    // the dashes.
    container.notifier(sdSummaryFails).setState(true);
    ASSERT_TRUE(waitFor([&] { return find<QLabel>(u"soldProceeds"_s).text() == u"\u2014"_s; }));
    EXPECT_EQ(find<QLabel>(u"soldRealized"_s).text(), u"\u2014"_s);
    EXPECT_TRUE(find(u"soldList"_s).isVisible());
}

TEST_F(SoldScreenTest, NothingSoldYet) {
    showScreen();
    ASSERT_TRUE(waitFor([&] { return find(u"soldEmpty"_s).isVisible(); }));
    EXPECT_TRUE(find<QLabel>(u"soldEmpty"_s).text().startsWith(u"Nothing sold yet."_s));
}

} // namespace
} // namespace dadav

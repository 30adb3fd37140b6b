// SPDX-License-Identifier: GPL-3.0-or-later
// Today's carry card offscreen: the empty row, the carried strip with its header, the chips handing
// over the categories, and the gallery shots.
#include "features/daily_carry/ui/todays_carry_card.h"

#include "core/state/provider_container.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/widget_test.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

const StateProvider<std::optional<DailyCarry>> tcToday([](Ref&) { return std::optional<DailyCarry>(); },
                                                       {.name = "tcToday"});

class TodaysCarryCardTest : public test::WidgetTest {
protected:
    // This body runs before the members are destroyed, so pending events are handled while the
    // container and the cover cache still exist.
    ~TodaysCarryCardTest() override { test::drainEvents(); }
    ProviderContainer container{
        {overrideWith(todaysCarryProvider, [](Ref& ref) -> QCoro::Task<std::optional<DailyCarry>> {
            co_return ref.watch(tcToday);
        })}};
    KnifeThumbnails covers{CoverFetch{}, QSize(200, 200)};
};

TEST_F(TodaysCarryCardTest, ShowsNothingPickedThenTheCarriedPieces) {
    auto page = std::make_unique<QWidget>();
    page->resize(1280, 800);
    auto* column = new QVBoxLayout(page.get());
    auto* card = new TodaysCarryCard(container, covers, page.get());
    column->addWidget(card);
    column->addStretch(1);
    QStringList picked;
    std::vector<KnifeRef> scoped;
    for (const auto& [id, brand, model, value] : std::vector<std::tuple<QString, QString, QString, double>>{
             {u"a"_s, u"Spyderco"_s, u"Para 3"_s, 150}, {u"b"_s, u"Olight"_s, u"i3T"_s, 30}}) {
        // No cover address is set, so the thumbnails stay on their icon and the cache is not asked
        // for a picture.
        auto knife = std::make_shared<Knife>();
        knife->id = id;
        knife->brand = brand;
        knife->model = model;
        knife->currentValue = value;
        scoped.push_back(knife);
    }
    card->setInputs({.scoped = scoped,
                     .latestCategories = {u"knife"_s},
                     .onPick = [&](const QStringList& c) { picked = c; },
                     .onSpin = {}});
    show(std::move(page));
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QLabel*>(u"carryEmpty"_s).isEmpty(); }));
    EXPECT_TRUE(test::renderGalleryShot(root(), u"todays_carry_card_empty"_s));
    click(u"carryPick"_s);
    // With no carry for today, the chip hands over the latest categories from the inputs.
    EXPECT_EQ(picked, QStringList{u"knife"_s});

    // The ids are listed in the opposite order to the scope. The values add up to the header's
    // amount: 150 + 30 = 180.
    container.notifier(tcToday).setState(
        DailyCarry{.carryDate = u"2026-12-15"_s, .itemIds = {u"b"_s, u"a"_s}, .categories = {u"light"_s}});
    ASSERT_TRUE(waitFor([&] { return !root().findChildren<QLabel*>(u"carryHeader"_s).isEmpty(); }));
    EXPECT_EQ(find<QLabel>(u"carryHeader"_s).text(), u"TODAY'S CARRY \u00b7 $180 in your pocket"_s);
    // Checked through the accessible name, because the visible text may be shortened to fit its
    // cell.
    EXPECT_EQ(find<QLabel>(u"carryPiece-b"_s).accessibleName(), u"Olight i3T"_s);
    EXPECT_EQ(find(u"carryPick"_s).accessibleName(), u"Pick today's carry"_s);
    click(u"carryPick"_s);
    // The carry's own categories now take the place of the latest ones, and the redraw has
    // replaced the chip clicked earlier, so it is looked up afresh by name.
    EXPECT_EQ(picked, QStringList{u"light"_s});
    EXPECT_TRUE(test::renderGalleryShot(root(), u"todays_carry_card"_s));
}

} // namespace
} // namespace dadav

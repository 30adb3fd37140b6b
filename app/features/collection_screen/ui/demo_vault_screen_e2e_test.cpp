// SPDX-License-Identifier: GPL-3.0-or-later
// The vault screen of a demo member of the local backend's seed (scripts/devstack up --seed), in a
// window's container as start-up builds it: her items in the grid with their painted covers, her
// sub-vaults and categories in the controls, and the gallery shot of the screen as she sees it
// after signing in.
#include "core/state/provider_container.h"
#include "features/collection_screen/ui/knife_grid_model.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/collection_screen/ui/vault_screen.h"
#include "main/window_overrides.h"
#include "testing/devstack_members.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class DemoVaultScreenE2eTest : public test::WidgetTest {
protected:
    void SetUp() override {
        if (!members.available() || qEnvironmentVariableIsEmpty("DADAV_API_BASE"))
            GTEST_FAIL() << test::DevstackMembers::missingText();
        if (!test::DevstackMembers::demoMembersPresent())
            GTEST_FAIL() << "the demo members are missing";
        container = WindowOverrides()
                        .backend(members.signInAs(test::DevstackMembers::kDemoAva))
                        .appSupportDir(dir.path())
                        .apiSiteUrl(qEnvironmentVariable("DADAV_API_BASE"))
                        .container();
    }
    void TearDown() override {
        container.reset();
        test::drainEvents();
    }

    [[nodiscard]] bool shown(const QString& key) const {
        const auto found = root().findChildren<QWidget*>(key);
        return !found.isEmpty() && found.front()->isVisible();
    }

    test::DevstackMembers members;
    TempDir dir;
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(DemoVaultScreenE2eTest, AvaSeesHerDemoItemsWithTheirCovers) {
    auto& screen =
        showFilling([&](QWidget* parent) { return new VaultScreen(*container, std::nullopt, {}, parent); });
    ASSERT_TRUE(waitFor([&] { return screen.gridModel().items().size() == 36; }, 20s))
        << screen.gridModel().items().size() << " items in the grid";
    // Every card's cover, as the cards ask for them.
    KnifeGridModel& model = screen.gridModel();
    const auto coversIn = [&] {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row).data(KnifeGridModel::CoverRole).value<QImage>().isNull())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor(coversIn, 20s)) << "covers did not arrive";
    EXPECT_TRUE(shown(u"vaultSubVault-a0000000-0000-4000-8000-000000000001"_s));
    EXPECT_TRUE(shown(u"vaultCategory-flashlight"_s));
    test::drainEvents();
    EXPECT_TRUE(test::renderGalleryShot(root(), u"demo_vault_ava"_s));

    // The small windows members use; at 1280x720 the first row of cards shows whole.
    KnifeGridView& grid = screen.grid();
    for (const QSize size : {QSize(1280, 720), QSize(1024, 700)}) {
        const QString suffix =
            u"_"_s + QString::number(size.width()) + u"x"_s + QString::number(size.height());
        EXPECT_TRUE(test::renderGalleryShot(root(), u"demo_vault_ava"_s + suffix, size));
        if (size == QSize(1280, 720)) {
            const QRect first = grid.visualRect(model.index(0));
            EXPECT_TRUE(grid.viewport()->rect().contains(first))
                << "first card at " << first.top() << ".." << first.bottom() << " of "
                << grid.viewport()->height();
        }
    }
    root().resize(test::kGalleryWidth, test::kGalleryHeight);
    test::drainEvents();

    // Scrolled down to the cards.
    grid.verticalScrollBar()->setValue(grid.header()->height() - 12);
    test::drainEvents();
    EXPECT_TRUE(test::renderGalleryShot(root(), u"demo_vault_ava_cards"_s));
}

} // namespace
} // namespace dadav

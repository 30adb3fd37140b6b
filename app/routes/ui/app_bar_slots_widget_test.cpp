// SPDX-License-Identifier: GPL-3.0-or-later
// The bell of the app bars: each screen asks its own slot, and the app's feature lists fill every
// one of them with the inbox's bell, the shows directory's among them.
#include "core/router/feature_routes.h"
#include "core/state/provider_container.h"
#include "routes/app_routes.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

TEST(AppBarSlots, EveryAppBarThatCarriesTheBellGetsTheInboxBell) {
    ProviderContainer container({appScreenSlotsOverride()});
    const auto slots = container.read(screenSlotsProvider);
    QWidget parent;
    for (const QString& slot :
         {slot_names::vaultAppBarAction, slot_names::wishlistAppBarAction, slot_names::messagesAppBarAction,
          slot_names::communityAppBarAction, slot_names::showsAppBarAction}) {
        QStringList made;
        for (const QWidget* widget : slots->make(slot, SlotContext{}, container, &parent))
            made << widget->objectName();
        EXPECT_EQ(made, QStringList{u"inboxBell"_s}) << slot.toStdString();
    }
}

} // namespace
} // namespace dadav

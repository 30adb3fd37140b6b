// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/feature_routes.h"

#include "core/state/provider_container.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// A fill that records that it ran, with what, and makes nothing (this library has no widgets).
SlotFill recording(const QString& slot, const QString& name, QStringList& ran) {
    // `name` is copied, but `ran` is held by reference, so the caller's list must outlive the
    // fill.
    return {slot, [name, &ran](const SlotContext& context, ProviderContainer&, QWidget*) -> QWidget* {
                ran << name + u":"_s + context.arguments.value(u"item"_s).toString();
                return nullptr;
            }};
}

TEST(ScreenSlots, MakesEveryFillOfTheSlotInJoinOrderAndNothingForOneNoFeatureFills) {
    QStringList ran;
    ScreenSlots joined;
    // The fill for another slot sits between the two for this one, to show that it is skipped and
    // that order holds across separate lists.
    joined.add({recording(u"vault.appBarAction"_s, u"bell"_s, ran), recording(u"other"_s, u"x"_s, ran)});
    joined.add({recording(u"vault.appBarAction"_s, u"second"_s, ran)});
    ProviderContainer container;

    // `go` can stay empty because the recording factories never call it.
    const SlotContext context{.go = {}, .arguments = {{u"item"_s, u"k1"_s}}};
    EXPECT_TRUE(joined.make(u"vault.appBarAction"_s, context, container, nullptr).isEmpty())
        << "a fill that opens something and returns null adds no widget";
    EXPECT_EQ(ran, (QStringList{u"bell:k1"_s, u"second:k1"_s}));

    ran.clear();
    // A slot without fills gives an empty list and runs none of the factories.
    EXPECT_TRUE(joined.make(u"vault.sideSwitch"_s, context, container, nullptr).isEmpty());
    EXPECT_TRUE(ran.isEmpty());
}

TEST(ScreenSlots, AnUnboundWindowFillsNoSlot) {
    ProviderContainer container;
    const std::shared_ptr<const ScreenSlots> fills = container.read(screenSlotsProvider);
    // Even unbound, the provider gives an object, so a screen can call make() without a null
    // check.
    ASSERT_NE(fills, nullptr);
    EXPECT_TRUE(fills->make(u"vault.appBarAction"_s, {}, container, nullptr).isEmpty());
}

} // namespace
} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/router/feature_routes.h"

namespace dadav {

// Builds the placed routes that features return and keeps their slot factories grouped by slot
// name. ScreenSlots appends each added list, so a slot's factories later run in the order they
// were added, and the provider's default is an empty set.
PlacedRoute aboveShell(Route route) {
    return {PlacedRoute::Place::AboveShell, QString(), std::move(route)};
}

PlacedRoute inBranch(const QString& branchHome, Route route) {
    return {PlacedRoute::Place::InBranch, branchHome, std::move(route)};
}

PlacedRoute under(const QString& parentPath, Route route) {
    return {PlacedRoute::Place::Under, parentPath, std::move(route)};
}

void ScreenSlots::add(std::vector<SlotFill> fills) {
    for (SlotFill& fill : fills)
        m_fills[fill.slot].push_back(std::move(fill.make));
}

QList<QWidget*> ScreenSlots::make(const QString& slot, const SlotContext& context,
                                  ProviderContainer& container, QWidget* parent) const {
    QList<QWidget*> made;
    if (const auto it = m_fills.constFind(slot); it != m_fills.cend()) {
        for (const SlotFactory& factory : *it) {
            // A factory may open something itself and return null; skipping null here means
            // callers can use each widget in the list unchecked.
            if (QWidget* widget = factory(context, container, parent))
                made << widget;
        }
    }
    return made;
}

const Provider<std::shared_ptr<const ScreenSlots>>
    screenSlotsProvider([](Ref&) { return std::make_shared<const ScreenSlots>(); },
                        {.name = "screenSlotsProvider"});

} // namespace dadav

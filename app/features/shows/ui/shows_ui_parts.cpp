// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shows/ui/shows_ui_parts.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/dadav_browser.h"

#include <QPushButton>

namespace dadav {

namespace {

std::shared_ptr<Router> showsRouter(ProviderContainer& container) {
    return readOr(container, routerProvider, std::shared_ptr<Router>());
}

} // namespace

void showsPush(ProviderContainer& container, const QString& location) {
    if (const auto router = showsRouter(container))
        (void)router->push(location);
}

void showsGo(ProviderContainer& container, const QString& location) {
    if (const auto router = showsRouter(container))
        router->go(location);
}

void showsBack(ProviderContainer& container) {
    if (const auto router = showsRouter(container))
        router->popOrGo(QStringLiteral("/shows"));
}

void showsSelection(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->selectionClick();
}

void showsErrorHaptic(ProviderContainer& container) {
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        runDetached(haptics->error(), QStringLiteral("Shows error haptic"));
}

QPushButton* showsButton(const QString& key, const QString& label, Icon icon, const QString& variant,
                         QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(key);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    const bool filled = variant.isEmpty();
    button->setIcon(makeIcon(
        icon, filled ? theme::color(theme::Role::Background) : theme::color(theme::Role::Accent), 18));
    if (!filled)
        theme::setVariant(*button, variant);
    return button;
}

void tintShowsButton(QPushButton& button, const QColor& colour, Icon icon) {
    button.setIcon(makeIcon(icon, colour, 18));
    button.setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(colour.name()));
}

void openShowsLink(ProviderContainer& container, const QString& link, const UrlOpener& opener) {
    if (!webAddress(link))
        return;
    showsSelection(container);
    runDetached(
        [](QString address, UrlOpener open) -> QCoro::Task<void> {
            (void)co_await openWebAddress(address, open);
        }(link, opener),
        QStringLiteral("Open show link"));
}

} // namespace dadav

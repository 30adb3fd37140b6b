// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/ui/import_routes.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/import/import_providers.h"
#include "features/import/ui/import_screen.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"

namespace dadav {

// Registers the import page under "/vault" and builds its ImportScreen. The route passes a
// QByteArray handed over with the navigation on as the "file" argument, and the screen factory
// reads it back from the page. The factory also fills ImportScreen::Services with callbacks that
// reach the router and the providers, so the screen itself knows neither. A refused navigation
// comes back through Router::leaveRefused, is put to the member, and is retried once they agree.
FeatureRoutes importRoutes(const FeatureRouteInputs&) {
    FeatureRoutes routes;
    routes.routes.push_back(
        under(QStringLiteral("/vault"),
              routes::page(QStringLiteral("import"), QStringLiteral("ImportScreen"),
                           [bytes = QMetaType::fromType<QByteArray>()](const RouteMatch& m) {
                               return QVariantMap{{QStringLiteral("file"), routes::extraOf(m, bytes)}};
                           })));
    routes.screens.push_back(
        {QStringLiteral("ImportScreen"),
         [](const PageDescription& page, ProviderContainer& container, QWidget* parent) -> QWidget* {
             const QVariant file = page.arguments.value(QStringLiteral("file"));
             // The callbacks hold the router weakly: they do not keep it alive, and they do
             // nothing once it is gone.
             std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
             ProviderContainer* c = &container; // one per window; it outlives the screen
             ImportScreen::Services services;
             services.repository = readOr(container, importRepositoryProvider, {});
             services.dialogs = readOr(container, fileDialogsProvider, {});
             services.haptics = readOr(container, hapticsProvider, {});
             services.close = [weak] {
                 if (const auto r = weak.lock())
                     r->popOrGo(QStringLiteral("/vault"));
             };
             services.invalidateVaultList = [c] { c->invalidate(vaultListProvider); };
             // Publishes the hold through importSaveFrozenProvider, outside the screen, where
             // routing can see it.
             services.holdRoute = [c](bool held) { c->notifier(importSaveFrozenProvider).setState(held); };
             // A missing repository skips only the start of the valuing; the flag is still set and
             // the member still goes to the vault.
             services.valueInBackground = [c, weak] {
                 if (const auto repository = readOr(*c, vaultRepositoryProvider, {}))
                     runDetached(repository->startBackgroundValuing(),
                                 QStringLiteral("Background valuing failed"));
                 c->notifier(backgroundValuingProvider).setState(true);
                 if (const auto r = weak.lock())
                     r->go(QStringLiteral("/vault"));
             };
             // With `replace` the router goes to the location; otherwise it is pushed on top, so
             // that going back returns to the import.
             services.go = [weak](QString location, bool replace) {
                 if (const auto r = weak.lock()) {
                     if (replace)
                         r->go(location);
                     else
                         (void)r->push(location);
                 }
             };
             // The type is tested, not the size: an empty QByteArray still counts as a file and is
             // read, while an absent argument leaves the screen on its file choice.
             auto* screen = new ImportScreen(std::move(services),
                                             file.typeId() == QMetaType::QByteArray
                                                 ? std::optional<QByteArray>(file.toByteArray())
                                                 : std::nullopt,
                                             parent);
             // Every way out the route refuses (back, Escape, the side bar, a link) asks the member
             // whether to leave the held save; yes goes where they were going.
             if (const auto r = weak.lock()) {
                 // The screen is the context object, so the connection ends with it and the
                 // handler cannot run on a deleted screen.
                 QObject::connect(
                     r.get(), &Router::leaveRefused, screen, [screen, weak](const QString& notice) {
                         // Refusals for another reason, or while this screen is hidden, are not
                         // its business.
                         if (notice != QString::fromUtf8(import_text::kLockedSave) || !screen->isVisible())
                             return;
                         // The callback runs after the screen has released its hold, so the retry
                         // does not meet the same refusal.
                         screen->askToLeave([weak] {
                             if (const auto router = weak.lock())
                                 router->retryRefusedLeave();
                         });
                     });
             }
             return screen;
         }});
    return routes;
}

} // namespace dadav

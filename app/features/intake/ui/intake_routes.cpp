// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/ui/intake_routes.h"

#include "core/platform/haptics.h"
#include "core/router/route_builders.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "desktop/camera/desktop_camera_providers.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/intake/intake_providers.h"
#include "features/intake/ui/intake_review_screen.h"
#include "features/intake/ui/intake_screen.h"
#include "features/vault/vault_cover_bytes.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"

namespace dadav {

namespace {

// Builds the scanner page from the window's providers. The callbacks hold the router weakly, so an
// open page does not keep it alive, and once it is gone they do nothing.
QWidget* makeIntakeScreen(const PageDescription&, ProviderContainer& container, QWidget* parent) {
    std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
    ProviderContainer* c = &container; // one per window; it outlives the screen
    IntakeScreen::Services services;
    services.repository = readOr(container, intakeRepositoryProvider, {});
    // Read at each call and not stored, so the screen can notice that another member has signed in
    // since it was opened.
    services.currentUserId = [c] { return readOr(*c, intakeMemberProvider, {}); };
    services.haptics = readOr(container, hapticsProvider, {});
    services.makeController = readOr(container, desktopCameraControllerFactoryProvider, {});
    services.dialogs = readOr(container, fileDialogsProvider, {});
    std::weak_ptr<VaultRepository> vault = readOr(container, vaultRepositoryProvider, {});
    // The repository is locked before the first suspension and then held in the coroutine's frame,
    // so it lives until the lookup ends even if its provider lets go of it. If it is gone already,
    // the result is the same as for an unknown label.
    services.idForLabelCode = [vault](QString code) -> QCoro::Task<std::optional<QString>> {
        const auto repository = vault.lock();
        if (!repository)
            co_return std::nullopt;
        co_return co_await repository->idForLabelCode(std::move(code));
    };
    // Without a router the caller gets a future that is already finished, so a screen awaiting the
    // push goes on at once and does not hang.
    services.push = [weak](QString location) {
        const auto r = weak.lock();
        return r ? r->push(location) : SharedFuture<QVariant>::ready(QVariant());
    };
    services.close = [weak] {
        if (const auto r = weak.lock())
            r->popOrGo(QStringLiteral("/vault"));
    };
    return new IntakeScreen(std::move(services), parent);
}

// Builds the page that lists the batch. Unlike the scanner it can outlast its queue, so besides
// the current repository it gets a way to follow the provider.
QWidget* makeIntakeReviewScreen(const PageDescription&, ProviderContainer& container, QWidget* parent) {
    std::weak_ptr<Router> weak = readOr(container, routerProvider, {});
    ProviderContainer* c = &container; // one per window; it outlives the screen
    IntakeReviewScreen::Services services;
    services.repository = readOr(container, intakeRepositoryProvider, {});
    services.haptics = readOr(container, hapticsProvider, {});
    services.coverFetch = [c](QString url) { return vaultCoverBytes(*c, std::move(url)); };
    services.go = [weak](QString location) {
        if (const auto r = weak.lock())
            r->go(location);
    };
    services.back = [weak] {
        if (const auto r = weak.lock())
            r->popOrGo(QStringLiteral("/vault/intake"));
    };
    // The screen does not wait for the pushed page, so the returned future is dropped on purpose.
    services.push = [weak](QString location, QVariant extra) {
        if (const auto r = weak.lock())
            (void)r->push(location, std::move(extra));
    };
    // The listener is registered with an owner, and each change passes on just the new repository.
    // If listening throws, the screen simply keeps the queue it started with.
    services.followRepository = [c](QObject* owner, auto follow) {
        try { // a window without a backend has no queue to follow
            c->listen(owner, intakeRepositoryProvider,
                      [follow](const auto&, const auto& next) { follow(next); });
        } catch (const std::exception&) {
        }
    };
    return new IntakeReviewScreen(std::move(services), parent);
}

} // namespace

// Nests the pages below "/vault", giving "/vault/intake" and "/vault/intake/review". Page and
// widget factory are linked by the screen name alone, so a name changed in the route must be
// changed in the screens list too.
FeatureRoutes intakeRoutes(const FeatureRouteInputs&) {
    using routes::page;
    FeatureRoutes routes;
    routes.routes.push_back(
        under(QStringLiteral("/vault"),
              page(QStringLiteral("intake"), QStringLiteral("IntakeScreen"), {},
                   {page(QStringLiteral("review"), QStringLiteral("IntakeReviewScreen"))})));
    routes.screens.push_back({QStringLiteral("IntakeScreen"), makeIntakeScreen});
    routes.screens.push_back({QStringLiteral("IntakeReviewScreen"), makeIntakeReviewScreen});
    return routes;
}

} // namespace dadav

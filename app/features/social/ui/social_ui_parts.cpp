// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/social_ui_parts.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "shared/snack_bar.h"

#include <QWidget>

namespace dadav {

std::shared_ptr<Haptics> socialHaptics(ProviderContainer& container) {
    return readOr(container, hapticsProvider, std::shared_ptr<Haptics>());
}

void reportSocialFailure(const QPointer<QWidget>& screen, const std::shared_ptr<Haptics>& haptics,
                         const QString& area, const std::exception_ptr& error, const QString& sentence) {
    logUiError(area, error);
    if (haptics)
        runDetached(haptics->error(), QStringLiteral("Error haptic"));
    if (screen)
        showSnackBar(screen.data(), SnackBarRequest{.text = sentence, .error = true});
}

void socialNavigate(ProviderContainer& container, const QString& location, bool push) {
    const auto router = readOr(container, routerProvider, std::shared_ptr<Router>());
    if (!router)
        return;
    if (push)
        (void)router->push(location);
    else
        router->go(location);
}

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/notifications/notifications_providers.h"

#include "core/async/detached.h"
#include "core/platform/app_environment_providers.h"
#include "features/inbox/app_badge.h"

#include <optional>

namespace dadav {

// Ties the push service to the window's container. The provider builds it over the preferences,
// feeds it the badge count and disposes it when the provider goes, while the override sends the
// three calls of the push offer to that same instance. The lambdas hold shared pointers, so the
// service exists for as long as one of them can still call it.
const Provider<std::shared_ptr<PushService>> pushServiceProvider(
    [](Ref& ref) {
        auto service = std::make_shared<PushService>(ref.watch(preferencesProvider));
        ref.onDispose([service] { service->dispose(); });
        ref.listen(appBadgeCountProvider,
                   [service](const std::optional<std::optional<int>>&, const std::optional<int>& count) {
                       // An empty count isn't known yet and is skipped; a count of 0 is known and
                       // is passed on.
                       if (count)
                           runDetached(service->setBadgeCount(*count),
                                       QStringLiteral("push badge update failed"));
                   },
                   {.fireImmediately = true});
        return service;
    },
    {.name = "pushServiceProvider"});

Override pushOfferOverride() {
    return overrideWith(pushOfferProvider, [](Ref& ref) {
        const std::shared_ptr<PushService> push = ref.watch(pushServiceProvider);
        return PushOffer{.shouldOffer = [push] { return push->shouldOfferEnablePrompt(); },
                         .markShown = [push] { push->markEnablePromptShown(); },
                         .enable = [push] { return push->enable(); }};
    });
}

} // namespace dadav

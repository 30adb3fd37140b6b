// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the notifications feature.

#include "core/platform/push_offer.h"
#include "core/state/provider.h"
#include "core/state/provider_container.h"
#include "features/notifications/push_service.h"

#include <memory>

namespace dadav {

// The window's push service, disposed with the provider. It follows the app's badge count and hands
// each known count to the service's badge step (the first one at once).
extern const Provider<std::shared_ptr<PushService>> pushServiceProvider;

// Binds core/platform's `pushOfferProvider` to the window's push service.
[[nodiscard]] Override pushOfferOverride();

} // namespace dadav

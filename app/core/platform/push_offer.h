// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace dadav {

// The one-time offer to turn on notifications, as a screen that makes it sees it: whether it is due,
// that it was made, and turning push on (whether it was).
struct PushOffer {
    std::function<QCoro::Task<bool>()> shouldOffer;
    std::function<void()> markShown;
    std::function<QCoro::Task<bool>()> enable;
};

// Shown when turning push on answers false.
inline const QString pushEnableFailureMessage =
    QStringLiteral("Could not finish notification setup. Please try again.");

// The window's offer, which the notifications feature binds to its push service. Unbound it is never
// due and push never turns on, as on a device without push.
extern const Provider<PushOffer> pushOfferProvider;

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/push_offer.h"

namespace dadav {

const Provider<PushOffer> pushOfferProvider(
    [](Ref&) {
        return PushOffer{.shouldOffer = []() -> QCoro::Task<bool> { co_return false; },
                         .markShown = [] {},
                         .enable = []() -> QCoro::Task<bool> { co_return false; }};
    },
    {.name = "pushOfferProvider"});

} // namespace dadav

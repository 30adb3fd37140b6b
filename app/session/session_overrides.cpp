// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/session_overrides.h"

#include "features/notifications/notifications_providers.h"
#include "session/offline_refresh_run.h"
#include "session/refresh_coordination.h"
#include "session/sign_out_sweep.h"

namespace dadav {

// Starts from the list refreshOverrides() returns and appends the overrides for the offline
// refresh run, the sign-out sweep and the push offer, one each, then returns the whole list by
// value.
std::vector<Override> sessionOverrides() {
    std::vector<Override> all = refreshOverrides();
    all.push_back(offlineRefreshRunOverride());
    all.push_back(signOutSweepOverride());
    all.push_back(pushOfferOverride());
    return all;
}

} // namespace dadav

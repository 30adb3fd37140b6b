// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/media/offline_image_prefetch.h"
#include "core/offline/offline_access_controller.h"
#include "core/state/provider_container.h"

#include <QString>

#include <optional>

namespace dadav {

// The member's message after a photo pass; none when every photo is available.
[[nodiscard]] std::optional<QString> offlineImageSyncMessage(const OfflineImagePrefetchResult& result);

// The full offline refresh: queued writes sent, every snapshot the collection screens read offline
// fetched again, every other snapshot of the member deleted, the photos they name downloaded and
// the time recorded. Two jobs of the offline refresh gate with the photo downloads between them;
// a change of the cached data meanwhile repeats the photo pass (at most three times) or retries
// the refresh after 1, 3 and 10 seconds.
[[nodiscard]] OfflineRefreshRun offlineRefreshRun(Ref ref);

// The app container's override that puts the refresh above in place.
[[nodiscard]] Override offlineRefreshRunOverride();

} // namespace dadav

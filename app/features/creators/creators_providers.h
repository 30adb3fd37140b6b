// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the creators feature.

#include "core/json/json.h"
#include "core/state/provider.h"
#include "features/creators/creator_records.h"
#include "features/creators/creators_repository.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace dadav {

// The signed-in member's YouTube connection: the status answer object, none when signed out (no
// request) or when the answer names another viewer. A failed request is the provider's error.
// Dropped once nothing watches it.
extern const FutureProvider<std::optional<Json>> youtubeConnectionProvider;

// The member's follows, alert switches, channels and newest videos, read one after the other; two
// empty lists when signed out or following nothing. A failed read fails the whole feed.
extern const FutureProvider<CreatorFeed> creatorFeedProvider;

extern const Provider<std::shared_ptr<CreatorsRepository>> creatorsRepositoryProvider;

// The member the creators' screens act for, or none; their widgets start afresh when it changes.
extern const Provider<std::optional<QString>> creatorsViewerProvider;

class BackendClient;
// The feed of `member` through `backend` (creatorFeedProvider's body).
[[nodiscard]] QCoro::Task<CreatorFeed> loadCreatorFeed(std::shared_ptr<BackendClient> backend,
                                                       QString member);

// Whether a connection answer says the member is connected; only exactly true counts.
[[nodiscard]] bool youtubeConnected(const std::optional<Json>& connection);

} // namespace dadav

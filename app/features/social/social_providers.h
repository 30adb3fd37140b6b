// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the social feature's core.

#include "core/state/provider.h"
#include "features/social/social_records.h"
#include "features/social/social_repository.h"

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

extern const Provider<std::shared_ptr<SocialRepository>> socialRepositoryProvider;

// The member's friendships, newest first; read again for a new member and after every friendship
// write (the writing screen invalidates it).
extern const FutureProvider<std::vector<Friend>> friendsProvider;
// Public profiles matching a normalised query; dropped once no screen watches it.
extern const FutureProviderFamily<std::vector<PublicProfile>, QString> peopleSearchProvider;
// A member's showcase by handle, none without one; read again only for a new member.
extern const FutureProviderFamily<std::optional<Showcase>, QString> showcaseProvider;

} // namespace dadav

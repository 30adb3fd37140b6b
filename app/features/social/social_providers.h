// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every provider of the social feature's core.

#include "core/state/provider.h"
#include "features/social/invite_repository.h"
#include "features/social/referrals_repository.h"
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

// One public profile by handle, none when the backend answers no row; kept while the app runs and
// read again only when invalidated (the profile page's Retry).
extern const FutureProviderFamily<std::optional<PublicProfile>, QString> profileProvider;

extern const Provider<std::shared_ptr<InviteRepository>> inviteRepositoryProvider;

extern const Provider<std::shared_ptr<ReferralsRepository>> referralsRepositoryProvider;
// The signed-in member's referral summary; read again for a new member and dropped once no screen
// watches it, so each visit of the rewards screen reads it afresh.
extern const FutureProvider<ReferralSummary> referralSummaryProvider;

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/social_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"

namespace dadav {

// Wires the social feature into the provider container. Some providers build a repository from the
// clients they watch, and the others watch such a repository and run one of its methods, so a
// rebuilt client leads to a rebuilt repository and to a new read. Friends, people search and
// showcases go through memberRead, while the profile and the referral summary are coroutines of
// their own.
const Provider<std::shared_ptr<SocialRepository>> socialRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<SocialRepository>(ref.watch(supabaseProvider), ref.watch(apiClientProvider));
    },
    {.name = "socialRepositoryProvider"});

const FutureProvider<std::vector<Friend>> friendsProvider(
    [](Ref& ref) { return memberRead(ref, socialRepositoryProvider, &SocialRepository::friends); },
    {.name = "friendsProvider"});

const FutureProviderFamily<std::vector<PublicProfile>, QString> peopleSearchProvider(
    [](Ref& ref, const QString& query) {
        // The text is passed on as given; search() normalises it before it asks the backend.
        return memberRead(ref, socialRepositoryProvider, &SocialRepository::search, query);
    },
    {.name = "peopleSearchProvider", .autoDispose = true});

const FutureProviderFamily<std::optional<Showcase>, QString> showcaseProvider(
    [](Ref& ref, const QString& handle) {
        return memberRead(ref, socialRepositoryProvider, &SocialRepository::showcase, handle);
    },
    {.name = "showcaseProvider"});

const FutureProviderFamily<std::optional<PublicProfile>, QString> profileProvider(
    [](Ref& ref, const QString& handle) -> QCoro::Task<std::optional<PublicProfile>> {
        // The watch comes before the first wait, and the local pointer keeps the repository alive
        // until the read ends. No member is watched here, unlike in referralSummaryProvider.
        const std::shared_ptr<SocialRepository> social = ref.watch(socialRepositoryProvider);
        co_return co_await social->byHandle(handle);
    },
    {.name = "profileProvider"});

const Provider<std::shared_ptr<InviteRepository>> inviteRepositoryProvider(
    [](Ref& ref) { return std::make_shared<InviteRepository>(ref.watch(apiClientProvider)); },
    {.name = "inviteRepositoryProvider"});

const Provider<std::shared_ptr<ReferralsRepository>> referralsRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<ReferralsRepository>(
            ref.watch(apiClientProvider), ref.watch(supabaseProvider), ref.watch(preferencesProvider));
    },
    {.name = "referralsRepositoryProvider"});

// The current user is watched for the dependency alone and its value dropped. The repository looks
// up its member at each reading, so without this watch a change of member would not by itself read
// the summary again.
const FutureProvider<ReferralSummary> referralSummaryProvider(
    [](Ref& ref) -> QCoro::Task<ReferralSummary> {
        (void)ref.watch(currentUserProvider);
        const std::shared_ptr<ReferralsRepository> referrals = ref.watch(referralsRepositoryProvider);
        co_return co_await referrals->summary();
    },
    {.name = "referralSummaryProvider", .autoDispose = true});

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/social_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"

namespace dadav {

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
        return memberRead(ref, socialRepositoryProvider, &SocialRepository::search, query);
    },
    {.name = "peopleSearchProvider", .autoDispose = true});

const FutureProviderFamily<std::optional<Showcase>, QString> showcaseProvider(
    [](Ref& ref, const QString& handle) {
        return memberRead(ref, socialRepositoryProvider, &SocialRepository::showcase, handle);
    },
    {.name = "showcaseProvider"});

} // namespace dadav

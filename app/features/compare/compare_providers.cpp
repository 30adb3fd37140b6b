// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/compare/compare_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"
#include "features/social/social_providers.h"

namespace dadav {

namespace {

// Wires the comparison screens to the backend: the repository is made from the watched client and
// API client, and the reads by partner, by handle and of the member's flags go through memberRead
// with a repository method and its argument. The signed-in member's id decides whether the flags
// are read at all.
QCoro::Task<ComparisonPrefs> noPreferences() {
    co_return ComparisonPrefs{};
}

} // namespace

const Provider<std::shared_ptr<CompareRepository>> compareRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<CompareRepository>(ref.watch(supabaseProvider), ref.watch(apiClientProvider));
    },
    {.name = "compareRepositoryProvider"});

const Provider<std::optional<QString>>
    compareMemberProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                          {.name = "compareMemberProvider"});

// Hands out a pointer and no ownership: the clock belongs to the backend client's side and must
// outlive its use.
const Provider<Clock*> compareClockProvider([](Ref& ref) { return &ref.watch(supabaseProvider)->clock(); },
                                            {.name = "compareClockProvider"});

const FutureProviderFamily<std::optional<Comparison>, QString> comparisonForPartnerProvider(
    [](Ref& ref, const QString& partnerId) {
        return memberRead(ref, compareRepositoryProvider, &CompareRepository::latest, partnerId);
    },
    {.name = "comparisonForPartnerProvider"});

const FutureProviderFamily<std::optional<PublicProfile>, QString> compareProfileByHandleProvider(
    [](Ref& ref, const QString& handle) {
        return memberRead(ref, socialRepositoryProvider, &SocialRepository::byHandle, handle);
    },
    {.name = "compareProfileByHandleProvider"});

const FutureProvider<ComparisonPrefs> comparisonPreferencesProvider(
    [](Ref& ref) -> QCoro::Task<ComparisonPrefs> {
        const std::optional<QString> member = ref.watch(currentUserIdProvider);
        // Signed out gives an empty map, not the fourteen defaults. visibleComparisonFields still
        // counts 8 for it, as missing keys fall back to their defaults.
        if (!member)
            return noPreferences();
        return memberRead(ref, compareRepositoryProvider, &CompareRepository::preferences, *member);
    },
    {.name = "comparisonPreferencesProvider", .autoDispose = true});

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/admin_providers.h"

#include "core/api/api_providers.h"
#include "core/backend/member_read.h"
#include "core/backend/session_providers.h"

namespace dadav {

const Provider<std::shared_ptr<AdminRepository>> adminRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<AdminRepository>(ref.watch(supabaseProvider), ref.watch(apiClientProvider));
    },
    {.name = "adminRepositoryProvider"});

const FutureProviderFamily<AdminUserRow, QString> adminUserDetailProvider(
    [](Ref& ref, const QString& key) {
        return memberRead(ref, adminRepositoryProvider, &AdminRepository::userDetail, key);
    },
    {.name = "adminUserDetailProvider"});

const FutureProviderFamily<std::vector<AdminCreditEntry>, QString> adminUserCreditsProvider(
    [](Ref& ref, const QString& key) {
        return memberRead(ref, adminRepositoryProvider, &AdminRepository::userCredits, key);
    },
    {.name = "adminUserCreditsProvider"});

const FutureProvider<std::vector<AdminUnconfirmed>> adminUnconfirmedProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::unconfirmed); },
    {.name = "adminUnconfirmedProvider"});

const FutureProviderFamily<std::vector<AdminSupportRequest>, std::optional<QString>> adminSupportProvider(
    [](Ref& ref, const std::optional<QString>& key) {
        return memberRead(ref, adminRepositoryProvider, &AdminRepository::support, key);
    },
    {.name = "adminSupportProvider"});

const FutureProvider<AdminCounted<AdminInvite>> adminInvitesProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::invites); },
    {.name = "adminInvitesProvider"});

const FutureProvider<std::vector<AdminReport>> adminReportsProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::reports); },
    {.name = "adminReportsProvider"});

const FutureProvider<std::vector<AdminAppeal>> adminAppealsProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::appeals); },
    {.name = "adminAppealsProvider"});

const FutureProvider<AdminImagesResult> adminImagesProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::adminImages); },
    {.name = "adminImagesProvider"});

const FutureProvider<std::vector<AdminComparison>> adminComparisonsProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::comparisons); },
    {.name = "adminComparisonsProvider"});

const FutureProvider<std::vector<AdminSponsor>> adminSponsorsProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::sponsors); },
    {.name = "adminSponsorsProvider"});

const FutureProvider<AdminCounted<AdminKnife>> adminKnivesProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::knives); },
    {.name = "adminKnivesProvider"});

const FutureProvider<AdminOverview> adminOverviewProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::overview); },
    {.name = "adminOverviewProvider"});

const FutureProviderFamily<std::vector<AdminAction>, std::optional<QString>> adminActionsProvider(
    [](Ref& ref, const std::optional<QString>& key) {
        return memberRead(ref, adminRepositoryProvider, &AdminRepository::actions, key);
    },
    {.name = "adminActionsProvider"});

const FutureProvider<std::optional<QString>> adminThemeProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::theme); },
    {.name = "adminThemeProvider"});

const FutureProvider<std::pair<std::int64_t, std::int64_t>> adminNewsletterStatsProvider(
    [](Ref& ref) { return memberRead(ref, adminRepositoryProvider, &AdminRepository::newsletterStats); },
    {.name = "adminNewsletterStatsProvider"});

} // namespace dadav

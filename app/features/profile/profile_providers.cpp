// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/profile/profile_providers.h"

#include "core/api/api_providers.h"
#include "core/async/timeout.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_access_controller.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/connectivity_providers.h"
#include "features/vault/vault_providers.h"

namespace dadav {

const Provider<std::shared_ptr<ProfileRepository>> profileRepositoryProvider(
    [](Ref& ref) {
        // The repository may outlive this run; a dead run invalidates nothing.
        auto profileChanged = [ref] {
            if (ref.isAlive())
                ref.invalidate(meProvider);
        };
        return std::make_shared<ProfileRepository>(ref.watch(supabaseProvider), ref.watch(apiClientProvider),
                                                   std::move(profileChanged));
    },
    {.name = "profileRepositoryProvider"});

const FutureProvider<std::optional<Me>> meProvider(
    [](Ref& ref) -> QCoro::Task<std::optional<Me>> {
        // Every auth event reads the row again: a new member, and a renewed token after a role change.
        (void)ref.watch(authStateProvider);
        const std::shared_ptr<ProfileRepository> repository = ref.watch(profileRepositoryProvider);
        co_return co_await repository->me();
    },
    {.name = "meProvider"});

const FutureProvider<bool> caseTermsAcceptedProvider(
    [](Ref& ref) -> QCoro::Task<bool> {
        (void)ref.watch(authStateProvider);
        const std::shared_ptr<ProfileRepository> repository = ref.watch(profileRepositoryProvider);
        co_return co_await repository->caseTermsAccepted();
    },
    {.name = "caseTermsAcceptedProvider"});

const Provider<std::shared_ptr<HomePreferenceRepository>> homePreferenceRepositoryProvider(
    [](Ref& ref) { return std::make_shared<HomePreferenceRepository>(ref.watch(supabaseProvider)); },
    {.name = "homePreferenceRepositoryProvider"});

const FutureProviderFamily<QString, QString> homePreferenceProvider(
    [](Ref& ref, const QString& userId) -> QCoro::Task<QString> {
        const std::shared_ptr<HomePreferenceRepository> repository =
            ref.watch(homePreferenceRepositoryProvider);
        Clock& clock = ref.read(supabaseProvider)->clock();
        co_return co_await withTimeout(clock, repository->load(userId), std::chrono::seconds(3));
    },
    {.name = "homePreferenceProvider", .autoDispose = true});

const Provider<std::optional<QString>>
    homePreferenceMemberProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                                 {.name = "homePreferenceMemberProvider"});

const Provider<OfflineAccessView> offlineAccessViewProvider(
    [](Ref& ref) {
        return offlineAccessView(ref.watch(offlineAccessControllerProvider), ref.watch(isOnlineProvider));
    },
    {.name = "offlineAccessViewProvider"});

const Provider<std::optional<QString>>
    settingsMemberProvider([](Ref& ref) { return ref.watch(currentUserIdProvider); },
                           {.name = "settingsMemberProvider"});

const Provider<std::shared_ptr<AccountSettingsRepository>> accountSettingsRepositoryProvider(
    [](Ref& ref) {
        return std::make_shared<AccountSettingsRepository>(
            ref.watch(supabaseProvider), ref.watch(vaultOutboxStoreProvider), ref.read(preferencesProvider),
            ref.read(apiSiteUrlProvider));
    },
    {.name = "accountSettingsRepositoryProvider"});

const FutureProviderFamily<AccountSettingsData, QString> accountSettingsDataProvider(
    [](Ref& ref, const QString& userId) -> QCoro::Task<AccountSettingsData> {
        const std::shared_ptr<AccountSettingsRepository> repository =
            ref.watch(accountSettingsRepositoryProvider);
        co_return co_await repository->load(userId);
    },
    {.name = "accountSettingsDataProvider", .autoDispose = true});

} // namespace dadav

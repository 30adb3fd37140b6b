// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_providers.h"

#include "core/backend/session_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/state/counter_raiser.h"

#include <QLoggingCategory>

namespace dadav {

namespace {

Q_LOGGING_CATEGORY(lcOfflineProviders, "dadav.offline")

} // namespace

const StateProvider<int> offlineCacheRevisionProvider([](Ref&) { return 0; },
                                                      {.name = "offlineCacheRevisionProvider"});

const Provider<std::shared_ptr<OfflineCacheStore>> offlineCacheStoreProvider(
    [](Ref& ref) {
        const auto folder = ref.watch(appSupportDirProvider);
        const auto preferences = ref.watch(preferencesProvider);
        // The container owns the backend client; the store must not keep it alive.
        std::weak_ptr<BackendClient> backend = ref.watch(supabaseProvider);
        OfflineCacheHooks hooks{
            .isCurrentUser =
                [backend](const QString& member) {
                    const auto client = backend.lock();
                    return client && !member.isEmpty() && signedInUserId(*client) == member;
                },
            // The check refers to the store; holding the pointer keeps it alive as long as the hook.
            .isOfflineAccessEnabled = [preferences, check = offlineAccessCheckFrom(*preferences)](
                                          const QString& member) { return check(member); },
            .notifyChanged = counterRaiser(ref, offlineCacheRevisionProvider),
        };
        return std::make_shared<OfflineCacheStore>(folder, std::move(hooks));
    },
    {.name = "offlineCacheStoreProvider"});

const StateProvider<int> vaultOutboxRevisionProvider([](Ref&) { return 0; },
                                                     {.name = "vaultOutboxRevisionProvider"});

const Provider<std::shared_ptr<VaultOutboxStore>> vaultOutboxStoreProvider(
    [](Ref& ref) {
        const auto folder = ref.watch(appSupportDirProvider);
        VaultOutboxHooks hooks{
            .notifyChanged = counterRaiser(ref, vaultOutboxRevisionProvider),
            .reportUnexpected =
                [](std::exception_ptr error) {
                    // Only the kind goes to the log: a failure's text may name the member's data.
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        qCWarning(lcOfflineProviders)
                            << "Unexpected outbox flush failure:" << typeid(e).name();
                    } catch (...) {
                        qCWarning(lcOfflineProviders) << "Unexpected outbox flush failure";
                    }
                },
        };
        return std::make_shared<VaultOutboxStore>(folder, std::move(hooks));
    },
    {.name = "vaultOutboxStoreProvider"});

const FutureProvider<std::vector<VaultMutation>> vaultOutboxProvider(
    [](Ref& ref) -> QCoro::Task<std::vector<VaultMutation>> {
        (void)ref.watch(vaultOutboxRevisionProvider);
        const auto member = ref.watch(currentUserIdProvider);
        if (!member)
            co_return std::vector<VaultMutation>{};
        const auto store = ref.watch(vaultOutboxStoreProvider);
        co_return co_await store->read(*member);
    },
    {.name = "vaultOutboxProvider"});

const Provider<std::shared_ptr<OfflineRefreshGate>>
    offlineRefreshGateProvider([](Ref&) { return std::make_shared<OfflineRefreshGate>(); },
                               {.name = "offlineRefreshGateProvider"});

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// The repositories, the outbox and the state that writes and replay announce.
#include "features/vault/vault_providers.h"

#include "core/api/api_providers.h"
#include "core/async/detached.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/crash/crash_providers.h"
#include "core/offline/offline_providers.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/counter_raiser.h"
#include "features/vault/vault_write_routing.h"

#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

#include <exception>
#include <typeinfo>

namespace dadav {

namespace {

Q_LOGGING_CATEGORY(lcVaultOutbox, "dadav.vault.outbox")

} // namespace

// --- repositories -----------------------------------------------------------------------------

const Provider<std::shared_ptr<VaultRepository>> vaultRepositoryProvider(
    [](Ref& ref) {
        VaultRepositoryServices services{
            .backend = ref.watch(supabaseProvider),
            .api = ref.watch(apiClientProvider),
            .cache = ref.watch(offlineCacheStoreProvider),
            .outbox = ref.watch(vaultOutboxStoreProvider),
            .gate = ref.watch(offlineRefreshGateProvider),
            .hooks = {
                // Read at the moment of each call, not watched: the repository outlives changes.
                .isOnline = [ref] { return ref.isAlive() && ref.read(isOnlineProvider); },
                .raiseOfflineSaveNotice = counterRaiser(ref, vaultOfflineSaveNoticeProvider),
                .raiseSyncRejectionNotice = counterRaiser(ref, vaultSyncRejectionNoticeProvider),
                .raiseLoanBlockedNotice = counterRaiser(ref, vaultLoanBlockedNoticeProvider),
                .publishFlushResult =
                    [ref](const VaultOutboxFlushResult& result) {
                        if (ref.isAlive())
                            ref.notifier(vaultOutboxSyncResultProvider).setState(result);
                    },
            },
        };
        return std::make_shared<VaultRepository>(std::move(services));
    },
    {.name = "vaultRepositoryProvider"});

const Provider<std::shared_ptr<CurrencyRepository>> currencyRepositoryProvider(
    [](Ref& ref) { return std::make_shared<CurrencyRepository>(ref.watch(supabaseProvider)); },
    {.name = "currencyRepositoryProvider"});

// --- currencies: no snapshot, a fresh read for each member ------------------------------------

const FutureProvider<CurrencyRates> currencyRatesProvider(
    [](Ref& ref) -> QCoro::Task<CurrencyRates> {
        (void)ref.watch(currentUserIdProvider);
        const auto repository = ref.watch(currencyRepositoryProvider);
        co_return co_await repository->currencyRates();
    },
    {.name = "currencyRatesProvider", .autoDispose = true});

const FutureProvider<QString> displayCurrencyProvider(
    [](Ref& ref) -> QCoro::Task<QString> {
        (void)ref.watch(currentUserIdProvider);
        const auto repository = ref.watch(currencyRepositoryProvider);
        co_return co_await repository->displayCurrency();
    },
    {.name = "displayCurrencyProvider", .autoDispose = true});

// --- the outbox -------------------------------------------------------------------------------

const StateProvider<int> vaultOutboxRevisionProvider([](Ref&) { return 0; },
                                                     {.name = "vaultOutboxRevisionProvider"});

const Provider<std::shared_ptr<VaultOutboxStore>> vaultOutboxStoreProvider(
    [](Ref& ref) {
        const auto folder = ref.watch(appSupportDirProvider);
        // Held weakly: the store must not keep the window's reporter past the window.
        std::weak_ptr<crash::CrashReporter> reporter = ref.watch(crash::crashReporterProvider);
        VaultOutboxHooks hooks{
            .notifyChanged = counterRaiser(ref, vaultOutboxRevisionProvider),
            .reportUnexpected =
                [reporter](std::exception_ptr error) {
                    // Only the kind goes to the log: a failure's text may name the member's data.
                    // The crash report passes the privacy filter, which keeps no text either.
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        qCWarning(lcVaultOutbox) << "Unexpected outbox flush failure:" << typeid(e).name();
                    } catch (...) {
                        qCWarning(lcVaultOutbox) << "Unexpected outbox flush failure";
                    }
                    crash::reportInBackground(reporter.lock(), error);
                },
        };
        return std::make_shared<VaultOutboxStore>(folder, std::move(hooks));
    },
    {.name = "vaultOutboxStoreProvider"});

const Provider<ClearMemberOutbox> vaultClearMemberOutboxProvider(
    [](Ref& ref) -> ClearMemberOutbox {
        return [outbox = ref.watch(vaultOutboxStoreProvider)](QString member) {
            return outbox->clear(std::move(member));
        };
    },
    {.name = "vaultClearMemberOutboxProvider"});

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

// --- what writes and replay announce ----------------------------------------------------------

const StateProvider<std::optional<VaultOutboxFlushResult>> vaultOutboxSyncResultProvider(
    [](Ref& ref) -> std::optional<VaultOutboxFlushResult> {
        (void)ref.watch(currentUserIdProvider);
        return std::nullopt;
    },
    {.name = "vaultOutboxSyncResultProvider"});

const StateProvider<int> vaultOfflineSaveNoticeProvider([](Ref&) { return 0; },
                                                        {.name = "vaultOfflineSaveNoticeProvider"});
const StateProvider<int> vaultSyncRejectionNoticeProvider([](Ref&) { return 0; },
                                                          {.name = "vaultSyncRejectionNoticeProvider"});
const StateProvider<int> vaultLoanBlockedNoticeProvider([](Ref&) { return 0; },
                                                        {.name = "vaultLoanBlockedNoticeProvider"});

namespace {

// The sync's failures in a row that ended with writes still waiting; back to 0 after a flush that
// left none waiting (set-aside writes aside) and while there is nothing to flush.
struct VaultSyncFailures {
    int inARow = 0;
};
const Provider<std::shared_ptr<VaultSyncFailures>>
    vaultSyncFailuresProvider([](Ref&) { return std::make_shared<VaultSyncFailures>(); },
                              {.name = "vaultSyncFailuresProvider"});

// Whether a flush left writes that the next flush sends: anything queued but what it set aside
// (rejected or held by a loan) waits behind a transient failure.
bool writesWaitBehindAFailure(const std::vector<VaultMutation>& queued,
                              const VaultOutboxFlushResult& result) {
    QSet<QString> setAside;
    for (const auto* list : {&result.rejected, &result.loanConflicts})
        for (const VaultMutation& write : *list)
            setAside.insert(write.id);
    return std::any_of(queued.begin(), queued.end(),
                       [&](const VaultMutation& write) { return !setAside.contains(write.id); });
}

// Runs the sync again after `wait`, unless it ran again meanwhile (its build is then gone).
QCoro::Task<void> syncAgainAfter(Ref sync, Clock& clock, Clock::Duration wait) {
    co_await clock.sleep(wait);
    if (sync.isAlive())
        sync.invalidateSelf();
}

} // namespace

const FutureProvider<bool> vaultOutboxSyncProvider(
    [](Ref& ref) -> QCoro::Task<bool> {
        const Ref sync = ref;
        const std::optional<QString> member = ref.watch(currentUserIdProvider);
        const bool online = ref.watch(isOnlineProvider);
        const std::shared_ptr<VaultSyncFailures> failures = ref.watch(vaultSyncFailuresProvider);
        if (!member || !online) {
            failures->inARow = 0;
            co_return false;
        }
        const std::shared_ptr<VaultRepository> repository = ref.watch(vaultRepositoryProvider);
        std::exception_ptr error;
        bool waiting = false;
        try {
            const GateContext outside;
            const VaultOutboxFlushResult result = co_await repository->flushOutbox(true, outside);
            const std::vector<VaultMutation> queued = co_await repository->services().outbox->read(*member);
            waiting = writesWaitBehindAFailure(queued, result);
        } catch (...) {
            error = std::current_exception();
            waiting = true;
        }
        const VaultRepositoryHooks& hooks = repository->services().hooks;
        if (error && repository->memberId() == member && hooks.publishFlushResult) {
            VaultOutboxFlushResult failed;
            failed.hasPending = true;
            failed.failureMessage = vaultSyncFailureMessage(error);
            failed.failureCode = vaultSyncFailureCode(error);
            hooks.publishFlushResult(failed);
        }
        // Nothing stays queued while the backend answers: a flush that stopped short tries again by
        // itself, sooner after a first failure than after many. An unreadable queue file waits for
        // the member instead.
        const bool unreadable =
            error && vaultSyncFailureCode(error) == QStringLiteral("local_outbox_unreadable");
        if (waiting && !unreadable) {
            ++failures->inARow;
            const Clock::Duration wait = kVaultSyncRetry.after(failures->inARow);
            runDetached(syncAgainAfter(sync, repository->services().backend->clock(), wait),
                        QStringLiteral("vault sync retry"));
        } else {
            failures->inARow = 0;
        }
        co_return true;
    },
    {.name = "vaultOutboxSyncProvider"});

const StateProvider<bool> backgroundValuingProvider([](Ref&) { return false; },
                                                    {.name = "backgroundValuingProvider"});

const StateProvider<bool> collectionEditingProvider(
    [](Ref& ref) {
        (void)ref.watch(currentUserIdProvider);
        return false;
    },
    {.name = "collectionEditingProvider", .autoDispose = true});

} // namespace dadav

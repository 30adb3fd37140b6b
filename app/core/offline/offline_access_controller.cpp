// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_access_controller.h"

#include "core/async/detached.h"
#include "core/backend/session_providers.h"
#include "core/errors/failure_text.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_images.h"
#include "core/offline/offline_log.h"
#include "core/offline/offline_providers.h"
#include "core/offline/offline_refresh_gate.h"
#include "core/offline/offline_user_data.h"
#include "core/platform/app_environment_providers.h"
#include "core/platform/connectivity.h"
#include "core/platform/connectivity_providers.h"
#include "core/prefs/preferences.h"
#include "core/state/counter_raiser.h"

#include <chrono>
#include <exception>

namespace dadav {

namespace {

// Controls whether the signed-in member keeps offline copies, and keeps the shown state in step
// with what is stored. An account change loads the new member's state after removing the previous
// member's data; switching on, reconnecting or loading with access enabled leads to a refresh, of
// which one runs at a time and is shared by its callers. Coroutines hold the controller alive
// while they wait, and generation counters let an outdated load or refresh attempt step aside. A
// removal that fails is remembered by member id, so that it can be retried.
const QString kAccountChangeCleanupFailed =
    QStringLiteral("Some offline files from the previous account could not be removed.");
const QString kRemovalFailed = QStringLiteral("Offline copies could not be fully removed. Try again.");

} // namespace

OfflineAccessState OfflineAccessController::build(Ref& ref) {
    m_preferences = ref.read(preferencesProvider);
    m_cache = ref.read(offlineCacheStoreProvider);
    m_images = ref.read(offlineImageCacheManagerProvider);
    m_gate = ref.read(offlineRefreshGateProvider);
    m_run = ref.read(offlineRefreshRunProvider);
    m_bump = counterRaiser(ref, offlineCacheRevisionProvider);
    m_clock = &Clock::system();
    // The callbacks hold the controller weakly: a strong handle stored in its own members would
    // make it own itself. Once it is gone they report no member and no network.
    const auto weak = std::weak_ptr<const detail::NotifierBase>(retain());
    m_member = [this, weak]() -> std::optional<QString> {
        const auto alive = weak.lock();
        return alive && isAlive() ? this->ref().read(currentUserIdProvider) : std::nullopt;
    };
    m_networkUp = [this, weak]() -> QCoro::Task<bool> {
        // The locked handle lives in the coroutine's frame, so the controller survives the wait
        // for the connectivity result.
        const auto alive = weak.lock();
        if (!alive || !isAlive())
            co_return false;
        SharedFuture<QStringList> results = this->ref().readFuture(connectivityResultsProvider);
        const QStringList kinds = co_await results;
        co_return hasNetworkInterface(kinds);
    };
    ref.listen(currentUserIdProvider, [this, weak](const auto& previous, const std::optional<QString>&) {
        if (const auto alive = weak.lock()) {
            // The id before the change is handed on, so that its data is removed even if no load
            // for that account ever got as far as setting m_loadedUserId.
            const std::optional<QString> before = previous ? *previous : std::nullopt;
            runDetached(load(before, true), QStringLiteral("offline access"));
        }
    });
    ref.listen(isOnlineProvider, [this, weak](const auto& previous, const bool& online) {
        const auto alive = weak.lock();
        // Only a change from offline to online counts; the first report has no previous value and
        // starts nothing.
        if (alive && online && previous && !*previous)
            runDetached(syncAfterReconnect(), QStringLiteral("offline access"));
    });
    runDetached(load(std::nullopt, false), QStringLiteral("offline access"));
    return OfflineAccessState{};
}

std::optional<QString> OfflineAccessController::signedInMember() const {
    return m_member ? m_member() : std::nullopt;
}

void OfflineAccessController::bumpCacheRevision() {
    if (isAlive() && m_bump)
        m_bump();
}

QCoro::Task<std::pair<std::int64_t, std::int64_t>>
OfflineAccessController::sizes(std::optional<QString> member) {
    const auto cache = m_cache;
    const auto images = m_images;
    // The data size belongs to one member and stays 0 when nobody is signed in; the picture size
    // is measured either way.
    std::int64_t data = 0;
    if (member) {
        auto measuring = cache->userSizeBytes(*member);
        data = co_await std::move(measuring);
    }
    auto pictures = images->sizeBytes();
    const std::int64_t imageBytes = co_await std::move(pictures);
    co_return std::pair{data, imageBytes};
}

QCoro::Task<void> OfflineAccessController::removeMemberData(QString member) {
    // The job captures the stores and not the controller, so it does not depend on the
    // controller's lifetime. The raw pointers in OfflineDataStores are backed by the owners it
    // captured.
    auto job = [cache = m_cache, preferences = m_preferences, images = m_images,
                member](GateContext) -> QCoro::Task<void> {
        ClearMemberOutbox keepOutbox;
        auto clearing = clearOfflineUserData(*cache, std::move(keepOutbox), member, false,
                                             OfflineDataStores{preferences.get(), images.get()});
        co_await std::move(clearing);
    };
    auto running = m_gate->run(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> OfflineAccessController::clearPicturesOnly() {
    auto job = [images = m_images](GateContext) -> QCoro::Task<void> {
        auto clearing = images->clear();
        co_await std::move(clearing);
    };
    auto running = m_gate->run(std::move(job));
    co_await std::move(running);
}

QCoro::Task<void> OfflineAccessController::load(std::optional<QString> previousGiven, bool hasPrevious) {
    const auto keep = retain();
    // Each load takes a new number. One that finds a newer number after waiting returns without
    // publishing its state, so the latest account change decides what is shown.
    const std::int64_t generation = ++m_loadGeneration;
    const std::optional<QString> member = signedInMember();
    const std::optional<QString> previous = hasPrevious ? previousGiven : m_loadedUserId;
    bool cleanupFailed = false;
    // Going from member A to B removes A's data, and so does signing out, where no member differs
    // from A. A repeated report of A removes nothing.
    if (previous && previous != member) {
        if (m_syncOperation) {
            try {
                // Removal starts only once the running refresh has ended, so the two do not
                // overlap. How that refresh ended does not matter here.
                SharedFuture<void> running = *m_syncOperation;
                co_await running;
            } catch (...) {
            }
        }
        try {
            auto removal = removeMemberData(*previous);
            co_await std::move(removal);
            if (m_pendingCleanupUserId == previous)
                m_pendingCleanupUserId.reset();
        } catch (...) {
            // Kept for retryCleanup, which needs to know whose data is left over after the account
            // has changed.
            m_pendingCleanupUserId = previous;
            qCDebug(lcOffline).noquote() << "Offline cache cleanup after account change failed:"
                                         << failureText(std::current_exception());
            cleanupFailed = true;
        }
    }
    // Comes after the cleanup on purpose: an outdated load still removes the old member's data and
    // gives up only the part that sets the new state.
    if (generation != m_loadGeneration || !isAlive())
        co_return;
    m_loadedUserId = member;
    // Offline access is off without a member and for a member who has never chosen.
    const bool enabled =
        member && m_preferences->getBool(offlineAccessPreferenceKeyFor(*member)).value_or(false);
    m_images->setActive(enabled);
    if (enabled) {
        auto preparing = m_images->prepare();
        co_await std::move(preparing);
    }
    std::optional<Timestamp> lastSync;
    if (member) {
        if (const auto text = m_preferences->getString(kOfflineLastSyncPreferencePrefix + *member))
            lastSync = Timestamp::tryParse(text->toStdString());
    }
    auto measuring = sizes(member);
    const auto [dataBytes, imageBytes] = co_await std::move(measuring);
    if (generation != m_loadGeneration || !isAlive())
        co_return;
    OfflineAccessState next;
    next.loading = false;
    next.enabled = enabled;
    next.lastSyncedAt = lastSync;
    next.dataBytes = dataBytes;
    next.imageBytes = imageBytes;
    next.cleanupFailed = cleanupFailed;
    if (cleanupFailed)
        next.message = kAccountChangeCleanupFailed;
    setState(std::move(next));
    // Started after the state is published, because autoRefreshOnLoad reads the enabled flag from
    // it.
    if (enabled)
        runDetached(autoRefreshOnLoad(*member, generation), QStringLiteral("offline access"));
}

QCoro::Task<void> OfflineAccessController::autoRefreshOnLoad(QString member, std::int64_t generation) {
    const auto keep = retain();
    try {
        auto checking = m_networkUp();
        const bool networkUp = co_await std::move(checking);
        // The account, the switch or the controller itself may have changed during the network
        // check, so everything is checked again before refreshing. A failure here is only logged,
        // as nobody asked for this refresh.
        if (generation == m_loadGeneration && isAlive() && signedInMember() == member && state().enabled &&
            networkUp) {
            SharedFuture<void> refresh = sync();
            co_await refresh;
        }
    } catch (...) {
        qCDebug(lcOffline).noquote() << "Offline auto-refresh connectivity check failed:"
                                     << failureText(std::current_exception());
    }
}

SharedFuture<void> OfflineAccessController::sync() {
    // A second caller gets the future of the refresh already running instead of starting another.
    if (m_syncOperation)
        return *m_syncOperation;
    ++m_syncGeneration;
    return startSync(0, m_syncGeneration);
}

SharedFuture<void> OfflineAccessController::startSync(int attempt, std::int64_t generation) {
    // An attempt that belongs to an older refresh is answered as finished and does not run.
    if (generation != m_syncGeneration)
        return SharedFuture<void>::ready();
    if (m_syncOperation)
        return *m_syncOperation;
    Completer<void> done;
    // Stored before the run starts, so that a call to sync from inside the run joins it. The
    // return below uses the completer's own future, because a run that ends at once has already
    // cleared the member.
    m_syncOperation = done.future();
    runDetached(runSyncOperation(done, attempt, generation), QStringLiteral("offline refresh"));
    return done.future();
}

QCoro::Task<void> OfflineAccessController::runSyncOperation(Completer<void> done, int attempt,
                                                            std::int64_t generation) {
    const auto keep = retain();
    const SharedFuture<void> mine = done.future();
    std::exception_ptr failure;
    try {
        if (m_run) {
            auto running = m_run(*this, generation, attempt);
            co_await std::move(running);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the future completes, so that a waiter calling sync again starts a new run
    // instead of joining the finished one. The comparison keeps a newer operation from being
    // cleared by an older one.
    if (m_syncOperation == mine)
        m_syncOperation.reset();
    if (failure)
        done.fail(failure);
    else
        done.complete();
}

QCoro::Task<void> OfflineAccessController::syncAfterReconnect() {
    const auto keep = retain();
    const Timestamp now = m_clock->nowUtc();
    // With a reconnect at 0 seconds, one at 20 seconds is skipped and one at 31 refreshes again. A
    // skipped one does not move the stored time, so frequent drops cannot postpone the refresh
    // forever.
    if (m_lastReconnectSync && now - *m_lastReconnectSync < std::chrono::seconds(30))
        co_return;
    m_lastReconnectSync = now;
    SharedFuture<void> refresh = sync();
    co_await refresh;
}

QCoro::Task<void> OfflineAccessController::setEnabled(bool value) {
    const auto keep = retain();
    const OfflineAccessState current = state();
    // Switching off what is already off normally does nothing, but after a failed cleanup it tries
    // the removal again.
    const bool retryOff = !value && !current.enabled && current.cleanupFailed;
    // While the state is still loading, its enabled flag is not yet the stored choice, so a
    // request for the same value is carried out as well.
    if (current.syncing || (value == current.enabled && !current.loading && !retryOff))
        co_return;
    const std::optional<QString> member = signedInMember();
    if (!member) {
        update([](OfflineAccessState s) {
            s.loading = false;
            s.enabled = false;
            s.message = QStringLiteral("Sign in before saving an offline copy.");
            return s;
        });
        co_return;
    }
    try {
        // The choice is saved before anything else changes, so a failed write leaves the switch
        // and the picture store as they were.
        m_preferences->setBool(offlineAccessPreferenceKeyFor(*member), value);
    } catch (const PreferencesWriteError&) {
        update([](OfflineAccessState s) {
            s.loading = false;
            s.message = QStringLiteral("Could not update Offline access. Try again.");
            s.cleanupFailed = false;
            return s;
        });
        co_return;
    }
    m_images->setActive(value);
    update([value](OfflineAccessState s) {
        s.loading = false;
        s.enabled = value;
        s.message.reset();
        s.cleanupFailed = false;
        return s;
    });
    // Reads made through cachedRead watch this revision and run again when it rises.
    bumpCacheRevision();
    if (value) {
        SharedFuture<void> refresh = sync();
        // A failed first refresh does not undo the choice: access stays on.
        try {
            co_await refresh;
        } catch (...) {
        }
        co_return;
    }
    // The syncing flag also covers the removal, which makes setEnabled and retryCleanup return at
    // once until it ends.
    update([](OfflineAccessState s) {
        s.syncing = true;
        return s;
    });
    bool removed = true;
    try {
        auto removal = removeMemberData(*member);
        co_await std::move(removal);
    } catch (...) {
        removed = false;
    }
    if (!isAlive())
        co_return;
    if (removed) {
        m_pendingCleanupUserId.reset();
        update([](OfflineAccessState s) {
            s.syncing = false;
            s.dataBytes = 0;
            s.imageBytes = 0;
            s.completedImages = 0;
            s.totalImages = 0;
            s.lastSyncedAt.reset();
            s.message.reset();
            s.cleanupFailed = false;
            return s;
        });
    } else {
        // The switch stays off although files remain; the id and the flag let the removal be
        // repeated.
        m_pendingCleanupUserId = member;
        update([](OfflineAccessState s) {
            s.syncing = false;
            s.message = kRemovalFailed;
            s.cleanupFailed = true;
            return s;
        });
    }
    bumpCacheRevision();
}

QCoro::Task<void> OfflineAccessController::retryCleanup() {
    const auto keep = retain();
    if (state().syncing || !state().cleanupFailed)
        co_return;
    update([](OfflineAccessState s) {
        s.syncing = true;
        s.message.reset();
        return s;
    });
    const std::optional<QString> pending = m_pendingCleanupUserId;
    try {
        // Without a remembered member there is no data to attribute to anyone, so only the
        // pictures are cleared.
        auto removal = pending ? removeMemberData(*pending) : clearPicturesOnly();
        co_await std::move(removal);
    } catch (...) {
        qCDebug(lcOffline).noquote() << "Offline cache cleanup retry failed:"
                                     << failureText(std::current_exception());
        // The controller may have gone while the removal ran; the failure is logged regardless,
        // but state is touched only if it is alive.
        if (isAlive()) {
            update([](OfflineAccessState s) {
                s.syncing = false;
                s.cleanupFailed = true;
                s.message = kRemovalFailed;
                return s;
            });
        }
        co_return;
    }
    m_pendingCleanupUserId.reset();
    // Asked after the removal, so the sizes shown are those of whoever is signed in now, not of
    // the member just cleaned up.
    const std::optional<QString> member = signedInMember();
    auto measuring = sizes(member);
    const auto [dataBytes, imageBytes] = co_await std::move(measuring);
    if (!isAlive())
        co_return;
    // Named copies: a structured binding cannot be captured by every compiler we build with.
    update([data = dataBytes, images = imageBytes](OfflineAccessState s) {
        s.syncing = false;
        s.dataBytes = data;
        s.imageBytes = images;
        s.cleanupFailed = false;
        s.message.reset();
        return s;
    });
    bumpCacheRevision();
    // A member who still has access on gets the picture store switched on and a new refresh, since
    // the cleanup may have emptied pictures in use.
    if (state().enabled && member) {
        m_images->setActive(true);
        SharedFuture<void> refresh = sync();
        co_await refresh;
    }
}

const NotifierProvider<OfflineAccessController> offlineAccessControllerProvider(ProviderOptions{
    .name = "offlineAccessControllerProvider"});

const Provider<OfflineRefreshRun> offlineRefreshRunProvider(
    [](Ref&) -> OfflineRefreshRun {
        // This default run finishes at once without fetching, so with it sync completes
        // successfully and changes nothing.
        return [](OfflineAccessController&, std::int64_t, int) -> QCoro::Task<void> { co_return; };
    },
    {.name = "offlineRefreshRunProvider"});

} // namespace dadav

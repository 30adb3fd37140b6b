// SPDX-License-Identifier: GPL-3.0-or-later
// The repository object and the steps that its reads, writes and replay share.
#include "features/vault/vault_repository.h"

#include "core/async/all_of.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "features/vault/vault_rows.h"

#include <utility>

namespace dadav {

// Builds the repository around its injected services and supplies the helpers that its other
// operations lean on: who is signed in, what time it is, cached reads, and marking or removing
// cache entries. A cached read settles the member first, then goes through the cache store, which
// calls the given fetch when it needs to. Changes to the collection work the other way, marking
// the affected keys stale so that later reads fetch again. Member ids are passed along as values,
// because the signed-in account can change while a coroutine is suspended.
VaultRepository::VaultRepository(VaultRepositoryServices services)
    : m_services(std::move(services)) {}

QCoro::Task<VaultOutboxFlushResult> VaultRepository::flushOutbox(bool refreshList, GateContext context) {
    co_return co_await m_replay.flush(refreshList, context);
}

// A repository without a backend answers none, just as when nobody is signed in.
std::optional<QString> VaultRepository::memberId() const {
    return m_services.backend ? signedInUserId(*m_services.backend) : std::nullopt;
}

QString VaultRepository::requireMember() const {
    if (!m_services.backend)
        throw StateError("No member is signed in.");
    return requireSignedInUserId(*m_services.backend);
}

// Checks the account at this moment only. Code that suspends afterwards must call it again before
// relying on the owner. Being signed out fails the check too.
void VaultRepository::requireOwner(const QString& owner) const {
    const auto member = memberId();
    if (!member || *member != owner)
        throw VaultReviewAccountException();
}

// Without a hook the device counts as online, so writes are tried rather than queued.
bool VaultRepository::online() const {
    return m_services.hooks.isOnline ? m_services.hooks.isOnline() : true;
}

Clock& VaultRepository::clock() const {
    return m_services.clock ? *m_services.clock : Clock::system();
}

QString VaultRepository::nowText() const {
    return clock().nowUtc().toIsoString();
}

// Signed out, this answers an empty list without calling the fetch, so callers cannot tell that
// case from an empty collection. A given member takes precedence over the signed-in one.
QCoro::Task<std::vector<Json>> VaultRepository::cachedRows(QString key, OfflineCacheStore::Fetch fetch,
                                                           bool forceRefresh, std::optional<QString> member) {
    const std::optional<QString> who = member ? member : memberId();
    if (!who)
        co_return std::vector<Json>{};
    const Json data = co_await m_services.cache->getOrFetchJson(key, *who, std::move(fetch), forceRefresh);
    co_return vault_rows::objectsOf(data);
}

QCoro::Task<void> VaultRepository::seedKnifeRowsFromSnapshot(QString listKey, QString member) {
    OfflineCacheStore& cache = *m_services.cache;
    // The epoch is read before the first suspension, so the guard describes the cache as it was
    // when seeding was asked for. Read after the wait, it would already include changes made in
    // the meantime.
    const std::int64_t epoch = cache.userMutationEpoch(member);
    const SnapshotGuard guard{member, epoch};
    co_await cache.waitForPendingMutations(member);
    // One batch on the file worker: the list read there, one flush for every entry it seeds.
    OfflineSeedRule rule{
        .keyOf = [](const Json& row) -> std::optional<QString> {
            const std::optional<QString> id = vault_rows::textMember(row, "id");
            return id ? std::optional<QString>(vault_rows::knifeCacheKey(*id)) : std::nullopt;
        },
        .shouldReplace = [](const Json& row, const std::optional<OfflineCacheEntry>& existing,
                            Timestamp listFetchedAt) -> std::optional<bool> {
            return snapshotRowIsNewer(row, existing, listFetchedAt);
        },
    };
    auto seeding = cache.seedEntriesFromList(member, listKey, std::move(rule), guard);
    (void)co_await std::move(seeding);
}

QCoro::Task<std::optional<Json>> VaultRepository::cachedKnifeRow(QString member, QString id) {
    OfflineCacheStore& cache = *m_services.cache;
    const auto entry = co_await cache.readJson(member, vault_rows::knifeCacheKey(id));
    // An entry that is missing or not an object falls through to the active list. The sold list is
    // not consulted, so an item known only there answers none.
    if (entry && entry->data.is_object())
        co_return entry->data;
    const auto list = co_await cache.readJson(member, kActiveListKey);
    co_return list ? vault_rows::rowWithId(list->data, id) : std::nullopt;
}

PostgrestQuery VaultRepository::activeListQuery() const {
    auto query = m_services.backend->from(kKnivesTable)
                     .select(kListSelect)
                     .eq(QStringLiteral("is_archived"), false)
                     .isNull(QStringLiteral("sold_at"));
    // The order of the calls is the order of the sort keys: the favourite flag decides first, and
    // the change time only ranks rows with the same flag.
    query.order(QStringLiteral("is_favorite")).order(QStringLiteral("updated_at"));
    return query;
}

QCoro::Task<Json> VaultRepository::fetchKnifeRow(QString id) {
    auto query =
        m_services.backend->from(kKnivesTable).select(QStringLiteral("*")).eq(QStringLiteral("id"), id);
    // Asks for one object instead of an array, so an id that matches no row is an error from the
    // backend, not an empty result.
    query.single();
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

QCoro::Task<void> VaultRepository::markOwnerCollectionStale(QString member) {
    QStringList keys{kActiveListKey, kSoldListKey, kPortfolioSummaryKey};
    co_await m_services.cache->markStaleTogether(member, std::move(keys));
}

QCoro::Task<void> VaultRepository::markCollectionStale() {
    co_await markOwnerCollectionStale(requireMember());
}

// A photo change touches more than the gallery, so the item's own entry and the three collection
// keys go stale in the same call. Signed out, it throws before marking anything.
QCoro::Task<void> VaultRepository::markPhotoCachesStale(QString id) {
    const QString member = requireMember();
    QStringList keys{vault_rows::photosCacheKey(id),
                     vault_rows::photoRowsCacheKey(id),
                     vault_rows::knifeCacheKey(id),
                     kActiveListKey,
                     kSoldListKey,
                     kPortfolioSummaryKey};
    co_await m_services.cache->markStaleTogether(member, std::move(keys));
}

QCoro::Task<void> VaultRepository::purgeOptimisticKnife(QString member, QString id) {
    OfflineCacheStore& cache = *m_services.cache;
    // Named, not read off the co_await expression: GCC 12 mishandles such temporaries (a crash).
    const std::vector<VaultMutation> queued = co_await m_services.outbox->read(member);
    const bool outboxEmpty = queued.empty();
    // With offline access off and nothing queued, the member's whole cache is cleared and the rest
    // is skipped. With one write still queued, the optimistic rows of other items may be needed,
    // so only this item is removed.
    if (!cache.offlineAccessEnabled(member) && outboxEmpty) {
        co_await cache.clearUser(member, true);
        co_return;
    }
    // The closure must stay a named local until allOf has finished, because its coroutines read
    // their captures from it after suspending.
    auto dropFrom = [&cache, member, id](QString key) -> QCoro::Task<void> {
        const auto entry = co_await cache.readJson(member, key);
        // A list that was not cached, or is not an array, is left as it is. Writing an empty one
        // would make the collection look known and empty.
        if (!entry || !entry->data.is_array())
            co_return;
        Json kept = Json::array();
        for (const auto& row : vault_rows::objectsOf(entry->data)) {
            if (!vault_rows::hasId(row, id))
                kept.push_back(row);
        }
        // The write must be allowed while offline access is off, since this point is reached in
        // that state when other writes are queued. Notices are held back so that listeners do not
        // see one list changed and the other not.
        const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
        co_await cache.writeJson(member, key, std::move(kept), options);
    };
    std::vector<QCoro::Task<void>> steps;
    steps.push_back(cache.invalidate(member, vault_rows::knifeCacheKey(id), true));
    steps.push_back(dropFrom(kActiveListKey));
    steps.push_back(dropFrom(kSoldListKey));
    co_await allOf(std::move(steps));
    // The single notice follows once all three removals are done. If one of them throws, it is not
    // sent.
    cache.notifyDataChanged();
}

} // namespace dadav

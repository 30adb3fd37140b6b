// SPDX-License-Identifier: GPL-3.0-or-later
// Creating and changing items: online when the item's queue is drained, otherwise queued with an
// optimistic row in the caches.
#include "features/vault/vault_repository.h"

#include "core/async/all_of.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/errors/errors.h"
#include "features/vault/vault_rows.h"

#include <QLoggingCategory>

#include <memory>
#include <utility>

namespace dadav {

namespace {

// Sends inserts and updates to the backend, or stores them in the outbox while the item cannot be
// written online. insert and update ask onlineWithDrainedOutbox first, then hand runVaultWrite the
// answer with two closures: remote, which writes inside withAccountMutation and caches the
// returned row, and queue, which ends in queueMutation. queueMutation enqueues before it changes a
// cache, so on both paths a failed cache write is logged and swallowed.
// saveConflictedEditForReview goes straight to the queue. The member id is taken once at the start
// and carried along, and the remote jobs check it again before they send.
Q_LOGGING_CATEGORY(lcVaultWrites, "dadav.vault.writes")

QCoro::Task<void> writeEntry(std::shared_ptr<OfflineCacheStore> cache, QString member, QString key, Json data,
                             OfflineWriteOptions options) {
    // The parameters are taken by value because the task may run on after the caller's expressions
    // are gone: the coroutine frame owns the strings and the row, and the shared pointer keeps the
    // cache alive until the write ends.
    co_await cache->writeJson(std::move(member), std::move(key), std::move(data), std::move(options));
}

} // namespace

// The backend already holds the write, so a cache that cannot be written must not turn it into a
// failure (which would queue it a second time).
QCoro::Task<void> VaultRepository::keepStoredRow(QString member, QString id, Json row) {
    try {
        const OfflineWriteOptions quiet{.notify = false};
        std::vector<QCoro::Task<void>> steps;
        steps.push_back(
            writeEntry(m_services.cache, member, vault_rows::knifeCacheKey(id), std::move(row), quiet));
        // The item's own row is fresh now, but the member's collection data was cached before this
        // write, so it is marked stale rather than patched.
        steps.push_back(markOwnerCollectionStale(member));
        co_await allOf(std::move(steps));
    } catch (const std::exception& error) {
        qCDebug(lcVaultWrites) << "vault write cache:" << error.what();
    }
}

// Answers whether this one item may be written online. Only the item's own entries count: if a
// flush sends A but leaves B queued, a new write of A goes online while a new write of B joins the
// queue behind the older one.
QCoro::Task<bool> VaultRepository::onlineWithDrainedOutbox(QString member, QString id, GateContext context) {
    if (!online())
        co_return false;
    const std::vector<VaultMutation> queued = co_await m_services.outbox->read(member);
    if (queued.empty())
        co_return true;
    // A new write must never overtake an older queued write of the same item.
    [[maybe_unused]] const VaultOutboxFlushResult flushed = co_await flushOutbox(false, context);
    // The outbox is asked again instead of reading the flush result, because a flush that stopped
    // partway may still have sent this item's entries.
    const bool stillQueued = co_await m_services.outbox->contains(member, id);
    co_return !stillQueued;
}

QCoro::Task<Knife> VaultRepository::insert(Knife knife, GateContext context) {
    const QString member = requireMember();
    // The id is fixed before either path is chosen, so the queued entry, the request and the
    // cached row all name the same item.
    const QString id = knife.id.isEmpty() ? vault_rows::uuidV4() : knife.id;
    Json payload = knife.toWrite();
    // Set after toWrite() so that these two values replace whatever it put under the same keys.
    payload["id"] = id.toStdString();
    payload["user_id"] = member.toStdString();

    const bool online = co_await onlineWithDrainedOutbox(member, id, context);
    auto queue = [this, member, id, payload, context]() -> QCoro::Task<Knife> {
        auto queued =
            co_await queueMutation(member, VaultMutationOp::Insert, id, payload, std::nullopt, context);
        // optimisticRow gives nothing only for an update of an unknown row, so an insert without a
        // row means that rule was broken.
        if (!queued)
            throw StateError("A queued new item has no row.");
        co_return std::move(*queued);
    };
    auto remote = [this, member, id, payload]() -> QCoro::Task<Knife> {
        auto job = [this, member, id, payload]() -> QCoro::Task<Knife> {
            // The member was read before several suspension points, so the job checks the owner
            // again just before it sends.
            requireOwner(member);
            // Asking for the stored row back, as a single object rather than an array, gives the
            // caller and the cache the values the backend filled in.
            auto query = m_services.backend->from(kKnivesTable).insert(payload).select(QStringLiteral("*"));
            query.single();
            const PostgrestResponse response = co_await query.execute();
            co_await keepStoredRow(member, id, response.data);
            co_return Knife::fromJson(response.data);
        };
        co_return co_await m_services.outbox->withAccountMutation(std::move(job));
    };
    co_return co_await runVaultWrite(online, std::move(queue), std::move(remote));
}

QCoro::Task<std::optional<Knife>> VaultRepository::update(QString id, Json changes,
                                                          std::optional<QString> ifUnchangedSince,
                                                          GateContext context) {
    const QString member = requireMember();
    const bool online = co_await onlineWithDrainedOutbox(member, id, context);
    auto queue = [this, member, id, changes, ifUnchangedSince,
                  context]() -> QCoro::Task<std::optional<Knife>> {
        co_return co_await queueMutation(member, VaultMutationOp::Update, id, changes, ifUnchangedSince,
                                         context);
    };
    auto remote = [this, member, id, changes, ifUnchangedSince]() -> QCoro::Task<std::optional<Knife>> {
        auto job = [this, member, id, changes, ifUnchangedSince]() -> QCoro::Task<std::optional<Knife>> {
            requireOwner(member);
            // A conflict or a failed request throws here, which skips keepStoredRow and leaves the
            // cached row as it was.
            const Json row = co_await patchKnife(id, changes, ifUnchangedSince, member);
            co_await keepStoredRow(member, id, row);
            co_return Knife::fromJson(row);
        };
        co_return co_await m_services.outbox->withAccountMutation(std::move(job));
    };
    co_return co_await runVaultWrite(online, std::move(queue), std::move(remote));
}

// Flips the value in the caller's copy, not the stored one: two calls with the same copy both
// write the same value. No version is passed, so an edit made elsewhere in the meantime causes no
// conflict.
QCoro::Task<std::optional<Knife>> VaultRepository::toggleFavorite(Knife knife, GateContext context) {
    Json changes{{"is_favorite", !knife.isFavorite}};
    co_return co_await update(knife.id, std::move(changes), std::nullopt, context);
}

QCoro::Task<void> VaultRepository::saveConflictedEditForReview(QString id, Json changes,
                                                               std::optional<QString> expectedOwner,
                                                               std::optional<QString> serverVersion,
                                                               GateContext context) {
    // memberId() is used here rather than requireMember() so that having no member ends in the
    // same account exception as having a different one.
    const std::optional<QString> member = memberId();
    if (!expectedOwner || !member || *expectedOwner != *member)
        throw VaultReviewAccountException();
    if (!serverVersion || serverVersion->isEmpty())
        throw StateError("The open form has no server version to review safely.");
    // No online attempt is made. The server version travels with the entry as its ifUnchangedSince
    // condition, and the returned row is dropped, so an item without a cached row is accepted too.
    co_await queueMutation(*expectedOwner, VaultMutationOp::Update, id, std::move(changes), serverVersion,
                           context);
}

QCoro::Task<std::optional<Knife>> VaultRepository::queueMutation(QString member, VaultMutationOp op,
                                                                 QString id, Json payload,
                                                                 std::optional<QString> ifUnchangedSince,
                                                                 GateContext context) {
    auto job = [this, member, op, id, payload,
                ifUnchangedSince](GateContext) -> QCoro::Task<std::optional<Knife>> {
        // Read before anything is changed, since the same row decides whether the write may be
        // queued and then serves as the base of the optimistic row.
        const std::optional<Json> known = co_await cachedKnifeRow(member, id);
        // Checked before the enqueue, so a refused write leaves neither a queue entry nor a
        // changed cache behind.
        if (!canQueueVaultMutation(op, payload, known))
            throw VaultOfflineWriteException(
                QStringLiteral("Selling or unselling a piece requires a connection."));

        // The queued entry is the write itself: it is stored before any cache is touched, so that a
        // failing cache write can never lose it.
        co_await m_services.outbox->enqueue(member, op, id, payload, ifUnchangedSince);

        const std::optional<Json> optimistic =
            vault_rows::optimisticRow(op, id, payload, member, known, nowText());
        const auto raiseNotice = [this] {
            if (m_services.hooks.raiseOfflineSaveNotice)
                m_services.hooks.raiseOfflineSaveNotice();
        };
        // An update of an item with no cached row: the entry is queued and the notice raised, but
        // there is nothing to show, so the caches stay untouched and the caller gets no item.
        if (!optimistic) {
            raiseNotice();
            co_return std::nullopt;
        }

        OfflineCacheStore& cache = *m_services.cache;
        // The captures live in this closure, not in the coroutine's frame, so the closure must
        // outlive the task. As a named local it lasts past the allOf below; a temporary would not.
        auto updateActiveList = [&cache, member, op, id, optimistic]() -> QCoro::Task<void> {
            const auto list = co_await cache.readJson(member, kActiveListKey);
            // With no cached list none is created, because a list holding just this item would
            // pass for the whole collection.
            if (!list || !list->data.is_array())
                co_return;
            Json rows = Json::array();
            bool found = false;
            for (const auto& row : vault_rows::objectsOf(list->data)) {
                if (vault_rows::hasId(row, id)) {
                    found = true;
                    continue;
                }
                rows.push_back(row);
            }
            // The changed item moves to the front. With [a, b, c], an update of b gives [b, a, c]
            // and an insert of d gives [d, a, b, c]; an update of d, which is not listed, adds
            // nothing.
            if (found || op == VaultMutationOp::Insert)
                rows.insert(rows.begin(), *optimistic);
            const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
            co_await cache.writeJson(member, kActiveListKey, std::move(rows), options);
        };
        try {
            const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
            std::vector<QCoro::Task<void>> steps;
            steps.push_back(
                writeEntry(m_services.cache, member, vault_rows::knifeCacheKey(id), *optimistic, options));
            steps.push_back(cache.markStale(member, kPortfolioSummaryKey, false));
            steps.push_back(updateActiveList());
            co_await allOf(std::move(steps));
        } catch (const std::exception& error) {
            // The write is safe in the queue and reads lay queued writes over the cached rows again.
            qCDebug(lcVaultWrites) << "vault queued write:" << error.what();
        }
        // One notification stands in for the writes that were told not to notify. It also runs
        // after a failed cache step, since the queue has changed either way.
        cache.notifyDataChanged();
        raiseNotice();
        co_return Knife::fromJson(*optimistic);
    };
    co_return co_await m_services.gate->run(std::move(job), context);
}

QCoro::Task<Json> VaultRepository::patchKnife(QString id, Json changes,
                                              std::optional<QString> ifUnchangedSince,
                                              std::optional<QString> expectedOwner) {
    const QString owner = expectedOwner ? *expectedOwner : requireMember();
    requireOwner(owner);
    // Must be worked out before `changes` is moved into the query below.
    const bool touchesCover = changes.is_object() && changes.contains("cover_image_url");
    auto query = m_services.backend->from(kKnivesTable)
                     .update(std::move(changes))
                     .eq(QStringLiteral("id"), id)
                     .eq(QStringLiteral("user_id"), owner);
    Json row;
    if (!ifUnchangedSince) {
        query.select(QStringLiteral("*")).single();
        const PostgrestResponse response = co_await query.execute();
        row = response.data;
    } else {
        // The version is part of the update's own filter, so the backend compares and writes in
        // one request. Without single(), a filter that matches no row comes back as an empty
        // array.
        query.eq(QStringLiteral("updated_at"), *ifUnchangedSince).select(QStringLiteral("*"));
        PostgrestResponse response;
        try {
            response = co_await query.execute();
        } catch (const PostgrestException& error) {
            // PGRST116 is PostgREST's code for a result that is not exactly one row, and 406 is
            // the HTTP status that goes with it; both are taken as no row with this version. Other
            // errors pass through.
            if (error.code() == QStringLiteral("406") || error.code() == QStringLiteral("PGRST116"))
                throw VaultEditConflictException();
            throw;
        }
        // No match can mean a newer version, a deleted item or another owner. The response does
        // not tell these apart, so each is reported as a conflict.
        if (!response.data.is_array() || response.data.empty())
            throw VaultEditConflictException();
        row = response.data.front();
    }
    // Reached only once the backend has accepted the change, as the failures above throw.
    if (touchesCover)
        co_await markPhotoCachesStale(id);
    co_return row;
}

} // namespace dadav

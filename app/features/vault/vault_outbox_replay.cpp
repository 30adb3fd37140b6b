// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/vault_outbox_replay.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/io/atomic_file.h"
#include "features/vault/vault_repository.h"
#include "features/vault/vault_rows.h"

#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

namespace dadav {

namespace {

// Sends the signed-in member's queued vault writes to the backend and then brings the local cache
// and the notices into line with the outcome. flush pins the member and enters the refresh gate;
// inside it the outbox store calls back into send for a write, and the returned rows gather in a
// map keyed by item id. The order afterwards matters: rows are cached, the result is published,
// the queue is read again, and only then are snapshots settled and notices raised. Ownership is
// checked again around the backend calls of an insert, because the account can change while a
// coroutine is suspended.
Q_LOGGING_CATEGORY(lcVaultSync, "dadav.vault.sync")

// Columns the backend fills in itself: a replayed insert is the same row whatever they hold.
constexpr std::array<std::string_view, 4> kReplayNeutralColumns = {"id", "user_id", "created_at",
                                                                   "updated_at"};

bool isReplayNeutral(const std::string& column) {
    return std::find(kReplayNeutralColumns.begin(), kReplayNeutralColumns.end(), column) !=
           kReplayNeutralColumns.end();
}

// Deep equality where numbers count by value: the backend may answer 3 for a sent 3.0.
bool sameValue(const Json& stored, const Json& sent) {
    if (stored.is_number() && sent.is_number()) {
        // Two integers of the same signedness are compared as 64-bit values, so large ones keep
        // every digit: 9007199254740993 and 9007199254740992 differ here but would be equal as
        // doubles. Mixed pairs, such as a parsed 1 (unsigned) against an int 1 from code (signed),
        // or 3 against 3.0, fall through to the double comparison.
        if (stored.is_number_integer() && sent.is_number_integer()) {
            if (stored.is_number_unsigned() && sent.is_number_unsigned())
                return stored.get<std::uint64_t>() == sent.get<std::uint64_t>();
            if (!stored.is_number_unsigned() && !sent.is_number_unsigned())
                return stored.get<std::int64_t>() == sent.get<std::int64_t>();
        }
        return stored.get<double>() == sent.get<double>();
    }
    if (stored.is_array() && sent.is_array()) {
        if (stored.size() != sent.size())
            return false;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (!sameValue(stored[i], sent[i]))
                return false;
        }
        return true;
    }
    if (stored.is_object() && sent.is_object()) {
        if (stored.size() != sent.size())
            return false;
        // With equal sizes, finding every sent key proves that the key sets match, so one extra
        // key on either side fails. This is stricter than isReplayedRow, which lets the top-level
        // row hold columns the payload does not name.
        for (const auto& [key, value] : sent.items()) {
            const auto found = stored.find(key);
            if (found == stored.end() || !sameValue(*found, value))
                return false;
        }
        return true;
    }
    return stored == sent;
}

bool textEquals(const Json* value, const QString& expected) {
    return value && value->is_string() && value->get<std::string>() == expected.toStdString();
}

// Whether the row found after a duplicate-key refusal is the one the lost insert stored.
bool isReplayedRow(const Json& stored, const VaultMutation& write, const QString& member) {
    if (!stored.is_object() || !textEquals(json::member(stored, "id"), write.id) ||
        !textEquals(json::member(stored, "user_id"), member))
        return false;
    // Without an object payload there are no columns to compare, so the id and the owner alone
    // decide.
    if (!write.payload.is_object())
        return true;
    for (const auto& [key, value] : write.payload.items()) {
        // A null was sent without a value, so a column default may have filled it; comparing it
        // would turn a genuine replay into a conflict.
        if (value.is_null() || isReplayNeutral(key))
            continue;
        const auto found = stored.find(key);
        if (found == stored.end() || !sameValue(*found, value))
            return false;
    }
    return true;
}

bool isDuplicateKey(const std::exception_ptr& error) {
    // Rethrowing is how the type behind an exception_ptr is found. 23505 is PostgreSQL's
    // unique_violation; another code or another exception type answers false, and send then passes
    // the original error on.
    try {
        std::rethrow_exception(error);
    } catch (const PostgrestException& e) {
        return e.code() == QStringLiteral("23505");
    } catch (...) {
    }
    return false;
}

} // namespace

QCoro::Task<VaultOutboxFlushResult> VaultOutboxReplay::flush(bool refreshList, GateContext context) {
    const std::optional<QString> signedIn = m_repository.memberId();
    if (!signedIn)
        co_return VaultOutboxFlushResult{};
    // The member is copied into the job, so an account change while waiting for the gate cannot
    // redirect the flush to someone else's queue. The lambda only calls flushInGate, whose
    // by-value parameters live in its own coroutine frame.
    auto job = [this, member = *signedIn, refreshList](GateContext) {
        return flushInGate(member, refreshList);
    };
    // Handing the caller's context on lets a flush started inside a gate job run within that job
    // instead of queuing behind it.
    co_return co_await m_repository.m_services.gate->run(std::move(job), context);
}

QCoro::Task<VaultOutboxFlushResult> VaultOutboxReplay::flushInGate(QString member, bool refreshList) {
    const VaultRepositoryServices& services = m_repository.m_services;
    // Shared, so that copies of the sender all fill the one map that is read after the outbox
    // flush.
    auto sentRows = std::make_shared<QHash<QString, Json>>();
    const VaultOutboxStore::Sender sender = [this, member,
                                             sentRows](VaultMutation write) -> QCoro::Task<void> {
        // Checked for each write, since the member may have signed out or changed since the
        // previous one was sent.
        m_repository.requireOwner(member);
        Json row = co_await send(write);
        sentRows->insert(write.id, std::move(row));
    };
    const VaultOutboxFlushResult result = co_await services.outbox->flush(member, sender);
    co_await cacheSentRows(member, result.flushed, *sentRows);

    // A result is published only while its member is still signed in; otherwise another account
    // would see it.
    if (m_repository.memberId() == member && services.hooks.publishFlushResult)
        services.hooks.publishFlushResult(result);

    // The queue as it stands now, not the result, decides whether the snapshots may be cleared and
    // the loan notice re-armed.
    const std::vector<VaultMutation> left = co_await services.outbox->read(member);
    const bool outboxEmpty = left.empty();
    co_await settleSnapshots(member, result, outboxEmpty, refreshList);
    raiseNotices(member, result, outboxEmpty);
    co_return result;
}

QCoro::Task<void> VaultOutboxReplay::cacheSentRows(QString member, std::vector<VaultMutation> flushed,
                                                   QHash<QString, Json> sentRows) {
    OfflineCacheStore& cache = *m_repository.m_services.cache;
    for (const auto& write : flushed) {
        const auto sent = sentRows.constFind(write.id);
        if (sent == sentRows.constEnd())
            continue;
        const QString key = vault_rows::knifeCacheKey(write.id);
        const Json row = *sent;
        // Written even with Offline access off, and silently: settleSnapshots runs next and either
        // clears these rows or announces the whole flush once.
        const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
        try {
            co_await cache.writeJson(member, key, row, options);
        } catch (const FileSystemError& error) {
            // The write reached the backend; the next read fetches the row instead.
            qCDebug(lcVaultSync) << "Could not cache a synced item:" << error.what();
        }
    }
}

QCoro::Task<void> VaultOutboxReplay::settleSnapshots(QString member, VaultOutboxFlushResult result,
                                                     bool outboxEmpty, bool refreshList) {
    OfflineCacheStore& cache = *m_repository.m_services.cache;
    const bool offlineAccess = cache.offlineAccessEnabled(member);
    const bool anyFlushed = !result.flushed.empty();
    // Tested first, so with Offline access off a requested list refresh is skipped, and the
    // clearing happens even when this flush sent nothing.
    if (outboxEmpty && !offlineAccess) {
        // The optimistic rows written while offline go with the rest of the snapshots.
        co_await cache.clearUser(member, true);
    } else if (!result.hasPending && outboxEmpty && refreshList && anyFlushed) {
        bool refreshed = false;
        try {
            co_await refreshListCache(member);
            refreshed = true;
        } catch (const std::exception& error) {
            // The writes are synced; a list that could not be fetched now is fetched on the next read.
            qCDebug(lcVaultSync) << "Could not refresh the collection after a sync:" << error.what();
        }
        // The list write already notifies on success; only a failed refresh leaves the flushed
        // rows unannounced.
        if (!refreshed)
            cache.notifyDataChanged();
    } else if (anyFlushed) {
        cache.notifyDataChanged();
    }
}

void VaultOutboxReplay::raiseNotices(const QString& member, const VaultOutboxFlushResult& result,
                                     bool outboxEmpty) {
    const VaultRepositoryHooks& hooks = m_repository.m_services.hooks;
    // Re-armed before the conflicts are looked at, so the next block after an empty outbox raises
    // the notice again, while repeated blocks in between stay quiet.
    if (outboxEmpty)
        m_loanNoticeMembers.remove(member);
    if (!result.loanConflicts.empty() && !m_loanNoticeMembers.contains(member)) {
        m_loanNoticeMembers.insert(member);
        if (hooks.raiseLoanBlockedNotice)
            hooks.raiseLoanBlockedNotice();
    }
    if (!result.rejected.empty()) {
        qCDebug(lcVaultSync).noquote()
            << QStringLiteral(
                   "Preserved %1 rejected offline vault change(s); remaining changes continued syncing.")
                   .arg(result.rejected.size());
        if (hooks.raiseSyncRejectionNotice)
            hooks.raiseSyncRejectionNotice();
    }
}

QCoro::Task<Json> VaultOutboxReplay::send(VaultMutation mutation) {
    const QString member = m_repository.requireMember();
    if (mutation.op == VaultMutationOp::Update) {
        const std::optional<QString> expectedOwner = member;
        co_return co_await m_repository.patchKnife(mutation.id, mutation.payload, mutation.expectedUpdatedAt,
                                                   expectedOwner);
    }

    // A write queued by another account is never sent for this one.
    if (const Json* userId = json::member(mutation.payload, "user_id"); userId && !textEquals(userId, member))
        throw VaultReviewAccountException();

    BackendClient& backend = *m_repository.m_services.backend;
    std::exception_ptr insertError;
    try {
        m_repository.requireOwner(member);
        auto insert = backend.from(VaultRepository::kKnivesTable).insert(mutation.payload);
        insert.select(QStringLiteral("*")).single();
        const PostgrestResponse response = co_await insert.execute();
        m_repository.requireOwner(member);
        co_return response.data;
    } catch (...) {
        // A coroutine cannot co_await inside a catch handler, so the error is kept and the lookup
        // runs after it. A failed owner check lands here too and is rethrown below, as it is no
        // duplicate key.
        insertError = std::current_exception();
    }
    if (!isDuplicateKey(insertError))
        std::rethrow_exception(insertError);

    // The first send may have stored the row and lost only its answer: look for that row.
    m_repository.requireOwner(member);
    auto lookup = backend.from(VaultRepository::kKnivesTable)
                      .select(QStringLiteral("*"))
                      .eq(QStringLiteral("id"), mutation.id)
                      .eq(QStringLiteral("user_id"), member);
    lookup.maybeSingle();
    const PostgrestResponse found = co_await lookup.execute();
    m_repository.requireOwner(member);
    // A lookup that finds no row fails this check as well, so a duplicate key without a matching
    // row of this member becomes an edit conflict instead of counting as sent.
    if (!isReplayedRow(found.data, mutation, member))
        throw VaultEditConflictException();
    co_return found.data;
}

QCoro::Task<void> VaultOutboxReplay::refreshListCache(QString member) {
    const PostgrestQuery query = m_repository.activeListQuery();
    const PostgrestResponse response = co_await query.execute();
    const Json rows = response.data.is_array() ? response.data : Json::array();
    const OfflineWriteOptions options{.allowWhenDisabled = false, .notify = true};
    co_await m_repository.m_services.cache->writeJson(member, VaultRepository::kActiveListKey, rows, options);
    // Reads the list snapshot just written to fill the per-item entries, so it must follow the
    // write.
    co_await m_repository.seedKnifeRowsFromSnapshot(VaultRepository::kActiveListKey, member);
}

} // namespace dadav

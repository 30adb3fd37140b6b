// SPDX-License-Identifier: GPL-3.0-or-later
// Replay of the member's queued collection writes, what a flush does to the caches afterwards,
// and the provider that flushes whenever a member is signed in and online.
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/session_providers.h"
#include "core/io/atomic_file.h"
#include "core/platform/connectivity_providers.h"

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
    if (!write.payload.is_object())
        return true;
    for (const auto& [key, value] : write.payload.items()) {
        if (value.is_null() || isReplayNeutral(key))
            continue;
        const auto found = stored.find(key);
        if (found == stored.end() || !sameValue(*found, value))
            return false;
    }
    return true;
}

bool isDuplicateKey(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PostgrestException& e) {
        return e.code() == QStringLiteral("23505");
    } catch (...) {
    }
    return false;
}

} // namespace

QCoro::Task<VaultOutboxFlushResult> VaultRepository::flushOutbox(bool refreshList, GateContext context) {
    const std::optional<QString> signedIn = memberId();
    if (!signedIn)
        co_return VaultOutboxFlushResult{};
    auto job = [this, member = *signedIn, refreshList](GateContext) -> QCoro::Task<VaultOutboxFlushResult> {
        OfflineCacheStore& cache = *m_services.cache;
        VaultOutboxStore& outbox = *m_services.outbox;
        const VaultRepositoryHooks& hooks = m_services.hooks;

        auto sentRows = std::make_shared<QHash<QString, Json>>();
        const VaultOutboxStore::Sender sender = [this, member,
                                                 sentRows](VaultMutation write) -> QCoro::Task<void> {
            requireOwner(member);
            Json row = co_await sendOutboxMutation(write);
            sentRows->insert(write.id, std::move(row));
        };
        const VaultOutboxFlushResult result = co_await outbox.flush(member, sender);

        for (const auto& write : result.flushed) {
            const auto sent = sentRows->constFind(write.id);
            if (sent == sentRows->constEnd())
                continue;
            const QString key = knifeCacheKey(write.id);
            const Json row = *sent;
            const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
            try {
                co_await cache.writeJson(member, key, row, options);
            } catch (const FileSystemError& error) {
                // The write reached the backend; the next read fetches the row instead.
                qCDebug(lcVaultSync) << "Could not cache a synced item:" << error.what();
            }
        }

        if (memberId() == member && hooks.publishFlushResult)
            hooks.publishFlushResult(result);

        const std::vector<VaultMutation> left = co_await outbox.read(member);
        const bool outboxEmpty = left.empty();
        const bool offlineAccess = cache.offlineAccessEnabled(member);
        const bool anyFlushed = !result.flushed.empty();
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
            if (!refreshed)
                cache.notifyDataChanged();
        } else if (anyFlushed) {
            cache.notifyDataChanged();
        }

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
                       "Preserved %1 rejected offline vault change(s); remaining changes continued "
                       "syncing.")
                       .arg(result.rejected.size());
            if (hooks.raiseSyncRejectionNotice)
                hooks.raiseSyncRejectionNotice();
        }
        co_return result;
    };
    co_return co_await m_services.gate->run(std::move(job), context);
}

QCoro::Task<Json> VaultRepository::sendOutboxMutation(VaultMutation mutation) {
    const QString member = requireMember();
    if (mutation.op == VaultMutationOp::Update) {
        const std::optional<QString> expectedOwner = member;
        co_return co_await patchKnife(mutation.id, mutation.payload, mutation.expectedUpdatedAt,
                                      expectedOwner);
    }

    // A write queued by another account is never sent for this one.
    if (const Json* userId = json::member(mutation.payload, "user_id"); userId && !textEquals(userId, member))
        throw VaultReviewAccountException();

    std::exception_ptr insertError;
    try {
        requireOwner(member);
        auto insert = m_services.backend->from(QStringLiteral("knives")).insert(mutation.payload);
        insert.select(QStringLiteral("*")).single();
        const PostgrestResponse response = co_await insert.execute();
        requireOwner(member);
        co_return response.data;
    } catch (...) {
        insertError = std::current_exception();
    }
    if (!isDuplicateKey(insertError))
        std::rethrow_exception(insertError);

    // The first send may have stored the row and lost only its answer: look for that row.
    requireOwner(member);
    auto lookup = m_services.backend->from(QStringLiteral("knives"))
                      .select(QStringLiteral("*"))
                      .eq(QStringLiteral("id"), mutation.id)
                      .eq(QStringLiteral("user_id"), member);
    lookup.maybeSingle();
    const PostgrestResponse found = co_await lookup.execute();
    requireOwner(member);
    if (!isReplayedRow(found.data, mutation, member))
        throw VaultEditConflictException();
    co_return found.data;
}

QCoro::Task<void> VaultRepository::refreshListCache(QString member) {
    const PostgrestQuery query = activeListQuery();
    const PostgrestResponse response = co_await query.execute();
    const Json rows = response.data.is_array() ? response.data : Json::array();
    const OfflineWriteOptions options{.allowWhenDisabled = false, .notify = true};
    co_await m_services.cache->writeJson(member, kActiveListKey, rows, options);
    co_await seedKnifeRowsFromSnapshot(kActiveListKey, member);
}

const FutureProvider<bool> vaultOutboxSyncProvider(
    [](Ref& ref) -> QCoro::Task<bool> {
        const std::optional<QString> member = ref.watch(currentUserIdProvider);
        const bool online = ref.watch(isOnlineProvider);
        if (!member || !online)
            co_return false;
        const std::shared_ptr<VaultRepository> repository = ref.watch(vaultRepositoryProvider);
        std::exception_ptr error;
        try {
            const GateContext outside;
            (void)co_await repository->flushOutbox(true, outside);
        } catch (...) {
            error = std::current_exception();
        }
        const VaultRepositoryHooks& hooks = repository->services().hooks;
        if (error && repository->memberId() == member && hooks.publishFlushResult) {
            VaultOutboxFlushResult failed;
            failed.hasPending = true;
            failed.failureMessage = vaultSyncFailureMessage(error);
            failed.failureCode = vaultSyncFailureCode(error);
            hooks.publishFlushResult(failed);
        }
        co_return true;
    },
    {.name = "vaultOutboxSyncProvider"});

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
// The repository object and the steps that its reads, writes and replay share.
#include "features/vault/vault_repository.h"

#include "core/async/all_of.h"
#include "core/backend/auth_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "features/vault/vault_rows.h"

#include <QRandomGenerator>

#include <array>
#include <utility>

namespace dadav {

const QStringList VaultRepository::kSaleColumns = {
    QStringLiteral("sold_at"),       QStringLiteral("sold_price"), QStringLiteral("sold_currency"),
    QStringLiteral("sold_to"),       QStringLiteral("sold_via"),   QStringLiteral("sold_fees"),
    QStringLiteral("sold_shipping"), QStringLiteral("sold_notes"),
};

VaultOfflineWriteException::VaultOfflineWriteException(const QString& message)
    : VaultException(message.toUtf8().constData()) {}

VaultRepository::VaultRepository(VaultRepositoryServices services)
    : m_services(std::move(services)) {}

std::optional<QString> VaultRepository::memberId() const {
    return m_services.backend ? signedInUserId(*m_services.backend) : std::nullopt;
}

QString VaultRepository::requireMember() const {
    if (!m_services.backend)
        throw StateError("No member is signed in.");
    return requireSignedInUserId(*m_services.backend);
}

void VaultRepository::requireOwner(const QString& owner) const {
    const auto member = memberId();
    if (!member || *member != owner)
        throw VaultReviewAccountException();
}

bool VaultRepository::online() const {
    return m_services.hooks.isOnline ? m_services.hooks.isOnline() : true;
}

Clock& VaultRepository::clock() const {
    return m_services.clock ? *m_services.clock : Clock::system();
}

QString VaultRepository::nowText() const {
    return clock().nowUtc().toIsoString();
}

QString VaultRepository::uuidV4() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    QString text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += u'-';
        text += QLatin1Char(kHex[bytes[i] >> 4]);
        text += QLatin1Char(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

std::optional<Json> VaultRepository::optimisticRow(VaultMutationOp op, const QString& id, const Json& payload,
                                                   const QString& member, const std::optional<Json>& knownRow,
                                                   const QString& now) {
    const bool known = knownRow && knownRow->is_object();
    if (op == VaultMutationOp::Update && !known)
        return std::nullopt;
    Json row = known ? *knownRow : Json::object();
    if (payload.is_object()) {
        for (const auto& [key, value] : payload.items())
            row[key] = value;
    }
    row["id"] = id.toStdString();
    row["user_id"] = member.toStdString();
    if (!known && op == VaultMutationOp::Insert)
        row["created_at"] = now.toStdString();
    row["updated_at"] = now.toStdString();
    const Json* labels = known ? json::member(*knownRow, "knife_labels") : nullptr;
    row["knife_labels"] = labels && !labels->is_null() ? *labels : Json::array();
    return row;
}

Json VaultRepository::applyPendingRows(const Json& fetched, const std::vector<VaultMutation>& queued,
                                       const QString& member, const QString& now) {
    std::vector<Json> rows = vault_rows::objectsOf(fetched);
    for (const auto& write : queued) {
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [&](const Json& row) { return vault_rows::hasId(row, write.id); });
        const std::optional<Json> known = found != rows.end() ? std::optional<Json>(*found) : std::nullopt;
        auto optimistic = optimisticRow(write.op, write.id, write.payload, member, known, now);
        if (!optimistic)
            continue;
        if (found != rows.end())
            rows.erase(found);
        rows.insert(rows.begin(), std::move(*optimistic));
    }
    Json out = Json::array();
    for (auto& row : rows)
        out.push_back(std::move(row));
    return out;
}

namespace {

std::optional<Timestamp> updatedAtOf(const Json& row) {
    const Json* value = json::member(row, "updated_at");
    if (!value || !value->is_string())
        return std::nullopt;
    return Timestamp::tryParse(value->get<std::string>());
}

} // namespace

bool VaultRepository::snapshotRowIsNewer(const Json& listRow,
                                         const std::optional<OfflineCacheEntry>& existing,
                                         Timestamp listFetchedAt) {
    if (!existing || !existing->data.is_object())
        return true;
    const auto listUpdated = updatedAtOf(listRow);
    const auto existingUpdated = updatedAtOf(existing->data);
    if (!listUpdated || !existingUpdated)
        return existing->fetchedAt < listFetchedAt;
    return *listUpdated > *existingUpdated;
}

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
    const std::int64_t epoch = cache.userMutationEpoch(member);
    const SnapshotGuard guard{member, epoch};
    co_await cache.waitForPendingMutations(member);
    const std::optional<OfflineCacheEntry> list = co_await cache.readJson(member, listKey);
    if (!list || !list->data.is_array() || list->fetchedAt == Timestamp::unixEpoch())
        co_return;
    const Timestamp listFetchedAt = list->fetchedAt;
    for (const auto& row : list->data) {
        const std::optional<QString> id = vault_rows::textMember(row, "id");
        if (!id)
            continue;
        const QString key = knifeCacheKey(*id);
        auto shouldReplace =
            [row, listFetchedAt](const std::optional<OfflineCacheEntry>& existing) -> std::optional<bool> {
            return snapshotRowIsNewer(row, existing, listFetchedAt);
        };
        co_await cache.writeJsonIfOlderThan(member, key, row, listFetchedAt, std::move(shouldReplace), guard);
    }
}

QCoro::Task<std::optional<Json>> VaultRepository::cachedKnifeRow(QString member, QString id) {
    OfflineCacheStore& cache = *m_services.cache;
    const auto entry = co_await cache.readJson(member, knifeCacheKey(id));
    if (entry && entry->data.is_object())
        co_return entry->data;
    const auto list = co_await cache.readJson(member, kActiveListKey);
    co_return list ? vault_rows::rowWithId(list->data, id) : std::nullopt;
}

PostgrestQuery VaultRepository::activeListQuery() const {
    auto query = m_services.backend->from(QStringLiteral("knives"))
                     .select(kListSelect)
                     .eq(QStringLiteral("is_archived"), false)
                     .isNull(QStringLiteral("sold_at"));
    query.order(QStringLiteral("is_favorite")).order(QStringLiteral("updated_at"));
    return query;
}

QCoro::Task<Json> VaultRepository::fetchKnifeRow(QString id) {
    auto query = m_services.backend->from(QStringLiteral("knives"))
                     .select(QStringLiteral("*"))
                     .eq(QStringLiteral("id"), id);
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

QCoro::Task<void> VaultRepository::markPhotoCachesStale(QString id) {
    const QString member = requireMember();
    QStringList keys{photosCacheKey(id), photoRowsCacheKey(id), knifeCacheKey(id),
                     kActiveListKey,     kSoldListKey,          kPortfolioSummaryKey};
    co_await m_services.cache->markStaleTogether(member, std::move(keys));
}

QCoro::Task<void> VaultRepository::purgeOptimisticKnife(QString member, QString id) {
    OfflineCacheStore& cache = *m_services.cache;
    // Named, not read off the co_await expression: GCC 12 mishandles such temporaries (a crash).
    const std::vector<VaultMutation> queued = co_await m_services.outbox->read(member);
    const bool outboxEmpty = queued.empty();
    if (!cache.offlineAccessEnabled(member) && outboxEmpty) {
        co_await cache.clearUser(member, true);
        co_return;
    }
    auto dropFrom = [&cache, member, id](QString key) -> QCoro::Task<void> {
        const auto entry = co_await cache.readJson(member, key);
        if (!entry || !entry->data.is_array())
            co_return;
        Json kept = Json::array();
        for (const auto& row : vault_rows::objectsOf(entry->data)) {
            if (!vault_rows::hasId(row, id))
                kept.push_back(row);
        }
        const OfflineWriteOptions options{.allowWhenDisabled = true, .notify = false};
        co_await cache.writeJson(member, key, std::move(kept), options);
    };
    std::vector<QCoro::Task<void>> steps;
    steps.push_back(cache.invalidate(member, knifeCacheKey(id), true));
    steps.push_back(dropFrom(kActiveListKey));
    steps.push_back(dropFrom(kSoldListKey));
    co_await allOf(std::move(steps));
    cache.notifyDataChanged();
}

} // namespace dadav

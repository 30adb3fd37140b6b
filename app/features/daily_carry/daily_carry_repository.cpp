// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/daily_carry/daily_carry_repository.h"

#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/time/zoned_time.h"

#include <utility>

namespace dadav {

namespace {

// Reads and writes a member's carry rows, one for each member and local date. Reads hand the
// offline cache a key and a fetch closure, then turn the JSON that comes back into a record. Both
// writes build a row and pass it to upsertToday, which marks the two cached entries stale once the
// server has accepted it. Every public call starts by requiring a signed-in member, whose id
// scopes both the query and the cache entry.
const QString kDailyCarryTable = QStringLiteral("daily_carry");
const QString kColumns =
    QStringLiteral("carry_date, item_ids, categories, excluded_label_ids, is_public, caption");

// Trims before storing: " x " becomes "x", while a missing or blank caption becomes a JSON null.
Json captionValue(const std::optional<QString>& caption) {
    const QString trimmed = caption ? caption->trimmed() : QString();
    return trimmed.isEmpty() ? Json(nullptr) : Json(trimmed.toStdString());
}

// Backend and member are taken by value, so the coroutine frame owns them across the await.
QCoro::Task<Json> fetchLatest(std::shared_ptr<BackendClient> backend, QString member) {
    auto query = backend->from(kDailyCarryTable);
    query.select(kColumns)
        .eq(QStringLiteral("user_id"), member)
        .order(QStringLiteral("carry_date"))
        .limit(1)
        .maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

// At most one row can match, as member and date together are the conflict key of the upsert.
QCoro::Task<Json> fetchDay(std::shared_ptr<BackendClient> backend, QString member, QString day) {
    auto query = backend->from(kDailyCarryTable);
    query.select(kColumns)
        .eq(QStringLiteral("user_id"), member)
        .eq(QStringLiteral("carry_date"), day)
        .maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    co_return response.data;
}

// Anything but an object, such as null when no row matched, means there is no carry.
std::optional<DailyCarry> carryOf(const Json& data) {
    if (!data.is_object())
        return std::nullopt;
    return DailyCarry::fromJson(data);
}

} // namespace

// The day is the local one, not the UTC one: 23:30 UTC on 2026-12-15 gives "2026-12-16" in a zone
// two hours ahead. Without an argument the system clock is read.
QString localDateKey(std::optional<Timestamp> time) {
    return localDateOf(time ? *time : Clock::system().nowUtc()).toIsoString();
}

DailyCarryRepository::DailyCarryRepository(std::shared_ptr<BackendClient> backend,
                                           std::shared_ptr<OfflineCacheStore> cache, Clock& clock)
    : m_backend(std::move(backend))
    , m_cache(std::move(cache))
    , m_clock(clock) {}

QCoro::Task<std::optional<DailyCarry>> DailyCarryRepository::latestCarry(bool forceRefresh) {
    const QString member = requireSignedInUserId(*m_backend);
    // The closure copies the shared backend pointer and not this, so the fetch doesn't rely on the
    // repository staying alive.
    OfflineCacheStore::Fetch fetch = [backend = m_backend, member] { return fetchLatest(backend, member); };
    const Json data = co_await m_cache->getOrFetchJson(kLatestKey, member, std::move(fetch), forceRefresh);
    co_return carryOf(data);
}

QCoro::Task<std::optional<DailyCarry>> DailyCarryRepository::todaysCarry(bool forceRefresh) {
    const QString member = requireSignedInUserId(*m_backend);
    // The date is taken once and serves the query, the cache key and the comparison below, so
    // midnight passing during an await can't mix two days.
    const QString today = localDateKey(m_clock.nowUtc());
    OfflineCacheStore::Fetch fetch = [backend = m_backend, member, today] {
        return fetchDay(backend, member, today);
    };
    const QString todayKey = kTodayKeyPrefix + today;
    Json data;
    // The fallback has to await the cache, which a catch block can't do, so the handler only sets
    // this flag.
    bool fallBack = false;
    try {
        data = co_await m_cache->getOrFetchJson(todayKey, member, std::move(fetch), forceRefresh);
    } catch (...) {
        // A forced refresh must report its failure and not answer with older data; without offline
        // access for the member there is nothing to fall back on.
        if (forceRefresh || !m_cache->offlineAccessEnabled(member))
            throw;
        fallBack = true;
    }
    if (fallBack) {
        // Offline: the newest record stands for today only when it is today's.
        const auto latest = co_await m_cache->readJson(member, kLatestKey);
        // The pointer refers into the cached entry, so latest has to stay in scope while date is
        // used.
        const Json* date =
            latest && latest->data.is_object() ? json::member(latest->data, "carry_date") : nullptr;
        // Both dates are ISO text, so plain equality is enough. A latest record of "2026-12-14"
        // read on "2026-12-15" gives no carry, and the fetch error is not passed on.
        if (!date || !date->is_string() || QString::fromStdString(date->get<std::string>()) != today)
            co_return std::nullopt;
        data = latest->data;
    }
    co_return carryOf(data);
}

QCoro::Task<void> DailyCarryRepository::setTodaysCarry(QStringList itemIds, QStringList categories,
                                                       QStringList excludedLabelIds,
                                                       std::optional<QString> caption, bool isPublic) {
    const QString member = requireSignedInUserId(*m_backend);
    const QString today = localDateKey(m_clock.nowUtc());
    // Sends every column, so saving a carry again on the same day replaces its pieces, categories,
    // caption and sharing flag.
    Json row{
        {"user_id", member.toStdString()},
        {"carry_date", today.toStdString()},
        {"item_ids", json::fromTextList(itemIds)},
        {"categories", json::fromTextList(categories)},
        {"excluded_label_ids", json::fromTextList(excludedLabelIds)},
        {"is_public", isPublic},
        {"caption", captionValue(caption)},
        {"updated_at", m_clock.nowUtc().toIso()},
    };
    co_await upsertToday(member, today, std::move(row));
}

QCoro::Task<void> DailyCarryRepository::setSharing(std::optional<QString> caption, bool isPublic) {
    const QString member = requireSignedInUserId(*m_backend);
    const QString today = localDateKey(m_clock.nowUtc());
    // Leaves out pieces, categories and excluded labels on purpose: an upsert onto an existing row
    // changes only the columns it is sent, so today's pieces survive a change of sharing.
    Json row{
        {"user_id", member.toStdString()},  {"carry_date", today.toStdString()},      {"is_public", isPublic},
        {"caption", captionValue(caption)}, {"updated_at", m_clock.nowUtc().toIso()},
    };
    co_await upsertToday(member, today, std::move(row));
}

QCoro::Task<void> DailyCarryRepository::upsertToday(QString member, QString today, Json row) {
    // Member and date decide whether the row is inserted or updated, which keeps it to one carry a
    // day.
    UpsertOptions options{.onConflict = {QStringLiteral("user_id"), QStringLiteral("carry_date")}};
    auto query = m_backend->from(kDailyCarryTable);
    query.upsert(std::move(row), std::move(options));
    // The write comes first: if it throws, the cached entries are not marked stale.
    co_await query.execute();
    const QString todayKey = kTodayKeyPrefix + today;
    // Today's row may also be the latest one, so both entries have to be marked.
    QStringList keys{todayKey, kLatestKey};
    co_await m_cache->markStaleTogether(member, std::move(keys));
}

} // namespace dadav

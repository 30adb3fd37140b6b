// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/json/json.h"
#include "features/maintenance/maintenance_records.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;
class BackendClient;
class OfflineCacheStore;

// The care reminders and care log of the member's items: per-item reads through the member's
// snapshot cache, the collection-wide activity, and the writes (log rows to the table, reminder
// changes through the web API, entry removal through its procedure). Every write marks the
// snapshots it may have changed stale once it has succeeded; failures pass through unchanged.
class MaintenanceRepository final {
public:
    static constexpr std::size_t kPrefetchChunk = 100;
    static constexpr int kActivityDueLimit = 50;
    static constexpr int kActivityLogLimit = 200;
    static constexpr const char* kRemindersPrefix = "vault:maintenance:reminders:";
    [[nodiscard]] static QString remindersKey(const QString& knifeId) {
        return QStringLiteral("vault:maintenance:reminders:") + knifeId;
    }
    [[nodiscard]] static QString logKey(const QString& knifeId) {
        return QStringLiteral("vault:maintenance:log:") + knifeId;
    }

    MaintenanceRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                          std::shared_ptr<OfflineCacheStore> cache, Clock& clock = Clock::system());
    MaintenanceRepository(const MaintenanceRepository&) = delete;
    MaintenanceRepository& operator=(const MaintenanceRepository&) = delete;

    // Soonest due first. Empty, without a query, when signed out.
    QCoro::Task<std::vector<Reminder>> reminders(QString knifeId, bool forceRefresh = false);
    // Newest first. Empty, without a query, when signed out.
    QCoro::Task<std::vector<Json>> log(QString knifeId, bool forceRefresh = false);
    // Reads the reminders and log of many items (100 ids a query) into their snapshot entries, an
    // empty list for an item without any, without announcing a cache change. Any failure fails it.
    QCoro::Task<void> prefetchForKnives(std::vector<QString> ids);

    // {"due": the 50 enabled reminders due latest up to today (UTC), latest first, with the item's
    // brand and model; "log": the 200 newest log rows}. Never cached; both queries run together
    // and either failing fails it. Empty lists, without a query, when signed out.
    QCoro::Task<Json> activity();

    // One row for the action now; the backend dates it and restarts the action's reminder.
    QCoro::Task<void> logAction(QString knifeId, QString actionType);
    // One session: all rows in one insert so that they share `created_at`. The member and the item
    // are written after the entry's keys, so that no entry can name another owner or item.
    QCoro::Task<void> logEntries(QString knifeId, std::vector<Json> entries);
    QCoro::Task<void> addReminder(QString knifeId, QString actionType, int intervalDays);
    // A reminder id names no item, so these mark the reminders of every item stale.
    QCoro::Task<void> setInterval(QString reminderId, int intervalDays);
    QCoro::Task<void> setEnabled(QString reminderId, bool enabled);
    QCoro::Task<void> remove(QString reminderId);
    // The number of reminders the recommended set created.
    QCoro::Task<int> applyRecommended(QString knifeId);
    QCoro::Task<void> deleteEntry(QString knifeId, QString entryId);

private:
    [[nodiscard]] std::optional<QString> memberId() const;
    // The signed-in member; throws StateError when nobody is.
    [[nodiscard]] QString requireMember() const;
    QCoro::Task<Json> reminderCall(QByteArray method, Json body);
    QCoro::Task<void> markEveryReminderStale();
    QCoro::Task<void> insertLogRows(QString knifeId, QString member, Json rows);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<OfflineCacheStore> m_cache;
    Clock* m_clock;
};

} // namespace dadav

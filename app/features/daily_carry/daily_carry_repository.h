// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/json/json.h"
#include "core/offline/offline_cache_store.h"
#include "core/time/timestamp.h"
#include "features/vault/vault_records.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace dadav {

class BackendClient;

// The date key of the local calendar day of `time` (now when none): the year with at least four
// digits, "-", the month and the day with two.
[[nodiscard]] QString localDateKey(std::optional<Timestamp> time = std::nullopt);

// One carry record per member and local day. Reads go through the snapshot cache; writes are
// upserts straight to the backend. Everything here needs a signed-in member.
class DailyCarryRepository final {
public:
    static inline const QString kLatestKey = QStringLiteral("vault:daily-carry:latest");
    static inline const QString kTodayKeyPrefix = QStringLiteral("vault:daily-carry:today:");

    DailyCarryRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<OfflineCacheStore> cache,
                         Clock& clock = Clock::system());

    // Offline with Offline access on, a failed unforced read answers the latest record when that one
    // is of today, else none.
    QCoro::Task<std::optional<DailyCarry>> todaysCarry(bool forceRefresh = false);
    QCoro::Task<std::optional<DailyCarry>> latestCarry(bool forceRefresh = false);
    // A blank caption is stored as null; others trimmed.
    QCoro::Task<void> setTodaysCarry(QStringList itemIds, QStringList categories,
                                     QStringList excludedLabelIds, std::optional<QString> caption,
                                     bool isPublic);
    // Changes only the sharing of today's record; its items stay as they are.
    QCoro::Task<void> setSharing(std::optional<QString> caption, bool isPublic);

private:
    QCoro::Task<void> upsertToday(QString member, QString today, Json row);

    std::shared_ptr<BackendClient> m_backend;
    std::shared_ptr<OfflineCacheStore> m_cache;
    Clock& m_clock;
};

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/daily_carry/daily_carry_offline_part.h"

#include "core/async/all_of.h"
#include "core/state/provider_container.h"
#include "features/daily_carry/daily_carry_providers.h"
#include "features/daily_carry/daily_carry_repository.h"

namespace dadav {

namespace {

// Adds the daily carry to an offline refresh run. It forces a read of today's and of the latest
// carry through the repository, which puts them through the cache, and afterwards names the two
// cache keys to keep. The records themselves are dropped, and a failing read surfaces from the
// awaited tasks.
class DailyCarryOfflinePart final : public OfflineRunPart<Knife> {
public:
    explicit DailyCarryOfflinePart(std::shared_ptr<DailyCarryRepository> carry)
        : m_carry(std::move(carry)) {}

    QCoro::Task<void> read() override {
        std::vector<QCoro::Task<void>> reads;
        reads.push_back(readToday());
        reads.push_back(readLatest());
        co_await allOf(std::move(reads));
    }

    OfflineKeptKeys keptKeys() override {
        // A QString, never the lazy sum: a QStringBuilder keeps references to its operands, and the
        // date's temporary is gone before the worker reads it.
        QString today = DailyCarryRepository::kTodayKeyPrefix + localDateKey();
        // The callback owns its copy of the key and captures nothing of this object, so it doesn't
        // depend on the part's lifetime.
        return {2, [today = std::move(today)](QSet<QString>& kept) {
                    kept.insert(today);
                    kept.insert(DailyCarryRepository::kLatestKey);
                }};
    }

private:
    // These wrappers drop the record, which gives both reads the one task type that the vector
    // needs.
    QCoro::Task<void> readToday() { (void)co_await m_carry->todaysCarry(true); }
    QCoro::Task<void> readLatest() { (void)co_await m_carry->latestCarry(true); }

    std::shared_ptr<DailyCarryRepository> m_carry;
};

} // namespace

const Provider<OfflineRunPartFactory<Knife>> dailyCarryOfflinePartProvider(
    offlineRunPartBuild<Knife>([](const Ref& ref, const QString&) {
        return std::make_unique<DailyCarryOfflinePart>(ref.read(dailyCarryRepositoryProvider));
    }),
    {.name = "dailyCarryOfflinePartProvider"});

} // namespace dadav

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the insurance schedule screen shows, computed without a window: the ordered lines and their
// totals, the owner line, the valuation date and the texts built from them.

#include "features/profile/profile_records.h"
#include "features/reports/documents/documents.h"
#include "features/reports/schedule_sort.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace dadav {

struct InsuranceScheduleView {
    std::vector<ScheduleLine> lines;
    ScheduleTotals totals;
};

// The items in `order`, as lines in the display currency with their totals.
[[nodiscard]] InsuranceScheduleView insuranceScheduleView(std::vector<Knife> items, ScheduleSort order,
                                                          const QString& currency,
                                                          const CurrencyRates& rates);
// The owner line: how a document names the member (memberDocumentName).
[[nodiscard]] QString scheduleOwnerName(const std::optional<Me>& me);
// The UTC calendar date of `now` as "yyyy-MM-dd".
[[nodiscard]] QString scheduleValuationDate(const QDateTime& now);
// "dadav-insurance-schedule-<date>.pdf".
[[nodiscard]] QString scheduleFileName(const QString& valuationDate);
// "<owner> · Valued <date> · All figures in <code>", without the owner part when it is empty.
[[nodiscard]] QString scheduleSubtitle(const QString& owner, const QString& valuationDate,
                                       const QString& currency);
// The notice for unvalued units; empty when every unit has a value.
[[nodiscard]] QString scheduleUnvaluedNotice(const ScheduleTotals& totals);

} // namespace dadav

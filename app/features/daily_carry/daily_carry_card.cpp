// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/daily_carry/daily_carry_card.h"

#include "util/format.h"

#include <QHash>

namespace dadav {

// Works out what today's carry card shows from a carry record and a list of pieces. The record's
// ids are resolved to pieces, whose known values are summed, and the header is worded from that
// sum. A missing total is not the same as zero: it stays empty until one piece has a value.
std::optional<double> dailyCarryValue(const std::vector<KnifeRef>& items) {
    std::optional<double> total;
    for (const KnifeRef& item : items)
        if (item && item->currentValue)
            total = total.value_or(0.0) + *item->currentValue;
    return total;
}

TodaysCarryContent todaysCarryContent(const std::optional<DailyCarry>& today,
                                      const std::vector<KnifeRef>& scoped,
                                      const QStringList& fallbackCategories) {
    TodaysCarryContent content;
    if (today) {
        // Walking the record's ids over an index keeps carry order. With a at 120.5 and c at 30 in
        // scope, the ids c, gone, a give c then a, worth 150.5.
        QHash<QString, KnifeRef> index;
        for (const KnifeRef& item : scoped)
            if (item)
                index.insert(item->id, item);
        for (const QString& id : today->itemIds)
            if (const auto it = index.constFind(id); it != index.constEnd())
                content.carried.push_back(*it);
    }
    content.pocketValue = dailyCarryValue(content.carried);
    // A record with an empty category list uses the fallback just as a missing record does.
    content.categories = today && !today->categories.isEmpty() ? today->categories : fallbackCategories;
    return content;
}

QString todaysCarryHeader(std::optional<double> pocketValue) {
    QString header = QStringLiteral("TODAY'S CARRY");
    if (pocketValue)
        header += QStringLiteral(" \u00b7 ") + money(pocketValue) + QStringLiteral(" in your pocket");
    return header;
}

} // namespace dadav

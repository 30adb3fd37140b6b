// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The collection table benchmarks' generated vault: mixed currencies, blanks, categories and
// extra item-detail keys (the "Additional specs" columns).

#include "data/knife.h"
#include "features/collection_screen/table/collection_table_controller.h"

#include <vector>

namespace dadav::bench {

inline const char* const kTableBrands[] = {"Spyderco", "Benchmade", "Chris Reeve", "Zero Tolerance",
                                           "Civivi",   "Kershaw",   "Buck"};
inline const char* const kTableCategories[] = {"knife",      "knife", "knife", "pen",
                                               "flashlight", "watch", "zippo"};
inline const char* const kTableCurrencies[] = {"USD", "USD", "EUR", "GBP", "JPY"};

inline std::vector<KnifeRef> generatedRows(int count) {
    std::vector<KnifeRef> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Knife k;
        // Version 4 ids look random: they differ early, as real ones do.
        const quint64 bits = (static_cast<quint64>(i) + 1) * 0x9E3779B97F4A7C15ULL;
        k.id = QStringLiteral("%1-0000-4000-8000-%2")
                   .arg(bits >> 32, 8, 16, QLatin1Char('0'))
                   .arg(i, 12, 10, QLatin1Char('0'));
        k.userId = QStringLiteral("member-1");
        k.brand = QString::fromUtf8(kTableBrands[i % 7]);
        k.model = QStringLiteral("Paramilitary %1").arg(i);
        k.category = QString::fromUtf8(kTableCategories[(i / 7) % 7]);
        k.purchaseCurrency = QString::fromUtf8(kTableCurrencies[i % 5]);
        if (i % 11)
            k.purchasePrice = 50 + (i * 37) % 900 + 0.95;
        if (i % 13 == 0)
            k.purchaseCurrency.clear(); // blank currency
        if (i % 17 == 0)
            k.model.clear(); // blank model
        // Extra item-detail keys: a few per category, some rows without them.
        if (i % 3)
            k.specs["blade_length"] = 2.5 + (i % 40) * 0.1;
        if (i % 4)
            k.specs["lock_type"] = i % 2 ? "Compression" : "Liner";
        if (i % 5 == 0)
            k.specs["lumens"] = 100 + i % 900;
        k.notes = QStringLiteral("Carried on weekends, sharpened twice");
        k.updatedAt = QStringLiteral("2025-06-01T10:00:00.000000+00:00");
        rows.push_back(std::make_shared<const Knife>(std::move(k)));
    }
    return rows;
}

} // namespace dadav::bench

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vault benchmarks' generated collection: six brands, steels and categories in turn, prices,
// values on two pieces of three, a favourite in seven.

#include "data/knife.h"

#include <QString>

#include <vector>

namespace dadav::bench {

struct GeneratedCollectionOptions {
    bool notesAndLabels = false; // a note and one of 20 labels on every piece
    int photos = 0;              // a cover, one of this many addresses, on every piece without a value
    bool quantities = false;     // two of every eleventh piece
};

inline QString generatedCoverUrl(int n) {
    return QStringLiteral("https://example.test/covers/%1.jpg").arg(n);
}

inline std::vector<Knife> generatedCollection(int count, const GeneratedCollectionOptions& options = {}) {
    static const char* const brands[] = {"Spyderco",       "Benchmade", "Chris Reeve",
                                         "Zero Tolerance", "Civivi",    "Kershaw"};
    static const char* const steels[] = {"S45VN", "MagnaCut", "20CV", "M390", "D2", "14C28N"};
    static const char* const categories[] = {"knife", "knife", "knife", "pen", "flashlight", "watch"};
    std::vector<Knife> items;
    items.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Knife k;
        k.id = QStringLiteral("8f1c2d3e-0000-4000-8000-%1").arg(100000000000LL + i);
        k.userId = QStringLiteral("member-1");
        k.brand = QString::fromUtf8(brands[i % 6]);
        k.model = QStringLiteral("Paramilitary %1").arg(i);
        k.bladeSteel = QString::fromUtf8(steels[(i / 6) % 6]);
        k.category = QString::fromUtf8(categories[(i / 36) % 6]);
        k.handleMaterial = QStringLiteral("G10");
        if (options.notesAndLabels)
            k.notes = QStringLiteral("Carried on weekends, sharpened twice");
        k.purchasePrice = 50 + (i * 37) % 900;
        if (i % 3)
            k.currentValue = 60 + (i * 53) % 1200;
        else if (options.photos > 0)
            k.coverImageUrl = generatedCoverUrl(i % options.photos);
        k.isFavorite = i % 7 == 0;
        if (options.quantities)
            k.quantity = i % 11 == 0 ? 2 : 1;
        k.createdAt = QStringLiteral("2025-%1-%2T10:00:00.000000+00:00")
                          .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                          .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        k.updatedAt = k.createdAt;
        if (options.notesAndLabels)
            k.labels = {{QStringLiteral("l%1").arg(i % 20), QStringLiteral("Label %1").arg(i % 20),
                         QStringLiteral("sky")}};
        items.push_back(std::move(k));
    }
    return items;
}

} // namespace dadav::bench
